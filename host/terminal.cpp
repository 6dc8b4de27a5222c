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

#include "host/program.h"
#include "host/text_screen.h"

namespace {

constexpr std::string_view TakeOverSequence = "\x1b[?1049h\x1b[?25l";   // alternate screen, cursor hidden
constexpr std::string_view GiveBackSequence = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr std::uint8_t EnterMakeCode = 0x1C;  // a terminal does not say which key: any stands for Enter
constexpr int ExitHungUp = 128 + SIGHUP;      // as a shell reports a hang-up
constexpr int ExitTerminalFailed = 1;
constexpr TerminalSize FallbackSize{80, 24};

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
    std::array<struct sigaction, SignalNotes.size()> handlers{};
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
// newline, so an Enter left queued reads as one in the shell.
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
void GiveBackTerminal() {
    if (!terminal.taken) {
        return;
    }
    terminal.taken = false;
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

bool TerminalHostAvailable() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

TerminalHost::TerminalHost(double framesPerSecond)
    : encoder_(QueryTerminalSize(), AnnouncedDepth()), pacer_(framesPerSecond) {}

TerminalHost::~TerminalHost() { GiveBackTerminal(); }

void TerminalHost::Show(const AdapterView& view, const KeySink& keys) {
    if (!terminal.taken) {
        TakeOver();
    }
    if (hungUp != 0) {
        EndAfterHangUp();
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
    if (tcgetattr(STDIN_FILENO, &terminal.settings) != 0) {
        FailOnTerminal("set up", errno);
    }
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
}

// A terminal that refuses output with EIO has hung up, whether or not its
// SIGHUP has arrived yet.
void TerminalHost::ShowFrame(const AdapterView& view) {
    if (!WriteAll(encoder_.Encode(view.pixels, view.palette))) {
        if (errno == EIO || hungUp != 0) {
            EndAfterHangUp();
        }
        FailOnTerminal("write to", errno);
    }
}

// A byte that came in since the intro began; what was typed ahead before it
// stays the shell's, as on the PC, where the port showed only the latest key.
bool TerminalHost::KeyWentDown() const { return PendingBytes() > pendingAtStart_; }
