#include "host/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <clocale>
#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "host/kitty_keyboard.h"
#include "host/program.h"
#include "host/text_screen.h"

namespace {

constexpr std::string_view TakeOverSequence = "\x1b[?1049h\x1b[?25l";   // alternate screen, cursor hidden
constexpr std::string_view GiveBackSequence = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr std::string_view FrameEnd = "\x1b[?2026l";  // the end of a synchronized update
constexpr std::uint8_t EnterMakeCode = 0x1C;  // a terminal does not say which key: any stands for Enter
constexpr int ExitHungUp = 128 + SIGHUP;      // as a shell reports a hang-up
constexpr int ExitTerminalFailed = 1;
constexpr TerminalSize FallbackSize{80, 24};
// How long the terminal is given to answer a query: every terminal answers
// the device attributes at once, but over a remote link the answer takes a
// round trip. One that comes later, up to LateAnswerPatience, is still
// recognised as an answer; after that the terminal is taken not to answer.
constexpr std::chrono::milliseconds AnswerPatience{200};
constexpr std::chrono::seconds LateAnswerPatience{2};

volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t hungUp = 0;

void NoteResize(int /*signal*/) { resized = 1; }
void NoteHangUp(int /*signal*/) { hungUp = 1; }

struct SignalNote {
    int signal;
    void (*note)(int);
};
constexpr std::array<SignalNote, 2> SignalNotes{{
    {SIGWINCH, NoteResize},
    {SIGHUP, NoteHangUp},
}};

// The terminal as it was before the intro took it over. A process has one
// terminal, and the exit and terminate paths must reach it, so it lives here.
struct TakenTerminal {
    bool taken = false;
    termios settings{};
    int statusFlags = 0;  // of standard output: the intro writes without blocking
    std::array<struct sigaction, SignalNotes.size()> handlers{};
    // The frame being written, and how much of it the terminal has taken.
    std::string frame;
    std::size_t frameWritten = 0;
    bool everyKeyAskedFor = false;  // the kitty keyboard flags are pushed
};
TakenTerminal terminal;
std::terminate_handler previousTerminate = nullptr;

// All of bytes, however the kernel splits the write and whatever signal
// interrupts it, so no escape sequence is ever left half-written; false when
// the terminal refuses it.
bool WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (errno == EAGAIN) {
            pollfd output{STDOUT_FILENO, POLLOUT, 0};
            poll(&output, 1, -1);
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// As much of the frame as the terminal takes now; false when it refuses
// the output.
bool WriteFrameOn() {
    while (terminal.frameWritten < terminal.frame.size()) {
        const ssize_t written = write(STDOUT_FILENO, terminal.frame.data() + terminal.frameWritten,
                                      terminal.frame.size() - terminal.frameWritten);
        if (written >= 0) {
            terminal.frameWritten += static_cast<std::size_t>(written);
        } else if (errno == EAGAIN) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
    terminal.frame.clear();
    terminal.frameWritten = 0;
    return true;
}

// The first place at or after `from` where no escape sequence or character
// of the frame is cut in two.
std::size_t WholeUpTo(std::string_view frame, std::size_t from) {
    std::size_t at = 0;
    while (at < from && at < frame.size()) {
        const auto lead = static_cast<unsigned char>(frame[at]);
        if (lead == 0x1B) {
            at += 2;  // ESC [, then parameters up to the final byte
            while (at < frame.size() && (frame[at] < 0x40 || frame[at] > 0x7E)) {
                ++at;
            }
            ++at;
        } else {
            at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        }
    }
    return std::min(at, frame.size());
}

// The rest of a frame that is being written is left out, but for what
// completes the sequence or character the terminal is in the middle of,
// and the synchronized update is closed: whatever it holds is about to go
// with the alternate screen.
void EndFrameEarly() {
    if (terminal.frameWritten > 0) {
        const std::string_view frame = terminal.frame;
        const std::size_t whole = WholeUpTo(frame, terminal.frameWritten);
        std::string end(frame.substr(terminal.frameWritten, whole - terminal.frameWritten));
        if (whole < frame.size()) {
            end += FrameEnd;
        }
        static_cast<void>(WriteAll(end));
    }
    terminal.frame.clear();
    terminal.frameWritten = 0;
}

// The pacer's clock for the terminal: while it waits for the next frame, the
// frame being written goes on to the terminal as it takes it.
class WritingClock final : public PaceClock {
public:
    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    void SleepUntil(TimePoint deadline) override {
        for (auto now = Now(); now < deadline && !terminal.frame.empty(); now = Now()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
            pollfd output{STDOUT_FILENO, POLLOUT, 0};
            if (poll(&output, 1, static_cast<int>(left)) == 1 && !WriteFrameOn()) {
                return;  // the next frame finds out why
            }
        }
        std::this_thread::sleep_until(deadline);
    }
};

WritingClock writingClock;

// Handlers only set flags; the host acts on them between frames.
void NoteSignals() {
    for (std::size_t i = 0; i < SignalNotes.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = SignalNotes[i].note;
        sigemptyset(&action.sa_mask);
        sigaction(SignalNotes[i].signal, &action, &terminal.handlers[i]);
    }
}

void RestoreSignalHandlers() {
    for (std::size_t i = 0; i < SignalNotes.size(); ++i) {
        sigaction(SignalNotes[i].signal, &terminal.handlers[i], nullptr);
    }
}

// No line editing, no echo over the picture, and Ctrl-C, Ctrl-Z, Ctrl-S
// arrive as bytes like any other key. Carriage return still becomes a
// newline, so an Enter left queued reads as one in the shell. Output goes
// out as written: the frames hold no newline to translate, and the kernel
// then copies them without looking at every byte.
void EnterRawInput() {
    termios raw = terminal.settings;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

// What the terminal has sent so far, waiting up to timeout for the first
// of it; empty when nothing came.
std::string ReadInput(std::chrono::milliseconds timeout) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, static_cast<int>(timeout.count())) != 1 || (input.revents & POLLIN) == 0) {
        return {};
    }
    std::array<char, 4096> bytes{};
    const ssize_t got = read(STDIN_FILENO, bytes.data(), bytes.size());
    return got > 0 ? std::string(bytes.data(), static_cast<std::size_t>(got)) : std::string();
}

// Reads the terminal's answers until the device attributes have come or
// the patience is spent.
void ReadAnswers(QueryReplies& replies) {
    const auto deadline = std::chrono::steady_clock::now() + AnswerPatience;
    for (auto now = std::chrono::steady_clock::now(); !replies.Complete() && now < deadline;
         now = std::chrono::steady_clock::now()) {
        replies.Take(ReadInput(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                               std::chrono::milliseconds(1)));
    }
}

// The keyboard as it was, and the events still on their way read and
// dropped: once the device attributes come, the terminal has sent all it
// encoded in the protocol, and none of it is left for the shell to read.
void GiveBackEveryKey() {
    terminal.everyKeyAskedFor = false;
    if (WriteAll(KittyKeyboardPop) && WriteAll(DeviceAttributesQuery)) {
        QueryReplies drained;
        ReadAnswers(drained);
    }
}

// Best effort: a terminal that has hung up takes none of it. TCSANOW, so
// the key that ended the intro stays queued for the shell.
void GiveBackTerminal() {
    if (!terminal.taken) {
        return;
    }
    terminal.taken = false;
    fcntl(STDOUT_FILENO, F_SETFL, terminal.statusFlags);
    EndFrameEarly();
    if (terminal.everyKeyAskedFor) {
        GiveBackEveryKey();
    }
    static_cast<void>(WriteAll(GiveBackSequence));
    tcsetattr(STDIN_FILENO, TCSANOW, &terminal.settings);
    RestoreSignalHandlers();
}

[[noreturn]] void GiveBackThenTerminate() {
    GiveBackTerminal();
    if (previousTerminate != nullptr) {
        previousTerminate();
    }
    std::abort();
}

// The terminal is gone: nothing more can be shown, so no sign-off screen.
[[noreturn]] void EndAfterHangUp() {
    GiveBackTerminal();
    std::exit(ExitHungUp);
}

[[noreturn]] void FailOnTerminal(const char* what, int error) {
    GiveBackTerminal();
    std::fprintf(stderr, "%s: cannot %s the terminal: %s\n", ProgramName, what, std::strerror(error));
    std::exit(ExitTerminalFailed);
}

// Errors that leave by std::exit or an uncaught exception give the terminal
// back too.
void GiveBackOnEveryExit() {
    static const bool registered = [] {
        std::atexit(GiveBackTerminal);
        previousTerminate = std::set_terminate(GiveBackThenTerminate);
        return true;
    }();
    static_cast<void>(registered);
}

TerminalSize QueryTerminalSize() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        return FallbackSize;
    }
    return TerminalSize{size.ws_col, size.ws_row};
}

// Bytes waiting to be read, looked at without taking them; 0 when the
// terminal does not say.
int PendingBytes() {
    int count = 0;
    return ioctl(STDIN_FILENO, FIONREAD, &count) == 0 ? count : 0;
}

ColourDepth AnnouncedDepth() {
    return StandardOutputStyle().trueColour ? ColourDepth::TrueColour : ColourDepth::Xterm256;
}

}  // namespace

bool TerminalCanShowPicture(std::string& whyNot) {
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        whyNot = "TERM is not set, so the terminal may not move its cursor";
        return false;
    }
    if (std::string_view(term) == "dumb") {
        whyNot = "the terminal is dumb (TERM=dumb): it cannot move its cursor";
        return false;
    }
    // The locale the user set, asked for and then put back: the program's
    // own output does not depend on it.
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "");
    const std::string codeset = nl_langinfo(CODESET);
    std::setlocale(LC_CTYPE, before.c_str());
    if (codeset != "UTF-8") {
        whyNot = "the locale's character set is " + codeset + ", not UTF-8 (try LC_ALL=C.UTF-8)";
        return false;
    }
    return true;
}

bool TerminalHostAvailable() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

TerminalHost::TerminalHost(double framesPerSecond, SymbolSet symbols)
    : encoder_(QueryTerminalSize(), AnnouncedDepth(), symbols), pacer_(framesPerSecond, writingClock) {}

TerminalHost::~TerminalHost() { GiveBackTerminal(); }

void TerminalHost::Show(const AdapterView& view, const KeySink& keys) {
    if (!terminal.taken) {
        TakeOver();
    }
    if (hungUp != 0) {
        EndAfterHangUp();
    }
    ShowFrame(view);
    pacer_.WaitForNextFrame();
    if (terminal.everyKeyAskedFor) {
        PassOnEveryKey(keys);
    } else if (KeyWentDown()) {
        keys(EnterMakeCode);
    }
    StopSignals::PassOn(keys);
}

void TerminalHost::Restore() {
    GiveBackTerminal();
    stopSignals_.reset();
}

// Only once there is a frame to show, so that anything the program writes
// before it (an out-of-memory line) stays on the normal screen.
void TerminalHost::TakeOver() {
    if (tcgetattr(STDIN_FILENO, &terminal.settings) != 0) {
        FailOnTerminal("set up", errno);
    }
    terminal.statusFlags = fcntl(STDOUT_FILENO, F_GETFL);
    terminal.taken = true;
    GiveBackOnEveryExit();
    resized = 0;
    hungUp = 0;
    NoteSignals();
    stopSignals_.emplace();
    EnterRawInput();
    encoder_.Resize(QueryTerminalSize());
    if (!WriteAll(TakeOverSequence)) {
        FailOnTerminal("write to", errno);
    }
    pendingAtStart_ = PendingBytes();
    if (pendingAtStart_ == 0) {
        AskForEveryKey();
    }
    fcntl(STDOUT_FILENO, F_SETFL, terminal.statusFlags | O_NONBLOCK);
}

// Asks the terminal whether it reports every key, and if so for press and
// release of each. Only when nothing was typed ahead: the answers are read
// from the same input, and what is typed ahead is the shell's.
void TerminalHost::AskForEveryKey() {
    if (!WriteAll(KittyKeyboardQuery)) {
        FailOnTerminal("write to", errno);
    }
    answers_.emplace();
    lateAnswersUntil_ = std::chrono::steady_clock::now() + LateAnswerPatience;
    ReadAnswers(*answers_);
    TakeAnswers();
}

// Once the terminal has said it speaks the protocol, its keyboard is
// switched over to it; a key typed while it was being asked, which the
// protocol did not report, still goes down.
void TerminalHost::TakeAnswers() {
    if (answers_->SpeaksKittyKeyboard() && !terminal.everyKeyAskedFor) {
        if (!WriteAll(KittyKeyboardPush)) {
            FailOnTerminal("write to", errno);
        }
        terminal.everyKeyAskedFor = true;
        if (answers_->KeyTyped()) {
            keyEvents_.push_back({EnterMakeCode});
        }
    }
}

// The key events the terminal reported, one for each read of the port, as
// the PC's keyboard sent its next key only once the last was read: a key
// tapped between two frames still goes down in the first and up in the next.
void TerminalHost::PassOnEveryKey(const KeySink& keys) {
    for (std::string input = ReadInput(std::chrono::milliseconds(0)); !input.empty();
         input = ReadInput(std::chrono::milliseconds(0))) {
        for (std::vector<std::uint8_t>& event : keyReader_.Take(input)) {
            keyEvents_.push_back(std::move(event));
        }
    }
    if (!keyEvents_.empty()) {
        for (const std::uint8_t byte : keyEvents_.front()) {
            keys(byte);
        }
        keyEvents_.pop_front();
    }
}

// A frame is written only once the one before has gone: while the terminal
// is slower than the pace, frames are left out rather than queued, so what
// it shows is the latest the terminal could take. Left out, a frame is not
// encoded either, and the encoder's account of the terminal stays right.
// A terminal that refuses output with EIO has hung up, whether or not its
// SIGHUP has arrived yet.
void TerminalHost::ShowFrame(const AdapterView& view) {
    bool written = WriteFrameOn();
    if (written && terminal.frame.empty()) {
        if (resized != 0) {
            resized = 0;
            encoder_.Resize(QueryTerminalSize());
        }
        terminal.frame = encoder_.Encode(view.pixels, view.palette);
        written = WriteFrameOn();
    }
    if (!written) {
        if (errno == EIO || hungUp != 0) {
            EndAfterHangUp();
        }
        FailOnTerminal("write to", errno);
    }
}

// A byte that came in since the intro began; what was typed ahead before it
// stays the shell's, as on the PC, where the port showed only the latest key.
// While the terminal's answers are still on their way, the input is read so
// that they are not taken for keys; a key typed meanwhile is read with them.
// A terminal that never answers is, once the wait is over, left to the rule
// of looking without reading.
bool TerminalHost::KeyWentDown() {
    if (answers_ && !answers_->Complete() && std::chrono::steady_clock::now() < lateAnswersUntil_) {
        answers_->Take(ReadInput(std::chrono::milliseconds(0)));
        TakeAnswers();
    }
    return (answers_ && answers_->KeyTyped()) || PendingBytes() > pendingAtStart_;
}
