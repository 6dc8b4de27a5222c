#include "session/native_run.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "keys/scan_codes.h"
#include "picture/text_screen.h"
#include "posix/standard_streams.h"
#include "posix/ways_out.h"
#include "session/run_loop.h"

namespace {

// The host a fatal signal's handler gives the screen back through.
std::atomic<Host*> hostOnScreen{nullptr};

void GiveBackFromSignal() {
    Host* host = hostOnScreen.exchange(nullptr);
    if (host != nullptr) {
        host->RestoreFromSignal();
    }
}

// While the run lives, a fatal signal gives its host's screen back.
class NativeRun final : public RunLoop {
public:
    NativeRun(Host& host, const Settings& settings, RunFiles files) : RunLoop(host, settings, std::move(files)) {
        hostOnScreen = &host;
        SetScreenGiveBack(GiveBackFromSignal);
    }
    NativeRun(const NativeRun&) = delete;
    NativeRun& operator=(const NativeRun&) = delete;
    ~NativeRun() override {
        SetScreenGiveBack(nullptr);
        hostOnScreen = nullptr;
    }

private:
    void TakeStops(const KeySink& keys) override;
    void WriteSignOff(const AdapterView& view) const override;
    void LeftTheScreen() override { hostOnScreen = nullptr; }
};

// A stop (SIGTSTP) gives the screen back first, and the host takes it again
// once the program goes on, after a stop it saw or one it could not
// (SIGSTOP).
void NativeRun::TakeStops(const KeySink& keys) {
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
        keys(SpaceMakeCode);
    }
}

void NativeRun::WriteSignOff(const AdapterView& view) const {
    const std::string text = RenderTextScreen(view.textPage, view.cursor.row, StandardOutputStyle(settings_.colour));
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int RunIntroSession(Host& host, const Settings& settings, const RunFiles& files) {
    const RunSignals signals;
    NativeRun run(host, settings, files);
    return run.Run();
}
