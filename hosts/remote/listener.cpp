#include "hosts/remote/listener.h"

#include <fcntl.h>
#include <grp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "text/printable.h"
#include "wire/caller_log.h"
#include "wire/proxy_header.h"
#include "wire/ssh_refusal.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Backlog = 128;
// A caller's process: the emulated PC and its picture need some tens of
// megabytes; a few descriptors besides its socket.
constexpr rlim_t CallerMemory = rlim_t{512} << 20;
constexpr rlim_t CallerDescriptors = 32;
constexpr unsigned CallerUnreachableMs = 30000;
constexpr std::string_view NoHeaderLine = "This show is reached only through its load balancer.\r\n";
// A refused caller's connection is kept, shut for writing, until the caller
// hangs up or this passes: closed at once with the caller's bytes unread,
// it would end in a reset that can throw the refusal away unread.
constexpr std::chrono::seconds RefusedPatience{2};
constexpr std::size_t MostRefusedKept = 64;

int wakeUp[2] = {-1, -1};
volatile std::sig_atomic_t stopAsked = 0;

void NoteSignal(int signal) {
    if (signal != SIGCHLD) {
        stopAsked = 1;
    }
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = write(wakeUp[1], &byte, 1);
    errno = saved;
}

void Complain(const std::string& message) { std::fprintf(stderr, "tarnwick-intro: %s\n", message.c_str()); }

void LogLine(const std::string& line) {
    const std::string out = line + "\n";
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, out.data(), out.size());
}

std::string PeerAddress(const sockaddr_storage& peer, socklen_t length) {
    std::array<char, NI_MAXHOST> host{};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&peer), length, host.data(), host.size(), nullptr, 0,
                    NI_NUMERICHOST) != 0) {
        return "unknown";
    }
    std::string text = host.data();
    // An IPv4 caller on a dual-stack socket is the same caller as over IPv4.
    if (text.starts_with("::ffff:") && text.find('.') != std::string::npos) {
        text = text.substr(7);
    }
    return text;
}

int Listen(const ListenAddress& address, std::string& whyNot) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const bool every = address.host.empty() || address.host == "*";
    const int error = getaddrinfo(every ? nullptr : address.host.c_str(), address.port.c_str(), &hints, &found);
    if (error != 0) {
        whyNot = gai_strerror(error);
        return -1;
    }
    int listener = -1;
    for (addrinfo* at = found; at != nullptr && listener < 0; at = at->ai_next) {
        listener = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (listener < 0) {
            whyNot = std::strerror(errno);
            continue;
        }
        const int on = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (at->ai_family == AF_INET6) {
            const int off = 0;
            setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        }
        if (bind(listener, at->ai_addr, at->ai_addrlen) != 0 || listen(listener, Backlog) != 0) {
            whyNot = std::strerror(errno);
            close(listener);
            listener = -1;
        }
    }
    freeaddrinfo(found);
    return listener;
}

// Where the listener ended up, port 0 chosen by the system included.
std::string BoundAddress(int listener) {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> port{};
    getnameinfo(reinterpret_cast<const sockaddr*>(&bound), length, host.data(), host.size(), port.data(), port.size(),
                NI_NUMERICHOST | NI_NUMERICSERV);
    const std::string text = host.data();
    return (text.find(':') != std::string::npos ? "[" + text + "]" : text) + ":" + port.data();
}

// Root only binds: the shows run as an ordinary user, without root's groups.
bool DropPrivileges(const std::string& user, std::string& whyNot) {
    if (geteuid() != 0) {
        return true;
    }
    const passwd* entry = getpwnam(user.c_str());
    if (entry == nullptr) {
        whyNot = "no user '" + user + "' to run the shows as";
        return false;
    }
    if (setgroups(0, nullptr) != 0 || setgid(entry->pw_gid) != 0 || setuid(entry->pw_uid) != 0) {
        whyNot = std::string("cannot become '") + user + "': " + std::strerror(errno);
        return false;
    }
    if (setuid(0) == 0) {
        whyNot = "still root after giving it up";
        return false;
    }
    return true;
}

// A refused caller's line in the log.
void LogRefusal(const std::string& address, std::string_view reason) {
    LogLine(R"(caller=")" + PrintableInQuotes(address) + R"(" refused=")" + PrintableInQuotes(reason) + R"(")");
}

// A show whose process a signal ended wrote no line of its own: this is
// the caller's line then.
void LogLostShow(const std::string& address, int signal) {
    LogLine(R"(caller=")" + PrintableInQuotes(address) + R"(" lost="signal )" + std::to_string(signal) + R"(")");
}

struct Pending {  // a connection whose PROXY header is still coming
    int socket;
    std::string peer;
    Clock::time_point deadline;
};

struct Refused {  // a refused connection, waiting for the caller to hang up
    int socket;
    Clock::time_point deadline;
};

class Server {
public:
    Server(int listener, bool ssh, const ServerSettings& settings, const CallerRun& run)
        : listener_(listener), ssh_(ssh), settings_(settings), run_(run), limits_(settings.limits) {}

    int Serve();

private:
    void Accept();
    void Admit(int socket, const std::string& address);
    void ReadHeader(std::size_t index);
    void DropLatePending();
    void Refuse(int socket, std::string_view line, std::uint32_t sshCode);
    void DrainRefused(std::size_t index);
    void DropLateRefused();
    void Reap();
    void StopShows();
    [[noreturn]] void RunCaller(int socket, const std::string& address);

    int listener_;
    bool ssh_;  // refusals go as SSH disconnect messages
    const ServerSettings& settings_;
    const CallerRun& run_;
    CallerLimits limits_;
    std::map<pid_t, std::string> shows_;  // running callers' processes and their addresses
    std::vector<Pending> pending_;
    std::vector<Refused> refused_;
    bool stopping_ = false;  // every show was asked to end
};

// The one line, as a disconnect message to an SSH caller.
void Server::Refuse(int socket, std::string_view line, std::uint32_t sshCode) {
    const std::string said = ssh_ ? SshRefusal(line, sshCode) : std::string(line);
    [[maybe_unused]] const ssize_t ignored = send(socket, said.data(), said.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    shutdown(socket, SHUT_WR);
    if (refused_.size() < MostRefusedKept) {
        refused_.push_back({socket, Clock::now() + RefusedPatience});
    } else {
        close(socket);
    }
}

// Reads what the refused caller still sends; closes once they hang up.
void Server::DrainRefused(std::size_t index) {
    std::array<char, 4096> unread{};
    ssize_t got = 0;
    while ((got = recv(refused_[index].socket, unread.data(), unread.size(), MSG_DONTWAIT)) > 0) {
    }
    if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(refused_[index].socket);
        refused_.erase(refused_.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

void Server::DropLateRefused() {
    const Clock::time_point now = Clock::now();
    for (std::size_t i = refused_.size(); i-- > 0;) {
        if (refused_[i].deadline <= now) {
            close(refused_[i].socket);
            refused_.erase(refused_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void Server::RunCaller(int socket, const std::string& address) {
    close(listener_);
    close(wakeUp[0]);
    close(wakeUp[1]);
    for (const Pending& other : pending_) {
        close(other.socket);
    }
    for (const Refused& other : refused_) {
        close(other.socket);
    }
    for (const int signal : {SIGTERM, SIGINT, SIGCHLD, SIGPIPE}) {
        std::signal(signal, SIG_DFL);
    }
    LimitCallerProcess(socket);
    const int flags = fcntl(socket, F_GETFL);
    fcntl(socket, F_SETFL, flags & ~O_NONBLOCK);
    int code = 1;
    try {
        code = run_(Caller{socket, address});
    } catch (...) {
        code = 1;
    }
    std::fflush(nullptr);
    _exit(code);
}

void Server::Admit(int socket, const std::string& address) {
    const Admission admission = limits_.Admit(address, Clock::now());
    if (admission != Admission::Admitted) {
        Refuse(socket, RefusalLine(admission), ssh_disconnect::TooManyConnections);
        LogRefusal(address, RefusalLine(admission).substr(0, RefusalLine(admission).size() - 2));
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        RunCaller(socket, address);
    }
    close(socket);
    if (child < 0) {
        limits_.Leave(address);
        Complain(std::string("cannot start a show: ") + std::strerror(errno));
        return;
    }
    shows_[child] = address;
}

void Server::Accept() {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int socket =
            accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            return;  // EAGAIN, or a caller who hung up before we took the call
        }
        const std::string address = PeerAddress(peer, length);
        if (settings_.proxyProtocol) {
            pending_.push_back({socket, address, Clock::now() + settings_.headerDeadline});
        } else {
            Admit(socket, address);
        }
    }
}

// The header is peeked at until it is whole, then read: what the caller
// sent after it stays for the show.
void Server::ReadHeader(std::size_t index) {
    const Pending pending = pending_[index];
    std::array<std::uint8_t, ProxyHeaderLimit> bytes{};
    const ssize_t got = recv(pending.socket, bytes.data(), bytes.size(), MSG_PEEK);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    const ProxyHeader header = got <= 0 ? ProxyHeader{ProxyHeader::Status::Refused, 0, {}, 0}
                                        : ParseProxyHeader({bytes.data(), static_cast<std::size_t>(got)});
    if (header.status == ProxyHeader::Status::Incomplete && got < static_cast<ssize_t>(bytes.size())) {
        return;
    }
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(index));
    if (header.status != ProxyHeader::Status::Proxied && header.status != ProxyHeader::Status::Local) {
        Refuse(pending.socket, NoHeaderLine, ssh_disconnect::HostNotAllowed);
        LogRefusal(pending.peer, "no PROXY header");
        return;
    }
    [[maybe_unused]] const ssize_t taken = recv(pending.socket, bytes.data(), header.length, 0);
    Admit(pending.socket, header.status == ProxyHeader::Status::Proxied ? header.address : pending.peer);
}

void Server::DropLatePending() {
    const Clock::time_point now = Clock::now();
    for (std::size_t i = pending_.size(); i-- > 0;) {
        if (pending_[i].deadline <= now) {
            const int socket = pending_[i].socket;
            LogRefusal(pending_[i].peer, "no PROXY header in time");
            pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
            Refuse(socket, NoHeaderLine, ssh_disconnect::HostNotAllowed);
        }
    }
}

void Server::Reap() {
    int status = 0;
    pid_t child = 0;
    while ((child = waitpid(-1, &status, WNOHANG)) > 0) {
        const auto found = shows_.find(child);
        if (found != shows_.end()) {
            // Our own SIGTERM ends a caller still in the handshake.
            if (WIFSIGNALED(status) && !(stopping_ && WTERMSIG(status) == SIGTERM)) {
                LogLostShow(found->second, WTERMSIG(status));
            }
            limits_.Leave(found->second);
            shows_.erase(found);
        }
    }
}

void Server::StopShows() {
    close(listener_);
    for (const Pending& pending : pending_) {
        close(pending.socket);
    }
    pending_.clear();
    for (const Refused& refused : refused_) {
        close(refused.socket);
    }
    refused_.clear();
    stopping_ = true;
    for (const auto& [child, address] : shows_) {
        kill(child, SIGTERM);
    }
    while (!shows_.empty()) {
        pollfd wait{wakeUp[0], POLLIN, 0};
        poll(&wait, 1, 1000);
        std::array<char, 64> drained{};
        while (read(wakeUp[0], drained.data(), drained.size()) > 0) {
        }
        Reap();
    }
}

int Server::Serve() {
    while (stopAsked == 0) {
        std::vector<pollfd> waits{{listener_, POLLIN, 0}, {wakeUp[0], POLLIN, 0}};
        for (const Pending& pending : pending_) {
            waits.push_back({pending.socket, POLLIN, 0});
        }
        for (const Refused& refused : refused_) {
            waits.push_back({refused.socket, POLLIN, 0});
        }
        const int timeout = pending_.empty() && refused_.empty() ? -1 : 500;
        if (poll(waits.data(), waits.size(), timeout) < 0 && errno != EINTR) {
            Complain(std::string("cannot wait for callers: ") + std::strerror(errno));
            return 1;
        }
        if ((waits[1].revents & POLLIN) != 0) {
            std::array<char, 64> drained{};
            while (read(wakeUp[0], drained.data(), drained.size()) > 0) {
            }
        }
        Reap();
        const std::size_t firstRefused = 2 + pending_.size();
        for (std::size_t i = waits.size(); i-- > firstRefused;) {
            if (waits[i].revents != 0) {
                DrainRefused(i - firstRefused);
            }
        }
        DropLateRefused();
        for (std::size_t i = firstRefused; i-- > 2;) {
            if (waits[i].revents != 0) {
                ReadHeader(i - 2);
            }
        }
        DropLatePending();
        if ((waits[0].revents & POLLIN) != 0) {
            Accept();
        }
    }
    StopShows();
    return 0;
}

void CatchSignals() {
    if (pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    for (const int signal : {SIGTERM, SIGINT, SIGCHLD}) {
        sigaction(signal, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

namespace {

std::string Quoted(std::string_view text, std::string_view after) {
    std::string out = "'";
    out.append(text);
    out += '\'';
    out.append(after);
    return out;
}

}  // namespace

bool ParseListenAddress(std::string_view text, ListenAddress& address, std::string& whyNot) {
    const std::size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos) {
        whyNot = Quoted(text, " is not telnet://ADDRESS:PORT or ssh://ADDRESS:PORT");
        return false;
    }
    address.scheme = std::string(text.substr(0, schemeEnd));
    if (address.scheme != "telnet" && address.scheme != "ssh") {
        whyNot = Quoted(address.scheme, " is not telnet or ssh");
        return false;
    }
    std::string_view rest = text.substr(schemeEnd + 3);
    std::size_t colon = 0;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            whyNot = "an IPv6 address goes in brackets, then :PORT";
            return false;
        }
        address.host = std::string(rest.substr(1, close - 1));
        colon = close + 1;
    } else {
        colon = rest.rfind(':');
        if (colon == std::string_view::npos) {
            whyNot = Quoted(text, " names no port");
            return false;
        }
        address.host = std::string(rest.substr(0, colon));
    }
    address.port = std::string(rest.substr(colon + 1));
    const bool digits = !address.port.empty() && address.port.size() <= 5 &&
                        address.port.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(address.port) > 65535) {
        whyNot = Quoted(address.port, " is not a port");
        return false;
    }
    return true;
}

void LimitCallerProcess(int socket) {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0);
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitizer reserves terabytes of address space up front.
    const rlimit memory{CallerMemory, CallerMemory};
    setrlimit(RLIMIT_AS, &memory);
#endif
    const rlimit descriptors{CallerDescriptors, CallerDescriptors};
    setrlimit(RLIMIT_NOFILE, &descriptors);
    const unsigned timeout = CallerUnreachableMs;
    setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
    const int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int RunServer(const ListenAddress& address, const ServerSettings& settings, const CallerRun& run) {
    std::string whyNot;
    const int listener = Listen(address, whyNot);
    if (listener < 0) {
        Complain("cannot listen on " + address.host + ":" + address.port + ": " + whyNot);
        return 1;
    }
    if (!DropPrivileges(settings.user, whyNot)) {
        Complain(whyNot);
        close(listener);
        return 1;
    }
    fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
    LogLine("listening on " + address.scheme + "://" + BoundAddress(listener));
    if (!settings.announcement.empty()) {
        LogLine(settings.announcement);
    }
    CatchSignals();
    Server server(listener, address.scheme == "ssh", settings, run);
    return server.Serve();
}
