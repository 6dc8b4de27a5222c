// The drop files a board writes for its door: DOOR32.SYS for both of its
// links, DOOR.SYS, line endings either way, and files that are not what
// they claim, each refused with its reason. The caller's password on
// DOOR.SYS's line 14 is never kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/door_file.h"

namespace {

std::string Lines(const std::vector<std::string>& lines, const char* ending = "\r\n") {
    std::string out;
    for (const std::string& line : lines) {
        out += line + ending;
    }
    return out;
}

std::vector<std::string> Door32(const std::string& commType, const std::string& handle, const std::string& minutes,
                                const std::string& emulation) {
    return {commType, handle, "115200", "Board 1.0", "7", "Ada Real", "nightowl", "50", minutes, emulation, "3"};
}

std::vector<std::string> DoorSys(const std::string& graphics, bool withAlias) {
    std::vector<std::string> lines{"COM0:", "115200", "8",        "4",    "115200", "Y",      "N",
                                   "Y",     "Y",      "Ada Real", "Town", "555",    "555",    "SECRET-PASSWORD",
                                   "50",    "3",      "01/01/99", "900",  "15",     graphics, "25"};
    while (withAlias && lines.size() < 52) {
        lines.push_back(lines.size() == 35 ? "nightowl" : "0");
    }
    return lines;
}

TEST(DoorFile, ReadsWhatTheDoorUsesFromEachFormat) {
    struct Case {
        const char* what;
        std::string text;
        DoorCall::Link link;
        int socket;
        bool ansi;
        int minutes;
        int node;
        std::string alias;
    };
    const std::vector<Case> cases{
        {"DOOR32 over a telnet socket", Lines(Door32("2", "5", "42", "1")), DoorCall::Link::Socket, 5, true, 42, 3,
         "nightowl"},
        {"DOOR32 on standard streams", Lines(Door32("0", "0", "10", "1")), DoorCall::Link::Standard, -1, true, 10, 3,
         "nightowl"},
        {"DOOR32 with plain lines and spaces", Lines(Door32(" 2", "6 ", "42", "1"), "\n"), DoorCall::Link::Socket, 6,
         true, 42, 3, "nightowl"},
        {"DOOR32 for an ASCII caller", Lines(Door32("0", "0", "10", "0")), DoorCall::Link::Standard, -1, false, 10, 3,
         "nightowl"},
        {"DOOR32 with time past a day", Lines(Door32("0", "0", "99999", "1")), DoorCall::Link::Standard, -1, true,
         24 * 60, 3, "nightowl"},
        {"DOOR32 with time below none", Lines(Door32("0", "0", "-5", "1")), DoorCall::Link::Standard, -1, true, 0, 3,
         "nightowl"},
        {"DOOR.SYS of 52 lines", Lines(DoorSys("GR", true)), DoorCall::Link::Standard, -1, true, 15, 4, "nightowl"},
        {"DOOR.SYS of 21 lines, no alias", Lines(DoorSys("GR", false)), DoorCall::Link::Standard, -1, true, 15, 4, ""},
        {"DOOR.SYS without graphics", Lines(DoorSys("NG", true)), DoorCall::Link::Standard, -1, false, 15, 4,
         "nightowl"},
    };
    for (const Case& c : cases) {
        DoorCall call;
        std::string whyNot;
        ASSERT_TRUE(ParseDoorFile(c.text, call, whyNot)) << c.what << ": " << whyNot;
        EXPECT_EQ(call.link, c.link) << c.what;
        EXPECT_EQ(call.socket, c.socket) << c.what;
        EXPECT_EQ(call.ansi, c.ansi) << c.what;
        EXPECT_EQ(call.minutesLeft, c.minutes) << c.what;
        EXPECT_EQ(call.node, c.node) << c.what;
        EXPECT_EQ(call.alias, c.alias) << c.what;
    }
}

TEST(DoorFile, RefusesWhatItCannotUseAndSaysWhy) {
    struct Case {
        const char* what;
        std::string text;
        const char* reason;  // a word the reason holds
    };
    std::vector<std::string> short32 = Door32("2", "5", "42", "1");
    short32.resize(9);
    std::vector<std::string> shortSys = DoorSys("GR", false);
    shortSys.resize(12);
    const std::vector<Case> cases{
        {"empty", "", "empty"},
        {"a serial line", Lines(Door32("1", "1", "42", "1")), "serial"},
        {"an unknown comm type", Lines(Door32("7", "1", "42", "1")), "comm type"},
        {"no socket handle", Lines(Door32("2", "-1", "42", "1")), "socket"},
        {"a word for a number", Lines(Door32("2", "five", "42", "1")), "number"},
        {"DOOR32 cut short", Lines(short32), "lines"},
        {"DOOR.SYS cut short", Lines(shortSys), "lines"},
        {"huge", std::string(DoorFileLimit + 1, '1'), "longer"},
    };
    for (const Case& c : cases) {
        DoorCall call;
        std::string whyNot;
        EXPECT_FALSE(ParseDoorFile(c.text, call, whyNot)) << c.what;
        EXPECT_NE(whyNot.find(c.reason), std::string::npos) << c.what << ": " << whyNot;
    }
}

TEST(DoorFile, AnAliasIsKeptAsWrittenButNoLongerThanSixtyFourBytes) {
    std::vector<std::string> lines = Door32("0", "0", "5", "1");
    lines[6] = std::string(200, 'z') + "\x1b[2J";
    DoorCall call;
    std::string whyNot;
    ASSERT_TRUE(ParseDoorFile(Lines(lines), call, whyNot)) << whyNot;
    EXPECT_EQ(call.alias, std::string(64, 'z'));
}

}  // namespace
