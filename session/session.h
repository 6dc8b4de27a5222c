// One run of the intro on the emulated PC, shown by a host: the session
// hooks itself into the machine's keyboard read and exit, and whoever owns it
// then runs the intro.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "picture/capture.h"
#include "seam/host.h"
#include "posix/output_file.h"
#include "recorders/recorder.h"
#include "picture/text_screen.h"
#include "posix/ways_out.h"

struct SessionOptions {
    std::uint64_t frames = 0;          // after this many frames a key goes down; 0: only real keys
    std::size_t heapBytes = 0;         // free heap of the emulated PC
    OutputFile* screenshot = nullptr;  // receives the last frame shown as PNG
    OutputFile* record = nullptr;      // receives every frame shown, in recordFormat
    double framesPerSecond = 0;        // the host's pace, for the recording; 0: the host does not wait
    RecordingFormat recordFormat = RecordingFormat::Gif;
    ColourChoice colour = ColourChoice::Auto;  // of the sign-off screen
};

class Session {
public:
    // Powers the emulated PC on afresh. At each keyboard read the frame goes
    // to the recording and the host; at exit the host gives the real screen
    // back, the screenshot and recording are finished and take their names,
    // and the text page is written to standard output as the PC leaves it.
    // While it lives, the fatal signals end the program as posix/ways_out.h
    // says.
    Session(Host& host, const SessionOptions& options);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

private:
    void OnKeyboardRead();
    void OnExit();
    void FinishFiles(const AdapterView& view);

    Host& host_;
    const FatalSignals fatalSignals_;
    bool restored_ = false;
    const KeySink keyboard_;  // the emulated PC's keyboard port
    SessionOptions options_;
    std::uint64_t framesShown_ = 0;
    std::unique_ptr<std::optional<Frame>> lastFrame_;
    std::unique_ptr<Recorder> recorder_;
};
