#include "hosts/terminal/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "hosts/terminal/pixel_encoders.h"
#include "picture/text_screen.h"

namespace {

// The one bridge from a signal handler: the window's size changed.
volatile std::sig_atomic_t resized = 0;

void NoteResize(int /*signal*/) { resized = 1; }

constexpr std::string_view ControllingTerminal = "/dev/tty";

// Standard output's terminal, else the controlling one.
std::string TtyPath() {
    if (isatty(STDOUT_FILENO) == 1) {
        if (const char* name = ttyname(STDOUT_FILENO)) {
            return name;
        }
    }
    return std::string(ControllingTerminal);
}

int OpenTty() {
    const std::string path = TtyPath();
    const int descriptor = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        throw HostError("cannot open the terminal " + path + ": " + std::strerror(errno));
    }
    return descriptor;
}

ColourDepth DepthFor(TerminalColours colours) {
    switch (colours) {
        case TerminalColours::TrueColour: return ColourDepth::TrueColour;
        case TerminalColours::Xterm256: return ColourDepth::Xterm256;
        case TerminalColours::Announced: break;
    }
    return StandardOutputStyle().trueColour ? ColourDepth::TrueColour : ColourDepth::Xterm256;
}

TerminalSessionOptions OptionsFor(const HostSettings& settings) {
    TerminalSessionOptions options;
    options.symbols = settings.symbols;
    options.depth = DepthFor(settings.colours);
    options.encoder = [pixels = settings.pixels](const EncoderSetup& setup) {
        return MakePictureEncoder(setup, pixels);
    };
    if (settings.terminalSize.columns > 0 && settings.terminalSize.rows > 0) {
        options.size = TerminalSize{settings.terminalSize.columns, settings.terminalSize.rows};
    }
    return options;
}

// The locale's name as the environment gives it, in the order the C
// library looks.
std::string AskedLocale() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return "C";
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
    const bool installed = std::setlocale(LC_CTYPE, "") != nullptr;
    const std::string codeset = nl_langinfo(CODESET);
    std::setlocale(LC_CTYPE, before.c_str());
    if (!installed) {
        whyNot = "the locale " + AskedLocale() + " is not installed (try LC_ALL=C.UTF-8)";
        return false;
    }
    if (codeset != "UTF-8") {
        whyNot = "the locale's character set is " + codeset + ", not UTF-8 (try LC_ALL=C.UTF-8)";
        return false;
    }
    return true;
}

bool TerminalHostAvailable(std::string& whyNot) {
    if (isatty(STDOUT_FILENO) == 1) {
        return true;
    }
    const int descriptor = open(ControllingTerminal.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        whyNot = "standard output is not a terminal, and there is no controlling terminal";
        return false;
    }
    close(descriptor);
    return true;
}

TtyStream::TtyStream(int descriptor) : stream_(descriptor, descriptor, true) {
    struct sigaction action {};
    action.sa_handler = NoteResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, &previousHandler_);
    resized = 1;
}

TtyStream::~TtyStream() { sigaction(SIGWINCH, &previousHandler_, nullptr); }

std::optional<WindowSize> TtyStream::ReportedSize() {
    if (resized != 0) {
        resized = 0;
        size_ = stream_.ReportedSize();
    }
    return size_;
}

std::string TtyStream::TerminalType() const {
    const char* term = std::getenv("TERM");
    return term != nullptr ? term : "";
}

TerminalHost::TerminalHost(const HostSettings& settings)
    : descriptor_(OpenTty()),
      stream_(std::make_unique<TtyStream>(descriptor_)),
      session_(std::make_unique<TerminalSession>(*stream_, OptionsFor(settings))) {}

TerminalHost::~TerminalHost() {
    GiveTtyBack();
    session_.reset();
    stream_.reset();
    close(descriptor_);
}

void TerminalHost::Show(const AdapterView& view) {
    if (raw_ == 0) {
        TakeTty();
    }
    HangUpAware([&] { session_->Show(view); });
}

void TerminalHost::Collect(const KeySink& keys) {
    HangUpAware([&] { session_->Collect(keys); });
}

void TerminalHost::Restore() {
    try {
        HangUpAware([&] { session_->Restore(); });
    } catch (...) {
        GiveTtyBack();
        throw;
    }
    GiveTtyBack();
}

void TerminalHost::RestoreFromSignal() noexcept {
    session_->RestoreFromSignal();
    GiveTtyBack();
}

void TerminalHost::Suspend() {
    session_->Suspend();
    GiveTtyBack();
}

// The settings are read again, as the shell may have changed them while
// the program was stopped; what was typed meanwhile is the shell's.
void TerminalHost::Resume() {
    if (raw_ == 0) {
        TakeTty();
    } else {
        EnterRawInput();  // after a SIGSTOP, which gave nothing back
    }
    session_->Resume();
}

void TerminalHost::TakeTty() {
    if (tcgetattr(descriptor_, &settings_) != 0) {
        throw HostError(std::string("cannot set up the terminal: ") + std::strerror(errno));
    }
    EnterRawInput();
    raw_ = 1;
    TakeTypeAhead();
}

// No line editing, no echo over the picture, and Ctrl-C, Ctrl-Z, Ctrl-S
// arrive as bytes like any other key. Carriage return still becomes a
// newline, so an Enter left queued reads as one in the shell. Output goes
// out as written: the frames hold no newline to translate, and the kernel
// then copies them without looking at every byte. A read waits for one byte
// (VMIN 1), so that one that finds nothing says so (EAGAIN) rather than
// reading as the end.
void TerminalHost::EnterRawInput() const {
    termios raw = settings_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(descriptor_, TCSANOW, &raw);
}

// What was typed before the intro took the terminal belongs to whoever
// reads it next; it is read now, so that the answers and keys that follow
// are told apart from it, and its plain text is put back at the end.
void TerminalHost::TakeTypeAhead() {
    constexpr int MostReads = 64;
    InputSplitter splitter;
    const TokenSink keep = [this](TokenKind kind, std::string_view bytes) { typedAhead_.Take(kind, bytes); };
    std::array<char, 4096> piece{};
    for (int read = 0; read < MostReads; ++read) {
        const StreamResult got = stream_->Read(piece);
        if (got.bytes == 0) {
            break;
        }
        splitter.Take(std::string_view(piece.data(), got.bytes), InputSplitter::Clock::now(), keep);
    }
    splitter.Flush(keep);
}

// Into the tty's input queue while it is still raw, so nothing echoes;
// where the system refuses (TIOCSTI turned off), the text is lost.
void TerminalHost::PutBackText() noexcept {
    std::size_t room = TextForTheNextReader::Capacity;
    for (const std::string_view text : {typedAhead_.Text(), session_->TextTyped()}) {
        for (const char byte : text) {
            if (room == 0 || ioctl(descriptor_, TIOCSTI, &byte) != 0) {
                return;
            }
            --room;
        }
    }
}

// Safe in a signal handler, as is everything that puts the tty in one
// state or the other. TCSANOW, so what was put back stays queued.
void TerminalHost::GiveTtyBack() noexcept {
    if (raw_ == 0) {
        return;
    }
    raw_ = 0;
    PutBackText();
    typedAhead_.Clear();
    session_->ForgetTextTyped();
    tcsetattr(descriptor_, TCSANOW, &settings_);
}

// A terminal that refuses output as a hung-up one does ends the program as
// the hang-up's own signal does, whether or not its SIGHUP came yet.
template <class Step>
void TerminalHost::HangUpAware(Step step) {
    try {
        step();
    } catch (const TerminalGone&) {
        raise(SIGHUP);
        throw;
    }
}
