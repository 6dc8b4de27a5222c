#include "posix/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "posix/standard_streams.h"
#include "seam/program.h"

void Complain(std::string_view message) {
    std::string line(ProgramName);
    line += ": ";
    line += Printable(message);
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

std::optional<int> FlushAndCloseStandardOutput() {
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(stdout) == 0;
    if (flushed && closed) {
        return std::nullopt;
    }
    return flushed ? errno : flushError;
}

void ComplainOfLostOutput(int error) {
    Complain(std::string("write error on standard output") +
             (error != 0 ? std::string(": ") + std::strerror(error) : ""));
}
