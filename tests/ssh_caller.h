// OpenSSH's client as the SSH show's callers run it, and a show server for
// them whose host key lives in a state folder of the test's own. Every wait
// has a generous deadline only as a guard; nothing depends on how fast
// anything is.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/telnet_caller.h"

namespace ssh_test {

// No known hosts kept, no question asked, nothing said but errors.
inline std::vector<std::string> ClientOptions(int port) {
    return {"-o", "StrictHostKeyChecking=no",
            "-o", "UserKnownHostsFile=/dev/null",
            "-o", "BatchMode=yes",
            "-o", "LogLevel=ERROR",
            "-p", std::to_string(port)};
}

// The same as one line for a shell, ending in the destination.
inline std::string ClientCommand(int port, const std::string& options) {
    std::string command = "ssh";
    for (const std::string& option : ClientOptions(port)) {
        command += " " + option;
    }
    return command + " " + options + " show@127.0.0.1";
}

// A folder of the test's own, gone with it.
class Folder {
public:
    explicit Folder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// tarnwick-intro --listen ssh://127.0.0.1:0, its key made in a state folder
// of its own (never the user's).
class SshServer {
public:
    explicit SshServer(const std::vector<std::string>& arguments, const std::string& name = "ssh-show")
        : state_(name),
          server_(std::make_unique<telnet_test::ShowServer>(
              arguments, "ssh://127.0.0.1:0", std::vector<std::string>{"XDG_STATE_HOME=" + state_.Path().string()})) {}
    telnet_test::ShowServer& operator*() { return *server_; }
    telnet_test::ShowServer* operator->() { return server_.get(); }
    std::filesystem::path KeyFile() const { return state_.Path() / "tarnwick-intro" / "ssh_host_ed25519_key"; }

private:
    Folder state_;
    std::unique_ptr<telnet_test::ShowServer> server_;
};

// ssh run with pipes for its standard streams: what it shows, what it says
// on standard error, and its exit code. With -tt it asks for a pty though
// its input is no terminal, and sends what is written to it as keys.
class SshCaller {
public:
    SshCaller(int port, const std::string& term, const std::vector<std::string>& options,
              const std::vector<std::string>& command = {}) {
        int in[2];
        int out[2];
        int err[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            setenv("TERM", term.c_str(), 1);
            std::vector<std::string> argv{"ssh"};
            for (const std::vector<std::string>& part : {ClientOptions(port), options}) {
                argv.insert(argv.end(), part.begin(), part.end());
            }
            argv.emplace_back("show@127.0.0.1");
            argv.insert(argv.end(), command.begin(), command.end());
            std::vector<char*> pointers;
            for (std::string& a : argv) {
                pointers.push_back(a.data());
            }
            pointers.push_back(nullptr);
            execvp("ssh", pointers.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        input_ = in[1];
        output_ = out[0];
        errors_ = err[0];
    }
    SshCaller(const SshCaller&) = delete;
    SshCaller& operator=(const SshCaller&) = delete;
    ~SshCaller() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (const int fd : {input_, output_, errors_}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    void Send(const std::string& keys) const {
        [[maybe_unused]] const ssize_t sent = write(input_, keys.data(), keys.size());
    }
    // The end of ssh's input: it sends the channel's EOF.
    void CloseInput() {
        close(input_);
        input_ = -1;
    }
    // What ssh printed, until `done` says so or it closes its output.
    bool ReadUntil(const std::function<bool(const std::string&)>& done) {
        return telnet_test::ReadUntil(output_, output_text_, done);
    }
    bool ReadFor(std::size_t bytes) {
        return ReadUntil([bytes](const std::string& data) { return data.size() >= bytes; });
    }
    bool ReadToEnd() {
        return ReadUntil([](const std::string&) { return false; });
    }
    const std::string& Output() const { return output_text_; }

    // ssh's exit code once it has ended; its standard error is read to the end.
    int Wait() {
        ReadToEnd();
        telnet_test::ReadUntil(errors_, errors_text_, [](const std::string&) { return false; });
        return telnet_test::ExitCode(pid_);
    }
    const std::string& Errors() const { return errors_text_; }

    // The key that ends the show: ssh then exits 0, the sign-off shown.
    testing::AssertionResult SignsOffOnAKey() {
        Send("x");
        const int code = Wait();
        if (code != 0) {
            return testing::AssertionFailure() << "ssh exited " << code << ": " << Errors();
        }
        if (!telnet_test::HasSignOff(Output())) {
            return testing::AssertionFailure() << "no sign-off";
        }
        return testing::AssertionSuccess();
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    std::string output_text_;
    std::string errors_text_;
};

}  // namespace ssh_test
