#include "hosts/remote/telnet_stream.h"

#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;

// What is read of the caller's bytes at once, and the most of their data
// kept unread: a caller typing faster than the show reads loses the rest.
constexpr std::size_t ReadChunk = 4096;
constexpr std::size_t MostUnread = 4096;
// The most of our bytes ahead of the next: unsent in the socket, and
// arrived at the caller's side but not read there. A frame goes in no
// faster than the caller takes it, the rest of it waiting with the
// terminal, where the key that ends a show drops it. So the sign-off is
// never behind more than this and what is on the wire.
constexpr int MostAhead = 2048;
// A caller's side that seems to hold our bytes unread for this long while
// we send nothing has shrunk its buffer or gone quiet about its reads: its
// window is learnt anew, so that the show never waits on it for good.
constexpr std::chrono::seconds RelearnWindowAfter{1};
// How long a caller who fell behind has what it holds counted.
constexpr std::chrono::seconds CountedBehindFor{1};

bool Ended(const StreamResult& result) {
    return result.status == StreamStatus::Closed || result.status == StreamStatus::Failed;
}

}  // namespace

TelnetStream::TelnetStream(int socket, TelnetRole role) : socket_(socket), connection_(role) {
    fcntl(socket_, F_SETFL, fcntl(socket_, F_GETFL) | O_NONBLOCK);
    // Writable only once the unsent bytes are down to this (TCP only).
    setsockopt(socket_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &MostAhead, sizeof MostAhead);
}

// The socket's unsent bytes, and what the caller's side holds of ours
// unread: the shortfall of its receive window from the widest it ever
// offered (its buffer, empty), and what is on the wire besides. That
// counts once the caller has fallen behind, its window down to half or
// less, and for a while after: then it tells of its reads as they double
// the window again. A caller who reads as the bytes come keeps its window
// wider, and is not held back for what had just arrived when it answered.
// A socket that cannot tell (not TCP) is taken as empty.
TelnetStream::Backlog TelnetStream::MeasureBacklog() const {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (getsockopt(socket_, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd) {
        return {};
    }
    const auto now = Clock::now();
    const auto window = static_cast<std::int64_t>(info.tcpi_snd_wnd);
    widestWindow_ = std::max(widestWindow_, window);
    if (2 * window <= widestWindow_) {
        fellBehindAt_ = now;
    }
    const auto unsent = static_cast<int>(info.tcpi_notsent_bytes);
    if (!fellBehindAt_ || now - *fellBehindAt_ >= CountedBehindFor) {
        return {unsent, 0};
    }
    const auto onTheWire = static_cast<std::int64_t>(info.tcpi_bytes_sent - info.tcpi_bytes_retrans - info.tcpi_bytes_acked);
    const std::int64_t unread = std::clamp<std::int64_t>(widestWindow_ - window + onTheWire, 0, MostAhead);
    return {unsent, static_cast<int>(unread)};
}

// Unsent bytes only ever leave between our sends, and a caller only ever
// reads: a room seen stays at least as large until the next send, and is
// not asked for again.
int TelnetStream::Room() const {
    if (roomSeen_ > 0) {
        return roomSeen_;
    }
    const Backlog backlog = MeasureBacklog();
    unsentSeen_ = backlog.unsent;
    roomSeen_ = std::max(0, MostAhead - backlog.unsent - backlog.unread);
    const bool heldByCaller = roomSeen_ == 0 && backlog.unread > 0;
    const auto now = Clock::now();
    if (!heldByCaller) {
        heldByCallerSince_.reset();
    } else if (!heldByCallerSince_) {
        heldByCallerSince_ = now;
    } else if (now - *heldByCallerSince_ >= RelearnWindowAfter) {
        widestWindow_ = 0;
        heldByCallerSince_.reset();
    }
    return roomSeen_;
}

// Our own bytes waiting: what the caller's side holds unread stops new
// frames (Write takes none) but keeps nothing of ours from leaving.
bool TelnetStream::OutputHeld() const {
    return !closed_ && (sent_ < out_.size() || (Room() == 0 && unsentSeen_ >= MostAhead));
}

// Nothing to watch while only the caller's side holds us back: the socket
// would be writable all along, and the wait would never wait. The next
// frame's time looks again.
int TelnetStream::WriteDescriptor() const {
    return Room() == 0 && unsentSeen_ < MostAhead && sent_ == out_.size() ? -1 : socket_;
}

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

// Sends what is on its way and takes in the caller's bytes (answering
// their negotiation) until done says so.
TelnetStream::Pulled TelnetStream::PullUntil(const std::function<bool()>& done, Clock::time_point deadline) {
    while (!done()) {
        if (Ended(Flush())) {
            return Pulled::Ended;
        }
        const short events = sent_ < out_.size() ? short{POLLIN | POLLOUT} : short{POLLIN};
        if (!WaitFor(events, deadline)) {
            return Pulled::TimedOut;
        }
        if (Ended(Pull())) {
            return Pulled::Ended;
        }
    }
    return Ended(Flush()) ? Pulled::Ended : Pulled::Done;
}

bool TelnetStream::Negotiate(Clock::time_point deadline) {
    out_ += connection_.Opening();
    const std::uint64_t before = bytesReceived_;
    const Pulled pulled = PullUntil([this] { return connection_.Settled(); }, deadline);
    return pulled == Pulled::Done || (pulled == Pulled::TimedOut && bytesReceived_ > before);
}

std::string TelnetStream::Ask(std::string_view request, std::string_view until, Clock::time_point deadline) {
    const std::size_t from = in_.size();
    TelnetConnection::AppendEscaped({reinterpret_cast<const std::uint8_t*>(request.data()), request.size()}, out_);
    PullUntil([&] { return in_.find(until, from) != std::string::npos; }, deadline);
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
    return PullUntil([&] { return connection_.TimingMarksAnswered() != answered; }, deadline) == Pulled::Done;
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
        if (Ended(flushed)) {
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
    if (Ended(flushed)) {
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
    Room();
    if (unsentSeen_ > 0) {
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
