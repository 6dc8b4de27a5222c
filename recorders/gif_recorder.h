// Records the frames a host shows as an animated GIF that loops forever, in
// the DAC's exact colours, one GIF image per frame shown.
//
// Frames are written as they come, so a recording of any length needs only
// the frame on screen in memory. After the first frame each image covers just
// the rectangle whose colours changed and stays on screen under the next one
// ("do not dispose"), which composites back to every frame exactly.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "picture/capture.h"
#include "recorders/recorder.h"

struct GifFileType;

// A rectangle of the 320x200 display; empty when width or height is 0.
struct PixelBox {
    int left = 0, top = 0, width = 0, height = 0;
};

// The smallest rectangle holding every pixel whose shown colour differs
// between the two frames, by index or by palette.
PixelBox ChangedBox(const Frame& before, const Frame& after);

// How long frame number `index` (from 0) stays on screen, in the GIF's
// centiseconds, when frames are shown `framesPerSecond` times a second. The
// delays are the differences of the rounded exact show times, so over any
// number of frames they add up to the real time to within half a centisecond.
std::uint16_t FrameDelayCentiseconds(std::uint64_t index, double framesPerSecond);

class GifRecorder final : public Recorder {
public:
    // The recorder owns `file` and closes it in Finish. framesPerSecond is the
    // pace the frames are shown at; 0 (a host that does not wait) records at
    // the VGA's mode-13h refresh, the pace the intro was made for.
    GifRecorder(std::FILE* file, double framesPerSecond);
    ~GifRecorder() override;

    void AddFrame(const Frame& frame) override;

    // Ends the GIF and closes the file; false when any part of the recording
    // could not be written.
    bool Finish() override;

private:
    using Palette = std::array<DacColour, 256>;

    void WriteHeader(const Palette& palette);
    void WriteLoopForever();
    void WriteImage(const Frame& frame, const PixelBox& box);
    void ForgetOwnPalette();
    void Check(int giflibResult);

    std::FILE* file_;
    GifFileType* gif_ = nullptr;
    double framesPerSecond_;
    std::uint64_t framesWritten_ = 0;
    bool failed_ = false;
    bool headerWritten_ = false;
    Palette globalPalette_{};
    std::unique_ptr<Frame> shown_;  // the frame the GIF shows so far
};
