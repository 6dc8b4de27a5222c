// Records the frames a host shows as a video through FFmpeg's libraries,
// written to the file as they come.
//
// The lossless kind keeps the 320x200 picture exactly, in RGB, and tells
// players each pixel is 5:6 (wider than tall is 320:200 at 4:3). The
// shareable kinds draw each pixel as a block 5 wide and 6 tall: 1600x1200 is
// the VGA's 4:3 in whole pixels, so players and video sites scale nothing and
// the picture stays crisp after their chroma subsampling.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "picture/capture.h"
#include "recorders/recorder.h"

enum class VideoKind {
    LosslessMatroska,  // FFV1, bgr0, 320x200, sample aspect 5:6
    H264Mp4,           // libx264, yuv420p, 1600x1200
    Vp9WebM,           // libvpx-vp9, yuv420p, 1600x1200
};

// Frames per second as an exact ratio.
struct FrameRate {
    int numerator;
    int denominator;
};

// The rate frames shown framesPerSecond times a second are recorded at: the
// VGA's refresh as its exact ratio 25175000/359200 for 0 (a host that does
// not wait) and for that refresh itself, else the nearest ratio with a
// denominator up to 100000.
FrameRate VideoFrameRate(double framesPerSecond);

// True when this machine's libavcodec has the kind's encoder; otherwise
// false with the encoder's name in whyNot.
bool VideoEncoderAvailable(VideoKind kind, std::string& whyNot);

// Each pixel of the display becomes this many pixels across and down in the
// shareable kinds.
inline constexpr int ShareablePixelWidth = 5;
inline constexpr int ShareablePixelHeight = 6;

class VideoRecorder final : public Recorder {
public:
    // The recorder owns `file` and closes it in Finish. A kind whose encoder
    // this machine's libavcodec lacks records nothing, and Finish says so.
    VideoRecorder(std::FILE* file, VideoKind kind, double framesPerSecond);
    ~VideoRecorder() override;

    bool AddFrame(const Frame& frame) override;
    bool Finish() override;
    std::string Failure() const override;

private:
    struct Encoder;
    std::unique_ptr<Encoder> encoder_;
};

// What the program finds in the video module with dlsym, so that FFmpeg's
// libraries are loaded only for a video recording.
extern "C" {
// A VideoRecorder made with new; the caller owns it.
Recorder* MakeVideoRecorder(std::FILE* file, VideoKind kind, double framesPerSecond);
bool VideoEncoderAvailableHere(VideoKind kind, std::string& whyNot);
}
