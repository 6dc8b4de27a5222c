// One run of the intro on the emulated PC, shown by a host: the session
// hooks itself into the machine's keyboard read and exit, and whoever owns it
// then runs the intro.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "host/capture.h"
#include "host/host.h"
#include "host/recorder.h"
#include "host/text_screen.h"

struct SessionOptions {
    std::uint64_t frames = 0;        // after this many frames a key goes down; 0: only real keys
    std::size_t heapBytes = 0;       // free heap of the emulated PC
    std::FILE* screenshot = nullptr; // receives the last frame shown as PNG
    std::FILE* record = nullptr;     // receives every frame shown, in recordFormat
    double framesPerSecond = 0;      // the host's pace, for the recording; 0: the host does not wait
    RecordingFormat recordFormat = RecordingFormat::Gif;
    ColourChoice colour = ColourChoice::Auto;  // of the sign-off screen
};

class Session {
public:
    // Powers the emulated PC on afresh. At each keyboard read the frame goes
    // to the recording and the host; at exit the host gives the real screen
    // back, the text page is written to standard output as the PC leaves it,
    // and the screenshot and recording are finished.
    Session(Host& host, const SessionOptions& options);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

private:
    void OnKeyboardRead();
    void OnExit();

    Host& host_;
    const KeySink keyboard_;  // the emulated PC's keyboard port
    SessionOptions options_;
    std::uint64_t framesShown_ = 0;
    std::unique_ptr<std::optional<Frame>> lastFrame_;
    std::unique_ptr<Recorder> recorder_;
};
