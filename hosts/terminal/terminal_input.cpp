#include "hosts/terminal/terminal_input.h"

#include "keys/kitty_keyboard.h"

namespace {

constexpr char Escape = '\x1b';
constexpr char Bell = '\x07';
constexpr std::uint8_t EnterMake = 0x1C;
constexpr std::uint8_t EnterBreak = 0x9C;

bool Parameter(unsigned char byte) { return byte >= 0x20 && byte <= 0x3F; }
bool Final(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }
// The introducers of DCS, SOS, OSC, PM and APC, which run to a terminator.
bool StringIntroducer(char byte) { return byte == 'P' || byte == 'X' || byte == ']' || byte == '^' || byte == '_'; }

}  // namespace

void InputSplitter::Take(std::string_view bytes, Clock::time_point now, const TokenSink& take) {
    for (const char byte : bytes) {
        if (state_ == State::Ground && byte == Escape) {
            Begin(now);
        }
        Step(byte, take);
    }
}

void InputSplitter::Begin(Clock::time_point now) { since_ = now; }

void InputSplitter::Emit(TokenKind kind, const TokenSink& take) {
    take(kind, partial_);
    partial_.clear();
    state_ = State::Ground;
}

// A sequence longer than any this program reads is given up on at once:
// what follows is bytes again, and nothing grows.
void InputSplitter::Keep(char byte, const TokenSink& take) {
    partial_ += byte;
    if (partial_.size() >= LongestSequence) {
        Emit(TokenKind::Unfinished, take);
    }
}

void InputSplitter::Step(char byte, const TokenSink& take) {
    const auto code = static_cast<unsigned char>(byte);
    switch (state_) {
        case State::Ground:
            if (byte == Escape) {
                partial_ = byte;
                state_ = State::Escape;
            } else {
                take(TokenKind::Byte, std::string_view(&byte, 1));
            }
            return;
        case State::Escape:
            if (byte == Escape) {
                Emit(TokenKind::Sequence, take);  // an Esc alone, then the next begins
                partial_ = byte;
                state_ = State::Escape;
                return;
            }
            partial_ += byte;
            if (byte == '[') {
                state_ = State::Csi;
            } else if (byte == 'O') {
                state_ = State::Ss3;
            } else if (StringIntroducer(byte)) {
                stringEndsAtBell_ = byte == ']';
                state_ = State::String;
            } else {
                Emit(TokenKind::Sequence, take);  // Esc and a character: Alt with a key
            }
            return;
        case State::Csi:
            if (Final(code)) {
                partial_ += byte;
                Emit(TokenKind::Sequence, take);
            } else if (Parameter(code)) {
                Keep(byte, take);
            } else {
                // A byte with no place in the sequence breaks it off and
                // counts on its own.
                Emit(TokenKind::Unfinished, take);
                Step(byte, take);
            }
            return;
        case State::Ss3:
            partial_ += byte;
            Emit(TokenKind::Sequence, take);
            return;
        case State::String:
            if (byte == Escape) {
                state_ = State::StringEscape;
                partial_ += byte;
            } else if (byte == Bell && stringEndsAtBell_) {
                partial_ += byte;
                Emit(TokenKind::Sequence, take);
            } else {
                Keep(byte, take);
            }
            return;
        case State::StringEscape:
            if (byte == '\\') {
                partial_ += byte;
                Emit(TokenKind::Sequence, take);
            } else {
                partial_.pop_back();
                Emit(TokenKind::Unfinished, take);
                partial_ = Escape;
                state_ = State::Escape;
                Step(byte, take);
            }
            return;
    }
}

std::chrono::milliseconds InputSplitter::TailWait() const {
    return partial_.size() <= 1 ? SequenceWait : BegunSequenceWait;
}

void InputSplitter::Expire(Clock::time_point now, const TokenSink& take) {
    if (state_ != State::Ground && now - since_ >= TailWait()) {
        Flush(take);
    }
}

void InputSplitter::Flush(const TokenSink& take) {
    if (state_ == State::Ground) {
        return;
    }
    Emit(partial_ == std::string_view(&Escape, 1) ? TokenKind::Sequence : TokenKind::Unfinished, take);
}

std::optional<InputSplitter::Clock::time_point> InputSplitter::ExpiresAt() const {
    if (state_ == State::Ground) {
        return std::nullopt;
    }
    return since_ + TailWait();
}

void TextForTheNextReader::Take(TokenKind kind, std::string_view bytes) {
    if (kind != TokenKind::Byte || size_ == Capacity) {
        return;
    }
    const auto code = static_cast<unsigned char>(bytes.front());
    if (code >= 0x20 || code == '\r' || code == '\n' || code == '\t') {
        bytes_[size_++] = bytes.front();
    }
}

void AppendKeyboardBytes(TokenKind kind, std::string_view bytes, bool everyKey, std::vector<std::uint8_t>& keyboard) {
    if (!everyKey) {
        keyboard.push_back(EnterMake);
        keyboard.push_back(EnterBreak);
        return;
    }
    if (kind == TokenKind::Sequence && bytes.starts_with("\x1b[")) {
        if (const std::optional<KittyKeyEvent> event = ParseKittyKeyEvent(bytes)) {
            const std::vector<std::uint8_t> sent = PcKeyboardBytesOf(*event);
            keyboard.insert(keyboard.end(), sent.begin(), sent.end());
        }
        return;
    }
    // Outside the protocol's events: a byte, an Esc alone, or a broken
    // sequence, each a key all the same, pressed and let go (an Esc alone as
    // the Esc key).
    const auto key = static_cast<unsigned char>(kind == TokenKind::Unfinished ? '\r' : bytes.front());
    for (const KeyMotion motion : {KeyMotion::Press, KeyMotion::Release}) {
        const std::vector<std::uint8_t> sent = PcKeyboardBytesOf({key, 'u', motion});
        keyboard.insert(keyboard.end(), sent.begin(), sent.end());
    }
}
