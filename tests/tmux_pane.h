// A tmux pane of its own (a tmux server per pane, so tests run side by
// side), running a command as a person would type it, and what it shows.
#pragma once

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
