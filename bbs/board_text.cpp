#include "bbs/board_text.h"

#include <algorithm>
#include <array>

namespace {

constexpr int Columns = 80;
constexpr int ScreenRows = 25;

int SgrColour(int vga) { return ((vga & 1) << 2) | (vga & 2) | ((vga & 4) >> 2); }

std::uint8_t Shown(std::uint8_t ch) {
    constexpr std::array<std::uint8_t, 8> ActedOn{0x00, 0x07, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1B};
    return std::find(ActedOn.begin(), ActedOn.end(), ch) != ActedOn.end() ? std::uint8_t{' '} : ch;
}

// Every attribute change as a reset and the whole attribute: the form each
// board terminal reads the same way.
void AppendAttribute(std::string& out, std::uint8_t attribute, bool iceColours) {
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x0F;
    out += "\x1b[0";
    if ((foreground & 8) != 0) {
        out += ";1";
    }
    if ((background & 8) != 0 && iceColours) {
        out += ";5";
    }
    out += ';';
    out += std::to_string(30 + SgrColour(foreground));
    out += ';';
    out += std::to_string(40 + SgrColour(background));
    out += 'm';
}

}  // namespace

std::string RenderBoardTextScreen(std::span<const std::uint8_t> cells, int cursorRow, bool colour, bool iceColours) {
    std::string out = "\x1b[0m\x1b[2J";
    const int rows = std::min(static_cast<int>(cells.size() / (2 * Columns)), ScreenRows);
    int attribute = -1;
    for (int row = 0; row < rows; ++row) {
        out += "\x1b[";
        out += std::to_string(row + 1);
        out += 'H';
        const int last = row == ScreenRows - 1 ? Columns - 1 : Columns;
        for (int column = 0; column < last; ++column) {
            const auto at = static_cast<std::size_t>((row * Columns + column) * 2);
            if (colour && cells[at + 1] != attribute) {
                attribute = cells[at + 1];
                AppendAttribute(out, cells[at + 1], iceColours);
            }
            out += static_cast<char>(Shown(cells[at]));
        }
    }
    out += "\x1b[0m\x1b[?25h\x1b[";
    out += std::to_string(cursorRow + 1);
    out += 'H';
    return out;
}
