// The display drawn for a board's terminal: character cells of code page
// 437's blocks and shades (full DBh, upper half DFh, lower half DCh, left
// half DDh, right half DEh, the shades B0h-B2h at a quarter, half and three
// quarters of ink, or a blank) in the sixteen CGA colours. Each cell takes
// the symbol and colours nearest to the pixels it covers in squared error;
// a shade counts as the colour its ink and ground mix to, as it looks from
// a caller's chair.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/display.h"
#include "platform/ports.h"

enum class BoardColours {
    Sixteen,     // 16 foregrounds, the 8 dark backgrounds
    IceColours,  // 16 backgrounds too (blink read as a bright background)
    TrueColour,  // 24-bit SGR colours on the same symbols
};

namespace cp437 {
inline constexpr std::uint8_t Blank = 0x20;
inline constexpr std::uint8_t LightShade = 0xB0;
inline constexpr std::uint8_t MediumShade = 0xB1;
inline constexpr std::uint8_t DarkShade = 0xB2;
inline constexpr std::uint8_t FullBlock = 0xDB;
inline constexpr std::uint8_t LowerHalf = 0xDC;
inline constexpr std::uint8_t LeftHalf = 0xDD;
inline constexpr std::uint8_t RightHalf = 0xDE;
inline constexpr std::uint8_t UpperHalf = 0xDF;
}  // namespace cp437

// What one cell shows: a symbol and two colours, CGA colour numbers (VGA
// order: bit 0 blue, 1 green, 2 red, 3 bright) or, in true colour, 0xRRGGBB.
struct BoardCell {
    std::uint8_t symbol = cp437::Blank;
    std::uint32_t foreground = 0;
    std::uint32_t background = 0;
    bool operator==(const BoardCell&) const = default;
};

class BoardCellFitter {
public:
    BoardCellFitter(int columns, int rows, BoardColours colours);

    // Each cell's look, row by row, and how much nearer it is than the one
    // shown now (the squared error it takes away; shown may be empty: then
    // every gain is as if nothing were shown).
    void Fit(std::span<const std::uint8_t, DisplayPixels> pixels, const std::array<DacColour, 256>& palette,
             std::span<const BoardCell> shown, std::vector<BoardCell>& looks, std::vector<float>& gains);

    int Columns() const { return columns_; }
    int Rows() const { return rows_; }

    // The squared error over a cell's pixels of showing a look there, less
    // what no look can take away (so only differences mean anything).
    struct Sums;
    float CostOf(const Sums& cell, const BoardCell& look) const;

    using Rgb = std::array<float, 3>;
    // A quarter of a cell: the sums of its pixels' colours and their count.
    struct Quarter {
        Rgb sum{};
        float count = 0;
    };
    struct Sums {
        std::array<Quarter, 4> quarters;  // top left, top right, bottom left, bottom right
    };

private:
    struct Uniform {  // a look that is one colour from across the room
        BoardCell look;
        Rgb colour;
    };
    void BuildUniforms();
    void SumCells(std::span<const std::uint8_t, DisplayPixels> pixels, const std::array<DacColour, 256>& palette);
    BoardCell BestLook(const Sums& cell);
    const Uniform& NearestUniform(const Rgb& mean);
    std::uint8_t Nearest(const Rgb& colour, int count) const;
    Rgb ColourOf(std::uint32_t code) const;

    int columns_;
    int rows_;
    BoardColours colours_;
    std::array<Rgb, 16> cga_{};
    std::vector<Uniform> uniforms_;
    // The nearest uniform look per colour at 6 bits a channel, found when
    // first asked: 0xFFFF not yet.
    std::vector<std::uint16_t> uniformOf_;
    std::vector<int> columnOf_;  // per display x: its cell column * 2 + the half
    std::vector<int> rowOf_;     // per display y: its cell row * 2 + the half
    std::vector<Sums> sums_;     // per cell, this frame
};
