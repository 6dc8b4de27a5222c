#include "recorders/gif_recorder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/display.h"
#include "seam/refresh.h"

namespace {

// The DAC has 6 bits per primary; a GIF screen records that as its colour
// resolution.
constexpr int DacBitsPerPrimary = 6;

// 256 colours a GIF colour table can be pointed at; giflib copies the table.
struct GifPalette {
    std::array<GifColorType, 256> colours{};
    ColorMapObject map{256, 8, false, nullptr};

    explicit GifPalette(const std::array<DacColour, 256>& palette) {
        for (std::size_t i = 0; i < colours.size(); ++i) {
            colours[i] =
                GifColorType{DacTo8Bit(palette[i].red), DacTo8Bit(palette[i].green), DacTo8Bit(palette[i].blue)};
        }
        map.Colors = colours.data();
    }
};

bool SameColour(const DacColour& a, const DacColour& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

bool SamePalette(const std::array<DacColour, 256>& a, const std::array<DacColour, 256>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), SameColour);
}

bool ShowsSameColour(const Frame& before, const Frame& after, std::size_t pixel) {
    return SameColour(before.palette[before.pixels[pixel]], after.palette[after.pixels[pixel]]);
}

std::string GiflibSays(int error) {
    const char* text = GifErrorString(error);
    return text != nullptr ? text : "GIF error " + std::to_string(error);
}

int WriteToFile(GifFileType* gif, const GifByteType* bytes, int length) {
    auto& output = *static_cast<GifRecorder::Output*>(gif->UserData);
    const auto wanted = static_cast<std::size_t>(length);
    const std::size_t written = std::fwrite(bytes, 1, wanted, output.file);
    if (written != wanted && output.error == 0) {
        output.error = errno != 0 ? errno : EIO;
    }
    return static_cast<int>(written);
}

}  // namespace

PixelBox ChangedBox(const Frame& before, const Frame& after) {
    int left = DisplayWidth;
    int right = -1;
    int top = DisplayHeight;
    int bottom = -1;
    for (int y = 0; y < DisplayHeight; ++y) {
        for (int x = 0; x < DisplayWidth; ++x) {
            if (!ShowsSameColour(before, after, static_cast<std::size_t>(y * DisplayWidth + x))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = y;
            }
        }
    }
    if (right < 0) {
        return PixelBox{};
    }
    return PixelBox{left, top, right - left + 1, bottom - top + 1};
}

int DisplayRowOf(int gifRow) { return (10 * gifRow + 5) / 12; }

int FirstGifRowOf(int row) { return (12 * row + 4) / 10; }

std::int64_t FrameShownAtCentisecond(std::uint64_t index, double framesPerSecond) {
    if (framesPerSecond == 0 || framesPerSecond == VgaRefreshHz) {
        // index x 100 x dots per frame / dot clock, rounded half up.
        const auto dots = static_cast<std::int64_t>(index) * 100 * VgaDotsPerFrame;
        return (2 * dots + VgaDotClockHz) / (2 * VgaDotClockHz);
    }
    return std::llround(static_cast<double>(index) * 100.0 / framesPerSecond);
}

GifRecorder::GifRecorder(std::FILE* file, double framesPerSecond)
    : output_{file}, framesPerSecond_(framesPerSecond > 0 ? framesPerSecond : VgaRefreshHz) {
    int error = 0;
    gif_ = EGifOpen(&output_, WriteToFile, &error);
    if (gif_ == nullptr) {
        failed_ = true;
        failure_ = GiflibSays(error);
    }
}

GifRecorder::~GifRecorder() { Finish(); }

void GifRecorder::Check(int giflibResult) {
    if (giflibResult == GIF_OK || failed_) {
        return;
    }
    failed_ = true;
    failure_ = output_.error != 0 ? std::strerror(output_.error) : GiflibSays(gif_->Error);
}

bool GifRecorder::AddFrame(const Frame& frame) {
    if (failed_) {
        return false;
    }
    const std::int64_t shownAt = FrameShownAtCentisecond(framesSeen_++, framesPerSecond_);
    if (pending_.frame == nullptr) {
        pending_.frame = std::make_unique<Frame>();  // the first image, at 0
    } else if (shownAt > pending_.start) {
        StartNextImage(shownAt);
    }
    // A frame replaced before its image started is dropped.
    *pending_.frame = frame;
    return !failed_;
}

// The waiting image's delay is known now: the one before it is written, and
// the next starts when its frame came on screen or the shortest delay after
// the waiting one, whichever is later.
void GifRecorder::StartNextImage(std::int64_t shownAt) {
    if (held_.frame != nullptr) {
        WriteImage(*held_.frame, pending_.start - held_.start);
    }
    std::swap(held_, pending_);
    pending_.start = std::max(held_.start + ShortestGifDelay, shownAt);
    if (pending_.frame == nullptr) {
        pending_.frame = std::make_unique<Frame>();
    }
}

void GifRecorder::WriteImage(const Frame& frame, std::int64_t delay) {
    if (!headerWritten_) {
        WriteHeader(frame.palette);
        shown_ = std::make_unique<Frame>(frame);
        WriteImageBox(frame, PixelBox{0, 0, DisplayWidth, DisplayHeight}, delay);
        return;
    }
    PixelBox box = ChangedBox(*shown_, frame);
    if (box.width == 0) {
        // An image needs at least one pixel: repeat one the screen already shows.
        box = PixelBox{0, 0, 1, 1};
    }
    WriteImageBox(frame, box, delay);
    *shown_ = frame;
}

void GifRecorder::WriteHeader(const Palette& palette) {
    globalPalette_ = palette;
    headerWritten_ = true;
    const GifPalette global(palette);
    EGifSetGifVersion(gif_, true);
    Check(EGifPutScreenDesc(gif_, GifWidth, GifHeight, DacBitsPerPrimary, 0, &global.map));
    WriteLoopForever();
}

// The NETSCAPE2.0 application extension with a loop count of 0: repeat forever.
void GifRecorder::WriteLoopForever() {
    static constexpr char Application[] = "NETSCAPE2.0";
    static constexpr GifByteType LoopCountForever[] = {1, 0, 0};
    Check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE));
    Check(EGifPutExtensionBlock(gif_, sizeof Application - 1, Application));
    Check(EGifPutExtensionBlock(gif_, sizeof LoopCountForever, LoopCountForever));
    Check(EGifPutExtensionTrailer(gif_));
}

// giflib 5.2 drops, without freeing, the copy it keeps of an image's own
// colour table when the next image has none; freeing it first stops the leak.
void GifRecorder::ForgetOwnPalette() {
    GifFreeMapObject(gif_->Image.ColorMap);
    gif_->Image.ColorMap = nullptr;
}

// The box's display rows become the GIF rows that show them.
void GifRecorder::WriteImageBox(const Frame& frame, const PixelBox& box, std::int64_t delay) {
    const GraphicsControlBlock control{
        DISPOSE_DO_NOT, false,
        static_cast<int>(std::clamp<std::int64_t>(delay, ShortestGifDelay, std::numeric_limits<std::uint16_t>::max())),
        NO_TRANSPARENT_COLOR};
    std::array<GifByteType, 4> extension{};
    const auto length = EGifGCBToExtension(&control, extension.data());
    Check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension.data()));

    const GifPalette own(frame.palette);
    const bool usesGlobal = SamePalette(frame.palette, globalPalette_);
    if (usesGlobal) {
        ForgetOwnPalette();
    }
    const int top = FirstGifRowOf(box.top);
    const int bottom = FirstGifRowOf(box.top + box.height);
    Check(EGifPutImageDesc(gif_, box.left, top, box.width, bottom - top, false, usesGlobal ? nullptr : &own.map));
    std::array<GifPixelType, DisplayWidth> row{};
    for (int y = top; y < bottom && !failed_; ++y) {
        const auto* const start = frame.pixels.data() + DisplayRowOf(y) * DisplayWidth + box.left;
        std::copy(start, start + box.width, row.begin());
        Check(EGifPutLine(gif_, row.data(), box.width));
    }
}

// The last image lasts until the last frame would have been replaced; one
// that would be shorter than the shortest delay shows the last frame in
// the image before's place.
void GifRecorder::WriteLastImages() {
    if (framesSeen_ == 0) {
        // Viewers refuse a GIF without images, so a run that showed no frame
        // is recorded as the black screen it left.
        AddFrame(*std::make_unique<Frame>());
    }
    const std::int64_t end = FrameShownAtCentisecond(framesSeen_, framesPerSecond_);
    if (held_.frame != nullptr && end - pending_.start < ShortestGifDelay) {
        pending_.start = held_.start;
        held_.frame.reset();
    }
    if (held_.frame != nullptr) {
        WriteImage(*held_.frame, pending_.start - held_.start);
    }
    WriteImage(*pending_.frame, end - pending_.start);
}

bool GifRecorder::Finish() {
    if (output_.file == nullptr) {
        return !failed_;
    }
    if (!failed_) {
        WriteLastImages();
    }
    int error = 0;
    if (gif_ != nullptr && EGifCloseFile(gif_, &error) != GIF_OK && !failed_) {
        failed_ = true;
        failure_ = output_.error != 0 ? std::strerror(output_.error) : GiflibSays(error);
    }
    gif_ = nullptr;
    // giflib does not report a failed write of its trailer; the stream does.
    const bool flushed = std::fflush(output_.file) == 0 && std::ferror(output_.file) == 0;
    const bool closed = std::fclose(output_.file) == 0;
    if ((!flushed || !closed) && !failed_) {
        failed_ = true;
        failure_ = std::strerror(output_.error != 0 ? output_.error : errno);
    }
    output_.file = nullptr;
    return !failed_;
}
