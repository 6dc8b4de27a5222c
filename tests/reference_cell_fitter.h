// The cell fitter as it first drew the terminal's picture, kept in its
// plain form: band by band and channel by channel, each sum in its own
// pass. The fitter in hosts/terminal/terminal_cells.h is held against it: it must
// choose the same looks and gains to the last bit.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "hosts/terminal/terminal_cells.h"

namespace reference_cells {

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
        std::size_t band;    // lower eighths: the band that is the ink
        float inkArea;       // in display pixels
        float inverseInk;    // 1 / inkArea
        float inverseRest;   // 1 / the background's area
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
    static constexpr std::size_t BlockElementCount = 0x20;  // U+2580..U+259F
    static constexpr std::size_t SextantCount = 0x3C;       // U+1FB00..U+1FB3B
    struct Choice {
        CellLook look;
        std::size_t partition;  // the flat cell: partitions_.size()
        float error;            // as ErrorOf gives it
    };

    void AddPartition(Shape shape, std::uint8_t parts, char32_t symbol);
    void LoadPlanes(std::span<const std::uint8_t, DisplayPixels> pixels, const std::array<DacColour, 256>& palette);
    void SumBands(int row);
    float* BandSums(std::size_t band, std::size_t channel) {
        return bandSums_.data() + (band * Channels + channel) * (8 * static_cast<std::size_t>(columns_) + 1);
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
    std::vector<Band> bands_;            // 0: the whole cell, 1: the lower half, then the other lower eighths, thirds
    std::vector<std::size_t> chain_;     // the bands from the lowest up: each one is the last and a strip above it
    std::vector<std::vector<Tap>> strips_;  // per cell row and link of the chain: the source rows it adds
    // Where sums across are taken, every eighth, half or whole cell: the
    // pixel each place lies in and how far into it.
    struct Samples {
        std::vector<std::uint16_t> lefts;
        std::vector<float> acrosses;
    };
    std::array<Samples, 3> samples_;
    std::vector<float> planes_;          // the display as red, green, blue planes
    std::vector<float> line_;            // one band's sums down, per channel and x
    std::vector<float> prefix_;          // and summed across from the left
    std::vector<float> bandSums_;        // per band and channel, at each of its places: sums over [0, x) of the band
    std::vector<float> totals_;          // per channel and cell of the row
    std::vector<float> inks_;            // per partition, channel and cell
    std::vector<float> scores_;          // per partition and cell; the flat cell last
    std::vector<float> bestScores_;      // per cell, the best score of a split, or the flat cell's
    std::vector<std::uint32_t> best_;    // per cell, that split (the flat cell: partitions_.size())
};

}  // namespace reference_cells
