// The intro in a web page: the page is a host, and its script is the loop
// around the session. The page cannot block, so once per display refresh
// the script asks for the frames that are due, one Session::Step at a time,
// and draws what the adapter shows. The program's end unwinds back to the
// script, which then shows the text page. The page's address parameters go
// through the same parser as the command line's options.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "keys/dom_key_codes.h"
#include "keys/scan_codes.h"
#include "picture/adapter_picture.h"
#include "platform/bios.h"
#include "platform/display.h"
#include "platform/font.h"
#include "platform/process.h"
#include "seam/host.h"
#include "seam/program.h"
#include "seam/refresh.h"
#include "session/session.h"
#include "session/settings.h"

namespace {

constexpr std::uint8_t ConsoleAttribute = 0x07;
constexpr int NoExitYet = -1;
constexpr int ExitUsage = 2;

// The page's screen is the canvas, drawn at the display's refresh from what
// the adapter holds then; its keyboard, the key events since the last read.
class PageHost final : public Host {
public:
    void Show(const AdapterView& /*view*/) override {}
    void Collect(const KeySink& keys) override {
        for (const std::uint8_t code : sent_) {
            keys(code);
        }
        sent_.clear();
    }
    WaitSet WaitsOn() override { return {}; }
    void Restore() override {}

    void Send(std::span<const std::uint8_t> codes) { sent_.insert(sent_.end(), codes.begin(), codes.end()); }
    void Forget() { sent_.clear(); }

private:
    std::vector<std::uint8_t> sent_;
};

// The page's refresh is its pace, so nothing waits; the end goes back to
// the script.
class PageSurroundings final : public SessionSurroundings {
public:
    void FrameShown(const AdapterView& /*view*/) override {}
    void WaitForNextFrame(Host& /*host*/, const KeySink& /*keys*/) override {}
    [[noreturn]] void Ended(const AdapterView& /*view*/, int code) override;
};

Settings settings;
std::string problem;
PageHost host;
PageSurroundings surroundings;
std::optional<Session> session;
int exitCode = NoExitYet;
std::array<std::uint8_t, TextPictureBytes> picture{};

// The script catches this and shows what the program left.
void PageSurroundings::Ended(const AdapterView& /*view*/, int code) {
    exitCode = code;
    emscripten_throw_string("intro-exit");
    __builtin_unreachable();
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

}  // namespace

extern "C" {

// The options go back to their defaults.
EMSCRIPTEN_KEEPALIVE void intro_reset_options() {
    settings = Settings{};
    problem.clear();
}

// Takes one parameter of the page's address, decoded, with its length in
// bytes. False when its value is bad: then the program, started, says so
// and ends. Parameters that are not ours belong to whoever linked the page.
EMSCRIPTEN_KEEPALIVE bool intro_option(const char* name, int nameLength, const char* value, int valueLength) {
    const std::string_view given(value, static_cast<std::size_t>(valueLength));
    std::string why;
    const SettingTaken taken = TakeSetting(settings, SettingSource::PageAddress,
                                           std::string_view(name, static_cast<std::size_t>(nameLength)), given, why);
    if (taken == SettingTaken::BadValue) {
        problem = std::string(ProgramName) + ": " + why;
        return false;
    }
    return true;
}

EMSCRIPTEN_KEEPALIVE double intro_frames_per_second() { return settings.framesPerSecond.value_or(VgaRefreshHz); }

// Powers the PC on and starts the intro. A bad option or too little heap
// ends the program here, its one line on the text page (the script sees
// "intro-exit" thrown).
EMSCRIPTEN_KEEPALIVE void intro_start() {
    session.reset();
    host.Forget();
    exitCode = NoExitYet;
    session.emplace(host, settings, surroundings);
    SetOutputHandler(WriteToConsole);
    if (!problem.empty()) {
        WriteLine(problem);
        ExitProgram(ExitUsage);
    }
    session->Start();
}

// Runs this many frames, each followed by its read of the keyboard port;
// the program's end stops it early.
EMSCRIPTEN_KEEPALIVE void intro_run_frames(int count) {
    for (int frame = 0; frame < count; ++frame) {
        session->Step();
    }
}

// The keyboard: a key with this KeyboardEvent.code (length bytes) went down
// or came up. False when no PC key sits there.
EMSCRIPTEN_KEEPALIVE bool intro_key(const char* code, int length, bool down) {
    const UsbUsage key = UsbUsageForDomCode(std::string_view(code, static_cast<std::size_t>(length)));
    const std::vector<std::uint8_t> bytes = PcKeyboardBytes(key, down ? KeyMotion::Press : KeyMotion::Release);
    host.Send(bytes);
    return !bytes.empty();
}

// A tap or click: Space goes down and comes up.
EMSCRIPTEN_KEEPALIVE void intro_tap() {
    constexpr std::array<std::uint8_t, 2> Tap{SpaceMakeCode, SpaceMakeCode | BreakBit};
    host.Send(Tap);
}

EMSCRIPTEN_KEEPALIVE double intro_frames_shown() { return session ? static_cast<double>(session->FramesShown()) : 0.0; }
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
