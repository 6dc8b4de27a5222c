#include "hosts/terminal/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "keys/kitty_keyboard.h"
#include "picture/text_screen.h"
#include "posix/standard_streams.h"
#include "posix/ways_out.h"

namespace {

constexpr std::string_view TakeOverSequence = "\x1b[?1049h\x1b[?25l";  // alternate screen, cursor hidden
constexpr std::string_view GiveBackSequence = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr std::string_view FrameEnd = "\x1b[?2026l";  // the end of a synchronized update
constexpr std::uint8_t EnterMakeCode = 0x1C;          // a terminal does not say which key: any stands for Enter
constexpr TerminalSize FallbackSize{80, 24};
// How long the terminal is given to answer a query: every terminal answers
// the device attributes at once, but over a remote link the answer takes a
// round trip. One that comes later, up to LateAnswerPatience, is still
// recognised as an answer; after that the terminal is taken not to answer.
constexpr std::chrono::milliseconds AnswerPatience{200};
constexpr std::chrono::seconds LateAnswerPatience{2};

volatile std::sig_atomic_t resized = 0;
// The terminal was given back for a stop (SIGTSTP) and is taken again when
// the program goes on (SIGCONT), which also asks for the whole picture anew.
volatile std::sig_atomic_t suspended = 0;
volatile std::sig_atomic_t drawAfresh = 0;

void NoteResize(int /*signal*/) { resized = 1; }

// The terminal as it was before the intro took it over. A process has one
// terminal, and the exit, terminate and signal paths must reach it, so it
// lives here.
struct TakenTerminal {
    volatile std::sig_atomic_t taken = 0;
    termios settings{};
    int statusFlags = 0;  // of standard output: the intro writes without blocking
    struct sigaction resizeHandler {};
    // The frame being written, and how much of it the terminal has taken.
    std::string frame;
    std::size_t frameWritten = 0;
    volatile std::sig_atomic_t frameCut = 0;          // a stop ended the frame being written
    bool watchInput = false;                          // a key typed ends the wait for the next frame
    volatile std::sig_atomic_t everyKeyAskedFor = 0;  // the kitty keyboard flags are pushed
};
TakenTerminal terminal;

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
// with the alternate screen. Safe in a signal handler: it only writes.
void CloseFrameEarly() {
    if (terminal.frameWritten > 0 && terminal.frameWritten < terminal.frame.size()) {
        const std::string_view frame = terminal.frame;
        const std::size_t whole = WholeUpTo(frame, terminal.frameWritten);
        static_cast<void>(WriteAll(frame.substr(terminal.frameWritten, whole - terminal.frameWritten)));
        if (whole < frame.size()) {
            static_cast<void>(WriteAll(FrameEnd));
        }
        terminal.frameWritten = frame.size();  // closed: nothing more of it goes out
    }
}

void EndFrameEarly() {
    CloseFrameEarly();
    terminal.frame.clear();
    terminal.frameWritten = 0;
    terminal.frameCut = 0;
}

// A resize only sets a flag the host acts on between frames.
void NoteResizes() {
    struct sigaction action {};
    action.sa_handler = NoteResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, &terminal.resizeHandler);
}

void RestoreResizeHandler() { sigaction(SIGWINCH, &terminal.resizeHandler, nullptr); }

// No line editing, no echo over the picture, and Ctrl-C, Ctrl-Z, Ctrl-S
// arrive as bytes like any other key. Carriage return still becomes a
// newline, so an Enter left queued reads as one in the shell. Output goes
// out as written: the frames hold no newline to translate, and the kernel
// then copies them without looking at every byte. Safe in a signal handler,
// as is everything that puts the terminal in one state or the other.
void EnterRawInput() {
    termios raw = terminal.settings;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

// Best effort: a terminal that has hung up takes none of it. TCSANOW, so
// the key that ended the intro stays queued for the shell. Blocking output
// again first: the flag belongs to the terminal, which the shell shares.
void ShowRealTerminal() {
    const int savedError = errno;
    fcntl(STDOUT_FILENO, F_SETFL, terminal.statusFlags);
    CloseFrameEarly();
    if (terminal.everyKeyAskedFor != 0) {
        static_cast<void>(WriteAll(KittyKeyboardPop));
    }
    static_cast<void>(WriteAll(GiveBackSequence));
    tcsetattr(STDIN_FILENO, TCSANOW, &terminal.settings);
    errno = savedError;
}

// The alternate screen, hidden cursor, raw input and output that does not
// block, as the intro draws.
void ShowPicture() {
    EnterRawInput();
    static_cast<void>(WriteAll(TakeOverSequence));
    if (terminal.everyKeyAskedFor != 0) {
        static_cast<void>(WriteAll(KittyKeyboardPush));
    }
    fcntl(STDOUT_FILENO, F_SETFL, terminal.statusFlags | O_NONBLOCK);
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
        replies.Take(ReadInput(std::chrono::ceil<std::chrono::milliseconds>(deadline - now)));
    }
}

// The keyboard as it was, and the events still on their way read and
// dropped: once the device attributes come, the terminal has sent all it
// encoded in the protocol, and none of it is left for the shell to read.
// (From a signal handler the flags are only popped: see ShowRealTerminal.)
void GiveBackEveryKey() {
    CloseFrameEarly();
    terminal.everyKeyAskedFor = 0;
    if (WriteAll(KittyKeyboardPop) && WriteAll(DeviceAttributesQuery)) {
        QueryReplies drained;
        ReadAnswers(drained);
    }
}

// A fatal signal's first step; the program ends right after it.
void GiveBackBeforeTheEnd() {
    if (terminal.taken != 0 && suspended == 0) {
        ShowRealTerminal();
    }
}

[[noreturn]] void FailOnTerminal(const char* what, int error) {
    throw HostError(std::string("cannot ") + what + " the terminal: " + std::strerror(error));
}

// A terminal that refuses output with EIO has hung up: that ends the
// program as the hang-up's own signal does.
[[noreturn]] void FailOnOutput() {
    if (errno == EIO) {
        raise(SIGHUP);
    }
    FailOnTerminal("write to", errno);
}

void GiveBackTerminal() {
    if (terminal.taken == 0) {
        return;
    }
    terminal.taken = 0;
    if (suspended == 0) {
        if (terminal.everyKeyAskedFor != 0) {
            GiveBackEveryKey();
        }
        ShowRealTerminal();
    }
    terminal.everyKeyAskedFor = 0;
    suspended = 0;
    terminal.frame.clear();
    terminal.frameWritten = 0;
    terminal.frameCut = 0;
    terminal.watchInput = false;
    RestoreResizeHandler();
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

TerminalHost::TerminalHost(SymbolSet symbols) : encoder_(QueryTerminalSize(), AnnouncedDepth(), symbols) {}

TerminalHost::~TerminalHost() { GiveBackTerminal(); }

void TerminalHost::Show(const AdapterView& view) {
    if (terminal.taken == 0) {
        TakeOver();
    }
    if (terminal.frameCut != 0) {
        EndFrameEarly();
    }
    if (drawAfresh != 0) {
        drawAfresh = 0;
        resized = 1;
        // What was typed while stopped was the shell's.
        WatchForKeys();
    }
    ShowFrame(view);
}

// The frame being written goes on as the terminal takes it; every key
// event is handed over at once, as the PC's keyboard queues them.
void TerminalHost::Collect(const KeySink& keys) {
    if (terminal.taken == 0) {
        return;
    }
    if (!WriteFrameOn()) {
        FailOnOutput();
    }
    if (terminal.everyKeyAskedFor != 0) {
        PassOnEveryKey(keys);
    } else if (!keySent_ && KeyWentDown()) {
        keySent_ = true;
        terminal.watchInput = false;  // the bytes stay queued for the shell
        keys(EnterMakeCode);
    }
}

WaitSet TerminalHost::WaitsOn() {
    WaitSet set;
    if (terminal.watchInput) {
        set.readable.push_back(STDIN_FILENO);
    }
    if (!terminal.frame.empty()) {
        set.writable.push_back(STDOUT_FILENO);
    }
    return set;
}

void TerminalHost::Restore() { GiveBackTerminal(); }

// A fatal signal's first step; the program ends right after it.
void TerminalHost::RestoreFromSignal() noexcept { GiveBackBeforeTheEnd(); }

// The shell gets the terminal as it gave it before the stop. The frame
// being written is closed and left out; the whole picture is drawn afresh
// after the continue.
void TerminalHost::Suspend() {
    if (terminal.taken != 0 && suspended == 0) {
        ShowRealTerminal();
        terminal.frameCut = 1;
        suspended = 1;
    }
}

// The settings are read again, as the shell may have changed them while
// the program was stopped; after a SIGSTOP, which gave nothing back, raw
// input and the alternate screen are only put in place again.
void TerminalHost::Resume() {
    if (terminal.taken == 0) {
        return;
    }
    if (suspended != 0) {
        tcgetattr(STDIN_FILENO, &terminal.settings);
        terminal.statusFlags = fcntl(STDOUT_FILENO, F_GETFL) & ~O_NONBLOCK;
        suspended = 0;
    }
    terminal.frameCut = 1;
    CloseFrameEarly();
    ShowPicture();
    drawAfresh = 1;
}

// Only once there is a frame to show, so that anything the program writes
// before it (an out-of-memory line) stays on the normal screen.
void TerminalHost::TakeOver() {
    if (tcgetattr(STDIN_FILENO, &terminal.settings) != 0) {
        FailOnTerminal("set up", errno);
    }
    terminal.statusFlags = fcntl(STDOUT_FILENO, F_GETFL);
    terminal.taken = 1;
    suspended = 0;
    drawAfresh = 0;
    resized = 0;
    NoteResizes();
    EnterRawInput();
    encoder_.Resize(QueryTerminalSize());
    if (!WriteAll(TakeOverSequence)) {
        FailOnTerminal("write to", errno);
    }
    if (PendingBytes() == 0) {
        AskForEveryKey();
    }
    fcntl(STDOUT_FILENO, F_SETFL, terminal.statusFlags | O_NONBLOCK);
    WatchForKeys();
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
    if (answers_->SpeaksKittyKeyboard() && terminal.everyKeyAskedFor == 0) {
        if (!WriteAll(KittyKeyboardPush)) {
            FailOnTerminal("write to", errno);
        }
        terminal.everyKeyAskedFor = 1;
        if (answers_->KeyTyped()) {
            keyEvents_.push_back({EnterMakeCode});
        }
    }
}

// The key events the terminal reported, all of them: the PC's keyboard
// sends its next byte only once the last was read, so a key tapped between
// two frames still goes down in the first and up in the next.
void TerminalHost::PassOnEveryKey(const KeySink& keys) {
    for (std::string input = ReadInput(std::chrono::milliseconds(0)); !input.empty();
         input = ReadInput(std::chrono::milliseconds(0))) {
        for (std::vector<std::uint8_t>& event : keyReader_.Take(input)) {
            keyEvents_.push_back(std::move(event));
        }
    }
    for (const std::vector<std::uint8_t>& event : keyEvents_) {
        for (const std::uint8_t byte : event) {
            keys(byte);
        }
    }
    keyEvents_.clear();
}

// Bytes already waiting belong to whoever reads the terminal next; while
// there are any, input stays readable, so the wait cannot listen to it and
// a key is seen at the next frame.
void TerminalHost::WatchForKeys() {
    pendingAtStart_ = PendingBytes();
    terminal.watchInput = pendingAtStart_ == 0;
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
        FailOnOutput();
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
