#include "hosts/terminal/terminal_session.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

#include "hosts/terminal/cell_encoder.h"
#include "hosts/terminal/sequences.h"
#include "keys/kitty_keyboard.h"

namespace {

using Clock = std::chrono::steady_clock;

// What a link that tells no size is taken to be.
constexpr TerminalSize FallbackSize{80, 24};
// Input is read in pieces of this size, at most so many of them at each
// look: a flood of input costs a bounded time and memory a frame, and the
// first key down among it still ends the intro.
constexpr std::size_t ReadPiece = 4096;
constexpr int MostReadsAtOnce = 16;
// The PC's keyboard holds 16 bytes; more than a few times that is lost anyway.
constexpr std::size_t MostKeyboardBytes = 64;
// More keys than a keyboard rolls over are not held down at once.
constexpr std::size_t MostKeysDown = 32;
// How long a control sequence (taking over, giving back) may wait for a
// terminal that takes no output, before the terminal counts as gone.
constexpr std::chrono::seconds OutputPatience{5};
// How often a link with no descriptor to wait on for writing is asked again.
constexpr std::chrono::milliseconds RelookAfter{10};

int Milliseconds(Clock::duration time) {
    return static_cast<int>(std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(time).count()));
}

// Waits for a descriptor up to the deadline; true when it is ready (or
// there is none to wait on, so reading or writing is tried at once).
bool WaitFor(int descriptor, short events, Clock::time_point deadline) {
    if (descriptor < 0) {
        return true;
    }
    pollfd watched{descriptor, events, 0};
    return poll(&watched, 1, Milliseconds(deadline - Clock::now())) == 1;
}

}  // namespace

TerminalSession::TerminalSession(ByteStream& stream, TerminalSessionOptions options)
    : stream_(stream),
      options_(std::move(options)),
      takeToken_([this](TokenKind kind, std::string_view bytes) { TakeToken(kind, bytes); }) {}

void TerminalSession::Show(const AdapterView& view) {
    if (screen_ == static_cast<int>(Screen::NotTaken)) {
        TakeOver();
    }
    if (screen_ != static_cast<int>(Screen::Taken)) {
        return;
    }
    MoveFrameOn();
    // A frame is written only once the one before has gone: while the
    // terminal is slower than the pace, frames are left out rather than
    // queued, so it shows the latest it could take.
    if (!frame_.empty()) {
        return;
    }
    FollowSize();
    if (redraw_) {
        redraw_ = false;
        encoder_->Reset(Setup());
    }
    frame_ = encoder_->Encode(view);
    written_ = 0;
    linkBehind_ = false;
    MoveFrameOn();
}

void TerminalSession::Collect(const KeySink& keys) {
    if (screen_ != static_cast<int>(Screen::Taken)) {
        return;
    }
    MoveFrameOn();
    const auto now = Clock::now();
    ReadWhatIsThere(now);
    splitter_.Expire(now, takeToken_);
    for (const std::uint8_t byte : keyboard_) {
        keys(byte);
    }
    keyboard_.clear();
}

WaitSet TerminalSession::WaitsOn() {
    WaitSet set;
    if (screen_ != static_cast<int>(Screen::Taken)) {
        return set;
    }
    if (stream_.ReadDescriptor() >= 0) {
        set.readable.push_back(stream_.ReadDescriptor());
    }
    if ((!frame_.empty() || stream_.OutputHeld()) && stream_.WriteDescriptor() >= 0) {
        set.writable.push_back(stream_.WriteDescriptor());
    }
    // An Esc alone is the Esc key once nothing followed it in time.
    if (const std::optional<Clock::time_point> expires = splitter_.ExpiresAt()) {
        set.pollEvery = std::chrono::milliseconds(std::max(1, Milliseconds(*expires - Clock::now())));
    }
    set.inputWaiting = !keyboard_.empty() || stream_.InputHeld();
    return set;
}

// After a key the terminal is given back at once: when the link is behind
// (it refused some of the last frame) and holds nothing but frames (the
// terminal confirmed the push), what it has not sent yet is dropped where
// it can, else the frame in flight stops at its next boundary; what
// the terminal reported of its keys on the way is read and dropped.
void TerminalSession::Restore() {
    const auto screen = static_cast<Screen>(static_cast<int>(screen_));
    screen_ = static_cast<int>(Screen::GivenBack);
    if (screen != Screen::Taken) {
        return;
    }
    if (linkBehind_ && attributesAwaited_ == 0 && stream_.DiscardUnsent()) {
        DropUnsentFrame();
    }
    CloseFrame();
    if (encoder_) {
        WriteAll(encoder_->Erasure());
    }
    GiveBackKeyboard();
    if (options_.screenModes) {
        WriteAll(sequences::GiveBack);
    }
}

// Only writes, through the stream's signal-safe path; nothing is changed
// but the two flags a second call would look at.
void TerminalSession::RestoreFromSignal() noexcept {
    if (screen_ != static_cast<int>(Screen::Taken)) {
        return;
    }
    screen_ = static_cast<int>(Screen::GivenBack);
    if (written_ > 0 && written_ < frame_.size()) {
        const FrameCut cut = encoder_->CutAfter(frame_, written_);
        stream_.WriteFromSignal(std::string_view(frame_).substr(written_, cut.end - written_));
        stream_.WriteFromSignal(cut.closing);
    }
    if (encoder_) {
        stream_.WriteFromSignal(encoder_->Erasure());
    }
    if (pushed_ != 0) {
        pushed_ = 0;
        stream_.WriteFromSignal(sequences::KittyKeyboardPop);
    }
    if (options_.screenModes) {
        stream_.WriteFromSignal(sequences::GiveBack);
    }
}

// The keyboard flags are popped for the shell and pushed again at the
// continue: once each per taking.
void TerminalSession::Suspend() {
    if (screen_ != static_cast<int>(Screen::Taken)) {
        return;
    }
    CloseFrame();
    if (encoder_) {
        WriteAll(encoder_->Erasure());
    }
    if (pushed_ != 0) {
        pushed_ = 0;
        WriteAll(sequences::KittyKeyboardPop);
    }
    if (options_.screenModes) {
        WriteAll(sequences::GiveBack);
    }
    screen_ = static_cast<int>(Screen::Suspended);
}

// After a stop that gave nothing back (SIGSTOP) the screen is only put in
// place again; the flags are still pushed.
void TerminalSession::Resume() {
    const auto screen = static_cast<Screen>(static_cast<int>(screen_));
    if (screen != Screen::Taken && screen != Screen::Suspended) {
        return;
    }
    CloseFrame();
    if (options_.screenModes) {
        WriteAll(sequences::TakeOver);
    }
    if (everyKey_ && pushed_ == 0) {
        PushEveryKey();
    }
    redraw_ = true;
    screen_ = static_cast<int>(Screen::Taken);
}

// Only once there is a frame to show, so that anything the program writes
// before it (an out-of-memory line) stays on the normal screen.
void TerminalSession::TakeOver() {
    screen_ = static_cast<int>(Screen::Taken);
    if (options_.screenModes) {
        WriteAll(sequences::TakeOver);
    }
    if (options_.probe) {
        Ask();
    }
    if (options_.everyKey && answers_.kittyKeyboardFlags) {
        everyKey_ = true;
        PushEveryKey();
    }
    FollowSize();
    const EncoderSetup setup = Setup();
    encoder_ = options_.encoder ? options_.encoder(setup) : MakeCellEncoder(setup);
}

// All questions in one write, then the answers read until the last has
// come or the patience is spent. Whatever else came meanwhile is input,
// and so is what is left of an answer not whole by then.
void TerminalSession::Ask() {
    WriteAll(sequences::Probe);
    ReadFor(Reading::Answers, Clock::now() + options_.patience);
    answers_.answered = answered_;
}

// The device attributes asked after the push say, when they come, that the
// terminal has the push: until then no output may be dropped unsent, or a
// pop at the end could meet a push that never arrived.
void TerminalSession::PushEveryKey() {
    WriteAll(std::string(sequences::KittyKeyboardPush) + std::string(sequences::DeviceAttributesQuery));
    pushed_ = 1;
    ++attributesAwaited_;
}

// Reads until the answer looked for has come or the deadline.
void TerminalSession::ReadFor(Reading reading, Clock::time_point deadline) {
    reading_ = reading;
    answered_ = false;
    while (!answered_ && Clock::now() < deadline) {
        if (stream_.InputHeld() || WaitFor(stream_.ReadDescriptor(), POLLIN, deadline)) {
            if (!ReadOnce(Clock::now()) && stream_.ReadDescriptor() < 0) {
                break;
            }
        }
    }
    splitter_.Flush(takeToken_);
    reading_ = Reading::Keys;
}

void TerminalSession::ReadWhatIsThere(Clock::time_point now) {
    for (int read = 0; read < MostReadsAtOnce && !KeyWentDown(); ++read) {
        if (!ReadOnce(now)) {
            return;
        }
    }
}

// One piece of input through the splitter; false when nothing came.
bool TerminalSession::ReadOnce(Clock::time_point now) {
    std::array<char, ReadPiece> piece{};
    const StreamResult got = stream_.Read(piece);
    if (got.status == StreamStatus::Closed) {
        throw TerminalGone();
    }
    if (got.status == StreamStatus::Failed) {
        Fail("read", got);
    }
    if (got.bytes == 0) {
        return false;
    }
    splitter_.Take(std::string_view(piece.data(), got.bytes), now, takeToken_);
    return true;
}

// Answers are taken only while they are waited for; one that comes later,
// whole, is still no key. While the terminal's keyboard is given back,
// its events on the way are dropped.
void TerminalSession::TakeToken(TokenKind kind, std::string_view bytes) {
    if (kind == TokenKind::Sequence) {
        ProbeAnswers late;
        const AnswerKind answer = TakeProbeAnswer(bytes, reading_ == Reading::Answers ? answers_ : late);
        if (answer == AnswerKind::Last && reading_ == Reading::Answers) {
            answered_ = true;
        } else if (answer == AnswerKind::Last && attributesAwaited_ > 0) {
            --attributesAwaited_;  // everything before that question has arrived
            answered_ = attributesAwaited_ == 0;
        }
        if (answer != AnswerKind::None) {
            return;
        }
    }
    text_.Take(kind, bytes);
    if (reading_ == Reading::Drain) {
        return;
    }
    if (everyKey_ && !Follows(kind, bytes)) {
        return;
    }
    // Past the bound only keys going down are kept: releases of keys the
    // PC never saw go down are what a flood is made of.
    const std::size_t before = keyboard_.size();
    AppendKeyboardBytes(kind, bytes, everyKey_, keyboard_);
    if (keyboard_.size() > MostKeyboardBytes && !HasKeyDown(std::span(keyboard_).subspan(before))) {
        keyboard_.resize(before);
    }
}

// Whether a key event is one a keyboard sends: a key comes up only after it
// went down. A release of a key not down (held since before the start, or
// a flood of them) is dropped: the PC sees nothing of it, and it neither
// fills the PC's keyboard nor ends the wait for the next frame.
bool TerminalSession::Follows(TokenKind kind, std::string_view bytes) {
    const std::optional<KittyKeyEvent> event =
        kind == TokenKind::Sequence ? ParseKittyKeyEvent(bytes) : std::optional<KittyKeyEvent>();
    if (!event) {
        return true;
    }
    const std::pair<std::uint32_t, char> key{event->key, event->final};
    const auto down = std::find(keysDown_.begin(), keysDown_.end(), key);
    if (event->motion == KeyMotion::Release) {
        if (down == keysDown_.end()) {
            return false;
        }
        keysDown_.erase(down);
    } else if (down == keysDown_.end() && keysDown_.size() < MostKeysDown) {
        keysDown_.push_back(key);
    }
    return true;
}

// A make code: below 80h (break codes and the prefixes E0h and E1h are above).
bool TerminalSession::HasKeyDown(std::span<const std::uint8_t> bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < 0x80; });
}

bool TerminalSession::KeyWentDown() const { return HasKeyDown(keyboard_); }

// The size the picture fits: the link's, or --size within it; the cell's
// pixels where the terminal or the link tells them.
void TerminalSession::FollowSize() {
    const std::optional<WindowSize> reported = stream_.ReportedSize();
    TerminalSize cells = reported ? reported->cells : FallbackSize;
    if (options_.size) {
        cells = reported ? TerminalSize{std::min(options_.size->columns, cells.columns),
                                        std::min(options_.size->rows, cells.rows)}
                         : *options_.size;
    }
    const PixelSize cellPixels = CellPixels(answers_, reported);
    if (cells != cells_ || cellPixels != cellPixels_) {
        cells_ = cells;
        cellPixels_ = cellPixels;
        redraw_ = true;
    }
}

EncoderSetup TerminalSession::Setup() const {
    return EncoderSetup{cells_, cellPixels_, &answers_, options_.depth, options_.symbols};
}

void TerminalSession::MoveFrameOn() {
    if (stream_.OutputHeld()) {
        const StreamResult flushed = stream_.Flush();
        if (flushed.status == StreamStatus::Closed) {
            throw TerminalGone();
        }
        if (flushed.status == StreamStatus::Failed) {
            Fail("write to", flushed);
        }
    }
    while (written_ < frame_.size()) {
        const StreamResult taken = stream_.Write(std::string_view(frame_).substr(written_));
        if (taken.status == StreamStatus::Closed) {
            throw TerminalGone();
        }
        if (taken.status == StreamStatus::Failed) {
            Fail("write to", taken);
        }
        written_ += taken.bytes;
        if (written_ < frame_.size()) {
            linkBehind_ = true;  // the link refused the rest for now
        }
        if (taken.bytes == 0) {
            return;
        }
    }
    frame_.clear();
    written_ = 0;
}

// The frame in flight stops at its next boundary and is closed; the next
// frame draws all afresh, as the encoder's account of the terminal is off.
void TerminalSession::CloseFrame() {
    if (frame_.empty()) {
        return;
    }
    if (written_ > 0) {
        const FrameCut cut = encoder_->CutAfter(frame_, written_);
        const std::string rest = frame_.substr(written_, cut.end - written_) + std::string(cut.closing);
        frame_.clear();
        written_ = 0;
        WriteAll(rest);
    }
    frame_.clear();
    written_ = 0;
    redraw_ = true;
}

// What the link had not sent yet is gone, wherever in a sequence it
// stopped: the terminal is told to drop the sequence or string it is in
// (CAN, ST), and the synchronized update is closed.
void TerminalSession::DropUnsentFrame() {
    frame_.clear();
    written_ = 0;
    WriteAll(std::string(sequences::Cancel) + std::string(sequences::SyncEnd));
}

// Until the link's descriptor is writable; where the link names none to
// watch (the far side holds as much of ours unread as it may, or an SSH
// caller's window is shut), a short while, then the link is asked again.
bool TerminalSession::WaitToWriteAgain(Clock::time_point deadline) const {
    const int writable = stream_.WriteDescriptor();
    if (writable < 0) {
        std::this_thread::sleep_for(std::min<Clock::duration>(RelookAfter, deadline - Clock::now()));
        return true;
    }
    return WaitFor(writable, POLLOUT, deadline);
}

// Control sequences go whole, however slowly the terminal takes them.
void TerminalSession::WriteAll(std::string_view bytes) {
    const auto deadline = Clock::now() + OutputPatience;
    while (!bytes.empty() || stream_.OutputHeld()) {
        const StreamResult taken = bytes.empty() ? stream_.Flush() : stream_.Write(bytes);
        if (taken.status == StreamStatus::Closed) {
            throw TerminalGone();
        }
        if (taken.status == StreamStatus::Failed) {
            Fail("write to", taken);
        }
        bytes.remove_prefix(std::min(bytes.size(), taken.bytes));
        // The patience runs out even where the link's descriptor is ready
        // and the link still takes nothing (an SSH caller's shut window).
        if ((!bytes.empty() || stream_.OutputHeld()) && (!WaitToWriteAgain(deadline) || taken.bytes == 0)) {
            if (Clock::now() >= deadline) {
                throw TerminalGone();
            }
        }
    }
}

// The keyboard as it was; once the device attributes come (to this
// question and any still on their way), the terminal has sent all it
// encoded in the protocol, and none of it is a key nor left for the shell.
void TerminalSession::GiveBackKeyboard() {
    if (pushed_ == 0) {
        return;
    }
    pushed_ = 0;
    WriteAll(std::string(sequences::KittyKeyboardPop) + std::string(sequences::DeviceAttributesQuery));
    ++attributesAwaited_;
    // A terminal that took the push answered the questions, so it answers
    // this one too: a busy one is waited for as long as a control sequence
    // may take to go, lest its answer come after the keyboard is given back
    // and be echoed onto the shell's screen.
    ReadFor(Reading::Drain, Clock::now() + std::max<Clock::duration>(options_.patience, OutputPatience));
}

void TerminalSession::Fail(const char* what, const StreamResult& result) {
    throw HostError(std::string("cannot ") + what + " the terminal: " + std::strerror(result.error));
}
