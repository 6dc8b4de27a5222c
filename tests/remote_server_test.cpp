// The telnet show server run for real, with callers of our own: a board
// terminal's caller gets the board look and, after a key, the sign-off as
// CP437 bytes and the hang-up; the limits refuse with their one line; a
// caller who hangs up, stalls or sends garbage touches no one else; SIGTERM
// gives every show its sign-off and the server exits 0; behind a balancer
// the PROXY header names the caller. Also the listen addresses.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "hosts/remote/listener.h"
#include "intro/end_screen.h"
#include "tests/board_terminal_model.h"
#include "tests/telnet_caller.h"

namespace {

using namespace std::string_literals;

using telnet_test::ShowServer;
using telnet_test::TelnetCaller;

using telnet_test::HasSignOff;

// The board look's frames and sign-off, read by a CTerm-like terminal:
// never scrolled, and the sign-off's characters in place as CP437 bytes.
void ExpectBoardSignOff(const std::string& data) {
    EXPECT_EQ(data.find("\xE2\x96"), std::string::npos) << "a UTF-8 block symbol";
    BoardTerminalModel model(80, 25);
    model.Feed(data);
    EXPECT_FALSE(model.Scrolled());
    for (int row = 0; row < 14; ++row) {
        for (int column = 0; column < 80; ++column) {
            const std::uint8_t ch = EndScreen[static_cast<std::size_t>((row * 80 + column) * 2)];
            ASSERT_EQ(model.At(row, column).ch, ch == 0 ? ' ' : ch) << row << "," << column;
        }
    }
}

TEST(ListenAddress, TakesTelnetAndSshAddressesAndSaysWhatIsWrongWithOthers) {
    struct Case {
        const char* text;
        bool taken;
        const char* host;
        const char* port;
    };
    for (const Case& c :
         {Case{"telnet://127.0.0.1:2323", true, "127.0.0.1", "2323"}, Case{"telnet://[::1]:23", true, "::1", "23"},
          Case{"telnet://*:23", true, "*", "23"}, Case{"telnet://:23", true, "", "23"},
          Case{"telnet://host.example:0", true, "host.example", "0"},
          Case{"ssh://127.0.0.1:22", true, "127.0.0.1", "22"}, Case{"ssh://[::]:2222", true, "::", "2222"},
          Case{"gopher://127.0.0.1:70", false, "", ""}, Case{"127.0.0.1:23", false, "", ""},
          Case{"telnet://127.0.0.1", false, "", ""}, Case{"telnet://127.0.0.1:65536", false, "", ""},
          Case{"telnet://127.0.0.1:2x", false, "", ""}, Case{"telnet://[::1:23", false, "", ""}}) {
        ListenAddress address;
        std::string whyNot;
        EXPECT_EQ(ParseListenAddress(c.text, address, whyNot), c.taken) << c.text;
        if (c.taken) {
            EXPECT_EQ(address.host, c.host) << c.text;
            EXPECT_EQ(address.port, c.port) << c.text;
        } else {
            EXPECT_FALSE(whyNot.empty()) << c.text;
        }
    }
}

TEST(TelnetServer, ABoardCallerGetsTheBoardLookThenTheSignOffAndTheHangUp) {
    ShowServer server({});
    ASSERT_GT(server.Port(), 0);
    TelnetCaller caller(server.Port(), "ANSI", 80, 25);
    ASSERT_TRUE(caller.ReadFor(20000)) << "frames of the show";
    EXPECT_NE(caller.Data().find('\xDF'), std::string::npos) << "upper half blocks as CP437 bytes";
    caller.Send("x");
    EXPECT_FALSE(caller.ReadToEnd()) << "the server hangs up after the sign-off";
    EXPECT_TRUE(HasSignOff(caller.Data()));
    ExpectBoardSignOff(caller.Data());
    const std::string log = server.LogWith("end=");
    EXPECT_NE(log.find("caller=\"127.0.0.1\" term=\"ANSI\" size=80x25"), std::string::npos) << log;
    EXPECT_NE(log.find("end=signed-off"), std::string::npos) << log;
    EXPECT_EQ(server.Stop(), 0);
}

TEST(TelnetServer, ACtermCallerGetsIceColoursAndAnXtermCallerUtf8Blocks) {
    ShowServer server({});
    TelnetCaller cterm(server.Port(), "syncterm", 80, 25, "\x1b[=67;84;101;114;109;1318c");
    ASSERT_TRUE(cterm.ReadFor(20000));
    EXPECT_NE(cterm.Data().find("\x1b[?33h"), std::string::npos) << "iCE colours turned on";
    TelnetCaller xterm(server.Port(), "XTERM-256COLOR", 100, 30);
    ASSERT_TRUE(xterm.ReadFor(20000));
    EXPECT_NE(xterm.Data().find("\xE2\x96"), std::string::npos) << "UTF-8 block symbols";
    for (TelnetCaller* caller : {&cterm, &xterm}) {
        caller->Send("x");
        caller->ReadToEnd();
        EXPECT_TRUE(HasSignOff(caller->Data()));
    }
    EXPECT_EQ(server.Stop(), 0);
}

TEST(TelnetServer, TheLimitsRefuseWithTheirOneLine) {
    ShowServer server({"--max-callers", "2", "--max-per-address", "1"});
    TelnetCaller first(server.Port(), "ANSI", 80, 25);
    ASSERT_TRUE(first.ReadFor(1000));
    TelnetCaller second(server.Port(), "ANSI", 80, 25);
    EXPECT_FALSE(second.ReadToEnd());
    EXPECT_EQ(second.Data(), "Too many shows are running for your address already.\r\n");
    EXPECT_NE(server.LogWith("refused").find("refused=\"Too many shows"), std::string::npos);
    first.Hangup();
    server.LogWith("end=hung-up");
    // Once the server has seen the first show's process end, its place is
    // free again; a refusal for the address costs no connect.
    bool admitted = false;
    for (int attempt = 0; attempt < 200 && !admitted; ++attempt) {
        TelnetCaller third(server.Port(), "ANSI", 80, 25);
        third.ReadFor(1000);
        admitted = third.Data().find("Too many") == std::string::npos;
        if (!admitted) {
            usleep(20000);
        }
    }
    EXPECT_TRUE(admitted);
    EXPECT_EQ(server.Stop(), 0);
}

TEST(TelnetServer, TheConnectRateOfAnAddressIsLimited) {
    ShowServer server({});
    int refused = 0;
    for (int call = 0; call < 8; ++call) {
        TelnetCaller caller(server.Port(), "ANSI", 80, 25);
        caller.ReadFor(200);
        if (caller.Data().find("calling too often") != std::string::npos) {
            ++refused;
        }
    }
    EXPECT_GE(refused, 2) << "a burst of five, then about one call each six seconds";
    EXPECT_EQ(server.Stop(), 0);
}

TEST(TelnetServer, AHangUpAStallAndGarbageTouchNoOneElse) {
    ShowServer server({"--max-per-address", "10"});
    TelnetCaller stalled(server.Port(), "ANSI", 80, 25, "", "127.0.0.9");  // reads nothing after this
    int raw = telnet_test::Connect(server.Port());
    const std::string garbage = "\xFF\xFA\x18\x00"s + std::string(5000, '\xFF') + "\xFF\xFA\x1F\x01";
    [[maybe_unused]] const ssize_t sent = send(raw, garbage.data(), garbage.size(), MSG_NOSIGNAL);
    TelnetCaller hangsUp(server.Port(), "ANSI", 80, 25);
    ASSERT_TRUE(hangsUp.ReadFor(1000));
    hangsUp.Hangup();
    TelnetCaller watcher(server.Port(), "ANSI", 80, 25);
    ASSERT_TRUE(watcher.ReadFor(20000));
    watcher.Send("x");
    watcher.ReadToEnd();
    EXPECT_TRUE(HasSignOff(watcher.Data()));
    close(raw);
    EXPECT_NE(server.LogWith("end=hung-up").find("end=hung-up"), std::string::npos);
    // The stalled caller hangs up with frames still unsent: its show ends
    // (and does not spin on bytes that can never leave).
    stalled.Hangup();
    const std::string log = server.LogWith("caller=\"127.0.0.9\"");
    EXPECT_NE(log.find("caller=\"127.0.0.9\""), std::string::npos) << log;
    EXPECT_EQ(server.Stop(), 0);
}

// A caller on a 115200 bps line with a small buffer is sent no faster than
// it reads: the sign-off comes after at most a couple of KB of frames
// already on their way, not after a buffer full of them (about 6 KB when
// only our own unsent bytes were held down).
TEST(TelnetServer, ASlowCallerHasLittleOfTheShowAheadOfItsSignOff) {
    ShowServer server({});
    TelnetCaller slow(server.Port(), "ANSI", 80, 25, "", nullptr, 4096);
    ASSERT_TRUE(slow.ReadFor(1000));
    const auto readAtLineSpeed = [&slow] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return slow.ReadAtMost(576);
    };
    for (int read = 0; read < 60; ++read) {
        ASSERT_TRUE(readAtLineSpeed());
    }
    const std::size_t atKey = slow.Data().size();
    slow.Send("x");
    while (slow.Data().find("\x1b[2J", atKey) == std::string::npos) {
        ASSERT_TRUE(readAtLineSpeed());
    }
    EXPECT_LE(slow.Data().find("\x1b[2J", atKey) - atKey, 3072U);
    slow.ReadToEnd();
    EXPECT_TRUE(HasSignOff(slow.Data()));
    EXPECT_EQ(server.Stop(), 0);
}

// A caller who stops reading for a while and then reads freely again gets
// the show at its pace again: held back while behind, never for good.
TEST(TelnetServer, ACallerWhoFellBehindGetsEveryFrameAgainOnceCaughtUp) {
    ShowServer server({});
    TelnetCaller caller(server.Port(), "ANSI", 80, 25);
    ASSERT_TRUE(caller.ReadFor(1000));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::size_t from = caller.Data().size();
    const auto frames = [from](const std::string& data) {
        std::size_t count = 0;
        for (std::size_t at = data.find("\x1b[H", from); at != std::string::npos; at = data.find("\x1b[H", at + 1)) {
            ++count;
        }
        return count;
    };
    // At the pace, 280 frames take 4 s; a show that waited on the caller
    // for good (a frame a second at best) would not reach them before the
    // guard.
    EXPECT_TRUE(caller.ReadUntil([&](const std::string& data) { return frames(data) >= 280; }));
    caller.Send("x");
    caller.ReadToEnd();
    EXPECT_TRUE(HasSignOff(caller.Data()));
    EXPECT_EQ(server.Stop(), 0);
}

// What the server writes on standard error is its log: after the line that
// says where it listens, a caller who hangs up mid-show leaves their one log
// line and nothing besides it.
TEST(TelnetServer, ACallerWhoHangsUpMidShowLeavesOnlyTheirLogLine) {
    ShowServer server({});
    TelnetCaller caller(server.Port(), "ANSI", 80, 25);
    ASSERT_TRUE(caller.ReadFor(1000)) << "frames of the show";
    caller.Hangup();
    const std::string log = server.LogWith("end=hung-up");
    const std::string afterListening = log.substr(log.find('\n') + 1);
    EXPECT_EQ(afterListening.find('\n'), afterListening.size() - 1) << "one line:\n" << afterListening;
    EXPECT_NE(afterListening.find("caller=\"127.0.0.1\" term=\"ANSI\""), std::string::npos) << afterListening;
    EXPECT_EQ(server.Stop(), 0);
}

// A show that crashes writes no line: the server writes one for it, and
// its place is free again.
TEST(TelnetServer, AShowEndedByASignalIsLoggedAndTouchesNoOneElse) {
    ShowServer server({"--max-per-address", "1"});
    TelnetCaller lost(server.Port(), "ANSI", 80, 25);
    ASSERT_TRUE(lost.ReadFor(1000));
    const std::vector<pid_t> shows = server.Shows();
    ASSERT_EQ(shows.size(), 1U);
    kill(shows.front(), SIGSEGV);
    EXPECT_FALSE(lost.ReadToEnd());
    EXPECT_NE(server.LogWith("lost=").find("caller=\"127.0.0.1\" lost=\"signal 11\""), std::string::npos);
    TelnetCaller next(server.Port(), "ANSI", 80, 25);
    ASSERT_TRUE(next.ReadFor(20000)) << next.Data();
    next.Send("x");
    next.ReadToEnd();
    EXPECT_TRUE(HasSignOff(next.Data()));
    EXPECT_EQ(server.Stop(), 0);
}

TEST(TelnetServer, SigtermGivesEveryShowItsSignOffAndTheServerExitsZero) {
    ShowServer server({});
    TelnetCaller one(server.Port(), "ANSI", 80, 25);
    TelnetCaller two(server.Port(), "ANSI", 80, 25);
    ASSERT_TRUE(one.ReadFor(1000));
    ASSERT_TRUE(two.ReadFor(1000));
    server.Terminate();
    for (TelnetCaller* caller : {&one, &two}) {
        caller->ReadToEnd();
        EXPECT_TRUE(HasSignOff(caller->Data()));
    }
    EXPECT_EQ(server.Wait(), 0);
}

TEST(TelnetServer, BehindABalancerThePROXYHeaderNamesTheCallerAndNoHeaderIsRefused) {
    ShowServer server({"--proxy-protocol"});
    TelnetCaller proxied(telnet_test::Connect(server.Port()));
    proxied.Send("PROXY TCP4 192.0.2.9 198.51.100.1 40000 23\r\n");
    // The header's bytes went; a client answers from here on.
    TelnetCaller plain(server.Port(), "ANSI", 80, 25);
    plain.Send("\xFF\xFD\x01");
    EXPECT_FALSE(plain.ReadToEnd());
    EXPECT_EQ(plain.Data(), "This show is reached only through its load balancer.\r\n");
    proxied.Send("\xFF\xFE\x01\xFF\xFE\x03\xFF\xFE\x00\xFF\xFC\x00\xFF\xFC\x1F\xFF\xFC\x18x"s);
    proxied.ReadToEnd();
    EXPECT_NE(server.LogWith("192.0.2.9").find("caller=\"192.0.2.9\""), std::string::npos);
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
