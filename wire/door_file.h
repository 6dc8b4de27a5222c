// What a board tells a door about its caller, in the drop file it writes
// before starting it: DOOR32.SYS (11 lines) or the older DOOR.SYS (31 or 52
// lines), told apart by their first line. Only what the door uses is kept;
// DOOR.SYS's line 14, the caller's password, is never read.
#pragma once

#include <string>
#include <string_view>

struct DoorCall {
    enum class Link {
        Standard,  // standard input and output: the board's own stdio door, often under a pty
        Socket,    // a telnet socket the board hands over, already negotiated
    };
    Link link = Link::Standard;
    int socket = -1;      // the inherited descriptor, for Link::Socket
    bool ansi = true;     // false: the caller's terminal takes plain text only
    int minutesLeft = 0;  // of the caller's time on the board
    int node = 0;
    std::string alias;  // as the board wrote it; escape it before showing or logging
};

// The longest drop file read; a board's is a few hundred bytes.
inline constexpr std::size_t DoorFileLimit = 16384;

// Reads a drop file's text. false with the reason in whyNot when it is
// neither format or asks for what a door here cannot do (a serial line).
bool ParseDoorFile(std::string_view text, DoorCall& call, std::string& whyNot);
