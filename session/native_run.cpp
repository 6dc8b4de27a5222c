#include "session/native_run.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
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
#include "posix/ways_out.h"
#include "session/session.h"

namespace {

// How the program left the intro: its own end, with the code it gave.
struct ProgramEnded {
    int code;
};

// A failure of the run itself (a file), as a host's HostError is one of
// the host.
struct RunFailure {
    std::string message;
};

constexpr int ExitFailed = 1;

// The host a fatal signal's handler gives the screen back through.
std::atomic<Host*> hostOnScreen{nullptr};

void GiveBackFromSignal() {
    Host* host = hostOnScreen.exchange(nullptr);
    if (host != nullptr) {
        host->RestoreFromSignal();
    }
}

void WriteTextScreen(const AdapterView& view, ColourChoice colour) {
    const std::string text = RenderTextScreen(view.textPage, view.cursor.row, StandardOutputStyle(colour));
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// The file under its final name stays as it was.
[[noreturn]] void FailOnFile(const char* what, OutputFile& file, const std::string& reason) {
    file.Discard();
    throw RunFailure{std::string("cannot write the ") + what + " '" + file.Path() + "': " + reason};
}

class NativeRun final : public SessionSurroundings, public PaceClock {
public:
    NativeRun(Host& host, const Settings& settings, RunFiles files)
        : host_(host),
          settings_(settings),
          files_(std::move(files)),
          pacer_(settings.shown.framesPerSecond, *this),
          lastFrame_(std::make_unique<std::optional<Frame>>()) {}

    int Run();

    void FrameShown(const AdapterView& view) override;
    void WaitForNextFrame(Host& host, const KeySink& keys) override;
    [[noreturn]] void Ended(const AdapterView& view, int code) override;

    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    void SleepUntil(TimePoint deadline) override;

private:
    void StartRecording();
    void TakeSignals();
    bool CollectSomeKeys();
    int Fail(Session& session, const std::string& message, FilesAfterError files);
    void Report(const std::string& message) const;
    void FinishFiles(const AdapterView& view);
    void DiscardFiles();

    Host& host_;
    const Settings& settings_;
    RunFiles files_;
    FramePacer pacer_;
    const KeySink* keys_ = nullptr;  // the PC's keyboard, while a frame waits
    std::unique_ptr<std::optional<Frame>> lastFrame_;
    std::unique_ptr<Recorder> recorder_;
};

void NativeRun::StartRecording() {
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

int NativeRun::Run() {
    const RunSignals signals;
    Session session(host_, settings_, *this);
    hostOnScreen = &host_;
    SetScreenGiveBack(GiveBackFromSignal);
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
    SetScreenGiveBack(nullptr);
    hostOnScreen = nullptr;
    return code;
}

// One picture of the display serves both the screenshot and the recording.
void NativeRun::FrameShown(const AdapterView& view) {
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

void NativeRun::WaitForNextFrame(Host& /*host*/, const KeySink& keys) {
    keys_ = &keys;
    pacer_.WaitForNextFrame();
    TakeSignals();
    keys_ = nullptr;
}

// Until the deadline, collecting from the host whenever it is ready; a key
// byte or a signal ends the wait.
void NativeRun::SleepUntil(TimePoint deadline) {
    for (TimePoint now = Now(); now < deadline; now = Now()) {
        const WaitEnd end = WaitForEvent(deadline, host_.WaitsOn());
        if (end == WaitEnd::Signal || (end == WaitEnd::HostReady && CollectSomeKeys())) {
            return;
        }
    }
}

bool NativeRun::CollectSomeKeys() {
    bool collected = false;
    host_.Collect([&](std::uint8_t code) {
        collected = true;
        (*keys_)(code);
    });
    return collected;
}

// A stop (SIGTSTP) gives the screen back first, and the host takes it again
// once the program goes on, after a stop it saw or one it could not
// (SIGSTOP).
void NativeRun::TakeSignals() {
    const NotedSignals noted = RunSignals::Take();
    // The write that caused it failed with EFBIG; the signal says so at once.
    if (noted.fileTooLarge) {
        throw RunFailure{std::strerror(EFBIG)};
    }
    if (noted.suspend) {
        host_.Suspend();
        StopAsAsked();
    }
    const NotedSignals after = RunSignals::Take();
    if (noted.resume || noted.suspend || after.resume) {
        host_.Resume();
    }
    if (noted.stop || after.stop) {
        (*keys_)(SpaceMakeCode);
    }
}

// The screen given back, the files are finished and take their names, and
// the text page is written to standard output as the PC leaves it.
void NativeRun::Ended(const AdapterView& view, int code) {
    hostOnScreen = nullptr;
    FinishFiles(view);
    if (VideoModeWasSet() && !view.graphics) {
        if (files_.textScreen) {
            files_.textScreen(view);
        } else {
            WriteTextScreen(view, settings_.colour);
        }
    }
    throw ProgramEnded{code};
}

int NativeRun::Fail(Session& session, const std::string& message, FilesAfterError files) {
    hostOnScreen = nullptr;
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

void NativeRun::Report(const std::string& message) const {
    if (files_.failure) {
        files_.failure(message);
    } else {
        Complain(message);
    }
}

// A run that showed no frame (too little heap) leaves the display as it was
// at power-on, and that is what the picture shows, as the recording does.
void NativeRun::FinishFiles(const AdapterView& view) {
    if (files_.screenshot != nullptr) {
        OutputFile& file = *files_.screenshot;
        files_.screenshot = nullptr;
        if (!WritePng(file.Stream(), lastFrame_->has_value() ? **lastFrame_ : CaptureDisplay(view))) {
            FailOnFile("screenshot", file, std::strerror(errno));
        }
        if (!file.Commit()) {
            FailOnFile("screenshot", file, file.Error());
        }
    }
    if (recorder_ != nullptr) {
        const std::unique_ptr<Recorder> recorder = std::move(recorder_);
        OutputFile& file = *files_.record;
        files_.record = nullptr;
        if (!recorder->Finish()) {
            FailOnFile("recording", file, recorder->Failure());
        }
        if (!file.Commit()) {
            FailOnFile("recording", file, file.Error());
        }
    }
}

void NativeRun::DiscardFiles() {
    if (files_.screenshot != nullptr) {
        files_.screenshot->Discard();
    }
    recorder_.reset();
    if (files_.record != nullptr) {
        files_.record->Discard();
    }
}

}  // namespace

int RunIntroSession(Host& host, const Settings& settings, const RunFiles& files) {
    NativeRun run(host, settings, files);
    return run.Run();
}
