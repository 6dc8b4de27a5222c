/*
 * Turns two machine hooks into a complete run. Construction resets the machine, sets up the
 * optional recorder and installs the hooks; from then on each keyboard read counts as one frame,
 * which is captured if needed, recorded and shown. The exit hook gives the screen back, then
 * writes the final text page, screenshot and recording, with the last captured frame carried over
 * between the hooks.
 */
#include "host/session.h"

#include <cstdlib>

#include "host/program.h"
#include "host/scan_codes.h"
#include "platform/bios.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/process.h"

namespace {

void WriteTextScreen(const AdapterView& view, ColourChoice colour) {
    const std::string text = RenderTextScreen(view.textPage, view.cursor.row, StandardOutputStyle(colour));
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void SaveScreenshot(std::FILE* file, const Frame& frame) {
    const bool written = WritePng(file, frame);
    // The close comes first in the test so that it runs even after a failed write, and buffered
    // data that cannot be flushed counts as a failure too.
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "%s: cannot write the screenshot\n", ProgramName);
        std::exit(1);
    }
}

void FinishRecording(Recorder& recorder) {
    if (!recorder.Finish()) {
        std::fprintf(stderr, "%s: cannot write the recording\n", ProgramName);
        std::exit(1);
    }
}

}  // namespace

Session::Session(Host& host, const SessionOptions& options)
    : host_(host), keyboard_(KeyboardSend), options_(options), lastFrame_(std::make_unique<std::optional<Frame>>()) {
    ResetMachine(options.heapBytes);
    if (options.record != nullptr) {
        recorder_ = MakeRecorder(options.recordFormat, options.record, options.framesPerSecond);
        if (recorder_ == nullptr) {
            std::fclose(options.record);
            std::fprintf(stderr, "%s: cannot record: no video module\n", ProgramName);
            std::exit(1);
        }
    }
    SetKeyboardReadHandler([this] { OnKeyboardRead(); });
    SetExitHandler([this](int /*code*/) { OnExit(); });
}

Session::~Session() {
    // Both handlers capture this, so they must not outlive the session.
    SetKeyboardReadHandler(nullptr);
    SetExitHandler(nullptr);
}

void Session::OnKeyboardRead() {
    ++framesShown_;
    const AdapterView view = ViewAdapter();
    // One picture of the display serves both the screenshot and the
    // recording.
    if (options_.screenshot != nullptr || recorder_ != nullptr) {
        *lastFrame_ = CaptureDisplay(view);
    }
    if (recorder_ != nullptr) {
        recorder_->AddFrame(**lastFrame_);
    }
    host_.Show(view, keyboard_);
    // The count is already 1 at the first read, so frames = 0 sends no key; frames = 3 sends it
    // once, after the third frame is shown.
    if (framesShown_ == options_.frames) {
        KeyboardSend(SpaceMakeCode);
    }
}

void Session::OnExit() {
    host_.Restore();
    const AdapterView view = ViewAdapter();
    if (VideoModeWasSet() && !view.graphics) {
        WriteTextScreen(view, options_.colour);
    }
    // A run that showed no frame (too little heap) leaves the display as it
    // was at power-on, and that is what the picture shows, as the recording
    // does.
    if (options_.screenshot != nullptr) {
        SaveScreenshot(options_.screenshot, lastFrame_->has_value() ? **lastFrame_ : CaptureDisplay(view));
    }
    if (recorder_ != nullptr) {
        FinishRecording(*recorder_);
    }
}
