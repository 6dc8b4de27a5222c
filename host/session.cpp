#include "host/session.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include "host/capture.h"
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

}  // namespace

void RunSession(Host& host, const SessionOptions& options) {
    ResetMachine(options.heapBytes);
    std::uint64_t framesShown = 0;
    auto lastFrame = std::make_unique<std::optional<Frame>>();

    SetKeyboardReadHandler([&] {
        ++framesShown;
        if (options.screenshot != nullptr) {
            *lastFrame = CaptureDisplay();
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
        if (options.screenshot != nullptr && lastFrame->has_value()) {
            SaveScreenshot(options.screenshot, **lastFrame);
        }
    });
    RunIntro();
}
