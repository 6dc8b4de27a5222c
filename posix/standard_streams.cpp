#include "posix/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>

#include "posix/standard_output.h"

namespace {

// Nothing can be written after this, whichever handler runs later. A
// reader that went away ends the program as SIGPIPE would have.
void CloseStandardOutput() {
    const std::optional<int> lost = FlushAndCloseStandardOutput();
    if (!lost) {
        return;
    }
    if (*lost == EPIPE) {
        _exit(128 + SIGPIPE);
    }
    ComplainOfLostOutput(*lost);
    _exit(ExitOutputLost);
}

}  // namespace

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
