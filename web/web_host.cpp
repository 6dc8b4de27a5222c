// The intro in a web page. The page cannot block, so instead of RunIntro the
// page's script calls in here once per display refresh to run the frames that
// are due, one StartIntro, RenderFrame and keyboard read at a time, and draws
// what the adapter shows. The end of the program (ExitProgram) unwinds back
// to the script, which then shows the text page.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include "picture/adapter_picture.h"
#include "keys/dom_key_codes.h"
#include "seam/host.h"
#include "seam/refresh.h"
#include "seam/program.h"
#include "keys/scan_codes.h"
#include "intro/driver.h"
#include "platform/bios.h"
#include "platform/display.h"
#include "platform/font.h"
#include "platform/heap.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/process.h"

namespace {

constexpr std::uint8_t ConsoleAttribute = 0x07;
constexpr int NoExitYet = -1;
constexpr int ExitUsage = 2;

struct PageOptions {
    std::uint64_t frames = 0;  // after this many frames a key goes down; 0: only real keys
    std::uint64_t pause = 0;   // after this frame nothing more is drawn; 0: never
    std::size_t heapBytes = DefaultHeapBytes;
    double framesPerSecond = VgaRefreshHz;
};

PageOptions options;
std::string problem;
IntroState state;
std::uint64_t framesShown = 0;
int exitCode = NoExitYet;
std::deque<std::uint8_t> keyboardBytes;  // sent by the keyboard, not yet in the port
std::array<std::uint8_t, TextPictureBytes> picture{};

// ---- Options from the page's address ----

bool ParseCount(std::string_view text, std::uint64_t least, std::uint64_t most, std::uint64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && value >= least && value <= most;
}

// The numbers the native option takes (std::from_chars, which this C++
// library lacks for floating point): decimal, no sign but '-', no spaces.
bool ParseRate(std::string_view text, double& value) {
    if (text.empty() || text.find_first_of(" \t\n\v\f\r+xX") != std::string_view::npos) {
        return false;
    }
    const std::string digits(text);
    char* end = nullptr;
    value = std::strtod(digits.c_str(), &end);
    return end == digits.c_str() + digits.size() && std::isfinite(value) && PaceAllowed(value);
}

bool TakeParameter(std::string_view name, std::string_view value) {
    std::uint64_t count = 0;
    if (name == "frames") {
        return ParseCount(value, 1, UINT64_MAX, options.frames);
    }
    if (name == "pause") {
        return ParseCount(value, 1, UINT64_MAX, options.pause);
    }
    if (name == "heap") {
        const bool good = ParseCount(value, 0, LargestHeapBytes, count);
        options.heapBytes = static_cast<std::size_t>(count);
        return good;
    }
    if (name == "fps") {
        return ParseRate(value, options.framesPerSecond);
    }
    return true;  // other parameters belong to whoever linked the page
}

// ---- The emulated PC's side ----

// DOS writes a program's output at the cursor of the text page, then goes to
// the start of the next line, scrolling the page up at its foot.
void ScrollTextPageUp() {
    constexpr std::size_t RowBytes = std::size_t{TextColumns} * 2;
    std::copy(TextPage.begin() + RowBytes, TextPage.end(), TextPage.begin());
    for (std::size_t cell = TextPage.size() - RowBytes; cell < TextPage.size(); cell += 2) {
        TextPage[cell] = ' ';
        TextPage[cell + 1] = ConsoleAttribute;
    }
}

void WriteToConsole(std::string_view line) {
    CursorPosition cursor = CurrentCursorPosition();
    for (const char character : line) {
        if (cursor.column == TextColumns) {
            cursor = {static_cast<std::uint8_t>(cursor.row + 1), 0};
        }
        if (cursor.row == TextRows) {
            ScrollTextPageUp();
            cursor.row = TextRows - 1;
        }
        const std::size_t cell = (std::size_t{cursor.row} * TextColumns + cursor.column) * 2;
        TextPage[cell] = static_cast<std::uint8_t>(character);
        TextPage[cell + 1] = ConsoleAttribute;
        ++cursor.column;
    }
    cursor = {static_cast<std::uint8_t>(cursor.row + 1), 0};
    if (cursor.row == TextRows) {
        ScrollTextPageUp();
        cursor.row = TextRows - 1;
    }
    BiosSetCursorPosition(0, cursor.row, cursor.column);
}

// At each read of the keyboard port the bytes the keyboard sent since the
// last read arrive, up to and including the first key going down, so that a
// press and its release between two reads still leave the press to be seen.
void DeliverKeyboardBytes() {
    while (!keyboardBytes.empty()) {
        const std::uint8_t code = keyboardBytes.front();
        keyboardBytes.pop_front();
        KeyboardSend(code);
        if (code < BreakBit) {
            break;
        }
    }
}

void OnKeyboardRead() {
    DeliverKeyboardBytes();
    if (framesShown == options.frames) {
        KeyboardSend(SpaceMakeCode);
    }
}

// The page's script catches this and shows what the program left.
[[noreturn]] void ReturnToPage(int code) {
    exitCode = code;
    emscripten_throw_string("intro-exit");
    __builtin_unreachable();
}

bool PausedHere() { return options.pause != 0 && framesShown >= options.pause; }

void RunOneFrame() {
    if (!PausedHere()) {
        RenderFrame(state);
        ++framesShown;
    }
    if (KeyWentDown()) {
        ExitIntro(state);
    }
}

}  // namespace

extern "C" {

// The options go back to their defaults.
EMSCRIPTEN_KEEPALIVE void intro_reset_options() {
    options = PageOptions{};
    problem.clear();
}

// Takes one parameter of the page's address, decoded. False when its value
// is bad: then the program, started, says so and ends.
EMSCRIPTEN_KEEPALIVE bool intro_option(const char* name, const char* value) {
    if (!TakeParameter(name, value)) {
        problem = std::string(ProgramName) + ": bad value '" + std::string(value) + "' for " + std::string(name);
        return false;
    }
    return true;
}

EMSCRIPTEN_KEEPALIVE double intro_frames_per_second() { return options.framesPerSecond; }

// Powers the PC on and starts the intro. A bad option or too little heap
// ends the program here, its one line on the text page (the script sees
// "intro-exit" thrown).
EMSCRIPTEN_KEEPALIVE void intro_start() {
    ResetMachine(options.heapBytes);
    keyboardBytes.clear();
    framesShown = 0;
    exitCode = NoExitYet;
    state = IntroState{};
    SetOutputHandler(WriteToConsole);
    SetExitHandler(ReturnToPage);
    SetKeyboardReadHandler(OnKeyboardRead);
    if (!problem.empty()) {
        WriteLine(problem);
        ExitProgram(ExitUsage);
    }
    StartIntro(state);
}

// Runs this many frames, each followed by its read of the keyboard port;
// the program's end stops it early.
EMSCRIPTEN_KEEPALIVE void intro_run_frames(int count) {
    for (int frame = 0; frame < count; ++frame) {
        RunOneFrame();
    }
}

// The keyboard: a key with this KeyboardEvent.code went down or came up.
// False when no PC key sits there.
EMSCRIPTEN_KEEPALIVE bool intro_key(const char* code, bool down) {
    const UsbUsage key = UsbUsageForDomCode(code);
    const auto bytes = PcKeyboardBytes(key, down ? KeyMotion::Press : KeyMotion::Release);
    keyboardBytes.insert(keyboardBytes.end(), bytes.begin(), bytes.end());
    return !bytes.empty();
}

// A tap or click: Space goes down and comes up.
EMSCRIPTEN_KEEPALIVE void intro_tap() {
    keyboardBytes.push_back(SpaceMakeCode);
    keyboardBytes.push_back(SpaceMakeCode | BreakBit);
}

EMSCRIPTEN_KEEPALIVE double intro_frames_shown() { return static_cast<double>(framesShown); }
EMSCRIPTEN_KEEPALIVE int intro_exit_code() { return exitCode; }
EMSCRIPTEN_KEEPALIVE bool intro_graphics() { return ViewAdapter().graphics; }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* intro_text_page() { return TextPage.data(); }
EMSCRIPTEN_KEEPALIVE int intro_cursor_row() { return CurrentCursorPosition().row; }
EMSCRIPTEN_KEEPALIVE int intro_cursor_column() { return CurrentCursorPosition().column; }

// The picture the monitor shows now, as RGBA: 320x200 in graphics mode,
// 720x400 in text mode (with the cursor when cursorShown).
EMSCRIPTEN_KEEPALIVE const std::uint8_t* intro_draw(bool cursorShown) {
    const AdapterView view = ViewAdapter();
    if (view.graphics) {
        DrawGraphicsPicture(view.pixels, view.palette, std::span(picture).first<GraphicsPictureBytes>());
    } else {
        DrawTextPicture(view.textPage, AdapterFont, view.cursor, cursorShown, picture);
    }
    return picture.data();
}

}  // extern "C"
