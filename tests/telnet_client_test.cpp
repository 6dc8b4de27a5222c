// The show as a caller sees it through netkit's telnet in a tmux pane:
// the picture, a window resize followed, a key, the whole sign-off even on a
// terminal that falls behind, the connection closed and the shell sane after;
// and a board terminal's single CP437 bytes.
#include <gtest/gtest.h>

#include <string>

#include "tests/telnet_caller.h"
#include "tests/tmux_pane.h"

namespace {

using telnet_test::ShowServer;

TEST(TelnetClient, NetkitTelnetShowsThePictureFollowsAResizeAndClosesAfterTheSignOff) {
    ShowServer server({});
    const CallerPane pane("telnet 127.0.0.1 " + std::to_string(server.Port()));
    ASSERT_TRUE(pane.ShowsThePictureAndFollowsAResize());
    pane.Keys("x");
    // The terminal falls behind just as the sign-off comes: netkit's telnet
    // throws away what its terminal has not taken yet when the connection
    // closes, so the show must not hang up before the caller caught up.
    pane.Stall(500);
    ASSERT_TRUE(pane.SignedOffAndLeftTheShellSane());
    EXPECT_NE(pane.Screen().find("Connection closed by foreign host."), std::string::npos) << pane.Screen();
    EXPECT_TRUE(server.LineWith("term=\"XTERM-256COLOR\" size=120x40").ends_with("end=signed-off"))
        << server.LogWith("");
}

// luit here has no code page 437 table, so the pane reads the caller's
// bytes one byte a character (ISO 8859-1): DBh shows as U+00DB, DFh as U+00DF.
// What counts is that single CP437 bytes came, never UTF-8.
TEST(TelnetClient, ABoardTerminalGetsSingleCp437BytesAndTheSignOff) {
    ShowServer server({});
    TmuxPane pane("TERM=ansi LANG=C.UTF-8 luit -encoding ISO8859-1 -- telnet 127.0.0.1 " +
                      std::to_string(server.Port()) + "; echo CLOSED; sleep 120",
                  80, 25);
    ASSERT_TRUE(pane.Shows("\u00DF") || pane.Shows("\u00DC") || pane.Shows("\u00B1")) << pane.Screen();
    pane.Keys("x");
    ASSERT_TRUE(pane.Shows("CLOSED")) << pane.Screen();
    const std::string screen = pane.Screen();
    EXPECT_NE(screen.find("OPEN ALL NIGHT!"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\u00DB\u00DB"), std::string::npos) << "the logo's full blocks, DBh" << screen;
    EXPECT_NE(screen.find("Connection closed by foreign host."), std::string::npos) << screen;
    EXPECT_TRUE(server.LineWith("term=\"ANSI\" size=80x25").ends_with("end=signed-off")) << server.LogWith("");
}

}  // namespace
