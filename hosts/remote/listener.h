// The show server: listens on one address, and gives every caller a
// process of its own (forked after accept, as inetd-style servers do), so
// that the emulated PC is per caller and a caller who crashes or stalls
// touches no one else. The limits (callers, per address, connect rate) are
// kept here, before any fork; a refused caller reads one line and is hung
// up on. Started as root it binds, then becomes an unprivileged user. On
// SIGTERM or SIGINT it stops listening, passes SIGTERM on to every show
// (each ends with its sign-off, as after a key), waits for them and returns 0.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "wire/caller_limits.h"

struct ListenAddress {
    std::string scheme;  // "telnet" or "ssh"
    std::string host;    // numeric or a name; "" or "*": every address
    std::string port;
};

// telnet://ADDR:PORT or ssh://ADDR:PORT; an IPv6 address in brackets, "*" or nothing for
// every address.
bool ParseListenAddress(std::string_view text, ListenAddress& address, std::string& whyNot);

struct ServerSettings {
    CallerLimitSettings limits;
    bool proxyProtocol = false;  // a PROXY header first, or no connection
    std::chrono::seconds headerDeadline{10};
    std::string user = "nobody";  // who the server becomes when started as root
    std::string announcement;     // a line for the log after the one naming the address
};

struct Caller {
    int socket;           // connected, blocking; the caller's process owns it
    std::string address;  // as the connection or its PROXY header says
};

// Runs in the caller's own process; returns its exit code.
using CallerRun = std::function<int(const Caller& caller)>;

// Serves until SIGTERM or SIGINT; 0 then, 1 (with the reason on standard
// error) when it cannot listen.
int RunServer(const ListenAddress& address, const ServerSettings& settings, const CallerRun& run);

// What each caller's process starts with: limits on memory and descriptors,
// no core dump, and a socket that gives up on an unreachable caller.
void LimitCallerProcess(int socket);
