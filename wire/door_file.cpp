#include "wire/door_file.h"

#include <charconv>
#include <vector>

namespace {

constexpr std::size_t AliasLimit = 64;
// A caller's time left is at most a day on any board.
constexpr int MostMinutes = 24 * 60;

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool Number(std::string_view text, int& value) {
    if (text.empty()) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

int Minutes(int minutes) { return minutes < 0 ? 0 : (minutes > MostMinutes ? MostMinutes : minutes); }

std::string Alias(std::string_view text) { return std::string(text.substr(0, AliasLimit)); }

// DOOR32.SYS: 1 comm type (0 local, 1 serial, 2 telnet), 2 handle, 3 baud,
// 4 board software, 5 user record, 6 real name, 7 alias, 8 security level,
// 9 minutes left, 10 emulation (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 MaxGfx),
// 11 node.
bool ParseDoor32(const std::vector<std::string_view>& lines, DoorCall& call, std::string& whyNot) {
    if (lines.size() < 11) {
        whyNot = "DOOR32.SYS has " + std::to_string(lines.size()) + " lines, not 11";
        return false;
    }
    int commType = 0;
    int handle = 0;
    int minutes = 0;
    int emulation = 0;
    int node = 0;
    if (!Number(lines[0], commType) || !Number(lines[1], handle) || !Number(lines[8], minutes) ||
        !Number(lines[9], emulation) || !Number(lines[10], node)) {
        whyNot = "DOOR32.SYS has a line that should be a number and is not";
        return false;
    }
    if (commType == 1) {
        whyNot = "DOOR32.SYS asks for a serial line, which this door does not drive";
        return false;
    }
    if (commType != 0 && commType != 2) {
        whyNot = "DOOR32.SYS names comm type " + std::to_string(commType) + ", not 0 (local) or 2 (telnet)";
        return false;
    }
    if (commType == 2 && handle < 0) {
        whyNot = "DOOR32.SYS gives no socket handle";
        return false;
    }
    call.link = commType == 2 ? DoorCall::Link::Socket : DoorCall::Link::Standard;
    call.socket = commType == 2 ? handle : -1;
    call.ansi = emulation != 0;
    call.minutesLeft = Minutes(minutes);
    call.node = node;
    call.alias = Alias(lines[6]);
    return true;
}

// DOOR.SYS: 1 COMn: (COM0: local), 4 node, 19 minutes left, 20 graphics
// (GR ANSI, NG plain, 7E seven-bit plain), 36 alias (52-line files only).
bool ParseDoorSys(const std::vector<std::string_view>& lines, DoorCall& call, std::string& whyNot) {
    if (lines.size() < 20) {
        whyNot = "DOOR.SYS has " + std::to_string(lines.size()) + " lines, fewer than 20";
        return false;
    }
    int node = 0;
    int minutes = 0;
    if (!Number(lines[3], node) || !Number(lines[18], minutes)) {
        whyNot = "DOOR.SYS has a node or time left that is not a number";
        return false;
    }
    call.link = DoorCall::Link::Standard;
    call.socket = -1;
    call.ansi = lines[19] == "GR";
    call.minutesLeft = Minutes(minutes);
    call.node = node;
    call.alias = lines.size() >= 36 ? Alias(lines[35]) : std::string();
    return true;
}

}  // namespace

bool ParseDoorFile(std::string_view text, DoorCall& call, std::string& whyNot) {
    if (text.size() > DoorFileLimit) {
        whyNot = "the drop file is longer than any board writes";
        return false;
    }
    const std::vector<std::string_view> lines = Lines(text);
    if (lines.empty()) {
        whyNot = "the drop file is empty";
        return false;
    }
    if (lines[0].starts_with("COM")) {
        return ParseDoorSys(lines, call, whyNot);
    }
    return ParseDoor32(lines, call, whyNot);
}
