// Records the frames a host shows as an animated GIF that loops forever, in
// the DAC's exact colours.
//
// Shown at 4:3: GIF viewers ignore the pixel aspect field and show pixels
// square, so the 320x200 display is written 320x240, every fifth row twice
// (the smallest picture that is 4:3 and keeps every pixel's colour exact,
// with no blend between rows).
//
// Played at the real pace everywhere: browsers and FFmpeg show a delay under
// 2 cs as 10 cs, so no image lasts less than 2 cs. Each image starts at the
// centisecond a frame came on screen, or 2 cs after the image before when
// that is later, and shows the frame on screen at that moment; frames that
// were on screen for less than that in between are dropped. The delays add
// up to the time shown, rounded to the centisecond.
//
// Frames are written as they come, so a recording of any length needs only
// a few frames in memory. After the first image each covers just the
// rectangle whose colours changed and stays on screen under the next one
// ("do not dispose"), which composites back to every frame kept exactly.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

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

// The GIF's picture: the display's width, and its height with every fifth
// row (the middle one of each five) repeated.
inline constexpr int GifWidth = 320;
inline constexpr int GifHeight = 240;
// The display's row that row `gifRow` of the GIF shows, and the first row of
// the GIF that shows display row `row` (or comes after, for row 200).
int DisplayRowOf(int gifRow);
int FirstGifRowOf(int row);

// The shortest delay every player keeps, in centiseconds.
inline constexpr int ShortestGifDelay = 2;

// The centisecond, counted from the first frame and rounded, at which frame
// `index` (from 0) comes on screen when frames are shown `framesPerSecond`
// times a second; at the VGA's refresh exactly, from its dot clock.
std::int64_t FrameShownAtCentisecond(std::uint64_t index, double framesPerSecond);

class GifRecorder final : public Recorder {
public:
    // The recorder owns `file` and closes it in Finish. framesPerSecond is the
    // pace the frames are shown at; 0 (a host that does not wait) records at
    // the VGA's mode-13h refresh, the pace the intro was made for.
    GifRecorder(std::FILE* file, double framesPerSecond);
    ~GifRecorder() override;

    bool AddFrame(const Frame& frame) override;

    // Ends the GIF and closes the file; false when any part of the recording
    // could not be written.
    bool Finish() override;
    std::string Failure() const override { return failure_; }

    // Where giflib's writes go, and the error of the first that failed.
    struct Output {
        std::FILE* file;
        int error = 0;
    };

private:
    using Palette = std::array<DacColour, 256>;

    // A frame waiting for its image's delay to be known.
    struct Waiting {
        std::unique_ptr<Frame> frame;
        std::int64_t start = 0;  // centiseconds
    };

    void StartNextImage(std::int64_t shownAt);
    void WriteHeader(const Palette& palette);
    void WriteLoopForever();
    void WriteImage(const Frame& frame, std::int64_t delay);
    void WriteImageBox(const Frame& frame, const PixelBox& box, std::int64_t delay);
    void WriteLastImages();
    void ForgetOwnPalette();
    void Check(int giflibResult);

    Output output_;
    GifFileType* gif_ = nullptr;
    double framesPerSecond_;
    std::uint64_t framesSeen_ = 0;
    // The image before last, written once the last one's start is known,
    // and the last, whose content later frames replace until its start.
    // Two are kept so a last image shorter than the shortest delay can be
    // merged into the one before.
    Waiting held_, pending_;
    bool failed_ = false;
    std::string failure_;
    bool headerWritten_ = false;
    Palette globalPalette_{};
    std::unique_ptr<Frame> shown_;  // the frame the GIF shows so far
};
