// The Windows form of posix/standard_streams.h.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "posix/standard_output.h"
#include "posix/standard_streams.h"

namespace {

// A reader that went away ends the program quietly: Windows has no SIGPIPE
// to end it by, so it ends with 1.
void CloseStandardOutput() {
    const std::optional<int> lost = FlushAndCloseStandardOutput();
    if (!lost) {
        return;
    }
    if (*lost != EPIPE && *lost != EINVAL) {
        ComplainOfLostOutput(*lost);
    }
    _exit(ExitOutputLost);
}

}  // namespace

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
