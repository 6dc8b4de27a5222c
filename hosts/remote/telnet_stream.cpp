#include "hosts/remote/telnet_stream.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace {

using Clock = std::chrono::steady_clock;

// What is read of the caller's bytes at once, and the most of their data
// kept unread: a caller typing faster than the show reads loses the rest.
constexpr std::size_t ReadChunk = 4096;
constexpr std::size_t MostUnread = 4096;
// The most bytes left unsent in the socket: a frame goes in no faster than
// the socket sends it, the rest of it waiting with the terminal, where the
// key that ends a show drops it. So the sign-off is never behind more than
// this and what the caller's side holds.
constexpr int MostUnsent = 2048;

}  // namespace

TelnetStream::TelnetStream(int socket, TelnetRole role) : socket_(socket), connection_(role) {
    fcntl(socket_, F_SETFL, fcntl(socket_, F_GETFL) | O_NONBLOCK);
    // Writable only once the unsent bytes are down to this (TCP only).
    setsockopt(socket_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &MostUnsent, sizeof MostUnsent);
}

// Unsent bytes only ever leave between our sends: a room seen stays at
// least as large until the next send, and is not asked for again.
int TelnetStream::Room() const {
    if (roomSeen_ > 0) {
        return roomSeen_;
    }
    // A socket that cannot tell (not TCP) is taken as empty.
    int unsent = 0;
    if (ioctl(socket_, SIOCOUTQNSD, &unsent) != 0) {
        unsent = 0;
    }
    roomSeen_ = std::max(0, MostUnsent - unsent);
    return roomSeen_;
}

bool TelnetStream::OutputHeld() const { return !closed_ && (sent_ < out_.size() || Room() == 0); }

bool TelnetStream::WaitFor(short events, Clock::time_point deadline) const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
        return false;
    }
    pollfd wait{socket_, events, 0};
    return poll(&wait, 1, static_cast<int>(left)) > 0;
}

// Reads what the socket holds: data into in_, answers into out_.
StreamResult TelnetStream::Pull() {
    std::array<std::uint8_t, ReadChunk> bytes{};
    const ssize_t got = recv(socket_, bytes.data(), bytes.size(), 0);
    if (got == 0) {
        closed_ = true;
        return {0, StreamStatus::Closed, 0};
    }
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return {0, StreamStatus::WouldBlock, 0};
        }
        return {0, errno == ECONNRESET ? StreamStatus::Closed : StreamStatus::Failed, errno};
    }
    bytesReceived_ += static_cast<std::uint64_t>(got);
    if (taken_ > 0) {
        in_.erase(0, taken_);
        taken_ = 0;
    }
    std::string data;
    std::string replies;
    connection_.Receive({bytes.data(), static_cast<std::size_t>(got)}, data, replies);
    in_ += data.substr(0, MostUnread - std::min(MostUnread, in_.size()));
    out_ += replies;
    return {static_cast<std::size_t>(got), StreamStatus::Ok, 0};
}

bool TelnetStream::Negotiate(Clock::time_point deadline) {
    out_ += connection_.Opening();
    bool heard = false;
    while (!connection_.Settled()) {
        Flush();
        if (!WaitFor(POLLIN, deadline)) {
            return heard;
        }
        const StreamResult pulled = Pull();
        if (pulled.status == StreamStatus::Closed || pulled.status == StreamStatus::Failed) {
            return false;
        }
        heard = heard || pulled.bytes > 0;
    }
    Flush();
    return true;
}

std::string TelnetStream::Ask(std::string_view request, std::string_view until, Clock::time_point deadline) {
    const std::size_t from = in_.size();
    TelnetConnection::AppendEscaped({reinterpret_cast<const std::uint8_t*>(request.data()), request.size()}, out_);
    Flush();
    while (in_.find(until, from) == std::string::npos && WaitFor(POLLIN, deadline)) {
        if (Pull().status != StreamStatus::Ok) {
            break;
        }
        Flush();
    }
    std::string answer = in_.substr(std::min(from, in_.size()));
    in_.erase(std::min(from, in_.size()));
    return answer;
}

bool TelnetStream::AwaitCaughtUp(Clock::time_point deadline) {
    const std::string request = connection_.TimingMarkRequest();
    if (request.empty()) {
        return false;
    }
    const int answered = connection_.TimingMarksAnswered();
    out_ += request;
    while (connection_.TimingMarksAnswered() == answered) {
        const StreamResult flushed = Flush();
        if (flushed.status == StreamStatus::Closed || flushed.status == StreamStatus::Failed) {
            return false;
        }
        const short events = sent_ < out_.size() ? short{POLLIN | POLLOUT} : short{POLLIN};
        if (!WaitFor(events, deadline)) {
            return false;
        }
        const StreamResult pulled = Pull();
        if (pulled.status == StreamStatus::Closed || pulled.status == StreamStatus::Failed) {
            return false;
        }
    }
    return true;
}

StreamResult TelnetStream::Read(std::span<char> into) {
    if (!InputHeld()) {
        const StreamResult pulled = Pull();
        if (pulled.status != StreamStatus::Ok) {
            return pulled;
        }
        Flush();
        if (!InputHeld()) {
            return {0, StreamStatus::WouldBlock, 0};
        }
    }
    const std::size_t count = std::min(into.size(), in_.size() - taken_);
    std::copy_n(in_.begin() + static_cast<std::ptrdiff_t>(taken_), count, into.begin());
    taken_ += count;
    return {count, StreamStatus::Ok, 0};
}

StreamResult TelnetStream::Write(std::string_view bytes) {
    if (closed_) {
        return {0, StreamStatus::Closed, 0};
    }
    // Nothing more is taken while the last bytes are still on their way: the
    // terminal keeps the rest of its frame, and encodes none after it until
    // this one has gone, so a slow caller's frames are dropped rather than
    // queued.
    if (OutputHeld()) {
        const StreamResult flushed = Flush();
        if (flushed.status == StreamStatus::Closed || flushed.status == StreamStatus::Failed) {
            return flushed;
        }
        if (OutputHeld()) {
            return {0, StreamStatus::WouldBlock, 0};
        }
    }
    // As much as the socket's room holds, FFh doubled; a doubled FFh split
    // by the room goes whole.
    const auto room = static_cast<std::size_t>(Room());
    std::size_t taken = 0;
    while (taken < bytes.size() && out_.size() - sent_ < room) {
        const char byte = bytes[taken++];
        out_ += byte;
        if (static_cast<std::uint8_t>(byte) == telnet::Iac) {
            out_ += byte;
        }
    }
    const StreamResult flushed = Flush();
    if (flushed.status == StreamStatus::Closed || flushed.status == StreamStatus::Failed) {
        return flushed;
    }
    return {taken, StreamStatus::Ok, 0};
}

void TelnetStream::Queue(std::string_view bytes) {
    TelnetConnection::AppendEscaped({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, out_);
    Flush();
}

StreamResult TelnetStream::Flush() {
    while (sent_ < out_.size()) {
        const ssize_t wrote = send(socket_, out_.data() + sent_, out_.size() - sent_, MSG_NOSIGNAL);
        if (wrote < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                return {0, StreamStatus::WouldBlock, 0};
            }
            closed_ = true;
            return {0, errno == EPIPE || errno == ECONNRESET ? StreamStatus::Closed : StreamStatus::Failed, errno};
        }
        sent_ += static_cast<std::size_t>(wrote);
        bytesSent_ += static_cast<std::uint64_t>(wrote);
        roomSeen_ = 0;
    }
    out_.clear();
    sent_ = 0;
    // Bytes the socket holds for a caller who is gone never leave: say so,
    // rather than wait for them. (Nothing held, nothing to wait for.)
    if (Room() < MostUnsent) {
        pollfd state{socket_, POLLOUT, 0};
        if (poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR)) != 0) {
            closed_ = true;
            return {0, StreamStatus::Closed, 0};
        }
    }
    return {};
}

std::optional<WindowSize> TelnetStream::ReportedSize() {
    const std::optional<CallerWindow> window = connection_.Window();
    if (!window) {
        return std::nullopt;
    }
    return WindowSize{{window->columns, window->rows}, {}};
}

// Doubles FFh without allocating: a byte at a time, as a signal handler may.
void TelnetStream::WriteFromSignal(std::string_view bytes) noexcept {
    for (const char byte : bytes) {
        const char twice[2] = {byte, byte};
        const std::size_t count = static_cast<std::uint8_t>(byte) == telnet::Iac ? 2 : 1;
        [[maybe_unused]] const ssize_t ignored = send(socket_, twice, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
}
