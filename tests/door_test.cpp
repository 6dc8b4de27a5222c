// The door run by a board of our own making: one that writes DOOR32.SYS and
// hands over its telnet socket (comm type 2), and one that runs the door
// under a pty on its standard streams (comm type 0, with a TERM and locale
// that would mislead it if it trusted them). The caller sees the board look,
// a key brings the sign-off in CP437 and the door returns 0; the time left
// ends it; a hang-up ends it at once.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/telnet_caller.h"

namespace {

using telnet_test::TelnetCaller;
using namespace std::string_literals;

std::string DropFile(int commType, int handle, int minutes) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("door32-" + std::to_string(getpid()) + "-" + std::to_string(handle) + "-" + std::to_string(minutes) + ".sys");
    std::ofstream(path) << commType << "\r\n"
                        << handle << "\r\n115200\r\nOur Board 1.0\r\n1\r\nAda Real\r\nnightowl\r\n10\r\n"
                        << minutes << "\r\n1\r\n2\r\n";
    return path.string();
}

// Starts the door as a board does: the socket inherited, its number in the
// drop file; the environment as a board's might be.
pid_t StartDoor(const std::string& dropFile, int keep) {
    const pid_t child = fork();
    if (child == 0) {
        if (keep >= 0) {
            fcntl(keep, F_SETFD, 0);
        }
        setenv("TERM", "dumb", 1);
        setenv("LANG", "C", 1);
        execl(INTRO_EXECUTABLE, INTRO_EXECUTABLE, "--door", dropFile.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

int ExitCode(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A board that hands the door its telnet socket (comm type 2) with this
// many minutes left: the door runs on one end of a socket pair, the caller
// is the other end.
class SocketDoor {
public:
    explicit SocketDoor(int minutes) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            return;
        }
        file_ = DropFile(2, pair[1], minutes);
        door_ = StartDoor(file_, pair[1]);
        close(pair[1]);
        caller_ = pair[0];
    }
    SocketDoor(const SocketDoor&) = delete;
    SocketDoor& operator=(const SocketDoor&) = delete;
    ~SocketDoor() {
        if (caller_ >= 0) {
            close(caller_);
        }
        if (!file_.empty()) {
            std::filesystem::remove(file_);
        }
    }

    bool Started() const { return door_ > 0; }
    // The caller's end, for a TelnetCaller to own.
    int TakeCaller() { return std::exchange(caller_, -1); }
    int Exit() const { return ExitCode(door_); }

private:
    std::string file_;
    pid_t door_ = -1;
    int caller_ = -1;
};

TEST(Door, OnTheBoardsTelnetSocketItShowsSignsOffAndReturnsZero) {
    SocketDoor door(30);
    ASSERT_TRUE(door.Started());
    TelnetCaller caller(door.TakeCaller());
    // The board's client may still send commands: they are taken out.
    caller.Send("\xFF\xF1\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0"s);
    ASSERT_TRUE(caller.ReadFor(20000));
    EXPECT_TRUE(caller.Data().starts_with("\x1b[")) << "no negotiation of its own";
    EXPECT_NE(caller.Data().find('\xDF'), std::string::npos);
    caller.Send("x");
    caller.ReadToEnd();
    EXPECT_TRUE(telnet_test::HasSignOff(caller.Data()));
    EXPECT_EQ(caller.Data().find("\xE2\x96"), std::string::npos) << "never UTF-8";
    EXPECT_EQ(door.Exit(), 0);
}

TEST(Door, NoTimeLeftIsTheSignOffAtOnce) {
    SocketDoor door(0);
    ASSERT_TRUE(door.Started());
    TelnetCaller caller(door.TakeCaller());
    caller.ReadToEnd();
    EXPECT_TRUE(telnet_test::HasSignOff(caller.Data()));
    EXPECT_EQ(door.Exit(), 0);
}

TEST(Door, AHangUpEndsItAtOnce) {
    SocketDoor door(30);
    ASSERT_TRUE(door.Started());
    {
        TelnetCaller caller(door.TakeCaller());
        ASSERT_TRUE(caller.ReadFor(2000));
    }  // hung up mid-show
    EXPECT_NE(door.Exit(), 0) << "a hang-up is no sign-off";
}

TEST(Door, UnderAPtyOnStandardStreamsItIgnoresTheBoardsTermAndLocale) {
    int master = -1;
    const std::string file = DropFile(0, 0, 30);
    winsize size{25, 80, 0, 0};
    const pid_t door = forkpty(&master, nullptr, nullptr, &size);
    if (door == 0) {
        setenv("TERM", "dumb", 1);
        setenv("LANG", "C", 1);
        execl(INTRO_EXECUTABLE, INTRO_EXECUTABLE, "--door", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string output;
    ASSERT_TRUE(telnet_test::ReadUntil(master, output, [](const std::string& o) { return o.size() > 20000; }));
    EXPECT_NE(output.find('\xDF'), std::string::npos) << "the board look, in CP437";
    const char key = 'x';
    ASSERT_EQ(write(master, &key, 1), 1);
    telnet_test::ReadUntil(master, output, [](const std::string& o) { return telnet_test::HasSignOff(o); });
    EXPECT_TRUE(telnet_test::HasSignOff(output));
    EXPECT_EQ(output.find("\xE2\x96"), std::string::npos);
    EXPECT_EQ(ExitCode(door), 0);
    close(master);
    std::filesystem::remove(file);
}

TEST(Door, ADropFileItCannotUseIsRefusedWithItsReason) {
    const std::string file = DropFile(1, 1, 30);  // a serial line
    const pid_t door = StartDoor(file, -1);
    EXPECT_EQ(ExitCode(door), 1);
    const std::string notSocket = DropFile(2, 0, 30);  // standard input is no socket here
    EXPECT_EQ(ExitCode(StartDoor(notSocket, -1)), 1);
    std::filesystem::remove(file);
    std::filesystem::remove(notSocket);
}

}  // namespace
