// What a terminal sends, cut into its pieces and turned into the PC
// keyboard's bytes: plain bytes, escape sequences (CSI, SS3, an Esc with a
// character, the strings DCS, APC, OSC, PM and SOS), the probe's answers,
// and the kitty keyboard protocol's key events. However much comes in, it
// keeps only the sequence it is in the middle of, and that bounded.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class TokenKind {
    Byte,        // one byte outside any sequence
    Sequence,    // a whole escape sequence, or an Esc alone once nothing followed it in time
    Unfinished,  // a sequence broken off, too long, or not finished in time
};

using TokenSink = std::function<void(TokenKind, std::string_view)>;

class InputSplitter {
public:
    using Clock = std::chrono::steady_clock;
    // How long the rest of a sequence may take: a terminal writes a
    // sequence at once, and a person typing Esc then a key takes longer
    // than this, as terminals' own parsers reckon.
    static constexpr std::chrono::milliseconds SequenceWait{50};
    // Once more than the Esc has come, the rest may take longer: nobody
    // types the start of a sequence by hand, while a link (a network, a
    // busy machine, a pty writer put to sleep) can part one anywhere.
    static constexpr std::chrono::milliseconds BegunSequenceWait{500};
    // The longest sequence kept whole; a longer one is Unfinished.
    static constexpr std::size_t LongestSequence = 256;

    // Every whole piece of bytes to take, in order; the unfinished tail is kept.
    void Take(std::string_view bytes, Clock::time_point now, const TokenSink& take);
    // A tail that has waited its time (SequenceWait for an Esc alone,
    // BegunSequenceWait for more) goes to take: an Esc alone as a
    // Sequence, anything else as Unfinished.
    void Expire(Clock::time_point now, const TokenSink& take);
    // The tail goes to take now, as Expire would have.
    void Flush(const TokenSink& take);
    // When the tail is to expire; nothing when there is none.
    std::optional<Clock::time_point> ExpiresAt() const;

private:
    enum class State { Ground, Escape, Csi, Ss3, String, StringEscape };
    void Step(char byte, const TokenSink& take);
    void Begin(Clock::time_point now);
    void Emit(TokenKind kind, const TokenSink& take);
    void Keep(char byte, const TokenSink& take);
    std::chrono::milliseconds TailWait() const;

    State state_ = State::Ground;
    std::string partial_;
    bool stringEndsAtBell_ = false;  // OSC ends at BEL as well as at ST
    Clock::time_point since_{};
};

// The text typed that the next reader of the terminal should still get, as
// the PC left the key that ended the intro for the prompt: printable bytes,
// Enter (CR, or LF as a tty turns it) and Tab; no other control, no Esc, no escape sequence, which would act on a
// shell as commands. At most Capacity bytes; fixed storage, so a signal
// handler can read it.
class TextForTheNextReader {
public:
    static constexpr std::size_t Capacity = 64;
    void Take(TokenKind kind, std::string_view bytes);
    std::string_view Text() const { return {bytes_.data(), size_}; }
    void Clear() { size_ = 0; }

private:
    std::array<char, Capacity> bytes_{};
    std::size_t size_ = 0;
};

// The PC keyboard's bytes for one piece of input that is not an answer of
// the terminal's. everyKey: the terminal reports every key in the kitty
// protocol, and each event becomes the key's own make or break code; else
// any piece is a key tapped, which a terminal does not name: Enter's.
void AppendKeyboardBytes(TokenKind kind, std::string_view bytes, bool everyKey, std::vector<std::uint8_t>& keyboard);
