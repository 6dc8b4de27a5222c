#include "session/run_loop.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/bios.h"
#include "posix/event_wait.h"
#include "posix/standard_streams.h"

namespace {

// How the program left the intro: its own end, with the code it gave.
struct ProgramEnded {
    int code;
};

constexpr int ExitFailed = 1;

}  // namespace

RunLoop::RunLoop(Host& host, const Settings& settings, RunFiles files)
    : host_(host),
      settings_(settings),
      files_(std::move(files)),
      pacer_(settings.shown.framesPerSecond, *this),
      lastFrame_(std::make_unique<std::optional<Frame>>()) {}

int RunLoop::Run() {
    Session session(host_, settings_, *this);
    int code = ExitFailed;
    try {
        StartRecording();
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

// The file under its final name stays as it was. A file that failed says
// why itself where it can.
void RunLoop::FailOnFile(const char* what, OutputFile& file, const std::string& reason) {
    const std::string why = file.Error().empty() ? reason : file.Error();
    file.Discard();
    throw RunFailure{std::string("cannot write the ") + what + " '" + file.Path() + "': " + why};
}

void RunLoop::StartRecording() {
    if (files_.record == nullptr) {
        return;
    }
    std::FILE* stream = files_.record->Release();
    recorder_ = MakeRecorder(files_.recordFormat, stream, settings_.shown.framesPerSecond);
    if (recorder_ == nullptr) {
        std::fclose(stream);
        throw RunFailure{"cannot record: no video module"};
    }
}

// One picture of the display serves both the screenshot and the recording.
void RunLoop::FrameShown(const AdapterView& view) {
    if (files_.screenshot != nullptr || recorder_ != nullptr) {
        *lastFrame_ = CaptureDisplay(view);
    }
    // The first write that fails ends the run: nothing after it could be
    // kept.
    if (recorder_ != nullptr && !recorder_->AddFrame(**lastFrame_)) {
        const std::string reason = recorder_->Failure();
        recorder_.reset();
        OutputFile& file = *files_.record;
        files_.record = nullptr;
        FailOnFile("recording", file, reason);
    }
}

void RunLoop::WaitForNextFrame(Host& /*host*/, const KeySink& keys) {
    WaitAtPace(pacer_, keys);
    TakeStops(keys);
}

void RunLoop::WaitAtPace(FramePacer& pace, const KeySink& keys) {
    keys_ = &keys;
    pace.WaitForNextFrame();
    keys_ = nullptr;
}

// Until the deadline, collecting from the host whenever it is ready; a key
// byte or a signal ends the wait.
void RunLoop::SleepUntil(TimePoint deadline) {
    for (TimePoint now = Now(); now < deadline; now = Now()) {
        const WaitEnd end = WaitForEvent(deadline, host_.WaitsOn());
        if (end == WaitEnd::Signal || (end == WaitEnd::HostReady && CollectSomeKeys())) {
            return;
        }
    }
}

bool RunLoop::CollectSomeKeys() {
    bool collected = false;
    host_.Collect([&](std::uint8_t code) {
        collected = true;
        if (keys_ != nullptr) {
            (*keys_)(code);
        }
    });
    return collected;
}

// The screen given back, the files are finished and take their names, and
// the text page goes where the run's files say, or where standard output
// leads, as the PC leaves it.
void RunLoop::Ended(const AdapterView& view, int code) {
    LeftTheScreen();
    FinishFiles(view);
    if (VideoModeWasSet() && !view.graphics) {
        if (files_.textScreen) {
            files_.textScreen(view);
        } else {
            WriteSignOff(view);
        }
    }
    throw ProgramEnded{code};
}

int RunLoop::Fail(Session& session, const std::string& message, FilesAfterError files) {
    LeftTheScreen();
    std::string also;
    try {
        session.GiveBack();
    } catch (const HostError& error) {
        also = error.what();  // the screen could not be given back either
    }
    Report(message);
    if (!also.empty() && also != message) {
        Report(also);
    }
    try {
        if (files == FilesAfterError::Finished) {
            FinishFiles(ViewAdapter());
        }
    } catch (const RunFailure& failure) {
        Report(failure.message);
    }
    DiscardFiles();
    return ExitFailed;
}

void RunLoop::Report(const std::string& message) const {
    if (files_.failure) {
        files_.failure(message);
    } else {
        Complain(message);
    }
}

void RunLoop::FinishFiles(const AdapterView& view) {
    FinishScreenshot(view);
    FinishRecording();
}

// A run that showed no frame (too little heap) leaves the display as it was
// at power-on, and that is what the picture shows, as the recording does.
void RunLoop::FinishScreenshot(const AdapterView& view) {
    if (files_.screenshot == nullptr) {
        return;
    }
    OutputFile& file = *std::exchange(files_.screenshot, nullptr);
    if (!WritePng(file.Stream(), lastFrame_->has_value() ? **lastFrame_ : CaptureDisplay(view))) {
        FailOnFile("screenshot", file, std::strerror(errno));
    }
    if (!file.Commit()) {
        FailOnFile("screenshot", file, std::strerror(errno));
    }
}

void RunLoop::FinishRecording() {
    if (recorder_ == nullptr) {
        return;
    }
    const std::unique_ptr<Recorder> recorder = std::move(recorder_);
    OutputFile& file = *std::exchange(files_.record, nullptr);
    if (!recorder->Finish()) {
        FailOnFile("recording", file, recorder->Failure());
    }
    if (!file.Commit()) {
        FailOnFile("recording", file, std::strerror(errno));
    }
}

void RunLoop::DiscardFiles() {
    if (files_.screenshot != nullptr) {
        files_.screenshot->Discard();
    }
    recorder_.reset();
    if (files_.record != nullptr) {
        files_.record->Discard();
    }
}
