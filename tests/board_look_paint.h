// A board look painted back pixel by pixel, the plain form of the fitter's
// measure: each cell's symbol drawn in its colours over the frame's pixels,
// a shade seen as the mix of its ink and ground (as from a caller's chair),
// and the squared error of that against the frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "bbs/board_cells.h"
#include "picture/capture.h"
#include "picture/text_colours.h"

namespace board_look {

using Rgb = std::array<float, 3>;
// Sixteen colours as a terminal shows them, in VGA order (bit 0 blue, 1
// green, 2 red, 3 bright), as a board cell numbers its colours.
using SixteenColours = std::array<Rgb, 16>;

// The CGA's, as a board caller's terminal shows them.
inline constexpr SixteenColours CgaColours = [] {
    SixteenColours cga{};
    for (std::size_t i = 0; i < cga.size(); ++i) {
        cga[i] = {static_cast<float>(VgaTextColours[i].red), static_cast<float>(VgaTextColours[i].green),
                  static_cast<float>(VgaTextColours[i].blue)};
    }
    return cga;
}();

inline Rgb PixelColour(const Frame& frame, int x, int y) {
    const DacColour& c = frame.palette[frame.pixels[static_cast<std::size_t>(y * 320 + x)]];
    return {static_cast<float>(c.red) * 255 / 63, static_cast<float>(c.green) * 255 / 63,
            static_cast<float>(c.blue) * 255 / 63};
}

inline Rgb CodeColour(std::uint32_t code, BoardColours colours) {
    if (colours == BoardColours::TrueColour) {
        return {static_cast<float>(code >> 16), static_cast<float>((code >> 8) & 0xFF),
                static_cast<float>(code & 0xFF)};
    }
    return CgaColours[code & 15];
}

// How much of a look's ink shows at a place in its cell (u, v in 0..1).
inline float InkShareAt(std::uint8_t symbol, float u, float v) {
    switch (symbol) {
        case cp437::FullBlock: return 1;
        case cp437::LightShade: return 0.25F;
        case cp437::MediumShade: return 0.5F;
        case cp437::DarkShade: return 0.75F;
        case cp437::UpperHalf: return v < 0.5F ? 1 : 0;
        case cp437::LowerHalf: return v < 0.5F ? 0 : 1;
        case cp437::LeftHalf: return u < 0.5F ? 1 : 0;
        case cp437::RightHalf: return u < 0.5F ? 0 : 1;
        default: return 0;
    }
}

inline Rgb Mix(const Rgb& ink, const Rgb& ground, float share) {
    return {ink[0] * share + ground[0] * (1 - share), ink[1] * share + ground[1] * (1 - share),
            ink[2] * share + ground[2] * (1 - share)};
}

// What a look paints at a place in its cell, its colour numbers read as
// CGA colours or, in true colour, as 0xRRGGBB.
inline Rgb Paint(const BoardCell& look, float u, float v, BoardColours colours) {
    return Mix(CodeColour(look.foreground, colours), CodeColour(look.background, colours),
               InkShareAt(look.symbol, u, v));
}

// The same on a terminal that shows these sixteen colours.
inline Rgb Paint(const BoardCell& look, float u, float v, const SixteenColours& colours) {
    return Mix(colours[look.foreground & 15], colours[look.background & 15], InkShareAt(look.symbol, u, v));
}

// The squared error of a look over the cell's pixels (cells of whole
// pixels); colours is a BoardColours or the SixteenColours of a terminal.
template <typename Colours>
double CellError(const Frame& frame, int columns, int rows, int row, int column, const BoardCell& look,
                 const Colours& colours) {
    const int width = 320 / columns;
    const int height = 200 / rows;
    double error = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb p = PixelColour(frame, column * width + x, row * height + y);
            const Rgb c = Paint(look, (static_cast<float>(x) + 0.5F) / static_cast<float>(width),
                                (static_cast<float>(y) + 0.5F) / static_cast<float>(height), colours);
            for (std::size_t k = 0; k < 3; ++k) {
                error += (p[k] - c[k]) * (p[k] - c[k]);
            }
        }
    }
    return error;
}

// The squared error of a whole screen of looks, row by row.
template <typename Colours>
double ScreenError(const Frame& frame, int columns, int rows, std::span<const BoardCell> looks,
                   const Colours& colours) {
    double error = 0;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            error += CellError(frame, columns, rows, row, column,
                               looks[static_cast<std::size_t>(row * columns + column)], colours);
        }
    }
    return error;
}

}  // namespace board_look
