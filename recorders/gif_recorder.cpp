#include "recorders/gif_recorder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "seam/refresh.h"
#include "platform/display.h"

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
            colours[i] = GifColorType{DacTo8Bit(palette[i].red), DacTo8Bit(palette[i].green),
                                      DacTo8Bit(palette[i].blue)};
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

int WriteToFile(GifFileType* gif, const GifByteType* bytes, int length) {
    return static_cast<int>(
        std::fwrite(bytes, 1, static_cast<std::size_t>(length), static_cast<std::FILE*>(gif->UserData)));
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

// Many viewers show delays under 2 cs as 10 cs, so at 70 frames a second
// (delays of 1 and 2 cs) such a viewer plays parts of the recording slowly.
// Every frame shown is still kept, with its true time, so the recording
// holds exactly what the screen showed and a faithful player keeps the pace.
std::uint16_t FrameDelayCentiseconds(std::uint64_t index, double framesPerSecond) {
    const auto shownAt = [framesPerSecond](std::uint64_t frame) {
        return std::llround(static_cast<double>(frame) * 100.0 / framesPerSecond);
    };
    const long long delay = shownAt(index + 1) - shownAt(index);
    return static_cast<std::uint16_t>(std::min<long long>(delay, std::numeric_limits<std::uint16_t>::max()));
}

GifRecorder::GifRecorder(std::FILE* file, double framesPerSecond)
    : file_(file), framesPerSecond_(framesPerSecond > 0 ? framesPerSecond : VgaRefreshHz) {
    int error = 0;
    gif_ = EGifOpen(file_, WriteToFile, &error);
    failed_ = gif_ == nullptr;
}

GifRecorder::~GifRecorder() { Finish(); }

void GifRecorder::Check(int giflibResult) {
    if (giflibResult != GIF_OK) {
        failed_ = true;
    }
}

void GifRecorder::AddFrame(const Frame& frame) {
    if (failed_) {
        return;
    }
    if (!headerWritten_) {
        WriteHeader(frame.palette);
        shown_ = std::make_unique<Frame>(frame);
        WriteImage(frame, PixelBox{0, 0, DisplayWidth, DisplayHeight});
        return;
    }
    PixelBox box = ChangedBox(*shown_, frame);
    if (box.width == 0) {
        // An image needs at least one pixel: repeat one the screen already shows.
        box = PixelBox{0, 0, 1, 1};
    }
    WriteImage(frame, box);
    *shown_ = frame;
}

void GifRecorder::WriteHeader(const Palette& palette) {
    globalPalette_ = palette;
    headerWritten_ = true;
    const GifPalette global(palette);
    EGifSetGifVersion(gif_, true);
    Check(EGifPutScreenDesc(gif_, DisplayWidth, DisplayHeight, DacBitsPerPrimary, 0, &global.map));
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

void GifRecorder::WriteImage(const Frame& frame, const PixelBox& box) {
    const GraphicsControlBlock control{DISPOSE_DO_NOT, false,
                                       FrameDelayCentiseconds(framesWritten_++, framesPerSecond_),
                                       NO_TRANSPARENT_COLOR};
    std::array<GifByteType, 4> extension{};
    const auto length = EGifGCBToExtension(&control, extension.data());
    Check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension.data()));

    const GifPalette own(frame.palette);
    const bool usesGlobal = SamePalette(frame.palette, globalPalette_);
    if (usesGlobal) {
        ForgetOwnPalette();
    }
    Check(EGifPutImageDesc(gif_, box.left, box.top, box.width, box.height, false, usesGlobal ? nullptr : &own.map));
    std::array<GifPixelType, DisplayWidth> row{};
    for (int y = box.top; y < box.top + box.height && !failed_; ++y) {
        const auto* const start = frame.pixels.data() + y * DisplayWidth + box.left;
        std::copy(start, start + box.width, row.begin());
        Check(EGifPutLine(gif_, row.data(), box.width));
    }
}

bool GifRecorder::Finish() {
    if (file_ == nullptr) {
        return !failed_;
    }
    if (!headerWritten_) {
        // Viewers refuse a GIF without images, so a run that showed no frame
        // is recorded as the black screen it left.
        AddFrame(*std::make_unique<Frame>());
    }
    int error = 0;
    if (gif_ != nullptr) {
        Check(EGifCloseFile(gif_, &error));
        gif_ = nullptr;
    }
    // giflib does not report a failed write of its trailer; the stream does.
    failed_ = std::ferror(file_) != 0 || failed_;
    failed_ = std::fclose(file_) != 0 || failed_;
    file_ = nullptr;
    return !failed_;
}
