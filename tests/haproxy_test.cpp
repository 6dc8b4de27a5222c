// Two shows behind Debian's haproxy, run with docs/haproxy.cfg as it is but
// for its port numbers, moved to ports free now so that test runs side by
// side do not meet: callers from two addresses reach a show each, see the
// picture and the sign-off, and each show's log names the caller's own
// address (carried in the PROXY header), not the balancer's.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/executable_run.h"
#include "tests/ssh_caller.h"
#include "tests/telnet_caller.h"

namespace {

using namespace std::string_literals;

using telnet_test::ShowServer;
using telnet_test::TelnetCaller;

struct Endpoint {
    std::string host;
    int port;
};

// The configuration with the port of every address it binds (its
// frontends) or passes callers to (its servers) moved to one the kernel
// has free: "bind ADDRESS:PORT ..." and "server NAME ADDRESS:PORT ...";
// every other line stays as it is, comments too. The ports are held, bound
// with SO_REUSEADDR and never listened on, as long as this lives: nothing
// else on the machine is given them, while the shows and haproxy, which
// bind with SO_REUSEADDR too, can listen on them.
class ConfigOnFreePorts {
public:
    explicit ConfigOnFreePorts(const std::string& config) {
        std::istringstream lines(config);
        for (std::string line; std::getline(lines, line);) {
            text += Moved(line) + "\n";
        }
    }
    ConfigOnFreePorts(const ConfigOnFreePorts&) = delete;
    ConfigOnFreePorts& operator=(const ConfigOnFreePorts&) = delete;
    ~ConfigOnFreePorts() {
        for (const int fd : held_) {
            close(fd);
        }
    }

    std::string text;
    std::vector<Endpoint> binds;
    std::vector<Endpoint> servers;

private:
    std::string Moved(std::string line) {
        std::istringstream words(line);
        std::string keyword;
        std::string name;
        std::string address;
        words >> keyword;
        const bool frontend = keyword == "bind" && static_cast<bool>(words >> address);
        const bool backend = keyword == "server" && static_cast<bool>(words >> name >> address);
        const std::size_t colon = address.rfind(':');
        if ((frontend || backend) && colon != std::string::npos) {
            const Endpoint endpoint{address.substr(0, colon), HoldFreePort()};
            line.replace(line.find(address), address.size(), endpoint.host + ":" + std::to_string(endpoint.port));
            (frontend ? binds : servers).push_back(endpoint);
        }
        return line;
    }

    int HoldFreePort() {
        held_.push_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int on = 1;
        setsockopt(held_.back(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(held_.back(), reinterpret_cast<sockaddr*>(&address), length), 0);
        getsockname(held_.back(), reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }

    std::vector<int> held_;
};

// haproxy in the foreground, stopped however the test ends.
class Haproxy {
public:
    explicit Haproxy(const std::filesystem::path& config) : pid_(fork()) {
        if (pid_ == 0) {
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
int ConnectThrough(const Endpoint& balancer, const char* from) {
    for (int attempt = 0; attempt < 300; ++attempt) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, from, &source.sin_addr);
        bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(balancer.port));
        inet_pton(AF_INET, balancer.host.c_str(), &address.sin_addr);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            return fd;
        }
        close(fd);
        usleep(20000);
    }
    return -1;
}

TEST(Haproxy, TwoShowsBehindTheBalancerSeeTheCallersOwnAddresses) {
    const ConfigOnFreePorts config(ReadFile(std::filesystem::path(INTRO_SOURCE_DIR) / "docs" / "haproxy.cfg"));
    ASSERT_EQ(config.binds.size(), 1u) << config.text;
    ASSERT_EQ(config.servers.size(), 2u) << config.text;
    const ssh_test::Folder folder("haproxy");
    const std::filesystem::path file = folder.Path() / "haproxy.cfg";
    std::ofstream(file) << config.text;
    const auto listen = [](const Endpoint& show) { return "telnet://" + show.host + ":" + std::to_string(show.port); };
    ShowServer first({"--proxy-protocol"}, listen(config.servers[0]));
    ShowServer second({"--proxy-protocol"}, listen(config.servers[1]));
    ASSERT_EQ(first.Port(), config.servers[0].port) << first.LogWith("");
    ASSERT_EQ(second.Port(), config.servers[1].port) << second.LogWith("");
    const Haproxy haproxy(file);
    {
        const int fdA = ConnectThrough(config.binds[0], "127.0.0.2");
        ASSERT_GE(fdA, 0);
        TelnetCaller a(fdA);
        const int fdB = ConnectThrough(config.binds[0], "127.0.0.3");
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
