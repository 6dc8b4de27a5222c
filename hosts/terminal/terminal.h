// The display drawn in the terminal that started the program, with block
// symbols in 24-bit colour (or xterm's 256), fitted to the terminal at 4:3.
// The terminal is taken over at the first frame (alternate screen, hidden
// cursor, raw input) and given back on every way out.
//
// Any byte typed counts as a key going down; it is only looked at, never
// read, so it stays queued for whatever reads the terminal next, as a key
// stays in the PC's keyboard buffer. SIGINT and SIGTERM count as a key too;
// a stop (SIGTSTP) gives the terminal back and a continue takes it again.
// posix/ways_out.h has every way out.
//
// A terminal that speaks the kitty keyboard protocol is asked instead to
// report every key going down and coming up, modifiers included; those
// events are read, and the PC keyboard's make and break codes sent for them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "hosts/terminal/terminal_frame.h"
#include "keys/kitty_keyboard.h"
#include "seam/host.h"

// True when standard input and output are both a terminal.
bool TerminalHostAvailable();

// True when the terminal can show the picture: TERM names a terminal that
// addresses the cursor (not unset, empty or dumb) and the locale's
// characters are UTF-8, as the block symbols are written; otherwise false
// with the reason in whyNot.
bool TerminalCanShowPicture(std::string& whyNot);

class TerminalHost final : public Host {
public:
    // Needs TerminalHostAvailable().
    explicit TerminalHost(SymbolSet symbols);
    ~TerminalHost() override;

    void Show(const AdapterView& view) override;
    void Collect(const KeySink& keys) override;
    WaitSet WaitsOn() override;
    void Restore() override;
    void RestoreFromSignal() noexcept override;
    void Suspend() override;
    void Resume() override;

private:
    void TakeOver();
    void WatchForKeys();
    void ShowFrame(const AdapterView& view);
    bool KeyWentDown();
    void AskForEveryKey();
    void TakeAnswers();
    void PassOnEveryKey(const KeySink& keys);

    FrameEncoder encoder_;
    bool keySent_ = false;                 // a typed byte went down as Enter
    int pendingAtStart_ = 0;               // bytes typed before the intro began: not its keys
    std::optional<QueryReplies> answers_;  // to the kitty keyboard query, when it was asked
    std::chrono::steady_clock::time_point lateAnswersUntil_;
    KittyKeyReader keyReader_;
    std::deque<std::vector<std::uint8_t>> keyEvents_;  // reported, not yet sent to the PC
};
