#include "host/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>

#include "host/standard_streams.h"
#include "host/text_screen.h"
#include "host/ways_out.h"

namespace {

constexpr std::string_view TakeOverSequence = "\x1b[?1049h\x1b[?25l";   // alternate screen, cursor hidden
constexpr std::string_view GiveBackSequence = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr std::uint8_t EnterMakeCode = 0x1C;  // a terminal does not say which key: any stands for Enter
constexpr int ExitTerminalFailed = 1;
constexpr TerminalSize FallbackSize{80, 24};

volatile std::sig_atomic_t resized = 0;
// The terminal was given back for a stop (SIGTSTP) and is taken again when
// the program goes on (SIGCONT), which also asks for the whole picture anew.
volatile std::sig_atomic_t suspended = 0;
volatile std::sig_atomic_t drawAfresh = 0;

void NoteResize(int /*signal*/) { resized = 1; }
void SuspendOnStop(int signal);
void TakeAgainOnContinue(int signal);

struct SignalNote {
    int signal;
    void (*note)(int);
};
constexpr std::array<SignalNote, 3> SignalNotes{{
    {SIGWINCH, NoteResize},
    {SIGTSTP, SuspendOnStop},
    {SIGCONT, TakeAgainOnContinue},
}};

// The terminal as it was before the intro took it over. A process has one
// terminal, and the exit, terminate and signal paths must reach it, so it
// lives here.
struct TakenTerminal {
    volatile std::sig_atomic_t taken = 0;
    termios settings{};
    std::array<struct sigaction, SignalNotes.size()> handlers{};
};
TakenTerminal terminal;
std::terminate_handler previousTerminate = nullptr;

// Keeps the stop and continue handlers out while the main flow writes a
// frame or changes the terminal, so each sees it whole.
class JobControlHeld {
public:
    JobControlHeld() {
        sigset_t held{};
        sigemptyset(&held);
        sigaddset(&held, SIGTSTP);
        sigaddset(&held, SIGCONT);
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    JobControlHeld(const JobControlHeld&) = delete;
    JobControlHeld& operator=(const JobControlHeld&) = delete;
    ~JobControlHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_{};
};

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

void Catch(std::size_t note, struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = SignalNotes[note].note;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SignalNotes[note].signal, &action, previous);
}

// A resize only sets a flag the host acts on between frames; a stop gives
// the terminal back from its handler, as it must happen before the stop.
void NoteSignals() {
    for (std::size_t i = 0; i < SignalNotes.size(); ++i) {
        Catch(i, &terminal.handlers[i]);
    }
}

void RestoreSignalHandlers() {
    for (std::size_t i = 0; i < SignalNotes.size(); ++i) {
        sigaction(SignalNotes[i].signal, &terminal.handlers[i], nullptr);
    }
}

// No line editing, no echo over the picture, and Ctrl-C, Ctrl-Z, Ctrl-S
// arrive as bytes like any other key. Carriage return still becomes a
// newline, so an Enter left queued reads as one in the shell.
// Safe in a signal handler, as is everything that puts the terminal in one
// state or the other.
void EnterRawInput() {
    termios raw = terminal.settings;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

// Best effort: a terminal that has hung up takes none of it. TCSANOW, so
// the key that ended the intro stays queued for the shell.
void ShowRealTerminal() {
    const int savedError = errno;
    static_cast<void>(WriteAll(GiveBackSequence));
    tcsetattr(STDIN_FILENO, TCSANOW, &terminal.settings);
    errno = savedError;
}

// A fatal signal's first step; the program ends right after it.
void GiveBackBeforeTheEnd() {
    if (terminal.taken != 0 && suspended == 0) {
        ShowRealTerminal();
    }
}

void GiveBackTerminal() {
    const JobControlHeld held;
    if (terminal.taken == 0) {
        return;
    }
    terminal.taken = 0;
    SetScreenGiveBack(nullptr);
    if (suspended == 0) {
        ShowRealTerminal();
    }
    suspended = 0;
    RestoreSignalHandlers();
}

// The shell gets the terminal as it gave it, then the program stops; it
// goes on here once continued.
void SuspendOnStop(int signal) {
    const int savedError = errno;
    if (terminal.taken != 0 && suspended == 0) {
        ShowRealTerminal();
        suspended = 1;
    }
    std::signal(signal, SIG_DFL);
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    Catch(1, nullptr);
    errno = savedError;
}

// The settings are read again, as the shell may have changed them while
// the program was stopped; after a SIGSTOP, which gave nothing back, raw
// input and the alternate screen are only put in place again.
void TakeAgainOnContinue(int /*signal*/) {
    if (terminal.taken == 0) {
        return;
    }
    const int savedError = errno;
    if (suspended != 0) {
        tcgetattr(STDIN_FILENO, &terminal.settings);
        suspended = 0;
    }
    EnterRawInput();
    static_cast<void>(WriteAll(TakeOverSequence));
    drawAfresh = 1;
    WakeUp();
    errno = savedError;
}

[[noreturn]] void GiveBackThenTerminate() {
    GiveBackTerminal();
    if (previousTerminate != nullptr) {
        previousTerminate();
    }
    std::abort();
}

[[noreturn]] void FailOnTerminal(const char* what, int error) {
    GiveBackTerminal();
    Complain(std::string("cannot ") + what + " the terminal: " + std::strerror(error));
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

bool TerminalHostAvailable() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

TerminalHost::TerminalHost(double framesPerSecond)
    : encoder_(QueryTerminalSize(), AnnouncedDepth()), pacer_(framesPerSecond, clock_) {}

TerminalHost::~TerminalHost() { GiveBackTerminal(); }

void TerminalHost::Show(const AdapterView& view, const KeySink& keys) {
    if (terminal.taken == 0) {
        TakeOver();
    }
    if (drawAfresh != 0) {
        drawAfresh = 0;
        resized = 1;
        // What was typed while stopped was the shell's.
        WatchForKeys();
    }
    if (resized != 0) {
        resized = 0;
        encoder_.Resize(QueryTerminalSize());
    }
    ShowFrame(view);
    pacer_.WaitForNextFrame();
    if (KeyWentDown()) {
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
    {
        const JobControlHeld held;
        if (tcgetattr(STDIN_FILENO, &terminal.settings) != 0) {
            FailOnTerminal("set up", errno);
        }
        terminal.taken = 1;
        suspended = 0;
        drawAfresh = 0;
        GiveBackOnEveryExit();
        SetScreenGiveBack(GiveBackBeforeTheEnd);
        resized = 0;
        NoteSignals();
        stopSignals_.emplace();
        EnterRawInput();
        encoder_.Resize(QueryTerminalSize());
        if (!WriteAll(TakeOverSequence)) {
            FailOnTerminal("write to", errno);
        }
    }
    WatchForKeys();
}

// Bytes already waiting belong to whoever reads the terminal next; while
// there are any, input stays readable, so the wait cannot listen to it and
// a key is seen at the next frame.
void TerminalHost::WatchForKeys() {
    pendingAtStart_ = PendingBytes();
    clock_.Watch(pendingAtStart_ == 0 ? std::vector<int>{STDIN_FILENO} : std::vector<int>{});
}

// A terminal that refuses output with EIO has hung up, whether or not its
// SIGHUP has arrived yet: the end is the same.
void TerminalHost::ShowFrame(const AdapterView& view) {
    const JobControlHeld held;
    if (!WriteAll(encoder_.Encode(view.pixels, view.palette))) {
        if (errno == EIO) {
            EndBySignal(SIGHUP);
        }
        FailOnTerminal("write to", errno);
    }
}

// A byte that came in since the intro began; what was typed ahead before it
// stays the shell's, as on the PC, where the port showed only the latest key.
bool TerminalHost::KeyWentDown() const { return PendingBytes() > pendingAtStart_; }
