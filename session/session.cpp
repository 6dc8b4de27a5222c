#include "session/session.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "keys/scan_codes.h"
#include "platform/bios.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/process.h"
#include "posix/standard_streams.h"

namespace {

void WriteTextScreen(const AdapterView& view, ColourChoice colour) {
    const std::string text = RenderTextScreen(view.textPage, view.cursor.row, StandardOutputStyle(colour));
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// The file under its final name stays as it was.
[[noreturn]] void FailOnFile(const char* what, OutputFile& file, const std::string& reason) {
    file.Discard();
    Complain(std::string("cannot write the ") + what + " '" + file.Path() + "': " + reason);
    std::exit(1);
}

void SaveScreenshot(OutputFile& file, const Frame& frame) {
    if (!WritePng(file.Stream(), frame)) {
        FailOnFile("screenshot", file, std::strerror(errno));
    }
    if (!file.Commit()) {
        FailOnFile("screenshot", file, file.Error());
    }
}

void FinishRecording(Recorder& recorder, OutputFile& file) {
    if (!recorder.Finish()) {
        FailOnFile("recording", file, recorder.Failure());
    }
    if (!file.Commit()) {
        FailOnFile("recording", file, file.Error());
    }
}

}  // namespace

Session::Session(Host& host, const SessionOptions& options)
    : host_(host), keyboard_(KeyboardSend), options_(options), lastFrame_(std::make_unique<std::optional<Frame>>()) {
    ResetMachine(options.heapBytes);
    if (options.record != nullptr) {
        std::FILE* stream = options.record->Release();
        recorder_ = MakeRecorder(options.recordFormat, stream, options.framesPerSecond);
        if (recorder_ == nullptr) {
            std::fclose(stream);
            Complain("cannot record: no video module");
            std::exit(1);
        }
    }
    SetKeyboardReadHandler([this] { OnKeyboardRead(); });
    SetExitHandler([this](int /*code*/) { OnExit(); });
}

Session::~Session() {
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
    if (recorder_ != nullptr && !recorder_->AddFrame(**lastFrame_)) {
        // The first write that fails ends the run: nothing after it could
        // be kept.
        if (!restored_) {
            restored_ = true;
            host_.Restore();
        }
        FailOnFile("recording", *options_.record, recorder_->Failure());
    }
    host_.Show(view, keyboard_);
    if (framesShown_ == options_.frames) {
        KeyboardSend(SpaceMakeCode);
    }
}

// Runs a second time only when giving the screen back itself ends the
// program (the display went away meanwhile): the files are finished then.
void Session::OnExit() {
    const AdapterView view = ViewAdapter();
    if (!restored_) {
        restored_ = true;
        host_.Restore();
    }
    FinishFiles(view);
    if (VideoModeWasSet() && !view.graphics) {
        WriteTextScreen(view, options_.colour);
    }
}

// A run that showed no frame (too little heap) leaves the display as it was
// at power-on, and that is what the picture shows, as the recording does.
void Session::FinishFiles(const AdapterView& view) {
    if (options_.screenshot != nullptr) {
        SaveScreenshot(*options_.screenshot, lastFrame_->has_value() ? **lastFrame_ : CaptureDisplay(view));
        options_.screenshot = nullptr;
    }
    if (recorder_ != nullptr) {
        FinishRecording(*recorder_, *options_.record);
        recorder_.reset();
    }
}
