#include "hosts/remote/ssh_stream.h"

#include <fcntl.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <climits>

namespace {

using Clock = std::chrono::steady_clock;

// As over telnet: the most of the caller's data kept unread, and the most
// bytes left unsent in the socket before the next frame waits.
constexpr std::size_t MostUnread = 4096;
constexpr int MostUnsent = 2048;
// A terminal type longer than this is no terminal's name.
constexpr std::size_t LongestType = 64;
// How long a write into a shut window waits for the caller to open it: the
// loops that must send something whole (the sign-off) wait this long a
// round instead of turning in place.
constexpr int WindowPatienceMs = 2;

int MillisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

}  // namespace

struct SshStream::Link {
    int socket = -1;
    ssh_bind bind = nullptr;
    ssh_session session = nullptr;
    ssh_channel channel = nullptr;
    ssh_event event = nullptr;
    ssh_server_callbacks_struct serverCallbacks{};
    ssh_channel_callbacks_struct channelCallbacks{};

    bool pty = false;
    bool shell = false;
    bool closed = false;        // the caller closed the channel
    bool disconnected = false;  // the connection is gone
    std::string type;
    std::string refused;  // the last request refused, by the type the client named on the wire
    std::optional<WindowSize> size;
    std::string in;  // the caller's data, not read yet
    std::size_t taken = 0;
    std::string queued;  // must go whole; the channel's window has no room for it yet
    std::uint64_t sent = 0;
    std::uint64_t received = 0;

    ~Link() {
        Disconnect();
        if (session != nullptr) {
            ssh_free(session);
        }
        if (bind != nullptr) {
            ssh_bind_free(bind);
        }
    }

    // The session leaves the event first; libssh's disconnect frees the
    // session's channels itself, ours among them.
    void Disconnect() {
        if (event != nullptr) {
            ssh_event_remove_session(event, session);
            ssh_event_free(event);
            event = nullptr;
        }
        if (session != nullptr && !disconnected && ssh_is_connected(session) != 0) {
            ssh_disconnect(session);
        }
        channel = nullptr;
        disconnected = true;
    }

    bool Disconnected() {
        if (!disconnected && session != nullptr && ssh_is_connected(session) == 0) {
            disconnected = true;
        }
        return disconnected;
    }
    // No channel to the caller's terminal (any more).
    bool Gone() { return Disconnected() || closed || channel == nullptr; }

    // Lets libssh read and write what the socket allows, waiting at most
    // timeout for something to happen; the callbacks below hear the rest.
    void Pump(int timeout) {
        if (event != nullptr && !disconnected) {
            ssh_event_dopoll(event, timeout);
        }
        Disconnected();
    }

    void SetSize(int columns, int rows) {
        if (columns > 0 && rows > 0) {
            size = WindowSize{{columns, rows}, {}};
        } else {
            size.reset();
        }
    }

    // What of queued the channel's window takes now.
    void MoveQueuedOn() {
        while (!queued.empty() && !Gone()) {
            const auto room = std::min<std::size_t>({queued.size(), ssh_channel_window_size(channel), INT_MAX});
            if (room == 0) {
                return;
            }
            const int wrote = ssh_channel_write(channel, queued.data(), static_cast<std::uint32_t>(room));
            if (wrote <= 0) {
                return;
            }
            sent += static_cast<std::uint64_t>(wrote);
            queued.erase(0, static_cast<std::size_t>(wrote));
        }
    }

    bool Unsent() const {
        if (disconnected || session == nullptr) {
            return false;
        }
        int unsent = 0;
        return !queued.empty() || (ssh_get_status(session) & SSH_WRITE_PENDING) != 0 ||
               (ioctl(socket, SIOCOUTQNSD, &unsent) == 0 && unsent > MostUnsent);
    }

    // The caller's window is shut and nothing waits to go: no output can
    // leave until the caller opens it again, which they say in a message.
    bool WindowShut() const {
        return !disconnected && channel != nullptr && ssh_channel_window_size(channel) == 0 &&
               (ssh_get_status(session) & SSH_WRITE_PENDING) == 0;
    }

    void OpenChannelCallbacks();
};

namespace {

SshStream::Link& LinkOf(void* userdata) { return *static_cast<SshStream::Link*>(userdata); }

int AcceptNone(ssh_session /*session*/, const char* /*user*/, void* /*userdata*/) { return SSH_AUTH_SUCCESS; }

// One session channel; a second, and every other kind, is refused.
ssh_channel OpenSession(ssh_session session, void* userdata) {
    SshStream::Link& link = LinkOf(userdata);
    if (link.channel != nullptr) {
        return nullptr;
    }
    link.channel = ssh_channel_new(session);
    if (link.channel != nullptr) {
        link.OpenChannelCallbacks();
    }
    return link.channel;
}

int TakeData(ssh_session /*session*/, ssh_channel /*channel*/, void* data, std::uint32_t length, int isStderr,
             void* userdata) {
    SshStream::Link& link = LinkOf(userdata);
    if (isStderr == 0) {
        if (link.taken > 0) {
            link.in.erase(0, link.taken);
            link.taken = 0;
        }
        const std::size_t kept = std::min<std::size_t>(length, MostUnread - std::min(MostUnread, link.in.size()));
        link.in.append(static_cast<const char*>(data), kept);
    }
    link.received += length;
    return static_cast<int>(length);
}

void TakeClose(ssh_session /*session*/, ssh_channel /*channel*/, void* userdata) { LinkOf(userdata).closed = true; }

int TakePty(ssh_session /*session*/, ssh_channel /*channel*/, const char* term, int columns, int rows,
            int /*pixelWidth*/, int /*pixelHeight*/, void* userdata) {
    SshStream::Link& link = LinkOf(userdata);
    if (link.pty || link.shell) {
        return -1;
    }
    link.pty = true;
    link.type = std::string(term != nullptr ? term : "").substr(0, LongestType);
    link.SetSize(columns, rows);
    return 0;
}

int TakeShell(ssh_session /*session*/, ssh_channel /*channel*/, void* userdata) {
    SshStream::Link& link = LinkOf(userdata);
    if (link.shell) {
        return -1;
    }
    link.shell = true;
    return 0;
}

int TakeWindowChange(ssh_session /*session*/, ssh_channel /*channel*/, int columns, int rows, int /*pixelWidth*/,
                     int /*pixelHeight*/, void* userdata) {
    SshStream::Link& link = LinkOf(userdata);
    if (link.pty) {
        link.SetSize(columns, rows);
    }
    return 0;
}

// An agent request wants no answer; no agent channel is ever opened.
void RefuseAgent(ssh_session /*session*/, ssh_channel /*channel*/, void* userdata) {
    LinkOf(userdata).refused = "auth-agent-req@openssh.com";
}

struct RequestType {
    int type;
    int subtype;
    std::string_view name;  // as the client names it on the wire
};

// What a caller may ask for that reaches no callback of ours: commands,
// subsystems, environment, X11, and every forwarding. Those libssh cannot
// name (a type it does not know) and ways of authenticating are not listed.
constexpr std::array<RequestType, 10> RefusableRequests{{
    {SSH_REQUEST_CHANNEL, SSH_CHANNEL_REQUEST_EXEC, "exec"},
    {SSH_REQUEST_CHANNEL, SSH_CHANNEL_REQUEST_SUBSYSTEM, "subsystem"},
    {SSH_REQUEST_CHANNEL, SSH_CHANNEL_REQUEST_ENV, "env"},
    {SSH_REQUEST_CHANNEL, SSH_CHANNEL_REQUEST_X11, "x11-req"},
    {SSH_REQUEST_GLOBAL, SSH_GLOBAL_REQUEST_TCPIP_FORWARD, "tcpip-forward"},
    {SSH_REQUEST_GLOBAL, SSH_GLOBAL_REQUEST_CANCEL_TCPIP_FORWARD, "cancel-tcpip-forward"},
    {SSH_REQUEST_CHANNEL_OPEN, SSH_CHANNEL_DIRECT_TCPIP, "direct-tcpip"},
    {SSH_REQUEST_CHANNEL_OPEN, SSH_CHANNEL_FORWARDED_TCPIP, "forwarded-tcpip"},
    {SSH_REQUEST_CHANNEL_OPEN, SSH_CHANNEL_X11, "x11"},
    {SSH_REQUEST_CHANNEL_OPEN, SSH_CHANNEL_AUTH_AGENT, "auth-agent@openssh.com"},
}};

// Every message no callback took: libssh's default answer refuses it.
int RefuseRequest(ssh_session /*session*/, ssh_message message, void* userdata) {
    const int type = ssh_message_type(message);
    const int subtype = ssh_message_subtype(message);
    for (const RequestType& request : RefusableRequests) {
        if (request.type == type && request.subtype == subtype) {
            LinkOf(userdata).refused = request.name;
        }
    }
    return 1;
}

}  // namespace

void SshStream::Link::OpenChannelCallbacks() {
    channelCallbacks = {};
    channelCallbacks.userdata = this;
    channelCallbacks.channel_data_function = TakeData;
    channelCallbacks.channel_close_function = TakeClose;
    channelCallbacks.channel_pty_request_function = TakePty;
    channelCallbacks.channel_shell_request_function = TakeShell;
    channelCallbacks.channel_pty_window_change_function = TakeWindowChange;
    channelCallbacks.channel_auth_agent_req_function = RefuseAgent;
    ssh_callbacks_init(&channelCallbacks);
    ssh_set_channel_callbacks(channel, &channelCallbacks);
}

SshStream::SshStream(int socket, const HostKey& key) : link_(std::make_unique<Link>()) {
    Link& link = *link_;
    link.socket = socket;
    fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) | O_NONBLOCK);
    setsockopt(socket, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &MostUnsent, sizeof MostUnsent);
    link.bind = ssh_bind_new();
    link.session = ssh_new();
    if (link.bind == nullptr || link.session == nullptr) {
        link.disconnected = true;
        return;
    }
    const int quiet = SSH_LOG_NOLOG;
    ssh_bind_options_set(link.bind, SSH_BIND_OPTIONS_LOG_VERBOSITY, &quiet);
    // The bind owns the copy it is given, and frees it with itself.
    ssh_bind_options_set(link.bind, SSH_BIND_OPTIONS_IMPORT_KEY, key.Copy());
}

SshStream::~SshStream() = default;

SshStart SshStream::Handshake(Clock::time_point deadline) {
    Link& link = *link_;
    if (link.disconnected || ssh_bind_accept_fd(link.bind, link.session, link.socket) != SSH_OK) {
        link.disconnected = true;
        return SshStart::Failed;
    }
    link.serverCallbacks = {};
    link.serverCallbacks.userdata = &link;
    link.serverCallbacks.auth_none_function = AcceptNone;
    link.serverCallbacks.channel_open_request_session_function = OpenSession;
    ssh_callbacks_init(&link.serverCallbacks);
    ssh_set_server_callbacks(link.session, &link.serverCallbacks);
    ssh_set_message_callback(link.session, RefuseRequest, &link);
    // What a refusal offers instead: never a password, which a caller
    // might type in to a stranger's show.
    ssh_set_auth_methods(link.session, SSH_AUTH_METHOD_PUBLICKEY);
    ssh_set_blocking(link.session, 0);
    for (;;) {
        const int exchanged = ssh_handle_key_exchange(link.session);
        if (exchanged == SSH_OK) {
            break;
        }
        const auto events =
            static_cast<short>(POLLIN | ((ssh_get_status(link.session) & SSH_WRITE_PENDING) != 0 ? POLLOUT : 0));
        pollfd wait{link.socket, events, 0};
        if (exchanged != SSH_AGAIN || poll(&wait, 1, MillisecondsUntil(deadline)) <= 0) {
            link.disconnected = true;
            return SshStart::Failed;
        }
    }
    link.event = ssh_event_new();
    if (link.event == nullptr || ssh_event_add_session(link.event, link.session) != SSH_OK) {
        link.disconnected = true;
        return SshStart::Failed;
    }
    while (!link.shell) {
        const int left = MillisecondsUntil(deadline);
        if (left == 0 || link.Disconnected() || link.closed) {
            return SshStart::NoShell;
        }
        link.Pump(left);
    }
    return link.pty ? SshStart::Shell : SshStart::NoTerminal;
}

void SshStream::End(int exitStatus, Clock::time_point deadline) {
    Link& link = *link_;
    while (!link.Gone() && link.Unsent() && MillisecondsUntil(deadline) > 0) {
        link.MoveQueuedOn();
        link.Pump(std::min(MillisecondsUntil(deadline), 100));
    }
    if (!link.Gone()) {
        ssh_channel_request_send_exit_status(link.channel, exitStatus);
        ssh_channel_send_eof(link.channel);
        ssh_channel_close(link.channel);
    }
    // The caller's close answers ours once they have taken everything.
    while (!link.disconnected && !link.closed && link.channel != nullptr && MillisecondsUntil(deadline) > 0) {
        link.Pump(MillisecondsUntil(deadline));
    }
    link.Disconnect();
}

std::string SshStream::Ask(std::string_view request, std::string_view until, Clock::time_point deadline) {
    Link& link = *link_;
    const std::size_t from = link.in.size();
    Queue(request);
    while (link.in.find(until, from) == std::string::npos && !link.Gone() && MillisecondsUntil(deadline) > 0) {
        link.MoveQueuedOn();
        link.Pump(MillisecondsUntil(deadline));
    }
    std::string answer = link.in.substr(std::min(from, link.in.size()));
    link.in.erase(std::min(from, link.in.size()));
    return answer;
}

void SshStream::Queue(std::string_view bytes) {
    link_->queued.append(bytes);
    Flush();
}

StreamResult SshStream::Read(std::span<char> into) {
    Link& link = *link_;
    if (!InputHeld()) {
        link.Pump(0);
    }
    if (InputHeld()) {
        const std::size_t count = std::min(into.size(), link.in.size() - link.taken);
        std::copy_n(link.in.begin() + static_cast<std::ptrdiff_t>(link.taken), count, into.begin());
        link.taken += count;
        return {count, StreamStatus::Ok, 0};
    }
    // The caller's end of input (`echo x | ssh -tt`) is no hang-up: the
    // channel still carries the show and its sign-off.
    if (link.Gone()) {
        return {0, StreamStatus::Closed, 0};
    }
    return {0, StreamStatus::WouldBlock, 0};
}

// Nothing more is taken while the last frame is still on its way: the
// terminal keeps its frame and encodes none after it until this one has
// gone, so a slow caller's frames are dropped rather than queued.
StreamResult SshStream::Write(std::string_view bytes) {
    Link& link = *link_;
    if (link.Gone()) {
        return {0, StreamStatus::Closed, 0};
    }
    if (link.Unsent()) {
        const StreamResult flushed = Flush();
        if (flushed.status != StreamStatus::Ok) {
            return flushed;
        }
    }
    const auto room = std::min<std::size_t>({bytes.size(), ssh_channel_window_size(link.channel), INT_MAX});
    if (room == 0) {
        link.Pump(WindowPatienceMs);
        return {0, link.Gone() ? StreamStatus::Closed : StreamStatus::WouldBlock, 0};
    }
    const int wrote = ssh_channel_write(link.channel, bytes.data(), static_cast<std::uint32_t>(room));
    if (wrote < 0) {
        return {0, link.Gone() ? StreamStatus::Closed : StreamStatus::Failed, EIO};
    }
    link.sent += static_cast<std::uint64_t>(wrote);
    return {static_cast<std::size_t>(wrote), StreamStatus::Ok, 0};
}

bool SshStream::OutputHeld() const { return link_->Unsent(); }

StreamResult SshStream::Flush() {
    Link& link = *link_;
    if (link.Gone()) {
        return {0, StreamStatus::Closed, 0};
    }
    link.MoveQueuedOn();
    if (link.WindowShut()) {
        link.Pump(WindowPatienceMs);
        link.MoveQueuedOn();
    }
    ssh_blocking_flush(link.session, 0);
    if (link.Gone()) {
        return {0, StreamStatus::Closed, 0};
    }
    return link.Unsent() ? StreamResult{0, StreamStatus::WouldBlock, 0} : StreamResult{};
}

bool SshStream::InputHeld() const { return link_->taken < link_->in.size(); }
int SshStream::ReadDescriptor() const { return link_->socket; }
// Nothing to watch while the window is shut: the socket would be writable
// all along, and the wait would never wait. The message that opens the
// window wakes the wait on the socket's input.
int SshStream::WriteDescriptor() const { return link_->WindowShut() ? -1 : link_->socket; }
std::optional<WindowSize> SshStream::ReportedSize() { return link_->size; }
std::string SshStream::TerminalType() const { return link_->type; }
std::string SshStream::RefusedRequest() const { return link_->refused; }
std::uint64_t SshStream::BytesSent() const { return link_->sent; }
std::uint64_t SshStream::BytesReceived() const { return link_->received; }
