// A show server run as a person would run it, and telnet callers of our
// own that answer its negotiation as a real client does: what the tests of
// the servers talk to. Every wait has a generous deadline only as a guard;
// nothing depends on how fast anything is.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace telnet_test {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds Guard{60};

// Reads what the descriptor has until `done` says so, it closes or the guard passes.
inline bool ReadUntil(int fd, std::string& into, const std::function<bool(const std::string&)>& done) {
    const Clock::time_point deadline = Clock::now() + Guard;
    while (!done(into)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd wait{fd, POLLIN, 0};
        if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
        char chunk[8192];
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0) {
            return done(into);
        }
        into.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}

// A child's exit code once it has ended (128 and the signal's number when
// a signal ended it); `pid` is -1 after, as the child is gone.
inline int ExitCode(pid_t& pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// tarnwick-intro --listen telnet://127.0.0.1:0 and more; the port it took
// is read from its first line.
class ShowServer {
public:
    // environment: NAME=value settings added to the server's own.
    explicit ShowServer(const std::vector<std::string>& arguments, const std::string& listen = "telnet://127.0.0.1:0",
                        const std::vector<std::string>& environment = {}) {
        int errors[2];
        EXPECT_EQ(pipe(errors), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(errors[1], STDERR_FILENO);
            close(errors[0]);
            close(errors[1]);
            for (const std::string& setting : environment) {
                const std::size_t equals = setting.find('=');
                setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
            }
            std::vector<std::string> argv{INTRO_EXECUTABLE, "--listen", listen};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            std::vector<char*> pointers;
            for (std::string& a : argv) {
                pointers.push_back(a.data());
            }
            pointers.push_back(nullptr);
            execv(pointers[0], pointers.data());
            _exit(127);
        }
        close(errors[1]);
        log_ = errors[0];
        ReadUntil(log_, stderr_, [](const std::string& text) { return text.find('\n') != std::string::npos; });
        // 0 when it could not listen: its first line says why instead.
        const std::size_t colon = stderr_.rfind(':', stderr_.find('\n'));
        const bool listening = stderr_.starts_with("listening on ") && colon != std::string::npos;
        port_ = listening ? std::stoi(stderr_.substr(colon + 1)) : 0;
    }
    ShowServer(const ShowServer&) = delete;
    ShowServer& operator=(const ShowServer&) = delete;
    ~ShowServer() {
        if (pid_ > 0) {
            Stop();
        }
        close(log_);
    }

    int Port() const { return port_; }
    // The processes of the shows running now.
    std::vector<pid_t> Shows() const {
        std::ifstream list("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
        std::vector<pid_t> shows;
        for (pid_t show = 0; list >> show;) {
            shows.push_back(show);
        }
        return shows;
    }

    // SIGTERM, then its exit code once every show has ended.
    int Stop() {
        Terminate();
        return Wait();
    }
    void Terminate() const { kill(pid_, SIGTERM); }
    int Wait() {
        const int code = ExitCode(pid_);
        ReadUntil(log_, stderr_, [](const std::string&) { return false; });
        return code;
    }

    // Standard error so far, waiting until it holds `text`.
    const std::string& LogWith(const std::string& text) {
        ReadUntil(log_, stderr_, [&](const std::string& log) { return log.find(text) != std::string::npos; });
        return stderr_;
    }
    // The whole line that holds `fields` (a show's line, by the caller or
    // the terminal and its size), once it is there; empty if it never comes.
    std::string LineWith(const std::string& fields) {
        const auto end = [&](const std::string& log) {
            const std::size_t at = log.find(fields);
            return at == std::string::npos ? at : log.find('\n', at);
        };
        if (!ReadUntil(log_, stderr_, [&](const std::string& log) { return end(log) != std::string::npos; })) {
            return "";
        }
        const std::size_t start = stderr_.rfind('\n', stderr_.find(fields));
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        return stderr_.substr(from, end(stderr_) - from);
    }

private:
    pid_t pid_ = -1;
    int log_ = -1;
    int port_ = 0;
    std::string stderr_;
};

// The sign-off screen's text after the screen was cleared for it: the
// scroller carries some of the same words, so where they stand counts.
inline bool HasSignOff(const std::string& data) {
    const std::size_t cleared = data.rfind("\x1b[2J");
    return cleared != std::string::npos && data.find("OPEN ALL NIGHT!", cleared) != std::string::npos;
}

// receiveBuffer: the socket's receive buffer (0: the system's own), set
// before the connection so that the window offered is that small too.
inline int Connect(int port, const char* from = nullptr, int receiveBuffer = 0) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) {
        EXPECT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer), 0);
    }
    if (from != nullptr) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, from, &source.sin_addr);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source), 0) << std::strerror(errno);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    return fd;
}

// A telnet client: answers DO with WILL for binary, window size and
// terminal type (WONT for the rest), WILL with DO; sends the window size and
// the type when asked; keeps the data with the commands taken out.
class TelnetCaller {
public:
    TelnetCaller(int port, std::string type, int columns, int rows, std::string daAnswer = "",
                 const char* from = nullptr, int receiveBuffer = 0)
        : fd_(Connect(port, from, receiveBuffer)),
          type_(std::move(type)),
          columns_(columns),
          rows_(rows),
          daAnswer_(std::move(daAnswer)) {}
    explicit TelnetCaller(int fd) : fd_(fd) {}
    TelnetCaller(const TelnetCaller&) = delete;
    TelnetCaller& operator=(const TelnetCaller&) = delete;
    ~TelnetCaller() { Hangup(); }

    void Hangup() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    int Descriptor() const { return fd_; }
    void Send(const std::string& bytes) const {
        [[maybe_unused]] const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    void SendWindow(int columns, int rows) const {
        Send(std::string{'\xFF', '\xFA', 31, static_cast<char>(columns >> 8), static_cast<char>(columns & 0xFF),
                         static_cast<char>(rows >> 8), static_cast<char>(rows & 0xFF), '\xFF', '\xF0'});
    }

    // The data until `done` says so, or the far end closes (closed() then).
    bool ReadUntil(const std::function<bool(const std::string&)>& done) {
        return telnet_test::ReadUntil(fd_, raw_, [&](const std::string& bytes) {
            Take(bytes.substr(taken_));
            taken_ = bytes.size();
            return done(data_);
        });
    }
    bool ReadToEnd() {
        return telnet_test::ReadUntil(fd_, raw_, [&](const std::string& bytes) {
            Take(bytes.substr(taken_));
            taken_ = bytes.size();
            return false;
        });
    }
    // One read of at most `most` bytes, once some are there: a reader on a
    // slow line. False when the far end closed.
    bool ReadAtMost(std::size_t most) {
        pollfd wait{fd_, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(Guard).count())) <= 0) {
            return false;
        }
        std::string chunk(most, '\0');
        const ssize_t got = read(fd_, chunk.data(), chunk.size());
        if (got <= 0) {
            return false;
        }
        raw_.append(chunk, 0, static_cast<std::size_t>(got));
        Take(raw_.substr(taken_));
        taken_ = raw_.size();
        return true;
    }
    bool ReadFor(std::size_t bytes) {
        return ReadUntil([bytes](const std::string& data) { return data.size() >= bytes; });
    }
    const std::string& Data() const { return data_; }

private:
    void Reply(unsigned char verb, unsigned char option) {
        const bool ours = option == 0 || option == 31 || option == 24;
        if (verb == 253) {  // DO
            Send(std::string{'\xFF', static_cast<char>(ours ? 251 : 252), static_cast<char>(option)});
            if (option == 31) {
                SendWindow(columns_, rows_);
            }
        } else if (verb == 251) {  // WILL
            Send(std::string{'\xFF', '\xFD', static_cast<char>(option)});
        }
    }

    void Take(const std::string& bytes) {
        for (const char ch : bytes) {
            const auto byte = static_cast<unsigned char>(ch);
            switch (state_) {
                case 0:
                    if (byte == 255) {
                        state_ = 1;
                    } else {
                        data_ += ch;
                        if (!daAnswer_.empty() && data_.ends_with("\x1b[c")) {
                            Send(daAnswer_);
                        }
                    }
                    break;
                case 1:
                    if (byte == 255) {
                        data_ += ch;
                        state_ = 0;
                    } else if (byte >= 251) {
                        verb_ = byte;
                        state_ = 2;
                    } else if (byte == 250) {
                        sub_.clear();
                        state_ = 3;
                    } else {
                        state_ = 0;
                    }
                    break;
                case 2:
                    Reply(verb_, byte);
                    state_ = 0;
                    break;
                case 3:
                    if (byte == 255) {
                        state_ = 4;
                    } else {
                        sub_ += ch;
                    }
                    break;
                default:
                    if (byte == 240 && sub_ == std::string{24, 1}) {
                        Send(std::string{'\xFF', '\xFA', 24, 0} + type_ + std::string{'\xFF', '\xF0'});
                    }
                    state_ = byte == 240 ? 0 : 3;
                    break;
            }
        }
    }

    int fd_;
    std::string type_;
    int columns_ = 80;
    int rows_ = 25;
    std::string daAnswer_;
    std::string raw_;
    std::string data_;
    std::size_t taken_ = 0;
    int state_ = 0;
    unsigned char verb_ = 0;
    std::string sub_;
};

}  // namespace telnet_test
