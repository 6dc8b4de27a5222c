#include "posix/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "seam/program.h"

namespace {

constexpr int ExitOutputLost = 1;

void CloseStandardOutput() {
    // Nothing can be written after this, whichever handler runs later.
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(stdout) == 0;
    const int error = flushed ? errno : flushError;
    if (flushed && closed) {
        return;
    }
    if (error == EPIPE) {
        _exit(128 + SIGPIPE);
    }
    Complain(std::string("write error on standard output") +
             (error != 0 ? std::string(": ") + std::strerror(error) : ""));
    _exit(ExitOutputLost);
}

}  // namespace

void Complain(std::string_view message) {
    std::string line(ProgramName);
    line += ": ";
    line += Printable(message);
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

void MakeStandardDescriptorsValid() {
    constexpr std::array<int, 3> modes{O_RDONLY, O_RDONLY, O_WRONLY};
    for (int descriptor = 0; descriptor < 3; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free descriptor is the one that is closed.
            static_cast<void>(open("/dev/null", modes[static_cast<std::size_t>(descriptor)]));
        }
    }
}

void CheckStandardOutputAtExit() { std::atexit(CloseStandardOutput); }
