// How good the terminal's picture is, in the plainest terms: the cells as a
// terminal draws them, set against the display resampled to the same pixels.
//
// Each cell is drawn as 8 x 24 pixels, so that eighths (3 rows or 1 column
// each) and sextants (8 rows by 4 columns) fall on whole pixels. The true
// picture is the display over the same grid: a grid pixel covers a
// rectangle of the display, each display pixel counting for the area of it
// inside, its 8-bit colour averaged by that area. PSNR is over red, green
// and blue of every grid pixel of the picture, peak 255.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hosts/terminal/terminal_cells.h"
#include "picture/capture.h"
#include "seam/host_settings.h"

namespace cell_picture {

// A symbol set and a colour depth as a test case's name says them.
inline const char* SymbolSetName(SymbolSet set) {
    constexpr std::array<const char*, 3> Names{"half", "blocks", "sextant"};
    return Names[static_cast<std::size_t>(set)];
}
inline const char* DepthName(ColourDepth depth) { return depth == ColourDepth::TrueColour ? "24-bit" : "256 colours"; }

inline constexpr int CellWidth = 8;
inline constexpr int CellHeight = 24;

using Rgb = std::array<std::uint8_t, 3>;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::array<double, 3>> pixels;  // row by row
};

// Whether the point (u, v) of a cell, both from 0 to 1, is in the symbol's
// ink, from the symbols' names: LOWER ONE EIGHTH BLOCK and so on.
inline bool InkAt(char32_t symbol, double u, double v) {
    const auto code = static_cast<std::uint32_t>(symbol);
    // U+2596..U+259F, a bit per quadrant: 0 upper left, 1 upper right, 2 lower left, 3 lower right.
    constexpr std::array<unsigned, 10> quadrants{0b0100, 0b1000, 0b0001, 0b1101, 0b1001,
                                                 0b0111, 0b1011, 0b0010, 0b0110, 0b1110};
    const int quadrant = (v < 0.5 ? 0 : 2) + (u < 0.5 ? 0 : 1);
    if (code == 0x2580)
        return v < 0.5;
    if (code >= 0x2581 && code <= 0x2588)
        return v >= 1 - (code - 0x2580) / 8.0;
    if (code >= 0x2589 && code <= 0x258F)
        return u < (0x2590 - code) / 8.0;
    if (code == 0x2590)
        return u >= 0.5;
    if (code == 0x2594)
        return v < 1 / 8.0;
    if (code == 0x2595)
        return u >= 7 / 8.0;
    if (code >= 0x2596 && code <= 0x259F)
        return (quadrants[code - 0x2596] >> quadrant & 1U) != 0;
    if (code >= 0x1FB00 && code <= 0x1FB3B) {
        unsigned pattern = code - 0x1FB00 + 1;
        pattern += pattern >= 21 ? 1 : 0;
        pattern += pattern >= 42 ? 1 : 0;
        const int sextant = 2 * static_cast<int>(v * 3) + (u < 0.5 ? 0 : 1);
        return (pattern >> sextant & 1U) != 0;
    }
    return false;  // a blank
}

// A cell as the terminal shows it: symbol, ink colour, the rest's colour.
struct DrawnCell {
    char32_t symbol;
    Rgb ink;
    Rgb rest;
};

inline Picture Draw(const std::vector<DrawnCell>& cells, int columns, int rows) {
    Picture picture{columns * CellWidth, rows * CellHeight, {}};
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const DrawnCell& cell = cells[static_cast<std::size_t>(y / CellHeight * columns + x / CellWidth)];
            const double u = (x % CellWidth + 0.5) / CellWidth;
            const double v = (y % CellHeight + 0.5) / CellHeight;
            const Rgb& colour = InkAt(cell.symbol, u, v) ? cell.ink : cell.rest;
            picture.pixels[static_cast<std::size_t>(y * picture.width + x)] = {
                static_cast<double>(colour[0]), static_cast<double>(colour[1]), static_cast<double>(colour[2])};
        }
    }
    return picture;
}

// How much of the display pixel [p, p + 1) lies in [from, to).
inline double Overlap(int p, double from, double to) {
    return std::max(0.0, std::min(to, p + 1.0) - std::max(from, static_cast<double>(p)));
}

inline Picture TruePicture(const Frame& frame, int columns, int rows) {
    Picture picture{columns * CellWidth, rows * CellHeight, {}};
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
    const double stepX = static_cast<double>(DisplayWidth) / picture.width;
    const double stepY = static_cast<double>(DisplayHeight) / picture.height;
    for (int y = 0; y < picture.height; ++y) {
        const double top = y * stepY;
        const double bottom = (y + 1) * stepY;
        for (int x = 0; x < picture.width; ++x) {
            const double left = x * stepX;
            const double right = (x + 1) * stepX;
            std::array<double, 3> sum{};
            for (int sy = static_cast<int>(top); sy < DisplayHeight && sy < bottom; ++sy) {
                for (int sx = static_cast<int>(left); sx < DisplayWidth && sx < right; ++sx) {
                    const double weight = Overlap(sx, left, right) * Overlap(sy, top, bottom);
                    const DacColour& dac =
                        frame.palette[frame.pixels[static_cast<std::size_t>(sy * DisplayWidth + sx)]];
                    sum[0] += weight * DacTo8Bit(dac.red);
                    sum[1] += weight * DacTo8Bit(dac.green);
                    sum[2] += weight * DacTo8Bit(dac.blue);
                }
            }
            for (double& component : sum) {
                component /= stepX * stepY;
            }
            picture.pixels[static_cast<std::size_t>(y * picture.width + x)] = sum;
        }
    }
    return picture;
}

inline double Psnr(const Picture& a, const Picture& b) {
    double squares = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        for (std::size_t channel = 0; channel < 3; ++channel) {
            const double difference = a.pixels[i][channel] - b.pixels[i][channel];
            squares += difference * difference;
        }
    }
    const double mean = squares / (3.0 * static_cast<double>(a.pixels.size()));
    return 10 * std::log10(255.0 * 255.0 / mean);
}

// The colour a cell's code stands for at the given depth.
inline Rgb CodeColour(ColourCode code, ColourDepth depth) {
    if (depth == ColourDepth::Xterm256) {
        return XtermColourRgb(static_cast<std::uint8_t>(code));
    }
    return {static_cast<std::uint8_t>(code >> 16), static_cast<std::uint8_t>(code >> 8),
            static_cast<std::uint8_t>(code)};
}

inline std::vector<DrawnCell> DrawnCells(const std::vector<CellLook>& looks, ColourDepth depth) {
    std::vector<DrawnCell> cells;
    cells.reserve(looks.size());
    for (const CellLook& look : looks) {
        cells.push_back({look.symbol, CodeColour(look.foreground, depth), CodeColour(look.background, depth)});
    }
    return cells;
}

}  // namespace cell_picture
