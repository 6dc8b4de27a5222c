// The Windows form of posix/standard_streams.h.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "posix/standard_streams.h"
#include "seam/program.h"

namespace {

constexpr int ExitOutputLost = 1;

// A reader that went away ends the program quietly: Windows has no SIGPIPE
// to end it by, so it ends with 1.
void CloseStandardOutput() {
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(stdout) == 0;
    const int error = flushed ? errno : flushError;
    if (flushed && closed) {
        return;
    }
    if (error != EPIPE && error != EINVAL) {
        Complain(std::string("write error on standard output") +
                 (error != 0 ? std::string(": ") + std::strerror(error) : ""));
    }
    _exit(ExitOutputLost);
}

}  // namespace

void Complain(std::string_view message) {
    std::string line(ProgramName);
    line += ": ";
    line += Printable(message);
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// A program Windows starts without standard handles (from a shortcut, by
// a double click after its console is let go) writes them to NUL, as a
// POSIX program's closed descriptors get /dev/null.
void MakeStandardDescriptorsValid() {
    struct Stream {
        DWORD handle;
        std::FILE* stream;
        const char* mode;
    };
    for (const Stream& standard : {Stream{STD_INPUT_HANDLE, stdin, "r"}, Stream{STD_OUTPUT_HANDLE, stdout, "w"},
                                   Stream{STD_ERROR_HANDLE, stderr, "w"}}) {
        const HANDLE handle = GetStdHandle(standard.handle);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
            static_cast<void>(std::freopen("NUL", standard.mode, standard.stream));
        }
    }
}

void CheckStandardOutputAtExit() { std::atexit(CloseStandardOutput); }
