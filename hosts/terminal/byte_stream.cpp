/*
 * Reads and writes a terminal, or another link, through a pair of descriptors and turns errno into
 * stream results that a caller can act on. Read and Write retry after EINTR and share Failure for
 * other errors. ReportedSize and DiscardUnsent act only on a terminal, and WriteFromSignal alone
 * polls for room.
 */
#include "hosts/terminal/byte_stream.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace {

StreamResult Failure(int error) {
    if (error == EAGAIN || error == EWOULDBLOCK) {
        return {0, StreamStatus::WouldBlock, 0};
    }
    // A terminal whose other side has gone refuses with EIO; a socket with
    // a reset or a broken pipe.
    if (error == EIO || error == EPIPE || error == ECONNRESET) {
        return {0, StreamStatus::Closed, error};
    }
    return {0, StreamStatus::Failed, error};
}

}  // namespace

DescriptorStream::DescriptorStream(int input, int output, bool sizeFromIoctl)
    : input_(input), output_(output), sizeFromIoctl_(sizeFromIoctl) {}

StreamResult DescriptorStream::Read(std::span<char> into) {
    for (;;) {
        const ssize_t got = read(input_, into.data(), into.size());
        if (got > 0) {
            return {static_cast<std::size_t>(got), StreamStatus::Ok, 0};
        }
        // read gives 0 at end of file, but also for a request of no bytes, which must not look
        // like a hang-up.
        if (got == 0) {
            return into.empty() ? StreamResult{} : StreamResult{0, StreamStatus::Closed, 0};
        }
        if (errno != EINTR) {
            return Failure(errno);
        }
    }
}

StreamResult DescriptorStream::Write(std::string_view bytes) {
    std::size_t taken = 0;
    while (taken < bytes.size()) {
        const ssize_t written = write(output_, bytes.data() + taken, bytes.size() - taken);
        if (written >= 0) {
            taken += static_cast<std::size_t>(written);
        } else if (errno != EINTR) {
            StreamResult failed = Failure(errno);
            // A full queue is not a failure here: what went before it counts, even 0 bytes, so
            // Write itself never answers WouldBlock.
            if (failed.status == StreamStatus::WouldBlock) {
                return {taken, StreamStatus::Ok, 0};
            }
            failed.bytes = taken;
            return failed;
        }
    }
    return {taken, StreamStatus::Ok, 0};
}

std::optional<WindowSize> DescriptorStream::ReportedSize() {
    winsize size{};
    // Zero columns or rows mean that the terminal has no size set, so they count as no answer.
    if (!sizeFromIoctl_ || ioctl(output_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        return std::nullopt;
    }
    return WindowSize{{size.ws_col, size.ws_row}, {size.ws_xpixel, size.ws_ypixel}};
}

// A descriptor that will not take more now is waited for, a while: the
// program is about to end, and what is written here gives the terminal back.
void DescriptorStream::WriteFromSignal(std::string_view bytes) noexcept {
    constexpr int MostWaits = 20;
    constexpr int WaitMs = 100;
    // The interrupted code may be about to read errno, so it is put back at the end.
    const int savedError = errno;
    int waits = 0;
    // Only waits are counted, not writes: 20 of 100 ms each bound the polling to about two
    // seconds, while partial writes go on.
    while (!bytes.empty() && waits < MostWaits) {
        const ssize_t written = write(output_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EAGAIN) {
            ++waits;
            pollfd room{output_, POLLOUT, 0};
            poll(&room, 1, WaitMs);
        } else if (written < 0 && errno != EINTR) {
            break;
        }
    }
    errno = savedError;
}

bool DescriptorStream::DiscardUnsent() { return sizeFromIoctl_ && tcflush(output_, TCOFLUSH) == 0; }
