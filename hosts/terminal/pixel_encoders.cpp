#include "hosts/terminal/pixel_encoders.h"

#include <algorithm>
#include <cstring>

#include "hosts/terminal/cell_encoder.h"
#include "hosts/terminal/sequences.h"
#include "picture/letterbox.h"

namespace {

constexpr int SixelCapability = 4;  // among CTerm's own attributes, as among the device attributes
// A cell whose size in pixels no one told: a common font's.
constexpr PixelSize AssumedCell{10, 20};

constexpr std::string_view SaveCursor =
    "\x1b"
    "7";
constexpr std::string_view RestoreCursor =
    "\x1b"
    "8";
constexpr std::string_view Home = "\x1b[H";
constexpr std::string_view SixelScrollingOff = "\x1b[?80h";
constexpr std::string_view StringTerminator = "\x1b\\";
constexpr std::string_view ApcStart = "\x1b_G";
constexpr std::string_view DcsStart = "\x1bP";

// What closes a frame cut short, by where it was cut.
constexpr std::string_view CloseUpdate = "\x1b[?2026l";
constexpr std::string_view CloseCursorAndUpdate =
    "\x1b"
    "8\x1b[?2026l";
constexpr std::string_view CloseSixel =
    "\x1b\\\x1b"
    "8\x1b[?2026l";
constexpr std::string_view CloseChunk = "\x1b\\\x1b[?2026l";
// The last chunk of an image cut short: the terminal stops waiting for
// more and drops what it has, quietly.
constexpr std::string_view CloseChunkAndImage = "\x1b\\\x1b_Gq=2,m=0;\x1b\\\x1b[?2026l";
constexpr std::string_view CloseImage = "\x1b_Gq=2,m=0;\x1b\\\x1b[?2026l";
constexpr std::string_view SixelErasure = "\x1b[?80l\x1b[0m\x1b[2J";

bool Lists(const std::vector<int>& attributes, int attribute) {
    return std::find(attributes.begin(), attributes.end(), attribute) != attributes.end();
}

PixelSize CellOf(const EncoderSetup& setup) { return setup.cellPixels.Known() ? setup.cellPixels : AssumedCell; }

std::string CursorTo(int row, int column) {
    return "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

// The start of a frame: the update, and after a reset the screen cleared.
std::string FrameStart(bool clear, std::string_view modes) {
    std::string frame(sequences::SyncBegin);
    if (clear) {
        frame += sequences::ResetAndClear;
        frame += modes;
    }
    return frame;
}

}  // namespace

TerminalPixels ChoosePixels(const ProbeAnswers& answers) {
    if (answers.kittyGraphics) {
        return TerminalPixels::Kitty;
    }
    if (answers.sixel || Lists(answers.ctermCapabilities, SixelCapability)) {
        return TerminalPixels::Sixel;
    }
    return TerminalPixels::Cells;
}

SixelLevels SixelLevelsOf(const ProbeAnswers& answers) {
    return answers.version.starts_with("XTerm(") ? SixelLevels::ThroughSixteenBits : SixelLevels::Truncated;
}

std::unique_ptr<PictureEncoder> MakePictureEncoder(const EncoderSetup& setup, TerminalPixels pixels) {
    switch (pixels == TerminalPixels::Auto ? ChoosePixels(*setup.answers) : pixels) {
        case TerminalPixels::Kitty: return std::make_unique<KittyEncoder>(setup);
        case TerminalPixels::Sixel: return std::make_unique<SixelEncoder>(setup);
        case TerminalPixels::Auto:
        case TerminalPixels::Cells: break;
    }
    return MakeCellEncoder(setup);
}

bool SameFrame::Repeats(const AdapterView& view) {
    const bool same = known_ && std::equal(view.pixels.begin(), view.pixels.end(), pixels_.begin()) &&
                      std::memcmp(view.palette.data(), palette_.data(), sizeof palette_) == 0;
    std::copy(view.pixels.begin(), view.pixels.end(), pixels_.begin());
    palette_ = view.palette;
    known_ = true;
    return same;
}

KittyEncoder::KittyEncoder(const EncoderSetup& setup) { Reset(setup); }

void KittyEncoder::Reset(const EncoderSetup& setup) {
    const PixelSize cell = CellOf(setup);
    area_ = FitKittyPicture(setup.cells, cell.width, cell.height);
    clear_ = true;
    same_.Forget();
}

std::string KittyEncoder::Encode(const AdapterView& view) {
    if (same_.Repeats(view) || area_.columns == 0 || area_.rows == 0) {
        return {};
    }
    std::string frame = FrameStart(clear_, {});
    clear_ = false;
    frame += CursorTo(area_.top, area_.left);
    constexpr KittyImageFormat Format = KittyImageFormat::IndexedPng;
    WriteKittyImage(KittyImageData(view.pixels, view.palette, Format), Format, area_, frame);
    frame += sequences::SyncEnd;
    return frame;
}

// Inside a chunk: the chunk ends where it was cut (its control data whole),
// and an image not sent whole is ended with an empty last chunk.
FrameCut KittyEncoder::CutAfter(std::string_view frame, std::size_t written) const noexcept {
    if (written == 0) {
        return FrameCut{0, {}};
    }
    // Before the image, and after it, there are only a few bytes: they go.
    const std::size_t chunk = frame.rfind(ApcStart, written - 1);
    if (chunk == std::string_view::npos) {
        const std::size_t image = frame.find(ApcStart);
        return image == std::string_view::npos ? FrameCut{frame.size(), {}} : FrameCut{image, CloseUpdate};
    }
    const std::size_t terminator = frame.find(StringTerminator, chunk);
    const std::size_t payload = frame.find(';', chunk) + 1;
    const bool last = frame.substr(chunk, payload - chunk).find("m=0") != std::string_view::npos;
    if (written <= terminator) {
        return FrameCut{std::max(written, payload), last ? CloseChunk : CloseChunkAndImage};
    }
    const std::size_t after = terminator + StringTerminator.size();
    if (!last) {
        return FrameCut{after, CloseImage};
    }
    return FrameCut{frame.size(), {}};
}

SixelEncoder::SixelEncoder(const EncoderSetup& setup) : writer_(WriterFor(setup)) {}

// The text area's pixels, its cells times a cell's, but for its last row
// and down to whole bands of six: xterm draws no band that reaches into
// its last row.
SixelWriter SixelEncoder::WriterFor(const EncoderSetup& setup) {
    const PixelSize cell = CellOf(setup);
    const int height = std::max(setup.cells.rows - 1, 0) * cell.height / 6 * 6;
    const DisplayArea area = FitDisplayArea(std::max(setup.cells.columns, 0) * cell.width, height);
    return SixelWriter(area, SixelLevelsOf(*setup.answers));
}

void SixelEncoder::Reset(const EncoderSetup& setup) {
    writer_ = WriterFor(setup);
    clear_ = true;
    same_.Forget();
}

std::string SixelEncoder::Encode(const AdapterView& view) {
    if (same_.Repeats(view) || writer_.Area().width == 0 || writer_.Area().height == 0) {
        return {};
    }
    std::string frame = FrameStart(clear_, SixelScrollingOff);
    clear_ = false;
    frame += SaveCursor;
    frame += Home;
    writer_.Write(view.pixels, view.palette, frame);
    frame += RestoreCursor;
    frame += sequences::SyncEnd;
    return frame;
}

// Inside the image it ends where it was cut: a sixel image is drawn as far
// as it came.
FrameCut SixelEncoder::CutAfter(std::string_view frame, std::size_t written) const noexcept {
    if (written == 0) {
        return FrameCut{0, {}};
    }
    const std::size_t image = frame.find(DcsStart);
    const std::size_t terminator = frame.find(StringTerminator, image);
    // Before the image, and after it, there are only a few bytes: they go.
    if (image == std::string_view::npos) {
        return FrameCut{frame.size(), {}};
    }
    if (written <= image) {
        return FrameCut{image, CloseCursorAndUpdate};
    }
    if (written <= terminator) {
        return FrameCut{std::max(written, image + DcsStart.size()), CloseSixel};
    }
    return FrameCut{frame.size(), {}};
}

std::string_view SixelEncoder::Erasure() const noexcept { return SixelErasure; }
