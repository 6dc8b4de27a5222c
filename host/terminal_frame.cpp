#include "host/terminal_frame.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "host/capture.h"

namespace {

constexpr std::string_view SyncBegin = "\x1b[?2026h";
constexpr std::string_view SyncEnd = "\x1b[?2026l";
// The default colours first, so the cleared screen takes the terminal's own
// background rather than the last colour drawn.
constexpr std::string_view ResetAndClear = "\x1b[0m\x1b[2J";
constexpr std::string_view UpperHalfBlock = "\xE2\x96\x80";

// No real colour has this code, so a cell holding it is always redrawn.
constexpr std::uint32_t UnknownColour = 0xFFFFFFFF;

constexpr std::array<int, 6> CubeLevels{0, 95, 135, 175, 215, 255};
constexpr int CubeStart = 16;
constexpr int GreyStart = 232;
constexpr int GreySteps = 24;

int GreyLevel(int step) { return 8 + 10 * step; }

int Square(int value) { return value * value; }

int DistanceSquared(int r1, int g1, int b1, int r2, int g2, int b2) {
    return Square(r1 - r2) + Square(g1 - g2) + Square(b1 - b2);
}

// The cube is every combination of six levels per component, so its colour
// nearest to another is made of the level nearest to each component.
int NearestCubeStep(int component) {
    const auto* nearest = std::min_element(CubeLevels.begin(), CubeLevels.end(), [&](int a, int b) {
        return Square(a - component) < Square(b - component);
    });
    return static_cast<int>(nearest - CubeLevels.begin());
}

// The ramp's level nearest to the mean (r + g + b) / 3, rounded: level
// 8 + 10 i is nearest when i = round((r + g + b - 24) / 30).
int NearestGreyStep(int red, int green, int blue) {
    return std::clamp((red + green + blue - 24 + 15) / 30, 0, GreySteps - 1);
}

void AppendNumber(std::string& out, int value) {
    std::array<char, 12> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), result.ptr);
}

// Nearest-neighbour sampling: output position i of n shows the source
// position under its centre, times the step from one source position to the
// next.
std::vector<std::size_t> SamplePositions(int outputs, int sources, std::size_t step) {
    std::vector<std::size_t> positions;
    positions.reserve(static_cast<std::size_t>(outputs));
    for (int i = 0; i < outputs; ++i) {
        positions.push_back(static_cast<std::size_t>((2 * i + 1) * sources / (2 * outputs)) * step);
    }
    return positions;
}

}  // namespace

PictureArea FitPicture(TerminalSize size) {
    const int columns = std::max(size.columns, 0);
    const int rows = std::max(size.rows, 0);
    // columns : 2 rows = 4 : 3 in square half cells.
    const int pictureRows = std::min(rows, columns * 3 / 8);
    const int pictureColumns = std::min(columns, (16 * pictureRows + 3) / 6);  // 8 rows / 3, rounded
    return PictureArea{(columns - pictureColumns) / 2, (rows - pictureRows) / 2, pictureColumns, pictureRows};
}

std::uint8_t NearestXtermColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const int r = NearestCubeStep(red);
    const int g = NearestCubeStep(green);
    const int b = NearestCubeStep(blue);
    const int cubeDistance = DistanceSquared(red, green, blue, CubeLevels[static_cast<std::size_t>(r)],
                                             CubeLevels[static_cast<std::size_t>(g)],
                                             CubeLevels[static_cast<std::size_t>(b)]);
    const int grey = NearestGreyStep(red, green, blue);
    const int level = GreyLevel(grey);
    if (DistanceSquared(red, green, blue, level, level, level) < cubeDistance) {
        return static_cast<std::uint8_t>(GreyStart + grey);
    }
    return static_cast<std::uint8_t>(CubeStart + 36 * r + 6 * g + b);
}

FrameEncoder::FrameEncoder(TerminalSize size, ColourDepth depth) : depth_(depth) { Resize(size); }

void FrameEncoder::Resize(TerminalSize size) {
    area_ = FitPicture(size);
    sourceColumns_ = SamplePositions(area_.columns, DisplayWidth, 1);
    sourceRows_ = SamplePositions(2 * area_.rows, DisplayHeight, DisplayWidth);
    shown_.assign(static_cast<std::size_t>(area_.columns) * static_cast<std::size_t>(area_.rows),
                  Cell{UnknownColour, UnknownColour});
    clearPending_ = true;
}

std::string FrameEncoder::Encode(std::span<const std::uint8_t, DisplayPixels> pixels,
                                 const std::array<DacColour, 256>& palette) {
    const std::array<ColourCode, 256> codes = ColourCodes(palette);
    std::string out(SyncBegin);
    if (clearPending_) {
        out += ResetAndClear;
        ForgetTerminalState();
        clearPending_ = false;
    }
    auto shown = shown_.begin();
    for (int row = 0; row < area_.rows; ++row) {
        const std::size_t upperRow = sourceRows_[2 * static_cast<std::size_t>(row)];
        const std::size_t lowerRow = sourceRows_[2 * static_cast<std::size_t>(row) + 1];
        for (int column = 0; column < area_.columns; ++column, ++shown) {
            const std::size_t x = sourceColumns_[static_cast<std::size_t>(column)];
            const Cell cell{codes[pixels[upperRow + x]], codes[pixels[lowerRow + x]]};
            if (cell != *shown) {
                MoveCursor(out, area_.top + row, area_.left + column);
                AppendCell(out, cell);
                *shown = cell;
            }
        }
    }
    out += SyncEnd;
    return out;
}

std::array<FrameEncoder::ColourCode, 256> FrameEncoder::ColourCodes(const std::array<DacColour, 256>& palette) const {
    std::array<ColourCode, 256> codes{};
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::uint8_t red = DacTo8Bit(palette[i].red);
        const std::uint8_t green = DacTo8Bit(palette[i].green);
        const std::uint8_t blue = DacTo8Bit(palette[i].blue);
        codes[i] = depth_ == ColourDepth::TrueColour
                       ? (ColourCode{red} << 16) | (ColourCode{green} << 8) | ColourCode{blue}
                       : NearestXtermColour(red, green, blue);
    }
    return codes;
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
    out += "\x1b[";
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
    out += "\x1b[";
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
        AppendNumber(out, static_cast<int>(colour >> 16));
        out += ';';
        AppendNumber(out, static_cast<int>((colour >> 8) & 0xFF));
        out += ';';
        AppendNumber(out, static_cast<int>(colour & 0xFF));
    } else {
        out += "8;5;";
        AppendNumber(out, static_cast<int>(colour));
    }
}

// Two equal halves need only a background: a blank keeps whatever
// foreground is set and so often saves a colour change.
void FrameEncoder::AppendCell(std::string& out, Cell cell) {
    if (cell.upper == cell.lower) {
        SetColours(out, foreground_, cell.lower);
        out += ' ';
    } else {
        SetColours(out, cell.upper, cell.lower);
        out += UpperHalfBlock;
    }
    // After the last column the cursor waits there for a wrap, which
    // terminals treat differently; no cell lies to its right, so the next one
    // is always placed with an absolute position.
    ++cursorColumn_;
}
