#include "hosts/terminal/terminal_frame.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <string_view>

#include "hosts/terminal/sequences.h"

namespace {

using sequences::ControlSequenceIntroducer;
using sequences::ResetAndClear;
using sequences::SyncBegin;
using sequences::SyncEnd;
// A frame redraws about this many bytes' worth of cells for each cell of
// the picture (docs/PERFORMANCE.md has what that comes to). What a redrawn cell costs (its colours, its
// symbol, a cursor move) is taken from the frame before; a first guess
// before that.
constexpr float BytesPerPictureCell = 9;
constexpr float FirstCellBytes = 24;

// No cell shows this, so a cell holding it is always redrawn.
constexpr CellLook UnknownLook{0, 0, 0};
// No real colour has this code, so after a clear every colour is set anew.
constexpr ColourCode UnknownColour = 0xFFFFFFFF;

void AppendUtf8(std::string& out, char32_t symbol) {
    const auto bits = static_cast<std::uint32_t>(symbol);
    const auto byte = [](std::uint32_t value) { return static_cast<char>(static_cast<unsigned char>(value)); };
    if (bits < 0x80) {
        out += byte(bits);
    } else if (bits < 0x800) {
        out += byte(0xC0 | bits >> 6);
        out += byte(0x80 | (bits & 0x3F));
    } else if (bits < 0x10000) {
        out += byte(0xE0 | bits >> 12);
        out += byte(0x80 | (bits >> 6 & 0x3F));
        out += byte(0x80 | (bits & 0x3F));
    } else {
        out += byte(0xF0 | bits >> 18);
        out += byte(0x80 | (bits >> 12 & 0x3F));
        out += byte(0x80 | (bits >> 6 & 0x3F));
        out += byte(0x80 | (bits & 0x3F));
    }
}

// 0..255 in decimal, a level of a colour or an xterm colour number.
constexpr std::array<std::array<char, 4>, 256> Levels = [] {
    std::array<std::array<char, 4>, 256> levels{};
    for (std::size_t value = 0; value < levels.size(); ++value) {
        std::array<char, 4>& digits = levels[value];
        const char hundreds = static_cast<char>('0' + value / 100);
        const char tens = static_cast<char>('0' + value / 10 % 10);
        const char ones = static_cast<char>('0' + value % 10);
        if (value >= 100) {
            digits = {hundreds, tens, ones, 3};
        } else if (value >= 10) {
            digits = {tens, ones, 0, 2};
        } else {
            digits = {ones, 0, 0, 1};
        }
    }
    return levels;
}();

void AppendLevel(std::string& out, std::uint8_t value) {
    const std::array<char, 4>& digits = Levels[value];
    out.append(digits.data(), static_cast<std::size_t>(digits[3]));
}

void AppendNumber(std::string& out, int value) {
    std::array<char, 12> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), result.ptr);
}

}  // namespace

PictureArea FitPicture(TerminalSize size, PixelSize cell) {
    const int columns = std::max(size.columns, 0);
    const int rows = std::max(size.rows, 0);
    // Cell width w and height h in pixels (1 x 2 when not known), all in
    // 64-bit: columns w : rows h = 4 : 3.
    const std::int64_t w = cell.Known() ? cell.width : 1;
    const std::int64_t h = cell.Known() ? cell.height : 2;
    const std::int64_t mostColumns = std::min(columns, DisplayWidth);
    const std::int64_t mostRows = std::min(rows, DisplayHeight);
    const std::int64_t pictureRows = std::min(mostRows, mostColumns * 3 * w / (4 * h));
    // 4 h rows / 3 w, rounded.
    const std::int64_t pictureColumns = std::min(mostColumns, (8 * h * pictureRows + 3 * w) / (6 * w));
    return PictureArea{(columns - static_cast<int>(pictureColumns)) / 2, (rows - static_cast<int>(pictureRows)) / 2,
                       static_cast<int>(pictureColumns), static_cast<int>(pictureRows)};
}

FrameEncoder::FrameEncoder(TerminalSize size, ColourDepth depth, SymbolSet symbols, PixelSize cell)
    : depth_(depth),
      symbols_(symbols),
      area_(FitPicture(size, cell)),
      fitter_(area_.columns, area_.rows, depth, symbols),
      cellBytes_(FirstCellBytes) {
    shown_.assign(static_cast<std::size_t>(area_.columns) * static_cast<std::size_t>(area_.rows), UnknownLook);
}

void FrameEncoder::Resize(TerminalSize size, PixelSize cell) {
    area_ = FitPicture(size, cell);
    fitter_ = CellFitter(area_.columns, area_.rows, depth_, symbols_);
    shown_.assign(static_cast<std::size_t>(area_.columns) * static_cast<std::size_t>(area_.rows), UnknownLook);
    clearPending_ = true;
}

std::string FrameEncoder::Encode(std::span<const std::uint8_t, DisplayPixels> pixels,
                                 const std::array<DacColour, 256>& palette) {
    fitter_.Fit(pixels, palette, shown_, looks_, gains_);
    Selection selection = SelectRedrawn();
    // Room for a frame a good deal longer than the last, so that the bytes
    // are written once rather than copied at each growth.
    std::string out;
    out.reserve(lastBytes_ + lastBytes_ / 2);
    out += SyncBegin;
    if (clearPending_) {
        out += ResetAndClear;
        ForgetTerminalState();
        clearPending_ = false;
    }
    const std::size_t drawingStarts = out.size();
    std::size_t redrawn = 0;
    auto shown = shown_.begin();
    auto look = looks_.begin();
    auto gain = gains_.begin();
    for (int row = 0; row < area_.rows; ++row) {
        for (int column = 0; column < area_.columns; ++column, ++shown, ++look, ++gain) {
            const CellLook& cell = *look;
            const bool tie = *gain == selection.least && selection.ties > 0;
            if (*gain > selection.least || tie) {
                selection.ties -= tie ? 1 : 0;
                MoveCursor(out, area_.top + row, area_.left + column);
                AppendCell(out, cell);
                *shown = cell;
                ++redrawn;
            }
        }
    }
    if (redrawn > 0) {
        cellBytes_ = static_cast<float>(out.size() - drawingStarts) / static_cast<float>(redrawn);
    }
    out += SyncEnd;
    lastBytes_ = out.size();
    return out;
}

// Which cells to redraw: all that changed while they fit the frame's
// bytes; else those that gain the most, down to the last that fits, and of
// the cells that gain just as much as that one, the first few. Cells whose
// look is not known (after a clear) are always redrawn.
FrameEncoder::Selection FrameEncoder::SelectRedrawn() {
    const auto budget = static_cast<std::size_t>(BytesPerPictureCell * static_cast<float>(gains_.size()) / cellBytes_);
    ranked_.clear();
    std::size_t unknown = 0;
    for (const float gain : gains_) {
        if (std::isinf(gain)) {
            ++unknown;
        } else if (gain > 0) {
            ranked_.push_back(gain);
        }
    }
    const std::size_t fitting = budget > unknown ? budget - unknown : 0;
    if (ranked_.size() <= fitting) {
        return Selection{0, 0};
    }
    if (fitting == 0) {
        return Selection{std::numeric_limits<float>::max(), 0};
    }
    const auto last = ranked_.begin() + static_cast<std::ptrdiff_t>(fitting - 1);
    std::nth_element(ranked_.begin(), last, ranked_.end(), std::greater<>());
    const float least = *last;
    const auto above = static_cast<std::size_t>(
        std::count_if(ranked_.begin(), ranked_.end(), [&](float gain) { return gain > least; }));
    return Selection{least, fitting - above};
}

// After a clear the colours are the terminal's defaults, which no colour code
// names, and the cursor is wherever the clear left it.
void FrameEncoder::ForgetTerminalState() {
    cursorRow_ = -1;
    cursorColumn_ = -1;
    foreground_ = UnknownColour;
    background_ = UnknownColour;
}

// A jump to the right on the same row is shorter as a forward move than as
// an absolute position.
void FrameEncoder::MoveCursor(std::string& out, int row, int column) {
    if (row == cursorRow_ && column == cursorColumn_) {
        return;
    }
    out += ControlSequenceIntroducer;
    if (row == cursorRow_ && column > cursorColumn_) {
        if (column - cursorColumn_ > 1) {
            AppendNumber(out, column - cursorColumn_);
        }
        out += 'C';
    } else {
        AppendNumber(out, row + 1);
        out += ';';
        AppendNumber(out, column + 1);
        out += 'H';
    }
    cursorRow_ = row;
    cursorColumn_ = column;
}

void FrameEncoder::SetColours(std::string& out, ColourCode foreground, ColourCode background) {
    const bool newForeground = foreground != foreground_;
    const bool newBackground = background != background_;
    if (!newForeground && !newBackground) {
        return;
    }
    out += ControlSequenceIntroducer;
    if (newForeground) {
        AppendColour(out, '3', foreground);
        foreground_ = foreground;
    }
    if (newBackground) {
        if (newForeground) {
            out += ';';
        }
        AppendColour(out, '4', background);
        background_ = background;
    }
    out += 'm';
}

// layer '3' is the foreground, '4' the background.
void FrameEncoder::AppendColour(std::string& out, char layer, ColourCode colour) const {
    out += layer;
    if (depth_ == ColourDepth::TrueColour) {
        out += "8;2;";
        AppendLevel(out, static_cast<std::uint8_t>(colour >> 16));
        out += ';';
        AppendLevel(out, static_cast<std::uint8_t>(colour >> 8));
        out += ';';
        AppendLevel(out, static_cast<std::uint8_t>(colour));
    } else {
        out += "8;5;";
        AppendLevel(out, static_cast<std::uint8_t>(colour));
    }
}

// A flat cell needs only a background: a blank keeps whatever foreground is
// set and so often saves a colour change.
void FrameEncoder::AppendCell(std::string& out, const CellLook& cell) {
    if (cell.symbol == U' ') {
        SetColours(out, foreground_, cell.background);
    } else {
        SetColours(out, cell.foreground, cell.background);
    }
    AppendUtf8(out, cell.symbol);
    // After the last column the cursor waits there for a wrap, which
    // terminals treat differently; no cell lies to its right, so the next one
    // is always placed with an absolute position.
    ++cursorColumn_;
}
