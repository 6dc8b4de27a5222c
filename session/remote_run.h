// A show for a caller at the far end of a connection: over telnet or SSH (a
// server's forked process, or inetd's standard streams) or as a board's
// door. The caller's terminal is told apart by what it says (its telnet
// terminal type or SSH pty's TERM, CTerm's answer to the device attributes request) unless
// the options force it: a board terminal gets code page 437 blocks in
// ANSI-BBS colours, anything else today's block symbols in UTF-8. The
// show ends with the sign-off screen in the caller's own character set,
// after a key, SIGTERM, or the longest show (the door: the caller's time
// left); a hang-up ends it at once. One line per caller goes to standard
// error.
#pragma once

#include <chrono>
#include <string>

#include "session/settings.h"

class HostKey;

// The deadline for the telnet options and the handshake of every caller.
inline constexpr std::chrono::seconds NegotiationDeadline{10};

// Serves as settings.remote says (it is Any()): a server until SIGTERM, one
// inetd caller, or the door; returns the exit code.
int RunRemote(const Settings& settings);

// In the caller's own process: runs the show on a connected socket and
// returns its exit code.
int RunTelnetCaller(int socket, const std::string& address, const Settings& settings);
// The same for an SSH caller, with the server's host key.
int RunSshCaller(int socket, const std::string& address, const Settings& settings, const HostKey& key);

// The drop file's caller, on standard streams or the board's socket.
int RunDoor(const std::string& dropFile, const Settings& settings);
