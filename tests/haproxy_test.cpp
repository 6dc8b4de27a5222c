// Two shows behind Debian's haproxy, run with exactly docs/haproxy.cfg:
// callers from two addresses reach a show each, see the picture and the
// sign-off, and each show's log names the caller's own address (carried in
// the PROXY header), not the balancer's.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/telnet_caller.h"

namespace {

using namespace std::string_literals;

using telnet_test::ShowServer;
using telnet_test::TelnetCaller;

// haproxy in the foreground, stopped however the test ends.
class Haproxy {
public:
    Haproxy() : pid_(fork()) {
        if (pid_ == 0) {
            const std::string config = std::string(INTRO_SOURCE_DIR) + "/docs/haproxy.cfg";
            execlp("haproxy", "haproxy", "-db", "-q", "-f", config.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    Haproxy(const Haproxy&) = delete;
    Haproxy& operator=(const Haproxy&) = delete;
    ~Haproxy() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_;
};

// haproxy listens once it has read its configuration: connect until it does.
int ConnectThrough(int port, const char* from) {
    for (int attempt = 0; attempt < 300; ++attempt) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, from, &source.sin_addr);
        bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            return fd;
        }
        close(fd);
        usleep(20000);
    }
    return -1;
}

TEST(Haproxy, TwoShowsBehindTheBalancerSeeTheCallersOwnAddresses) {
    ShowServer first({"--proxy-protocol"}, "telnet://127.0.0.1:23301");
    ShowServer second({"--proxy-protocol"}, "telnet://127.0.0.1:23302");
    ASSERT_EQ(first.Port(), 23301);
    ASSERT_EQ(second.Port(), 23302);
    const Haproxy haproxy;
    {
        const int fdA = ConnectThrough(23300, "127.0.0.2");
        ASSERT_GE(fdA, 0);
        TelnetCaller a(fdA);
        const int fdB = ConnectThrough(23300, "127.0.0.3");
        ASSERT_GE(fdB, 0);
        TelnetCaller b(fdB);
        for (TelnetCaller* caller : {&a, &b}) {
            caller->Send("\xFF\xFE\x01\xFF\xFE\x03\xFF\xFE\x00\xFF\xFC\x00\xFF\xFC\x1F\xFF\xFC\x18"s);
            ASSERT_TRUE(caller->ReadFor(20000));
            caller->Send("x");
            caller->ReadToEnd();
            EXPECT_TRUE(telnet_test::HasSignOff(caller->Data()));
        }
    }
    const std::string logs = first.LogWith("end=") + second.LogWith("end=");
    EXPECT_NE(logs.find("caller=\"127.0.0.2\""), std::string::npos) << logs;
    EXPECT_NE(logs.find("caller=\"127.0.0.3\""), std::string::npos) << logs;
    EXPECT_EQ(logs.find("caller=\"127.0.0.1\""), std::string::npos) << "never the balancer's address: " << logs;
    EXPECT_NE(first.LogWith("end=").find("end=signed-off"), std::string::npos) << "leastconn used both shows";
    EXPECT_NE(second.LogWith("end=").find("end=signed-off"), std::string::npos);
}

}  // namespace
