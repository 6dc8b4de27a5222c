#include "session/remote_run.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "bbs/board_terminal.h"
#include "bbs/board_text.h"
#include "hosts/remote/board_encoder.h"
#include "hosts/remote/host_key.h"
#include "hosts/remote/listener.h"
#include "hosts/remote/ssh_stream.h"
#include "hosts/remote/telnet_stream.h"
#include "hosts/terminal/terminal_session.h"
#include "picture/text_screen.h"
#include "posix/standard_streams.h"
#include "seam/refresh.h"
#include "session/native_run.h"
#include "wire/caller_log.h"
#include "wire/door_file.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr TerminalSize BoardScreen{80, 25};
constexpr std::chrono::milliseconds AnswerPatience{1500};
constexpr std::chrono::seconds SignOffPatience{5};
constexpr std::chrono::seconds HangUpPatience{2};
constexpr std::string_view PlainTextLine = "This show needs an ANSI terminal; please call again with ANSI on.\r\n";
constexpr std::string_view NoTerminalLine = "This show needs a terminal: call again with ssh -t.\r\n";

// A stdio door's standard streams, non-blocking on a file description of
// the door's own, so that the board sharing them sees no change; a pty is
// made raw (each key at once, no echo) and left as it was found.
struct StandardLink {
    int input = STDIN_FILENO;
    int output = STDOUT_FILENO;
    bool terminal = isatty(STDIN_FILENO) == 1;
    int own = -1;
    termios saved{};
    bool raw = false;

    StandardLink() {
        const char* name = terminal ? ttyname(STDIN_FILENO) : nullptr;
        own = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
        if (own >= 0) {
            input = output = own;
        } else {
            fcntl(input, F_SETFL, fcntl(input, F_GETFL) | O_NONBLOCK);
            fcntl(output, F_SETFL, fcntl(output, F_GETFL) | O_NONBLOCK);
        }
        if (terminal && tcgetattr(input, &saved) == 0) {
            termios keys = saved;
            cfmakeraw(&keys);
            raw = tcsetattr(input, TCSANOW, &keys) == 0;
        }
    }
    StandardLink(const StandardLink&) = delete;
    StandardLink& operator=(const StandardLink&) = delete;
    ~StandardLink() {
        if (raw) {
            tcsetattr(input, TCSADRAIN, &saved);
        }
        if (own >= 0) {
            close(own);
        }
    }
};

std::optional<bool> ForcedCp437(const RemoteSettings& remote) {
    if (remote.charset == RemoteSettings::Charset::Auto) {
        return std::nullopt;
    }
    return remote.charset == RemoteSettings::Charset::Cp437;
}

std::optional<BoardColours> ForcedColours(const RemoteSettings& remote) {
    switch (remote.depth) {
        case RemoteSettings::Depth::Sixteen: return BoardColours::Sixteen;
        case RemoteSettings::Depth::Ice: return BoardColours::IceColours;
        case RemoteSettings::Depth::TrueColour: return BoardColours::TrueColour;
        case RemoteSettings::Depth::Auto: break;
    }
    return std::nullopt;
}

struct Look {
    bool board = true;
    BoardColours colours = BoardColours::Sixteen;
};

// What the caller's terminal is, from the type its link named (telnet's
// TTYPE, the SSH pty's TERM) and, for a board terminal or one that named
// none, its answer to CSI c.
Look LookOfCaller(CallerStream& stream, const RemoteSettings& options) {
    Look look;
    const std::string type = stream.TerminalType();
    std::optional<int> cterm;
    bool xtermAnswer = false;
    const std::optional<bool> cp437 = ForcedCp437(options);
    if (!cp437.has_value() || *cp437) {
        if (type.empty() || IsBoardTerminalType(type)) {
            const std::string answer = stream.Ask(DeviceAttributesRequest, "c", Clock::now() + AnswerPatience);
            cterm = CtermRevision(answer);
            xtermAnswer = answer.find("\x1b[?") != std::string::npos;
        }
    }
    look.board = cp437.value_or(cterm.has_value() || IsBoardTerminalType(type) || (type.empty() && !xtermAnswer));
    look.colours = ForcedColours(options).value_or(cterm ? BoardColours::IceColours : BoardColours::Sixteen);
    return look;
}

TerminalSessionOptions SessionOptions(const Look& look, const Settings& settings, ByteStream& stream) {
    TerminalSessionOptions options;
    options.symbols = settings.shown.symbols;
    if (look.board) {
        const BoardColours colours = look.colours;
        options.encoder = [colours](const EncoderSetup& setup) { return MakeBoardEncoder(setup, colours); };
        options.probe = false;
        options.everyKey = false;
        options.screenModes = false;
        if (!stream.ReportedSize()) {
            options.size = BoardScreen;
        }
    } else {
        options.patience = AnswerPatience;
    }
    return options;
}

// Every byte, waiting for a slow caller up to a deadline.
void WriteAll(ByteStream& stream, std::string_view bytes) {
    const Clock::time_point deadline = Clock::now() + SignOffPatience;
    std::size_t sent = 0;
    while (sent < bytes.size() || stream.OutputHeld()) {
        const StreamResult result = sent < bytes.size() ? stream.Write(bytes.substr(sent)) : stream.Flush();
        if (result.status == StreamStatus::Closed || result.status == StreamStatus::Failed) {
            return;
        }
        sent += sent < bytes.size() ? result.bytes : 0;
        if (result.status == StreamStatus::WouldBlock || stream.OutputHeld()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // A link with nothing to watch for writing waits for word from
            // the caller (an SSH caller opening their window again).
            pollfd wait = stream.WriteDescriptor() >= 0 ? pollfd{stream.WriteDescriptor(), POLLOUT, 0}
                                                        : pollfd{stream.ReadDescriptor(), POLLIN, 0};
            if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0) {
                return;
            }
        }
    }
}

std::string SignOff(const AdapterView& view, const Look& look) {
    if (look.board) {
        return RenderBoardTextScreen(view.textPage, view.cursor.row, true, look.colours == BoardColours::IceColours);
    }
    return RenderTextScreen(view.textPage, view.cursor.row, TextScreenStyle{true, true, false});
}

// The show's settings: at the intro's own pace, a key going down once the
// longest show (or the caller's time) is over.
Settings ShowSettings(const Settings& settings, std::chrono::minutes longest) {
    Settings show = settings;
    show.shown.framesPerSecond = settings.framesPerSecond.value_or(VgaRefreshHz);
    const double seconds = static_cast<double>(std::chrono::seconds(longest).count());
    const auto lastFrame = static_cast<std::uint64_t>(std::max(1.0, seconds * show.shown.framesPerSecond));
    show.frames = show.frames == 0 ? lastFrame : std::min(show.frames, lastFrame);
    return show;
}

struct ShowResult {
    int code = 1;
    std::string ending;
    TerminalSize size{0, 0};
};

// caller: the same stream when it is a caller's link, whose sign-off is
// queued whole behind whatever frame is still on its way.
ShowResult RunShow(ByteStream& stream, CallerStream* caller, const Look& look, const Settings& settings,
                   std::chrono::minutes longest) {
    const Settings show = ShowSettings(settings, longest);
    TerminalSession session(stream, SessionOptions(look, settings, stream));
    RunFiles files;
    files.textScreen = [&](const AdapterView& view) {
        if (caller != nullptr) {
            caller->Queue(SignOff(view, look));
            WriteAll(stream, "");
        } else {
            WriteAll(stream, SignOff(view, look));
        }
    };
    // A show that fails has lost its caller ("the terminal went away"): the
    // caller's log line, with its "hung-up", is the one line about it.
    files.failure = [](const std::string& /*message*/) {};
    ShowResult result;
    result.code = RunIntroSession(session, show, files);
    result.ending = result.code == 0 ? "signed-off" : "hung-up";
    const std::optional<WindowSize> size = stream.ReportedSize();
    result.size = size ? size->cells : BoardScreen;
    return result;
}

// Ends our side of the connection and waits, briefly and boundedly, for the
// caller to end theirs. Closing a socket while what the caller sent still
// lies unread makes the kernel answer with a reset, and a reset makes the
// caller's side throw away what it has not read yet: the end of the
// sign-off screen.
void HangUpGently(int socket) {
    constexpr std::size_t MostRead = 64 * 1024;
    shutdown(socket, SHUT_WR);
    const Clock::time_point deadline = Clock::now() + HangUpPatience;
    std::array<char, 4096> unread{};
    for (std::size_t taken = 0; taken < MostRead;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd wait{socket, POLLIN, 0};
        if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0) {
            return;
        }
        const ssize_t got = read(socket, unread.data(), unread.size());
        if (got <= 0 && !(got < 0 && (errno == EAGAIN || errno == EINTR))) {
            return;  // the caller has hung up too, or the link is gone
        }
        taken += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
}

void LogCaller(const std::string& address, const CallerStream* stream, const std::string& type,
               const ShowResult& result, Clock::time_point started, std::chrono::system_clock::time_point when) {
    CallerRecord record;
    record.start = when;
    record.address = address;
    record.terminalType = type;
    record.columns = result.size.columns;
    record.rows = result.size.rows;
    record.lasted = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    record.bytesSent = stream != nullptr ? stream->BytesSent() : 0;
    record.bytesReceived = stream != nullptr ? stream->BytesReceived() : 0;
    record.ending = result.ending;
    const std::string line = FormatCallerLine(record) + "\n";
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
}

// A caller who asked for something else than a show: the ending names the
// last request refused (a command, a subsystem, a forwarding), as clients
// send what they want last, after the environment and the agent.
std::string NoShellEnding(const std::string& refused) { return refused.empty() ? "no-shell" : "no-shell:" + refused; }

}  // namespace

int RunTelnetCaller(int socket, const std::string& address, const Settings& settings) {
    const RemoteSettings& options = settings.remote;
    const Clock::time_point started = Clock::now();
    const auto when = std::chrono::system_clock::now();
    TelnetStream stream(socket, TelnetRole::Server);
    ShowResult result;
    if (!stream.Negotiate(started + NegotiationDeadline)) {
        result.ending = "no-negotiation";
        LogCaller(address, &stream, stream.TerminalType(), result, started, when);
        return 1;
    }
    const Look look = LookOfCaller(stream, options);
    result = RunShow(stream, &stream, look, settings, std::chrono::minutes(options.longestMinutes));
    stream.AwaitCaughtUp(Clock::now() + HangUpPatience);
    HangUpGently(socket);
    LogCaller(address, &stream, stream.TerminalType(), result, started, when);
    return result.code;
}

int RunSshCaller(int socket, const std::string& address, const Settings& settings, const HostKey& key) {
    const Clock::time_point started = Clock::now();
    const auto when = std::chrono::system_clock::now();
    SshStream stream(socket, key);
    ShowResult result;
    const SshStart start = stream.Handshake(started + NegotiationDeadline);
    if (start != SshStart::Shell) {
        result.ending = start == SshStart::NoTerminal ? "no-terminal"
                        : start == SshStart::NoShell  ? NoShellEnding(stream.RefusedRequest())
                                                      : "no-handshake";
        if (start == SshStart::NoTerminal) {
            stream.Queue(NoTerminalLine);
        }
        stream.End(1, Clock::now() + HangUpPatience);
        LogCaller(address, &stream, stream.TerminalType(), result, started, when);
        return 1;
    }
    const Look look = LookOfCaller(stream, settings.remote);
    result = RunShow(stream, &stream, look, settings, std::chrono::minutes(settings.remote.longestMinutes));
    stream.End(result.code, Clock::now() + SignOffPatience);
    LogCaller(address, &stream, stream.TerminalType(), result, started, when);
    return result.code;
}

int RunDoor(const std::string& dropFile, const Settings& settings) {
    const RemoteSettings& options = settings.remote;
    std::ifstream in(dropFile, std::ios::binary);
    if (!in) {
        Complain("cannot read the drop file '" + dropFile + "': " + std::strerror(errno));
        return 1;
    }
    std::string text(DoorFileLimit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    DoorCall call;
    std::string whyNot;
    if (!ParseDoorFile(text, call, whyNot)) {
        Complain("cannot use the drop file '" + dropFile + "': " + whyNot);
        return 1;
    }
    struct stat status {};
    if (call.link == DoorCall::Link::Socket && (fstat(call.socket, &status) != 0 || !S_ISSOCK(status.st_mode))) {
        Complain("the drop file's handle " + std::to_string(call.socket) + " is not a socket this door inherited");
        return 1;
    }
    const int output = call.link == DoorCall::Link::Socket ? call.socket : STDOUT_FILENO;
    if (!call.ansi) {
        [[maybe_unused]] const ssize_t ignored = write(output, PlainTextLine.data(), PlainTextLine.size());
        return 0;
    }
    // Never the board's TERM or locale: a door's caller has a board terminal.
    Look look;
    look.board = ForcedCp437(options).value_or(true);
    look.colours = ForcedColours(options).value_or(BoardColours::Sixteen);
    const std::chrono::minutes time =
        std::min(std::chrono::minutes(options.longestMinutes), std::chrono::minutes(call.minutesLeft));
    const Clock::time_point started = Clock::now();
    const auto when = std::chrono::system_clock::now();
    ShowResult result;
    std::unique_ptr<TelnetStream> telnet;
    if (call.link == DoorCall::Link::Socket) {
        telnet = std::make_unique<TelnetStream>(call.socket, TelnetRole::Passive);
        result = RunShow(*telnet, telnet.get(), look, settings, time);
    } else {
        const StandardLink link;
        DescriptorStream stream(link.input, link.output, link.terminal);
        result = RunShow(stream, nullptr, look, settings, time);
    }
    LogCaller("node " + std::to_string(call.node) + " " + call.alias, telnet.get(), "door", result, started, when);
    return result.code;
}

namespace {

std::string PeerOf(int socket) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
        return "standard input";
    }
    std::array<char, NI_MAXHOST> host{};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&peer), length, host.data(), host.size(), nullptr, 0,
                    NI_NUMERICHOST) != 0) {
        return "unknown";
    }
    return host.data();
}

// The key named, or the one kept in the state folder (made at the first
// start). Read while the server may still be root: the shows never open it.
bool LoadServerKey(const RemoteSettings& remote, HostKey& key) {
    std::string whyNot;
    bool loaded = false;
    if (!remote.hostKey.empty()) {
        loaded = HostKey::Load(remote.hostKey, key, whyNot);
    } else {
        const std::string path = DefaultHostKeyPath(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
        loaded = !path.empty() && HostKey::LoadOrMake(path, key, whyNot);
        if (path.empty()) {
            whyNot = "no --host-key, and neither XDG_STATE_HOME nor HOME says where to keep one";
        }
    }
    if (!loaded) {
        Complain(whyNot);
    }
    // Nothing else of ours may read the key out of this process's memory.
    prctl(PR_SET_DUMPABLE, 0);
    return loaded;
}

int Serve(const Settings& settings) {
    ListenAddress address;
    std::string whyNot;
    if (!ParseListenAddress(settings.remote.listen, address, whyNot)) {
        Complain("cannot listen: " + whyNot);
        return 2;
    }
    HostKey key;
    if (address.scheme == "ssh" && !LoadServerKey(settings.remote, key)) {
        return 1;
    }
    ServerSettings server;
    server.limits.callers = settings.remote.callers;
    server.limits.perAddress = settings.remote.perAddress;
    server.proxyProtocol = settings.remote.proxyProtocol;
    server.headerDeadline = NegotiationDeadline;
    server.user = settings.remote.user;
    if (!key.Empty()) {
        server.announcement = "host key " + key.Fingerprint();
    }
    return RunServer(address, server, [&settings, &key](const Caller& caller) {
        return key.Empty() ? RunTelnetCaller(caller.socket, caller.address, settings)
                           : RunSshCaller(caller.socket, caller.address, settings, key);
    });
}

}  // namespace

int RunRemote(const Settings& settings) {
    if (!settings.remote.door.empty()) {
        return RunDoor(settings.remote.door, settings);
    }
    if (settings.remote.inetd == "ssh") {
        HostKey key;
        if (!LoadServerKey(settings.remote, key)) {
            return 1;
        }
        LimitCallerProcess(STDIN_FILENO);
        return RunSshCaller(STDIN_FILENO, PeerOf(STDIN_FILENO), settings, key);
    }
    if (!settings.remote.inetd.empty()) {
        LimitCallerProcess(STDIN_FILENO);
        return RunTelnetCaller(STDIN_FILENO, PeerOf(STDIN_FILENO), settings);
    }
    return Serve(settings);
}
