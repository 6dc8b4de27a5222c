// The one line per caller the servers write on standard error. Whatever came
// from the caller (their terminal type, a door's alias) is escaped as every
// message of the program is (text/printable.h), its double quotes too, so no
// byte they send can forge a line or a field, or reach the terminal that
// reads the log.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct CallerRecord {
    std::chrono::system_clock::time_point start;
    std::string address;       // as the connection or the PROXY header gave it
    std::string terminalType;  // as the caller named it
    int columns = 0;
    int rows = 0;
    std::chrono::milliseconds lasted{0};
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;
    std::string ending;  // how it ended: "key", "hang-up", "time", "stopped", ...
};

// time (UTC, ISO 8601), address, type, size, seconds, bytes, ending; no newline.
std::string FormatCallerLine(const CallerRecord& record);
