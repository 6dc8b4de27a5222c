// The loop around a Session that the native program and the Windows one
// share: the pace, the one wait for the next frame on the host's seam
// (posix/event_wait.h: poll() on POSIX systems, the message wait on
// Windows), collecting keys whenever the host is ready, the screenshot and
// the recording, and the one way out, with its failure line and exit code.
// What the two systems do apart, their signals or console events and where
// the sign-off screen goes, each run says for itself.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "picture/capture.h"
#include "posix/pace.h"
#include "recorders/recorder.h"
#include "session/native_run.h"
#include "session/session.h"

class RunLoop : public SessionSurroundings, public PaceClock {
public:
    RunLoop(Host& host, const Settings& settings, RunFiles files);

    // Runs the intro until the program ends and returns its exit code.
    int Run();

    void FrameShown(const AdapterView& view) final;
    void WaitForNextFrame(Host& host, const KeySink& keys) final;
    [[noreturn]] void Ended(const AdapterView& view, int code) final;

    TimePoint Now() final { return std::chrono::steady_clock::now(); }
    void SleepUntil(TimePoint deadline) final;

protected:
    // A failure of the run itself (a file, a signal that says a write
    // failed), as a host's HostError is one of the host.
    struct RunFailure {
        std::string message;
    };

    // After each wait for a frame: what the system's signals or console
    // events asked for (a key into keys, the screen given back a while).
    virtual void TakeStops(const KeySink& keys) = 0;
    // The text page where standard output leads, when no file of the run
    // says where it goes.
    virtual void WriteSignOff(const AdapterView& view) const = 0;
    // The screen is the host's no longer: the program is on its way out.
    virtual void LeftTheScreen() {}

    // One wait of the pace given, the host's keys into keys meanwhile.
    void WaitAtPace(FramePacer& pace, const KeySink& keys);

    Host& host_;
    const Settings& settings_;

private:
    [[noreturn]] static void FailOnFile(const char* what, OutputFile& file, const std::string& reason);
    void StartRecording();
    bool CollectSomeKeys();
    int Fail(Session& session, const std::string& message, FilesAfterError files);
    void Report(const std::string& message) const;
    void FinishFiles(const AdapterView& view);
    void FinishScreenshot(const AdapterView& view);
    void FinishRecording();
    void DiscardFiles();

    RunFiles files_;
    FramePacer pacer_;
    const KeySink* keys_ = nullptr;  // the PC's keyboard, while a frame waits
    std::unique_ptr<std::optional<Frame>> lastFrame_;
    std::unique_ptr<Recorder> recorder_;
};
