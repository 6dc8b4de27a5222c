// The SSH show run for real, with OpenSSH's client as its callers: the
// picture in a tmux pane, a resize followed, a key, the sign-off, ssh's exit
// 0 and the shell sane after; what is not a show (no pty, exec, subsystems,
// forwarding) refused while the server keeps serving; garbage and half
// handshakes closed without touching a caller; SIGTERM's sign-offs; and the
// host key, made once, kept, never shown, refused when others may read it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/remote/host_key.h"
#include "tests/executable_run.h"
#include "tests/ssh_caller.h"
#include "tests/telnet_caller.h"
#include "tests/tmux_pane.h"
#include "wire/caller_limits.h"

namespace {

using namespace std::string_literals;

using ssh_test::SshCaller;
using ssh_test::SshServer;
using telnet_test::HasSignOff;

// The first word after "host key " on the server's standard error.
std::string LoggedFingerprint(const std::string& log) {
    const std::size_t at = log.find("host key ");
    return at == std::string::npos ? "" : log.substr(at + 9, log.find('\n', at) - at - 9);
}

// The fingerprint in ssh-keygen -l's line ("256 SHA256:... comment (ED25519)").
std::string FingerprintIn(const std::string& line) {
    std::istringstream words(line);
    std::string bits;
    std::string fingerprint;
    words >> bits >> fingerprint;
    return fingerprint;
}

std::string KeygenFingerprint(const std::string& file) {
    return FingerprintIn(RunShell("ssh-keygen -l -f " + file + " 2>/dev/null").output);
}

// The key as a client is shown it at the handshake.
std::string ClientSeenFingerprint(int port) {
    return FingerprintIn(RunShell("ssh-keyscan -t ed25519 -p " + std::to_string(port) +
                                  " 127.0.0.1 2>/dev/null | ssh-keygen -l -f - 2>/dev/null")
                             .output);
}

mode_t ModeOf(const std::filesystem::path& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The base64 body of a private key file: what must never be shown.
std::vector<std::string> SecretLines(const std::filesystem::path& key) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(key));
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("-----") && line.size() > 20) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(SshClient, OpenSshInATmuxPaneShowsThePictureFollowsAResizeAndLeavesTheShellSane) {
    SshServer server({});
    const CallerPane pane(ssh_test::ClientCommand(server->Port(), "-tt"));
    ASSERT_TRUE(pane.ShowsThePictureAndFollowsAResize());
    pane.Keys("x");
    ASSERT_TRUE(pane.SignedOffAndLeftTheShellSane());
    EXPECT_NE(pane.Screen().find("CLOSED 0"), std::string::npos) << "ssh exits 0" << pane.Screen();
    EXPECT_TRUE(server->LineWith("term=\"xterm-256color\" size=120x40").ends_with("end=signed-off"))
        << server->LogWith("");
}

TEST(SshServer, ABoardTerminalGetsCp437BytesThenTheSignOffAndSshExitsZero) {
    SshServer server({});
    SshCaller caller(server->Port(), "ansi", {"-tt"});
    ASSERT_TRUE(caller.ReadFor(20000)) << "frames of the show";
    EXPECT_NE(caller.Output().find('\xDF'), std::string::npos) << "upper half blocks as CP437 bytes";
    EXPECT_EQ(caller.Output().find("\xE2\x96"), std::string::npos) << "a UTF-8 block symbol";
    // As `echo x | ssh -tt` sends it: the key, then the end of input at once.
    caller.Send("x");
    caller.CloseInput();
    EXPECT_EQ(caller.Wait(), 0) << caller.Errors();
    EXPECT_TRUE(HasSignOff(caller.Output()));
    EXPECT_TRUE(server->LineWith("caller=\"127.0.0.1\" term=\"ansi\" size=80x25").ends_with("end=signed-off"))
        << server->LogWith("");
}

// The question goes over the channel and the answer comes back on it, as
// over telnet: a CTerm terminal gets iCE colours.
TEST(SshServer, ACtermCallerAnsweringTheDeviceAttributesGetsIceColours) {
    SshServer server({});
    SshCaller caller(server->Port(), "syncterm", {"-tt"});
    ASSERT_TRUE(caller.ReadUntil([](const std::string& data) { return data.find("\x1b[c") != std::string::npos; }))
        << "the device attributes asked";
    caller.Send("\x1b[=67;84;101;114;109;1318c");
    ASSERT_TRUE(caller.ReadFor(20000));
    EXPECT_NE(caller.Output().find("\x1b[?33h"), std::string::npos) << "iCE colours turned on";
    EXPECT_TRUE(caller.SignsOffOnAKey());
}

// Each from an address of its own, within every address's connect rate;
// its line in the log, written as its show's process ends, names the
// request refused as the client sent it.
TEST(SshServer, WhatIsNotAShowIsRefusedAndTheServerKeepsServing) {
    struct Case {
        const char* what;
        const char* from;
        std::vector<std::string> options;
        std::vector<std::string> command;
        const char* said;  // on ssh's standard output or error
        const char* end;   // how its line in the log says it ended
    };
    const std::vector<Case> cases{
        {"a shell without a pty",
         "127.0.0.21",
         {"-T"},
         {},
         "This show needs a terminal: call again with ssh -t.",
         "end=no-terminal"},
        {"a command", "127.0.0.22", {}, {"ls", "/"}, "exec request failed", "end=no-shell:exec"},
        {"a subsystem", "127.0.0.23", {"-s"}, {"sftp"}, "subsystem request failed", "end=no-shell:subsystem"},
        {"a remote port forward",
         "127.0.0.24",
         {"-N", "-o", "ExitOnForwardFailure=yes", "-R", "0:127.0.0.1:9"},
         {},
         "remote port forwarding failed",
         "end=no-shell:tcpip-forward"},
        {"a connection forwarded",
         "127.0.0.25",
         {"-W", "127.0.0.1:9"},
         {},
         "stdio forwarding failed",
         "end=no-shell:direct-tcpip"},
    };
    SshServer server({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> options{"-b", c.from};
        options.insert(options.end(), c.options.begin(), c.options.end());
        SshCaller caller(server->Port(), "xterm", options, c.command);
        EXPECT_NE(caller.Wait(), 0);
        EXPECT_NE((caller.Output() + caller.Errors()).find(c.said), std::string::npos)
            << caller.Output() << caller.Errors();
        const std::string line = server->LineWith("caller=\"" + std::string(c.from) + "\"");
        EXPECT_TRUE(line.ends_with(c.end)) << "its line in the log: " << line;
    }
    SshCaller show(server->Port(), "ansi", {"-tt"});
    ASSERT_TRUE(show.ReadFor(20000));
    EXPECT_TRUE(show.SignsOffOnAKey());
    EXPECT_EQ(server->Stop(), 0);
}

TEST(SshServer, GarbageABadPacketAndAHalfHandshakeAreClosedAndTouchNoOneElse) {
    SshServer server({"--max-per-address", "10"});
    const std::vector<std::string> hostile{
        "GET / HTTP/1.0\r\n\r\n"s + std::string(3000, '\xFF'),
        // A version, then a packet that claims to be four gigabytes long.
        "SSH-2.0-OpenSSH_9.2\r\n"s + "\xFF\xFF\xFF\xF0\x04\x14" + std::string(64, 'A'),
        // A version, then half a key exchange packet, then nothing.
        "SSH-2.0-OpenSSH_9.2\r\n"s + "\x00\x00\x05\xDC\x08\x14"s + std::string(100, '\x01'),
    };
    std::vector<int> sockets;
    for (const std::string& bytes : hostile) {
        sockets.push_back(telnet_test::Connect(server->Port()));
        [[maybe_unused]] const ssize_t sent = send(sockets.back(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    SshCaller caller(server->Port(), "ansi", {"-tt"});
    ASSERT_TRUE(caller.ReadFor(20000));
    for (const int socket : sockets) {
        std::string heard;
        telnet_test::ReadUntil(socket, heard, [](const std::string&) { return false; });
        EXPECT_TRUE(heard.empty() || heard.starts_with("SSH-2.0-")) << heard;
        close(socket);
    }
    EXPECT_TRUE(caller.SignsOffOnAKey());
    EXPECT_EQ(server->Stop(), 0);
    const std::string log = server->LogWith("");
    std::size_t failed = 0;
    for (std::size_t at = log.find("end=no-handshake"); at != std::string::npos;
         at = log.find("end=no-handshake", at + 1)) {
        ++failed;
    }
    EXPECT_EQ(failed, hostile.size()) << log;
}

TEST(SshServer, AStalledReaderAndAHangUpTouchNoOneElse) {
    SshServer server({"--max-per-address", "10"});
    // Never read: its pipe, then ssh's buffers, then the channel's window fill.
    SshCaller stalled(server->Port(), "xterm-256color", {"-tt", "-b", "127.0.0.9"});
    {
        SshCaller hangsUp(server->Port(), "ansi", {"-tt", "-b", "127.0.0.8"});
        ASSERT_TRUE(hangsUp.ReadFor(1000));
    }
    EXPECT_NE(server->LogWith("caller=\"127.0.0.8\"").find("end=hung-up"), std::string::npos);
    SshCaller watcher(server->Port(), "ansi", {"-tt"});
    ASSERT_TRUE(watcher.ReadFor(20000));
    EXPECT_TRUE(watcher.SignsOffOnAKey());
    // SIGTERM: the stalled caller's sign-off cannot go, and its show gives
    // up on it in time rather than wait for ever; the server exits 0.
    EXPECT_EQ(server->Stop(), 0);
    const std::string log = server->LogWith("caller=\"127.0.0.9\"");
    EXPECT_NE(log.find("caller=\"127.0.0.9\""), std::string::npos) << log;
}

// Behind a balancer the PROXY header names the SSH caller: here the
// client's own ProxyCommand puts it before the connection's bytes.
TEST(SshServer, BehindABalancerThePROXYHeaderNamesTheCaller) {
    SshServer server({"--proxy-protocol"});
    const std::string relay = "ProxyCommand=bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(server->Port()) +
                              "; printf \"PROXY TCP4 192.0.2.9 198.51.100.1 40000 22\\r\\n\" >&3;"
                              " cat <&3 & cat >&3'";
    SshCaller proxied(server->Port(), "ansi", {"-tt", "-o", relay});
    ASSERT_TRUE(proxied.ReadFor(20000)) << proxied.Errors();
    EXPECT_TRUE(proxied.SignsOffOnAKey());
    EXPECT_NE(server->LogWith("192.0.2.9").find("caller=\"192.0.2.9\" term=\"ansi\""), std::string::npos);
    SshCaller direct(server->Port(), "ansi", {"-tt"});
    EXPECT_EQ(direct.Wait(), 255);
    EXPECT_NE(direct.Errors().find("This show is reached only through its load balancer."), std::string::npos)
        << direct.Errors();
    EXPECT_EQ(server->Stop(), 0);
}

TEST(SshServer, SigtermGivesEveryShowItsSignOffAndTheServerExitsZero) {
    SshServer server({});
    SshCaller one(server->Port(), "ansi", {"-tt"});
    SshCaller two(server->Port(), "xterm-256color", {"-tt"});
    ASSERT_TRUE(one.ReadFor(2000));
    ASSERT_TRUE(two.ReadFor(2000));
    server->Terminate();
    for (SshCaller* caller : {&one, &two}) {
        EXPECT_EQ(caller->Wait(), 0) << caller->Errors();
        EXPECT_TRUE(HasSignOff(caller->Output()));
    }
    EXPECT_EQ(server->Wait(), 0);
}

// The same limits for every way in: the caller past the cap reads its one
// line (an SSH client shows it as the reason it was disconnected).
TEST(ServerLimits, TheCallerPastTheCapGetsItsLineOverTelnetAndSsh) {
    struct Case {
        const char* scheme;
        std::vector<std::string> options;
        const char* secondFrom;
        Admission why;
    };
    for (const Case& c : {Case{"telnet", {"--max-per-address", "1"}, "127.0.0.1", Admission::AddressFull},
                          Case{"telnet", {"--max-callers", "1"}, "127.0.0.2", Admission::ServerFull},
                          Case{"ssh", {"--max-per-address", "1"}, "127.0.0.1", Admission::AddressFull},
                          Case{"ssh", {"--max-callers", "1"}, "127.0.0.2", Admission::ServerFull}}) {
        ssh_test::Folder state("limits-state");
        telnet_test::ShowServer server(c.options, std::string(c.scheme) + "://127.0.0.1:0",
                                       {"XDG_STATE_HOME=" + state.Path().string()});
        // Counted from the moment it is taken, before any negotiation.
        const int first = telnet_test::Connect(server.Port());
        std::string line(RefusalLine(c.why));
        if (std::string_view(c.scheme) == "telnet") {
            telnet_test::TelnetCaller second(server.Port(), "ANSI", 80, 25, "", c.secondFrom);
            EXPECT_FALSE(second.ReadToEnd());
            EXPECT_EQ(second.Data(), line) << c.scheme << " " << c.options[0];
        } else {
            SshCaller second(server.Port(), "ansi", {"-tt", "-b", c.secondFrom});
            EXPECT_EQ(second.Wait(), 255);
            line.resize(line.size() - 2);
            EXPECT_NE(second.Errors().find("Received disconnect"), std::string::npos) << second.Errors();
            EXPECT_NE(second.Errors().find(line), std::string::npos) << c.options[0] << ": " << second.Errors();
        }
        EXPECT_NE(server.LogWith("refused=").find("refused=\"" + line.substr(0, 20)), std::string::npos);
        close(first);
        EXPECT_EQ(server.Stop(), 0);
    }
}

// tarnwick-intro --inetd PROTOCOL as systemd's Accept=yes starts it: the
// one call taken on a port of its own, the caller on standard input and
// output, the log on standard error.
class InetdShow {
public:
    InetdShow(const std::string& protocol, const std::string& stateHome) {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(listen(listener, 1), 0);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        int errors[2];
        EXPECT_EQ(pipe2(errors, O_CLOEXEC), 0);
        pid_ = fork();
        if (pid_ == 0) {
            const int call = accept(listener, nullptr, nullptr);
            dup2(call, STDIN_FILENO);
            dup2(call, STDOUT_FILENO);
            dup2(errors[1], STDERR_FILENO);
            setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
            execl(INTRO_EXECUTABLE, INTRO_EXECUTABLE, "--inetd", protocol.c_str(), nullptr);
            _exit(127);
        }
        close(listener);
        close(errors[1]);
        log_ = errors[0];
    }
    InetdShow(const InetdShow&) = delete;
    InetdShow& operator=(const InetdShow&) = delete;
    ~InetdShow() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(log_);
    }
    int Port() const { return port_; }
    // The exit code, once the show has ended; its standard error with it.
    int Wait(std::string& log) {
        telnet_test::ReadUntil(log_, log, [](const std::string&) { return false; });
        return telnet_test::ExitCode(pid_);
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    int log_ = -1;
};

TEST(Inetd, ServesOneTelnetOrSshCallerOnStandardInputAndOutput) {
    for (const std::string protocol : {"telnet", "ssh"}) {
        ssh_test::Folder state("inetd-state");
        InetdShow show(protocol, state.Path().string());
        std::string seen;
        if (protocol == "telnet") {
            telnet_test::TelnetCaller caller(show.Port(), "ANSI", 80, 25);
            ASSERT_TRUE(caller.ReadFor(20000));
            caller.Send("x");
            caller.ReadToEnd();
            seen = caller.Data();
        } else {
            SshCaller caller(show.Port(), "ansi", {"-tt"});
            ASSERT_TRUE(caller.ReadFor(20000));
            caller.Send("x");
            EXPECT_EQ(caller.Wait(), 0) << caller.Errors();
            seen = caller.Output();
        }
        EXPECT_TRUE(HasSignOff(seen)) << protocol;
        EXPECT_NE(seen.find('\xDF'), std::string::npos) << protocol << ": the board look's CP437 bytes";
        std::string log;
        EXPECT_EQ(show.Wait(log), 0) << log;
        EXPECT_NE(log.find("end=signed-off"), std::string::npos) << log;
        EXPECT_EQ(std::filesystem::exists(state.Path() / "tarnwick-intro" / "ssh_host_ed25519_key"), protocol == "ssh");
    }
}

TEST(SshHostKey, MadeAtTheFirstStartPrivateKeptForTheNextAndNeverShown) {
    ssh_test::Folder state("ssh-key-state");
    const std::vector<std::string> environment{"XDG_STATE_HOME=" + (state.Path() / "deeper").string()};
    const std::filesystem::path key = state.Path() / "deeper" / "tarnwick-intro" / "ssh_host_ed25519_key";
    std::string firstKey;
    std::string firstFingerprint;
    for (int start = 0; start < 2; ++start) {
        telnet_test::ShowServer server({}, "ssh://127.0.0.1:0", environment);
        ASSERT_GT(server.Port(), 0);
        const std::string fingerprint = LoggedFingerprint(server.LogWith("host key"));
        EXPECT_TRUE(fingerprint.starts_with("SHA256:")) << fingerprint;
        EXPECT_EQ(fingerprint, KeygenFingerprint(key.string()));
        EXPECT_EQ(fingerprint, ClientSeenFingerprint(server.Port()));
        EXPECT_EQ(ModeOf(key), 0600u);
        EXPECT_EQ(ModeOf(key.parent_path()), 0700u);
        if (start == 0) {
            firstKey = ReadFile(key);
            firstFingerprint = fingerprint;
        } else {
            EXPECT_EQ(ReadFile(key), firstKey) << "the same key at the second start";
            EXPECT_EQ(fingerprint, firstFingerprint);
        }
        EXPECT_EQ(server.Stop(), 0);
        for (const std::string& secret : SecretLines(key)) {
            EXPECT_EQ(server.LogWith("").find(secret), std::string::npos) << "the key on standard error";
        }
    }
    EXPECT_FALSE(SecretLines(key).empty());
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(key.parent_path()), std::filesystem::directory_iterator()), 1)
        << "no temporary file left beside the key";
}

TEST(SshHostKey, AKeyFileOthersMayReadOrWriteIsRefused) {
    ssh_test::Folder folder("ssh-host-key");
    const std::string key = (folder.Path() / "key").string();
    ASSERT_EQ(RunShell("ssh-keygen -q -t ed25519 -N '' -f " + key + " >/dev/null").exitCode, 0);
    struct Case {
        mode_t mode;
        bool taken;
    };
    for (const Case c : {Case{0600, true}, Case{0400, true}, Case{0640, false}, Case{0604, false}, Case{0660, false}}) {
        ASSERT_EQ(chmod(key.c_str(), c.mode), 0);
        if (c.taken) {
            telnet_test::ShowServer server({"--host-key", key}, "ssh://127.0.0.1:0");
            ASSERT_GT(server.Port(), 0) << std::oct << c.mode;
            EXPECT_EQ(LoggedFingerprint(server.LogWith("host key")), KeygenFingerprint(key));
            EXPECT_EQ(ClientSeenFingerprint(server.Port()), KeygenFingerprint(key));
            EXPECT_EQ(server.Stop(), 0);
            continue;
        }
        const ExecutableRun run = RunExecutable("--listen ssh://127.0.0.1:0 --host-key " + key + " 2>&1");
        EXPECT_EQ(run.exitCode, 1) << std::oct << c.mode;
        EXPECT_NE(run.output.find("chmod 600"), std::string::npos) << run.output;
        for (const std::string& secret : SecretLines(key)) {
            EXPECT_EQ(run.output.find(secret), std::string::npos) << "the key on standard error";
        }
    }
}

TEST(SshHostKey, KeptUnderXdgStateHomeOrElseTheHomesLocalState) {
    struct Case {
        const char* stateHome;
        const char* home;
        const char* path;
    };
    for (const Case& c : {Case{"/var/lib/show", "/home/a", "/var/lib/show/tarnwick-intro/ssh_host_ed25519_key"},
                          Case{nullptr, "/home/a", "/home/a/.local/state/tarnwick-intro/ssh_host_ed25519_key"},
                          Case{"relative/state", "/home/a", "/home/a/.local/state/tarnwick-intro/ssh_host_ed25519_key"},
                          Case{"", "/home/a", "/home/a/.local/state/tarnwick-intro/ssh_host_ed25519_key"},
                          Case{nullptr, nullptr, ""}, Case{nullptr, "home", ""}}) {
        EXPECT_EQ(DefaultHostKeyPath(c.stateHome, c.home), c.path)
            << (c.stateHome ? c.stateHome : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

}  // namespace
