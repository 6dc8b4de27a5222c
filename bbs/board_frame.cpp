#include "bbs/board_frame.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

namespace {

// SGR numbers colours red = bit 0, blue = bit 2: the VGA's order reversed.
int SgrColour(std::uint32_t vga) { return static_cast<int>(((vga & 1) << 2) | (vga & 2) | ((vga & 4) >> 2)); }

// Decimal digits straight onto the end: this runs for most cells a frame.
void AppendNumber(std::string& out, std::uint32_t value) {
    std::array<char, 10> digits{};
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        out += digits[--count];
    }
}

// A frame that draws anything starts with the cursor home, in the one form
// no cell's placing takes ("ESC [ 1 H" would): its frames can be counted.
constexpr std::string_view FrameStart = "\x1b[H";

}  // namespace

BoardFrameEncoder::BoardFrameEncoder(int columns, int rows, BoardColours colours)
    : colours_(colours), fitter_(columns, rows, colours) {}

void BoardFrameEncoder::Resize(int columns, int rows) {
    fitter_ = BoardCellFitter(columns, rows, colours_);
    shown_.clear();
    clearPending_ = true;
}

std::string BoardFrameEncoder::Start() const {
    std::string out = "\x1b[0m";
    if (colours_ == BoardColours::IceColours) {
        out += "\x1b[?33h";  // CTerm: blink shows as a bright background
    }
    out += "\x1b[?25l\x1b[2J\x1b[H";
    return out;
}

void BoardFrameEncoder::MoveTo(std::string& out, int row, int column) {
    if (row == cursorRow_ && column == cursorColumn_) {
        return;
    }
    if (row == cursorRow_ && column > cursorColumn_ && column - cursorColumn_ <= 3 && cursorColumn_ >= 0) {
        out += "\x1b[";
        if (column - cursorColumn_ > 1) {
            AppendNumber(out, static_cast<std::uint32_t>(column - cursorColumn_));
        }
        out += 'C';
    } else {
        out += "\x1b[";
        AppendNumber(out, static_cast<std::uint32_t>(row + 1));
        if (column > 0) {
            out += ';';
            AppendNumber(out, static_cast<std::uint32_t>(column + 1));
        }
        out += 'H';
    }
    cursorRow_ = row;
    cursorColumn_ = column;
}

// Bold and blink can be turned off only by a reset, the one form every
// board terminal knows; so a colour going dark resets and sets all.
void BoardFrameEncoder::SetSixteen(std::string& out, const BoardCell& cell) const {
    const bool bright = (cell.foreground & 8) != 0;
    const bool brightBack = (cell.background & 8) != 0;
    const bool wasBright = attributesKnown_ && (foreground_ & 8) != 0;
    const bool wasBrightBack = attributesKnown_ && (background_ & 8) != 0;
    const bool reset = !attributesKnown_ || (wasBright && !bright) || (wasBrightBack && !brightBack);
    out += "\x1b[";
    bool first = true;
    const auto add = [&out, &first](std::uint32_t value) {
        if (!first) {
            out += ';';
        }
        first = false;
        AppendNumber(out, value);
    };
    if (reset) {
        add(0);
    }
    if (bright && (reset || !wasBright)) {
        add(1);
    }
    if (brightBack && (reset || !wasBrightBack)) {
        add(5);
    }
    if (reset || (foreground_ & 7) != (cell.foreground & 7)) {
        add(30 + static_cast<std::uint32_t>(SgrColour(cell.foreground)));
    }
    if (reset || (background_ & 7) != (cell.background & 7)) {
        add(40 + static_cast<std::uint32_t>(SgrColour(cell.background)));
    }
    out += 'm';
}

void BoardFrameEncoder::SetTrueColour(std::string& out, const BoardCell& cell) const {
    const auto rgb = [&out](std::uint32_t code) {
        AppendNumber(out, code >> 16);
        out += ';';
        AppendNumber(out, (code >> 8) & 0xFF);
        out += ';';
        AppendNumber(out, code & 0xFF);
    };
    out += "\x1b[";
    bool first = true;
    if (!attributesKnown_ || foreground_ != cell.foreground) {
        out += "38;2;";
        rgb(cell.foreground);
        first = false;
    }
    if (!attributesKnown_ || background_ != cell.background) {
        out += first ? "48;2;" : ";48;2;";
        rgb(cell.background);
    }
    out += 'm';
}

void BoardFrameEncoder::SetColours(std::string& out, const BoardCell& cell) {
    // A blank shows only its background; a full block only its foreground.
    const bool sameForeground = attributesKnown_ && foreground_ == cell.foreground;
    const bool sameBackground = attributesKnown_ && background_ == cell.background;
    if ((sameForeground || cell.symbol == cp437::Blank) && (sameBackground || cell.symbol == cp437::FullBlock) &&
        attributesKnown_) {
        return;
    }
    BoardCell wanted = cell;
    if (cell.symbol == cp437::Blank && attributesKnown_) {
        wanted.foreground = foreground_;
    }
    if (cell.symbol == cp437::FullBlock && attributesKnown_) {
        wanted.background = background_;
    }
    if (colours_ == BoardColours::TrueColour) {
        SetTrueColour(out, wanted);
    } else {
        SetSixteen(out, wanted);
    }
    attributesKnown_ = true;
    foreground_ = wanted.foreground;
    background_ = wanted.background;
}

// The least gain among the cells that fit the budget, by the last frame's
// cost of a cell; every changed cell when the budget allows them all.
float BoardFrameEncoder::LeastGainDrawn(std::size_t budget) {
    ranked_.clear();
    for (const float gain : gains_) {
        if (gain > 0) {
            ranked_.push_back(gain);
        }
    }
    const auto affordable = static_cast<std::size_t>(static_cast<float>(budget) / cellBytes_);
    if (budget == 0 || ranked_.size() <= affordable) {
        return 0;
    }
    if (affordable == 0) {
        return std::numeric_limits<float>::infinity();
    }
    std::nth_element(ranked_.begin(), ranked_.begin() + static_cast<std::ptrdiff_t>(affordable - 1), ranked_.end(),
                     std::greater<>());
    return ranked_[affordable - 1];
}

std::string BoardFrameEncoder::Encode(std::span<const std::uint8_t, DisplayPixels> pixels,
                                      const std::array<DacColour, 256>& palette, std::size_t budget) {
    std::string out;
    out.reserve(budget == 0 ? 4096 : budget + 64);
    if (clearPending_) {
        out += "\x1b[0m\x1b[2J";
        attributesKnown_ = false;
        cursorRow_ = -1;
        // A cleared screen is black blanks.
        shown_.assign(static_cast<std::size_t>(Columns()) * static_cast<std::size_t>(Rows()),
                      BoardCell{cp437::Blank, 7, 0});
        clearPending_ = false;
    }
    fitter_.Fit(pixels, palette, shown_, looks_, gains_);
    const float least = LeastGainDrawn(budget);
    const int columns = Columns();
    const int rows = Rows();
    std::size_t drawn = 0;
    const std::size_t before = out.size();
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const auto i = static_cast<std::size_t>(row * columns + column);
            const bool lastCell = row == rows - 1 && column == columns - 1;
            if (lastCell || !(gains_[i] > least) || looks_[i] == shown_[i]) {
                continue;
            }
            if (budget != 0 && out.size() >= budget) {
                break;
            }
            if (drawn == 0) {
                out += FrameStart;
                cursorRow_ = 0;
                cursorColumn_ = 0;
            }
            MoveTo(out, row, column);
            SetColours(out, looks_[i]);
            out += static_cast<char>(looks_[i].symbol);
            shown_[i] = looks_[i];
            ++drawn;
            // At the last column the cursor wraps on CTerm and stays on a VT.
            cursorColumn_ = column + 1 < columns ? column + 1 : -1;
            if (cursorColumn_ < 0) {
                cursorRow_ = -1;
            }
        }
    }
    if (drawn > 0) {
        cellBytes_ = std::max(1.0F, static_cast<float>(out.size() - before) / static_cast<float>(drawn));
    }
    return out;
}
