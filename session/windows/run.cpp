// The Windows loop around a Session: the Windows form of session/native_run.h,
// on the loop both programs share (session/run_loop.h). It keeps the pace on
// a waitable timer, wakes for the window's messages and for Ctrl-C or
// Ctrl-Break at the console (a key going down), keeps the screenshot, and
// leaves the sign-off screen in the console, in the pipe or file standard
// output leads to, or, with no console at all, in the window until a key or
// a close.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "keys/scan_codes.h"
#include "picture/text_screen.h"
#include "platform/bios.h"
#include "seam/refresh.h"
#include "session/run_loop.h"
#include "windows/console.h"
#include "windows/console_stops.h"

namespace {

// Code page 437's own bytes into a pipe or a file, colour as --color says.
void WriteTextPageToStream(const AdapterView& view, ColourChoice colour) {
    const TextScreenStyle style{.terminal = false,
                                .colour = UseColour(colour, false, std::getenv("NO_COLOR")),
                                .trueColour = false,
                                .cp437 = true};
    const std::string text = RenderTextScreen(view.textPage, view.cursor.row, style);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

class WindowsRun final : public RunLoop {
public:
    WindowsRun(Host& host, const Settings& settings, RunFiles files)
        : RunLoop(host, settings, std::move(files)), output_(TakeStandardOutput()) {}

    void Leaving(Host& host, const AdapterView& view) override;

private:
    void TakeStops(const KeySink& keys) override;
    void WriteSignOff(const AdapterView& view) const override;

    const StandardOutput output_;
};

void WindowsRun::TakeStops(const KeySink& keys) {
    if (ConsoleStops::Take()) {
        keys(SpaceMakeCode);
    }
}

// With no console to write to, the sign-off stays in the window, at the
// pace, until a key goes down or the window is closed (which presses Esc).
// Headless has no window to keep it in, and no key to end it.
void WindowsRun::Leaving(Host& host, const AdapterView& view) {
    if (output_ != StandardOutput::None || !VideoModeWasSet() || view.graphics || settings_.host == "headless") {
        return;
    }
    bool keyWentDown = false;
    const KeySink signOffKeys = [&](std::uint8_t code) { keyWentDown = keyWentDown || code < BreakBit; };
    FramePacer pace(VgaRefreshHz, *this);
    while (!keyWentDown) {
        host.Show(view);
        WaitAtPace(pace, signOffKeys);
        host.Collect(signOffKeys);
        keyWentDown = keyWentDown || ConsoleStops::Take();
    }
}

void WindowsRun::WriteSignOff(const AdapterView& view) const {
    switch (output_) {
        case StandardOutput::Console:
            WriteTextPageToConsole(view.textPage, view.cursor.row,
                                   UseColour(settings_.colour, true, std::getenv("NO_COLOR")));
            break;
        case StandardOutput::Stream: WriteTextPageToStream(view, settings_.colour); break;
        case StandardOutput::None: break;  // the window showed it
    }
}

}  // namespace

int RunIntroSession(Host& host, const Settings& settings, const RunFiles& files) {
    const ConsoleStops stops;
    WindowsRun run(host, settings, files);
    return run.Run();
}
