// The Windows loop around a Session: the Windows form of session/native_run.h.
// It keeps the pace on a waitable timer, wakes for the window's messages and
// for Ctrl-C or Ctrl-Break at the console (a key going down), keeps the
// screenshot, and is the one way out: the sign-off screen in the console,
// into the pipe or file standard output leads to, or, with no console at
// all, in the window until a key or a close; one line on standard error for
// a failure; and the exit code.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "keys/scan_codes.h"
#include "picture/capture.h"
#include "picture/text_screen.h"
#include "platform/bios.h"
#include "posix/event_wait.h"
#include "posix/pace.h"
#include "posix/standard_streams.h"
#include "session/native_run.h"
#include "session/session.h"
#include "windows/console.h"
#include "windows/console_stops.h"

namespace {

struct ProgramEnded {
    int code;
};

struct RunFailure {
    std::string message;
};

constexpr int ExitFailed = 1;

[[noreturn]] void FailOnFile(const char* what, OutputFile& file, int error) {
    const std::string reason = file.Error().empty() ? std::strerror(error) : file.Error();
    file.Discard();
    throw RunFailure{std::string("cannot write the ") + what + " '" + file.Path() + "': " + reason};
}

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

class WindowsRun final : public SessionSurroundings, public PaceClock {
public:
    WindowsRun(Host& host, const Settings& settings, RunFiles files)
        : host_(host),
          settings_(settings),
          files_(std::move(files)),
          output_(TakeStandardOutput()),
          pacer_(settings.shown.framesPerSecond, *this),
          lastFrame_(std::make_unique<std::optional<Frame>>()) {}

    int Run();

    void FrameShown(const AdapterView& view) override;
    void WaitForNextFrame(Host& host, const KeySink& keys) override;
    void Leaving(Host& host, const AdapterView& view) override;
    [[noreturn]] void Ended(const AdapterView& view, int code) override;

    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    void SleepUntil(TimePoint deadline) override;

private:
    bool CollectSomeKeys();
    void WriteSignOff(const AdapterView& view) const;
    int Fail(Session& session, const std::string& message, FilesAfterError files);
    void FinishFiles(const AdapterView& view);

    Host& host_;
    const Settings& settings_;
    RunFiles files_;
    const StandardOutput output_;
    FramePacer pacer_;
    const KeySink* keys_ = nullptr;  // the PC's keyboard, while a frame waits
    std::unique_ptr<std::optional<Frame>> lastFrame_;
};

int WindowsRun::Run() {
    const ConsoleStops stops;
    Session session(host_, settings_, *this);
    int code = ExitFailed;
    try {
        if (files_.record != nullptr) {
            throw RunFailure{"cannot record: this build records nothing"};
        }
        session.Start();
        for (;;) {
            session.Step();
        }
    } catch (const ProgramEnded& ended) {
        code = ended.code;
    } catch (const HostError& error) {
        code = Fail(session, error.what(), error.Files());
    } catch (const RunFailure& failure) {
        code = Fail(session, failure.message, FilesAfterError::LeftAsBefore);
    }
    return code;
}

void WindowsRun::FrameShown(const AdapterView& view) {
    if (files_.screenshot != nullptr) {
        *lastFrame_ = CaptureDisplay(view);
    }
}

void WindowsRun::WaitForNextFrame(Host& /*host*/, const KeySink& keys) {
    keys_ = &keys;
    pacer_.WaitForNextFrame();
    if (ConsoleStops::Take()) {
        keys(SpaceMakeCode);
    }
    keys_ = nullptr;
}

// Until the deadline, collecting from the host whenever its messages come;
// a key byte or Ctrl-C ends the wait.
void WindowsRun::SleepUntil(TimePoint deadline) {
    for (TimePoint now = Now(); now < deadline; now = Now()) {
        const WaitEnd end = WaitForEvent(deadline, host_.WaitsOn());
        if (end == WaitEnd::Signal || (end == WaitEnd::HostReady && CollectSomeKeys())) {
            return;
        }
    }
}

bool WindowsRun::CollectSomeKeys() {
    bool collected = false;
    host_.Collect([&](std::uint8_t code) {
        collected = true;
        if (keys_ != nullptr) {
            (*keys_)(code);
        }
    });
    return collected;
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
        keys_ = &signOffKeys;
        pace.WaitForNextFrame();
        keys_ = nullptr;
        host.Collect(signOffKeys);
        keyWentDown = keyWentDown || ConsoleStops::Take();
    }
}

void WindowsRun::Ended(const AdapterView& view, int code) {
    FinishFiles(view);
    if (VideoModeWasSet() && !view.graphics) {
        WriteSignOff(view);
    }
    throw ProgramEnded{code};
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

int WindowsRun::Fail(Session& session, const std::string& message, FilesAfterError files) {
    session.GiveBack();
    Complain(message);
    try {
        if (files == FilesAfterError::Finished) {
            FinishFiles(ViewAdapter());
        }
    } catch (const RunFailure& failure) {
        Complain(failure.message);
    }
    if (files_.screenshot != nullptr) {
        files_.screenshot->Discard();
    }
    return ExitFailed;
}

// A run that showed no frame (too little heap) leaves the display as it was
// at power-on, and that is what the picture shows.
void WindowsRun::FinishFiles(const AdapterView& view) {
    if (files_.screenshot == nullptr) {
        return;
    }
    OutputFile& file = *files_.screenshot;
    files_.screenshot = nullptr;
    if (!WritePng(file.Stream(), lastFrame_->has_value() ? **lastFrame_ : CaptureDisplay(view))) {
        FailOnFile("screenshot", file, errno);
    }
    if (!file.Commit()) {
        FailOnFile("screenshot", file, errno);
    }
}

}  // namespace

int RunIntroSession(Host& host, const Settings& settings, const RunFiles& files) {
    WindowsRun run(host, settings, files);
    return run.Run();
}
