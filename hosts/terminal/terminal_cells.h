// How the terminal host draws the display in character cells: each cell
// covers a rectangle of the 320x200 display, and shows one block symbol
// (a half, an eighth, a quadrant or a sextant of the cell in the foreground
// colour, the rest in the background colour) with the two colours that
// bring it nearest, in squared error, to the pixels it covers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/display.h"
#include "platform/ports.h"
#include "seam/host_settings.h"

enum class ColourDepth { TrueColour, Xterm256 };

// A colour as the terminal is told it: 0xRRGGBB, or an xterm colour number.
using ColourCode = std::uint32_t;

// What one cell shows. A flat cell is a blank: it has only a background.
struct CellLook {
    char32_t symbol;  // U' ' for a flat cell
    ColourCode foreground;
    ColourCode background;
    bool operator==(const CellLook&) const = default;
};

// The xterm colour nearest to the given one (squared distance in RGB), from
// the 6 x 6 x 6 cube (16..231) and the grey ramp (232..255): never 0..15,
// whose look each terminal's theme decides.
std::uint8_t NearestXtermColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// The red, green and blue an xterm colour of 16..255 stands for.
std::array<std::uint8_t, 3> XtermColourRgb(std::uint8_t colour);

// Fits a picture of columns x rows cells over the whole display. Cell
// (row, column) covers display x from column * 320 / columns to
// (column + 1) * 320 / columns, and likewise down; a pixel partly inside
// counts for the part inside. Colours are averaged as the display's 8-bit
// values, the measure PSNR is taken in too (averaging in linear light
// instead gave worse pictures of the intro; docs/PERFORMANCE.md).
class CellFitter {
public:
    CellFitter(int columns, int rows, ColourDepth depth, SymbolSet symbols);

    // Every cell's best look, row by row, and how much that look gains on
    // the one the cell shows now: the squared error summed over the cell's
    // pixels (in display pixels times 8-bit levels squared) that showing it
    // takes away; infinite for a cell whose look is not known.
    void Fit(std::span<const std::uint8_t, DisplayPixels> pixels, const std::array<DacColour, 256>& palette,
             std::span<const CellLook> shown, std::vector<CellLook>& looks, std::vector<float>& gains);

private:
    // A way to split a cell in two: the foreground's part of it, and the
    // symbol that draws it.
    enum class Shape : std::uint8_t { LowerEighths, LeftEighths, Quadrants, Sextants };
    struct Partition {
        Shape shape;
        std::uint8_t parts;  // eighths, or a bit per quadrant or sextant in reading order
        char32_t symbol;
        std::size_t band;   // lower eighths: the band that is the ink
        float inkArea;      // in display pixels
        float inverseInk;   // 1 / inkArea
        float inverseRest;  // 1 / the background's area
    };
    // The part of a source row or column inside an interval, as its weight.
    struct Tap {
        std::uint16_t at;
        float weight;
    };
    // A horizontal band of a cell row: from a fraction of the cell down to
    // its bottom. The band's sums across are taken at every eighth, half or
    // whole cell (step 1, 4 or 8 of eighths).
    struct Band {
        float from;
        std::size_t step;
    };
    static constexpr std::size_t Channels = 3;
    static constexpr std::size_t NoPartition = 0xFF;
    // The whole cell and the lower half; with blocks six more eighths; with
    // sextants also two thirds.
    static constexpr std::size_t HalvesBands = 2;
    static constexpr std::size_t BlocksBands = 8;
    static constexpr std::size_t MostBands = 10;
    static constexpr std::size_t BlockElementCount = 0x20;  // U+2580..U+259F
    static constexpr std::size_t SextantCount = 0x3C;       // U+1FB00..U+1FB3B
    struct Choice {
        CellLook look;
        std::size_t partition;  // the flat cell: partitions_.size()
        float error;            // as ErrorOf gives it
    };

    // Red, green and blue side by side (and a fourth lane left at zero), so
    // that each step of a sum works on a pixel's three channels at once.
    using Lanes = float __attribute__((vector_size(4 * sizeof(float))));

    void AddPartition(Shape shape, std::uint8_t parts, char32_t symbol);
    void LoadColours(const std::array<DacColour, 256>& palette);
    void SumBands(std::span<const std::uint8_t, DisplayPixels> pixels, int row);
    void SumDown(std::span<const std::uint8_t, DisplayPixels> pixels, int row);
    void SumAcross();
    template <std::size_t Bands>
    void SumAcrossBands();
    void TakeSamples();
    // Sums over [0, x) of the band, for x at the given eighth of each cell
    // of the row (0..8: 8 is the next cell's 0), indexed by cell.
    const float* SumsAt(std::size_t band, std::size_t channel, std::size_t eighth) const {
        const std::size_t phase = eighth / bands_[band].step;
        const std::size_t places = 8 / bands_[band].step;
        const std::size_t stride = static_cast<std::size_t>(columns_) + 1;
        const float* sums = bandSums_.data() + (band * Channels + channel) * 8 * stride;
        return phase == places ? sums + 1 : sums + phase * stride;
    }
    void GatherInks();
    void ScorePartitions();
    Choice ChooseLook(std::size_t column) const;
    float ErrorOf(std::size_t column, std::size_t partition, const CellLook& look) const;
    std::size_t PartitionOf(char32_t symbol) const;

    int columns_;
    int rows_;
    ColourDepth depth_;
    float area_;  // of a cell, in display pixels
    std::vector<Partition> partitions_;
    // per block element, then per sextant: its partition, or NoPartition
    std::array<std::uint8_t, BlockElementCount + SextantCount> partitionOfSymbol_{};
    std::vector<Band> bands_;         // 0: the whole cell, 1: the lower half, then the other lower eighths, thirds
    std::vector<std::size_t> chain_;  // the bands from the lowest up: each one is the last and a strip above it
    std::vector<std::vector<Tap>> strips_;  // per cell row and link of the chain: the source rows it adds
    // Where sums across are taken, every eighth, half or whole cell: the
    // pixel each place lies in and how far into it.
    struct Samples {
        std::vector<std::uint16_t> lefts;
        std::vector<float> acrosses;
    };
    std::array<Samples, 3> samples_;
    std::array<Lanes, 256> colours_{};  // the palette, in 8-bit levels
    std::vector<Lanes> lines_;          // per band and x: the band's sums down
    std::vector<Lanes> prefixes_;       // and summed across, over [0, x)
    // per band, channel and place within a cell (of 8, 2 or 1), for each cell
    // and the right edge: the sums over [0, x) of the band
    std::vector<float> bandSums_;
    std::vector<float> pieces_;        // quadrants or sextants of one channel, per piece and cell
    std::vector<float> totals_;        // per channel and cell of the row
    std::vector<float> inks_;          // per partition, channel and cell
    std::vector<float> scores_;        // per partition and cell; the flat cell last
    std::vector<float> bestScores_;    // per cell, the best score of a split, or the flat cell's
    std::vector<std::uint32_t> best_;  // per cell, that split (the flat cell: partitions_.size())
};
