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
#include <cstdlib>
#include <memory>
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

    // A quarter's sums of its pixels' DAC channels (0-63), packed 21 bits a
    // channel: red, green, blue from the bottom. The largest quarter, at a
    // grid of one cell, holds 16000 pixels: at most 1008000, under 2^20.
    using Packed = std::uint64_t;

    // A region of a cell (quarters taken together): its pixel count and its
    // channel sums in DAC units.
    // At most 64000 pixels and 4032000 in a channel's sum.
    struct Region {
        std::int32_t count = 0;
        std::array<std::int32_t, 3> sum{};
        bool operator==(const Region&) const = default;
    };

private:
    struct Uniform {  // a look that is one colour from across the room
        BoardCell look;
        std::array<std::int64_t, 3> colour;  // in quarter steps of the colours' levels (see Level)
        std::array<float, 3> rgb;            // the same colour in 0-255, to find it by
    };
    struct Run {  // the display pixels [begin, end) of a half row or half column
        int begin;
        int end;
    };
    void BuildUniforms();
    void SumCells(std::span<const std::uint8_t, DisplayPixels> pixels, const std::array<DacColour, 256>& palette);
    template <int Width>
    void SumEvenRuns(std::span<const std::uint8_t, DisplayPixels> pixels, const std::array<Packed, 256>& packed);
    void SumRuns(std::span<const std::uint8_t, DisplayPixels> pixels, const std::array<Packed, 256>& packed);
    void Store(std::size_t halfRow, std::size_t halfColumn, Packed sum);
    void FitCellBatch(std::size_t begin, std::size_t cells);
    void LayOutCellBatch(std::size_t begin, std::size_t cells);
    void KeepBatchLooks(std::size_t begin, std::size_t cells);
    void FitChangedTrueColourCells();
    void UpdateGains(std::span<const BoardCell> shown, std::vector<float>& gains) const;
    BoardCell BestTrueColourLook(const std::array<Region, 4>& quarters, std::int64_t& cost) const;
    std::size_t NearestUniform(std::size_t index);
    std::int64_t CostOf(const std::array<Region, 4>& quarters, const BoardCell& look) const;
    std::array<std::int64_t, 3> ChannelSteps(std::uint32_t code) const;
    std::array<Region, 4> Quarters(std::size_t cell) const;

    int columns_;
    int rows_;
    BoardColours colours_;
    std::vector<Uniform> uniforms_;
    // The nearest uniform look per colour at 6 bits a channel, found when
    // first asked: 0 not yet, else its index + 1.
    struct Free {
        void operator()(std::uint16_t* table) const { std::free(table); }  // NOLINT(cppcoreguidelines-no-malloc)
    };
    std::unique_ptr<std::uint16_t[], Free> uniformOf_;
    std::vector<Run> columnRuns_;  // per half column, left to right
    std::vector<Run> rowRuns_;     // per half row, top to bottom
    // Per quarter (top left, top right, bottom left, bottom right), per
    // cell: its pixel count, and this frame's sums (those its look is
    // fitted to). Quarter by quarter so that a run of cells is read side by
    // side.
    std::array<std::vector<std::int32_t>, 4> quarterCounts_;
    std::array<std::vector<Packed>, 4> quarterSums_;
    std::vector<float> levelScale_;  // per cell: from a channel's sum to its mean's 6-bit level
    // Per cell of a run fitted at once, its top, bottom, left and right
    // halves' counts and sums, its mean's place in the table of uniform
    // looks, and what was found for it (see CellColumns).
    struct {
        std::vector<std::int32_t> count, red, green, blue, levels;
        std::vector<std::int32_t> half, cost, ink, ground;
    } batch_;
    // Per cell, its uniform look (an index into uniforms_) and that look's
    // colour in quarter levels, red, green, blue a plane each.
    std::vector<std::uint16_t> uniformOfCell_;
    std::array<std::vector<std::int32_t>, 3> uniformColour_;
    std::vector<std::uint8_t> changedCell_;  // per cell: its sums changed since its look was fitted
    std::vector<std::size_t> changed_;       // the cells to fit this frame, in true colour
    std::vector<Packed> rowSums_;            // per half column, a half row's sums on their way
    std::vector<BoardCell> fitted_;          // per cell, its look
    std::vector<std::int64_t> fittedCost_;   // per cell, its look's cost (see CostOf)
};
