// A tmux pane of its own (a tmux server per pane, so tests run side by
// side), running a command as a person would type it, and what it shows;
// and a caller's terminal client run in one as their shell runs it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "tests/executable_run.h"

class TmuxPane {
public:
    TmuxPane(const std::string& command, int columns, int rows)
        : name_("wire-" + std::to_string(getpid()) + "-" + std::to_string(++count)) {
        RunShell("tmux -L " + name_ + " new-session -d -s pane -x " + std::to_string(columns) + " -y " +
                 std::to_string(rows) + " '" + command + "'");
    }
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;
    ~TmuxPane() { RunShell("tmux -L " + name_ + " kill-server 2>/dev/null"); }

    std::string Screen() const { return RunShell("tmux -L " + name_ + " capture-pane -p -S -200 -t pane").output; }
    // Waits, within a generous guard, until the screen shows `text`.
    bool Shows(const std::string& text) const {
        for (int look = 0; look < 600; ++look) {
            if (Screen().find(text) != std::string::npos) {
                return true;
            }
            usleep(100000);
        }
        return false;
    }
    // Waits until some line has more than `columns` characters of picture.
    bool ShowsWiderThan(std::size_t columns) const {
        for (int look = 0; look < 600; ++look) {
            std::istringstream lines(Screen());
            for (std::string line; std::getline(lines, line);) {
                if (line.size() > columns * 3) {  // block symbols are three bytes each
                    return true;
                }
            }
            usleep(100000);
        }
        return false;
    }
    // The pane's terminal stops reading for a while, as a slow terminal or
    // a busy machine's does: what it was sent piles up in the client.
    void Stall(int milliseconds) const {
        RunShell("pid=$(tmux -L " + name_ + " display -p '#{pid}'); kill -STOP $pid; sleep " +
                 std::to_string(milliseconds / 1000.0) + "; kill -CONT $pid");
    }
    void Keys(const std::string& keys) const { RunShell("tmux -L " + name_ + " send-keys -t pane " + keys); }
    void Resize(int columns, int rows) const {
        RunShell("tmux -L " + name_ + " resize-window -t pane -x " + std::to_string(columns) + " -y " +
                 std::to_string(rows));
    }

private:
    static inline int count = 0;
    std::string name_;
};

// A caller's terminal client (ssh, telnet) in a 100x30 pane, with
// xterm-256color and UTF-8; once it has ended their shell says "CLOSED" and
// its exit code, then which of icanon and echo the terminal has (both when
// it is cooked again), then SETTINGS-READ.
class CallerPane : public TmuxPane {
public:
    explicit CallerPane(const std::string& client)
        : TmuxPane("TERM=xterm-256color LANG=C.UTF-8 " + client +
                       "; echo CLOSED $?; stty -a | grep -ow -e icanon -e echo | sort -u | tr \"\\n\" \" \";"
                       " echo SETTINGS-READ; sleep 120",
                   100, 30) {}

    // The picture drawn in half blocks; then, once the window is 120x40,
    // drawn for the new width (its log line says so at the end).
    testing::AssertionResult ShowsThePictureAndFollowsAResize() const {
        if (!Shows("\u2584") && !Shows("\u2580")) {
            return testing::AssertionFailure() << "no picture: " << Screen();
        }
        Resize(120, 40);
        if (!ShowsWiderThan(100)) {
            return testing::AssertionFailure() << "not redrawn at 120 columns: " << Screen();
        }
        return testing::AssertionSuccess();
    }

    // The terminal's settings are read after CLOSED shows: the screen is
    // taken once they are there, with the sign-off on it and the shell's
    // terminal cooked again.
    testing::AssertionResult SignedOffAndLeftTheShellSane() const {
        if (!Shows("SETTINGS-READ")) {
            return testing::AssertionFailure() << "the client did not end: " << Screen();
        }
        const std::string screen = Screen();
        if (screen.find("OPEN ALL NIGHT!") == std::string::npos) {
            return testing::AssertionFailure() << "no sign-off: " << screen;
        }
        if (screen.find("echo icanon") == std::string::npos) {
            return testing::AssertionFailure() << "the shell's terminal is not cooked again: " << screen;
        }
        return testing::AssertionSuccess();
    }
};
