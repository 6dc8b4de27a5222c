#include "host/session.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include "host/capture.h"
#include "host/gif_recorder.h"
#include "host/scan_codes.h"
#include "host/text_screen.h"
#include "intro/driver.h"
#include "platform/bios.h"
#include "platform/display.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/process.h"

namespace {

void WriteTextScreen() {
    const std::string text =
        RenderTextScreen(TextPage, CurrentCursorPosition().row, StandardOutputStyle());
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void SaveScreenshot(std::FILE* file, const Frame& frame) {
    const bool written = WritePng(file, frame);
    if (std::fclose(file) != 0 || !written) {
        std::fputs("intro: cannot write the screenshot\n", stderr);
        std::exit(1);
    }
}

void FinishRecording(GifRecorder& recorder) {
    if (!recorder.Finish()) {
        std::fputs("intro: cannot write the recording\n", stderr);
        std::exit(1);
    }
}

}  // namespace

void RunSession(Host& host, const SessionOptions& options) {
    ResetMachine(options.heapBytes);
    std::uint64_t framesShown = 0;
    auto lastFrame = std::make_unique<std::optional<Frame>>();
    std::unique_ptr<GifRecorder> recorder;
    if (options.record != nullptr) {
        recorder = std::make_unique<GifRecorder>(options.record, options.framesPerSecond);
    }

    SetKeyboardReadHandler([&] {
        ++framesShown;
        // One picture of the display serves both the screenshot and the
        // recording.
        if (options.screenshot != nullptr || recorder != nullptr) {
            *lastFrame = CaptureDisplay();
        }
        if (recorder != nullptr) {
            recorder->AddFrame(**lastFrame);
        }
        host.OnKeyboardRead();
        if (framesShown == options.frames) {
            KeyboardSend(SpaceMakeCode);
        }
    });
    SetExitHandler([&](int /*code*/) {
        host.Restore();
        if (VideoModeWasSet() && CurrentVideoMode() == TextMode80x25) {
            WriteTextScreen();
        }
        // A run that showed no frame (too little heap) leaves the display as
        // it was at power-on, and that is what the picture shows, as the
        // recording does.
        if (options.screenshot != nullptr) {
            SaveScreenshot(options.screenshot, lastFrame->has_value() ? **lastFrame : CaptureDisplay());
        }
        if (recorder != nullptr) {
            FinishRecording(*recorder);
        }
    });
    RunIntro();
}
