// A recording of the frames a host shows, in the format its file's name
// asks for. The session holds one recorder and hands it every frame shown.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "picture/capture.h"

class Recorder {
public:
    Recorder() = default;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    Recorder(Recorder&&) = delete;
    Recorder& operator=(Recorder&&) = delete;
    virtual ~Recorder() = default;

    // Frames are written as they come: a recording of any length keeps only
    // a frame or so in memory. False from the first write that fails on:
    // the recording cannot be finished, and Failure() says why.
    virtual bool AddFrame(const Frame& frame) = 0;

    // Ends the recording and closes its file; false when any part of it
    // could not be written.
    virtual bool Finish() = 0;

    // Why the recording failed, in the system's words for the first write
    // that did ("No space left on device"); empty while nothing failed.
    virtual std::string Failure() const = 0;
};

enum class RecordingFormat {
    Gif,       // .gif: animated GIF in the exact palette, 320x240 (4:3), images of 2 cs or more
    Matroska,  // .mkv: lossless FFV1 in RGB, 320x200 shown at 4:3
    Mp4,       // .mp4: H.264, each pixel 5 wide and 6 tall (1600x1200)
    WebM,      // .webm: VP9, each pixel 5 wide and 6 tall (1600x1200)
};

// The format a file name's extension (in any letter case) stands for; none
// for a name without one of the four.
std::optional<RecordingFormat> RecordingFormatFor(std::string_view path);

// True when this machine can write the format; otherwise false with the
// reason in whyNot.
bool RecordingFormatAvailable(RecordingFormat format, std::string& whyNot);

// A recorder writing to `file`, which it owns and closes in Finish, for
// frames shown `framesPerSecond` times a second (0: a host that does not
// wait, recorded at the VGA's mode-13h refresh). The video formats come
// from the video module, loaded at the first question about them; where it
// cannot be loaded RecordingFormatAvailable says why and this gives no
// recorder.
std::unique_ptr<Recorder> MakeRecorder(RecordingFormat format, std::FILE* file, double framesPerSecond);
