// Telling a board's terminal from what it says: the type it names over
// telnet, and CTerm's answer to the primary device attributes request.
#pragma once

#include <optional>
#include <string_view>

// True for the names board terminals give (ANSI, ANSI-BBS, PC-ANSI, SCO
// ANSI, SyncTERM, CTerm), whatever the case: they take CP437 bytes.
bool IsBoardTerminalType(std::string_view type);

// CTerm answers CSI c with CSI = 67;84;101;114;109;<revision> c (the
// parameters spell "CTerm"). The revision when the answer is that, found
// anywhere in what came back.
std::optional<int> CtermRevision(std::string_view answers);

// What we send to ask.
inline constexpr std::string_view DeviceAttributesRequest = "\x1b[c";
