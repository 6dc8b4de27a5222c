/*
 * Picks for each terminal cell the block symbol and two colours that leave the least squared error
 * against the display pixels under it. The constructor lists the candidate splits and works out
 * which source rows and columns feed each cell; Fit then turns the picture into colour planes and
 * goes down the cell rows. For each row SumBands, GatherInks and ScorePartitions must run in that
 * order, since each reads what the one before left in member buffers that hold a single row.
 * ChooseLook and ErrorOf read the same buffers, so they answer only for the row scored last.
 */
#include "tests/reference_cell_fitter.h"

#include <bit>
#include <algorithm>
#include <cmath>
#include <limits>

#include "picture/capture.h"

namespace reference_cells {

namespace {

constexpr std::size_t Width = DisplayWidth;
constexpr std::size_t Height = DisplayHeight;
constexpr std::size_t Plane = DisplayPixels;
constexpr std::size_t WholeBand = 0;
constexpr std::size_t LowerHalfBand = 1;
constexpr std::size_t BlockElements = 0x2580;
constexpr std::size_t Sextants = 0x1FB00;

using Rgb = std::array<std::uint8_t, 3>;

// Clamping comes before the conversion because a mean got by subtracting float sums can fall a
// hair below 0 or above 255, and the narrowing cast would wrap it: -1 would become 255.
std::uint8_t Component(float mean) {
    return static_cast<std::uint8_t>(std::lrint(std::clamp(mean, 0.0F, 255.0F)));
}

// Red goes in bits 16 to 23, green in 8 to 15, blue in 0 to 7, so {0x12, 0x34, 0x56} gives
// 0x123456. Each byte is widened to ColourCode before it is shifted. CodeRgb undoes this.
ColourCode TrueColourCode(const Rgb& rgb) {
    return (ColourCode{rgb[0]} << 16) | (ColourCode{rgb[1]} << 8) | ColourCode{rgb[2]};
}

// A code means nothing without its depth: in Xterm256 the low byte is a palette index, otherwise
// the code is three packed levels. Codes made at one depth must not be read at the other.
Rgb CodeRgb(ColourCode code, ColourDepth depth) {
    if (depth == ColourDepth::Xterm256) {
        return XtermColourRgb(static_cast<std::uint8_t>(code));
    }
    return {static_cast<std::uint8_t>(code >> 16), static_cast<std::uint8_t>(code >> 8),
            static_cast<std::uint8_t>(code)};
}

// The rows (or columns) of the display inside [from, to), each weighted by
// how much of it is inside.
template <typename Tap>
std::vector<Tap> TapsOver(double from, double to, std::size_t count) {
    // The interval from 2.5 to 5 gives row 2 with weight 0.5 and rows 3 and 4 with weight 1. The
    // weights add up to the length of the interval inside the display, so a sum over the taps is
    // an integral over fractional pixels.
    std::vector<Tap> taps;
    for (auto at = static_cast<std::size_t>(std::max(0.0, std::floor(from))); at < count && static_cast<double>(at) < to;
         ++at) {
        const double inside = std::min(to, static_cast<double>(at) + 1) - std::max(from, static_cast<double>(at));
        if (inside > 0) {
            taps.push_back(Tap{static_cast<std::uint16_t>(at), static_cast<float>(inside)});
        }
    }
    return taps;
}

}  // namespace

CellFitter::CellFitter(int columns, int rows, ColourDepth depth, SymbolSet symbols)
    : columns_(std::max(columns, 0)),
      rows_(std::max(rows, 0)),
      depth_(depth),
      area_(static_cast<float>(Width / static_cast<double>(columns) * (Height / static_cast<double>(rows)))),
      planes_(Channels * Plane),
      line_(Channels * Width),
      prefix_(Channels * (Width + 1)) {
    // Partition numbers are stored in a byte with 0xFF kept for "none", so there must be fewer
    // than 255 partitions. The largest set, with sextants, makes 49.
    partitionOfSymbol_.fill(static_cast<std::uint8_t>(NoPartition));
    const bool blocks = symbols != SymbolSet::Halves;
    // The first two bands must be pushed in this order, as WholeBand and LowerHalfBand are their
    // indices. The whole cell needs a sum at every eighth for the left-eighth splits and the lower
    // half one at every half for the quadrants; with halves alone, sums at cell edges are enough.
    bands_.push_back({0, blocks ? 1U : 8U});
    bands_.push_back({0.5F, blocks ? 4U : 8U});
    AddPartition(Shape::LowerEighths, 4, U'\u2584');
    if (blocks) {
        for (std::uint8_t k = 1; k < 8; ++k) {
            if (k != 4) {
                // The band goes in just before its partition because AddPartition takes the last
                // band as the ink. For k = 3 the band starts 5/8 of the way down and the symbol is
                // U+2583.
                bands_.push_back({static_cast<float>(8 - k) / 8, 8});
                AddPartition(Shape::LowerEighths, k, static_cast<char32_t>(0x2580 + k));
            }
            // These symbols run backwards: k = 1 is U+258F and k = 7 is U+2589. k = 4 is the left
            // half, which is why neither the quadrants nor the sextants list it.
            AddPartition(Shape::LeftEighths, k, static_cast<char32_t>(0x2590 - k));
        }
        // Quadrants in reading order: bit 0 upper left, 1 upper right, 2 lower left, 3 lower right.
        AddPartition(Shape::Quadrants, 0b0001, U'\u2598');
        AddPartition(Shape::Quadrants, 0b0010, U'\u259D');
        AddPartition(Shape::Quadrants, 0b0100, U'\u2596');
        AddPartition(Shape::Quadrants, 0b1000, U'\u2597');
        // Five patterns are enough. Three quadrants are one quadrant with the colours swapped,
        // 0b0110 is the complement of this diagonal, and the patterns left over are the halves,
        // already added as eighths.
        AddPartition(Shape::Quadrants, 0b1001, U'\u259A');
    }
    if (symbols == SymbolSet::Sextants) {
        // The lower third and the lower two thirds.
        bands_.push_back({2.0F / 3, 4});
        // GatherInks finds the two thirds as the last two bands, the lower third first, so no band
        // may be added after this one.
        bands_.push_back({1.0F / 3, 4});
        // Sextant n (1..6, in reading order) is bit n - 1; U+1FB00 onwards
        // are the patterns 1..62 but for the left and right halves, 21 and 42.
        // Each split and its complement look alike, so only the patterns
        // without the lower right sextant are candidates.
        constexpr std::uint8_t LeftHalf = 21;
        for (std::uint8_t pattern = 1; pattern < 32; ++pattern) {
            if (pattern != LeftHalf) {
                // The index closes the gap left by 21: pattern 20 becomes index 19, and pattern 22
                // becomes 20 rather than 21.
                const auto index = static_cast<char32_t>(pattern - 1 - (pattern > LeftHalf ? 1 : 0));
                AddPartition(Shape::Sextants, pattern, U'\U0001FB00' + index);
            }
        }
    }
    for (std::size_t b = 0; b < bands_.size(); ++b) {
        chain_.push_back(b);
    }
    // Sorting by falling start puts the thinnest band at the bottom of the cell first and the
    // whole cell last, so each band contains the one before it and SumBands can build it by adding
    // one strip.
    std::sort(chain_.begin(), chain_.end(), [&](std::size_t a, std::size_t b) { return bands_[a].from > bands_[b].from; });
    const double cellHeight = Height / static_cast<double>(rows_);
    for (int row = 0; row < rows_; ++row) {
        double below = row + 1;
        // Each strip runs from its band's top to the top of the band before it. With only the
        // halves, link 0 covers the lower half and link 1 the upper half. A source row cut by a
        // boundary appears in both strips, its weights adding up to 1.
        for (const std::size_t b : chain_) {
            const double top = row + static_cast<double>(bands_[b].from);
            strips_.push_back(TapsOver<Tap>(top * cellHeight, below * cellHeight, Height));
            below = top;
        }
    }
    const auto eighths = 8 * static_cast<std::size_t>(columns_);
    for (std::size_t i = 0; i < samples_.size(); ++i) {
        const std::size_t step = std::array<std::size_t, 3>{1, 4, 8}[i];
        for (std::size_t e = 0; e <= eighths; e += step) {
            // If the display were 320 pixels wide with 80 columns, an eighth of a cell would be
            // half a pixel, and e = 3 would give x = 1.5: left 1, across 0.5.
            const double x = static_cast<double>(e) * Width / static_cast<double>(eighths);
            // The last place is x = Width, past the last pixel. Holding left at Width - 1 makes
            // across 1 there, so the sum takes in the whole last pixel without reading beyond the
            // line.
            samples_[i].lefts.push_back(static_cast<std::uint16_t>(std::min(static_cast<std::size_t>(x), Width - 1)));
            samples_[i].acrosses.push_back(static_cast<float>(x - samples_[i].lefts.back()));
        }
    }
    const auto cells = static_cast<std::size_t>(columns_);
    // Every band gets room for the finest step, so BandSums can find a slot by plain
    // multiplication. Bands with a coarser step fill only the front of theirs.
    bandSums_.resize(bands_.size() * Channels * (eighths + 1));
    totals_.resize(Channels * cells);
    inks_.resize(partitions_.size() * Channels * cells);
    // The extra row of scores is the flat cell's, at index partitions_.size(), which stands for
    // "no split" throughout.
    scores_.resize((partitions_.size() + 1) * cells);
    bestScores_.resize(cells);
    best_.resize(cells);
}

// Works out the area the foreground covers and the reciprocals that later turn sums into means.
// For a lower eighth other than the half, its band must already be the last one in bands_.
void CellFitter::AddPartition(Shape shape, std::uint8_t parts, char32_t symbol) {
    double fraction = parts / 8.0;
    if (shape == Shape::Quadrants) {
        // A pattern's area is its number of set bits: 0b1001 covers 2/4 of the cell.
        fraction = std::popcount(parts) / 4.0;
    } else if (shape == Shape::Sextants) {
        fraction = std::popcount(parts) / 6.0;
    }
    std::size_t band = 0;
    if (shape == Shape::LowerEighths) {
        band = parts == 4 ? LowerHalfBand : bands_.size() - 1;
    }
    const double ink = fraction * area_;
    const auto code = static_cast<std::size_t>(symbol);
    // The table puts the block elements first and the sextants after them: U+2584 lands at 4 and
    // U+1FB00 at 0x20. The number stored is the size before the push below, which is the new
    // partition's index.
    partitionOfSymbol_[code < Sextants ? code - BlockElements : BlockElementCount + code - Sextants] =
        static_cast<std::uint8_t>(partitions_.size());
    partitions_.push_back({shape, parts, symbol, band, static_cast<float>(ink), static_cast<float>(1 / ink),
                           static_cast<float>(1 / (area_ - ink))});
}

// The span shown must hold a look for every cell, in the same row-by-row order as the results,
// with its colour codes in this fitter's depth. It must not view the storage of looks, which is
// resized here and written before shown is read for the same cell.
void CellFitter::Fit(std::span<const std::uint8_t, DisplayPixels> pixels, const std::array<DacColour, 256>& palette,
                     std::span<const CellLook> shown, std::vector<CellLook>& looks, std::vector<float>& gains) {
    const auto cells = static_cast<std::size_t>(columns_);
    looks.resize(cells * static_cast<std::size_t>(rows_));
    gains.resize(looks.size());
    if (looks.empty()) {
        return;
    }
    LoadPlanes(pixels, palette);
    for (int row = 0; row < rows_; ++row) {
        SumBands(row);
        GatherInks();
        ScorePartitions();
        for (std::size_t column = 0; column < cells; ++column) {
            const std::size_t cell = static_cast<std::size_t>(row) * cells + column;
            const Choice choice = ChooseLook(column);
            looks[cell] = choice.look;
            // The look on show is measured against the pixels of this frame, so a cell that has
            // not changed on the terminal can still gain when the picture beneath it has.
            const std::size_t shownPartition = PartitionOf(shown[cell].symbol);
            if (shown[cell] == choice.look) {
                // Both errors in the subtraction below leave out the same sum of squares of the
                // pixels, so it cancels and the gain is a true difference of squared errors.
                gains[cell] = 0;
            } else if (shownPartition == NoPartition) {
                gains[cell] = std::numeric_limits<float>::infinity();
            } else {
                // Never quite nothing, so that a cell always comes to show
                // its fit in the end.
                gains[cell] = std::max(ErrorOf(column, shownPartition, shown[cell]) - choice.error,
                                       std::numeric_limits<float>::min());
            }
        }
    }
}

void CellFitter::LoadPlanes(std::span<const std::uint8_t, DisplayPixels> pixels,
                            const std::array<DacColour, 256>& palette) {
    std::array<std::array<float, Channels>, 256> colours{};
    // The palette is converted once per frame, so each pixel afterwards costs only a lookup, and
    // its byte can never index outside the 256 entries.
    for (std::size_t i = 0; i < colours.size(); ++i) {
        colours[i] = {static_cast<float>(DacTo8Bit(palette[i].red)), static_cast<float>(DacTo8Bit(palette[i].green)),
                      static_cast<float>(DacTo8Bit(palette[i].blue))};
    }
    for (std::size_t i = 0; i < Plane; ++i) {
        const std::array<float, Channels>& colour = colours[pixels[i]];
        planes_[i] = colour[0];
        planes_[Plane + i] = colour[1];
        planes_[2 * Plane + i] = colour[2];
    }
}

// Each band of the row summed down, then across: the sum over [0, x) of
// the band at each eighth (or half, or whole) cell, the display being flat
// over each pixel.
void CellFitter::SumBands(int row) {
    // Cleared once per cell row and not per link: the line carries over from one band to the next,
    // each link adding only its own strip.
    std::fill(line_.begin(), line_.end(), 0.0F);
    for (std::size_t link = 0; link < chain_.size(); ++link) {
        const std::size_t b = chain_[link];
        const std::vector<Tap>& taps = strips_[static_cast<std::size_t>(row) * chain_.size() + link];
        for (std::size_t channel = 0; channel < Channels; ++channel) {
            float* line = line_.data() + channel * Width;
            for (const Tap& tap : taps) {
                const float* source = planes_.data() + channel * Plane + std::size_t{tap.at} * Width;
                for (std::size_t x = 0; x < Width; ++x) {
                    line[x] += tap.weight * source[x];
                }
            }
        }
        // Running sums in registers, the three channels side by side: each
        // is a chain of additions, and three chains overlap.
        const float* red = line_.data();
        const float* green = red + Width;
        const float* blue = green + Width;
        float* redPrefix = prefix_.data();
        float* greenPrefix = redPrefix + Width + 1;
        float* bluePrefix = greenPrefix + Width + 1;
        std::array<float, Channels> running{};
        for (std::size_t x = 0; x < Width; ++x) {
            // Stored before the pixel is added, so entry x leaves pixel x out and is the sum over
            // [0, x).
            redPrefix[x] = running[0];
            greenPrefix[x] = running[1];
            bluePrefix[x] = running[2];
            running[0] += red[x];
            running[1] += green[x];
            running[2] += blue[x];
        }
        const std::size_t step = bands_[b].step;
        // These indices must match the order of steps 1, 4 and 8 in which the constructor filled
        // samples_.
        const Samples& samples = samples_[step == 1 ? 0 : step == 4 ? 1 : 2];
        for (std::size_t channel = 0; channel < Channels; ++channel) {
            const float* line = line_.data() + channel * Width;
            const float* prefix = prefix_.data() + channel * (Width + 1);
            float* sums = BandSums(b, channel);
            for (std::size_t i = 0; i < samples.lefts.size(); ++i) {
                const std::size_t left = samples.lefts[i];
                // The whole pixels to the left plus the covered share of the one the place lies
                // in: at x = 2.5, pixels 0 and 1 and half of pixel 2.
                sums[i] = prefix[left] + samples.acrosses[i] * line[left];
            }
        }
    }
}

void CellFitter::GatherInks() {
    const auto cells = static_cast<std::size_t>(columns_);
    // Across a cell from eighth `from` to eighth `to`, in a band.
    const auto across = [&](std::size_t band, std::size_t channel, std::size_t from, std::size_t to, float* out) {
        // Both from and to must be multiples of the band's step, or the divisions below would pick
        // the wrong place. With step 4, the right half of cell 3 is entry 8 less entry 7.
        const std::size_t step = bands_[band].step;
        const std::size_t stride = 8 / step;
        const float* right = BandSums(band, channel) + to / step;
        const float* left = BandSums(band, channel) + from / step;
        for (std::size_t c = 0; c < cells; ++c) {
            out[c] = right[c * stride] - left[c * stride];
        }
    };
    std::array<std::vector<float>, 6> pieces;  // quadrants or sextants, one channel
    std::vector<float> above(cells);
    for (std::size_t channel = 0; channel < Channels; ++channel) {
        across(WholeBand, channel, 0, 8, totals_.data() + channel * cells);
    }
    bool quadrantsFound = false;
    bool sextantsFound = false;
    for (std::size_t p = 0; p < partitions_.size(); ++p) {
        const Partition& partition = partitions_[p];
        for (std::size_t channel = 0; channel < Channels; ++channel) {
            float* ink = inks_.data() + (p * Channels + channel) * cells;
            switch (partition.shape) {
                case Shape::LowerEighths: across(partition.band, channel, 0, 8, ink); break;
                case Shape::LeftEighths: across(WholeBand, channel, 0, partition.parts, ink); break;
                case Shape::Quadrants:
                // Cleared because addPieces adds into these inks, which still hold the previous
                // row's sums; the eighths above are simply overwritten.
                case Shape::Sextants: std::fill(ink, ink + cells, 0.0F); break;
            }
        }
        quadrantsFound = quadrantsFound || partition.shape == Shape::Quadrants;
        sextantsFound = sextantsFound || partition.shape == Shape::Sextants;
    }
    // Quadrants and sextants: each piece, then the pieces of each pattern added up.
    const auto addPieces = [&](Shape shape, std::size_t count, const auto& findPieces) {
        for (auto& piece : pieces) {
            piece.resize(cells);
        }
        for (std::size_t channel = 0; channel < Channels; ++channel) {
            // The pieces hold one channel at a time, so they are found afresh before any pattern
            // of that channel is added up.
            findPieces(channel);
            for (std::size_t p = 0; p < partitions_.size(); ++p) {
                if (partitions_[p].shape != shape) {
                    continue;
                }
                float* ink = inks_.data() + (p * Channels + channel) * cells;
                for (std::size_t i = 0; i < count; ++i) {
                    // Bit i selects pieces[i], so the pieces must be in the same reading order as
                    // the pattern bits: 0b1001 adds pieces 0 and 3.
                    if ((static_cast<unsigned>(partitions_[p].parts) >> i & 1U) != 0) {
                        for (std::size_t c = 0; c < cells; ++c) {
                            ink[c] += pieces[i][c];
                        }
                    }
                }
            }
        }
    };
    // The lower pieces from a band, the upper ones from the band above it
    // less the lower.
    const auto halves = [&](std::size_t lower, std::size_t upper, std::size_t band, std::size_t outer,
                            std::size_t channel) {
        across(band, channel, 0, 4, pieces[lower].data());
        across(band, channel, 4, 8, pieces[lower + 1].data());
        across(outer, channel, 0, 4, pieces[upper].data());
        across(outer, channel, 4, 8, pieces[upper + 1].data());
        // The upper pieces start out holding the whole outer band, lower part included. If the
        // left half of a cell sums to 100 and its lower left quadrant to 30, the upper left is
        // left with 70.
        for (std::size_t c = 0; c < cells; ++c) {
            pieces[upper][c] -= pieces[lower][c];
            pieces[upper + 1][c] -= pieces[lower + 1][c];
        }
    };
    if (quadrantsFound) {
        addPieces(Shape::Quadrants, 4, [&](std::size_t channel) { halves(2, 0, LowerHalfBand, WholeBand, channel); });
    }
    if (sextantsFound) {
        // Valid only when the sextants were added, since only then are the last two bands the
        // thirds; the flag guards that.
        const std::size_t lowerThird = bands_.size() - 2;
        const std::size_t lowerTwoThirds = bands_.size() - 1;
        addPieces(Shape::Sextants, 6, [&](std::size_t channel) {
            halves(4, 2, lowerThird, lowerTwoThirds, channel);
            // pieces 2, 3 now hold the middle third; the top third is the
            // whole cell less the lower two thirds.
            across(lowerTwoThirds, channel, 0, 4, above.data());
            across(WholeBand, channel, 0, 4, pieces[0].data());
            // Despite its name, above holds the left half of the lower two thirds here: 90 for the
            // whole left half less 60 leaves 30 for the top left sextant.
            for (std::size_t c = 0; c < cells; ++c) {
                pieces[0][c] -= above[c];
            }
            across(lowerTwoThirds, channel, 4, 8, above.data());
            across(WholeBand, channel, 4, 8, pieces[1].data());
            for (std::size_t c = 0; c < cells; ++c) {
                pieces[1][c] -= above[c];
            }
        });
    }
}

// |ink|^2 / its area + |rest|^2 / its area: the larger, the smaller the
// error, which is the sum of squares of the pixels less this.
void CellFitter::ScorePartitions() {
    const auto cells = static_cast<std::size_t>(columns_);
    const float* red = totals_.data();
    const float* green = red + cells;
    const float* blue = green + cells;
    for (std::size_t p = 0; p < partitions_.size(); ++p) {
        const float* inkRed = inks_.data() + p * Channels * cells;
        const float* inkGreen = inkRed + cells;
        const float* inkBlue = inkGreen + cells;
        const float inverseInk = partitions_[p].inverseInk;
        const float inverseRest = partitions_[p].inverseRest;
        float* scores = scores_.data() + p * cells;
        // Take one channel and a cell of 32 pixels, half of them at 100 and half at 0. The
        // matching split scores 1600 * 1600 / 16 = 160000, equal to the sum of squares, so its
        // error is 0; the flat cell scores 1600 * 1600 / 32 = 80000 and leaves an error of 80000.
        for (std::size_t c = 0; c < cells; ++c) {
            const float restRed = red[c] - inkRed[c];
            const float restGreen = green[c] - inkGreen[c];
            const float restBlue = blue[c] - inkBlue[c];
            scores[c] = (inkRed[c] * inkRed[c] + inkGreen[c] * inkGreen[c] + inkBlue[c] * inkBlue[c]) * inverseInk +
                        (restRed * restRed + restGreen * restGreen + restBlue * restBlue) * inverseRest;
        }
    }
    float* flat = scores_.data() + partitions_.size() * cells;
    for (std::size_t c = 0; c < cells; ++c) {
        flat[c] = (red[c] * red[c] + green[c] * green[c] + blue[c] * blue[c]) / area_;
        // A split has to be better than the flat cell by more than rounding.
        bestScores_[c] = flat[c] * (1 + 1e-6F);
        // Every cell starts out flat and a split has to beat that. The small margin goes only into
        // bestScores_; the score kept in scores_ stays exact, as errors are taken from it.
        best_[c] = static_cast<std::uint32_t>(partitions_.size());
    }
    float* bestScores = bestScores_.data();
    std::uint32_t* best = best_.data();
    for (std::size_t p = 0; p < partitions_.size(); ++p) {
        const float* scores = scores_.data() + p * cells;
        const auto partition = static_cast<std::uint32_t>(p);
        for (std::size_t c = 0; c < cells; ++c) {
            const float score = scores[c];
            const float old = bestScores[c];
            // All ones when the score is higher and zero otherwise, so the line that sets best
            // picks one of two indices without a branch. The comparison is strict, so on a tie the
            // partition added first wins, and reordering the AddPartition calls can change the
            // looks chosen.
            const std::uint32_t better = 0U - static_cast<std::uint32_t>(score > old);
            bestScores[c] = score > old ? score : old;
            best[c] = (partition & better) | (best[c] & ~better);
        }
    }
}

CellFitter::Choice CellFitter::ChooseLook(std::size_t column) const {
    const auto cells = static_cast<std::size_t>(columns_);
    const std::size_t flat = partitions_.size();
    const std::size_t best = best_[column];
    Rgb ink{};
    Rgb rest{};
    for (std::size_t channel = 0; channel < Channels; ++channel) {
        const float total = totals_[channel * cells + column];
        // A flat cell is all background, so its mean goes into rest and ink stays black.
        if (best == flat) {
            rest[channel] = Component(total / area_);
        } else {
            const float inkSum = inks_[(best * Channels + channel) * cells + column];
            ink[channel] = Component(inkSum * partitions_[best].inverseInk);
            rest[channel] = Component((total - inkSum) * partitions_[best].inverseRest);
        }
    }
    // The error of a look in 24-bit colour is the one in exact colour: the
    // rounding to whole levels adds next to nothing.
    const auto choice = [&](std::size_t p, ColourCode inkCode, ColourCode restCode) {
        // Two parts that round to the same colour are drawn as a space with foreground 0, so a
        // plain cell has one form for each colour and compares equal to itself in the next frame.
        // It then takes the flat cell's score, not the split's.
        if (p == flat || inkCode == restCode) {
            return Choice{CellLook{U' ', 0, restCode}, flat, -scores_[flat * cells + column]};
        }
        return Choice{CellLook{partitions_[p].symbol, inkCode, restCode}, p, -scores_[p * cells + column]};
    };
    if (depth_ == ColourDepth::TrueColour) {
        return choice(best, TrueColourCode(ink), TrueColourCode(rest));
    }
    // 256 colours: the best split in exact colour, or the flat cell,
    // whichever leaves less error in the nearest xterm colours. (Trying the
    // next best splits too gains less than 0.01 dB.)
    const auto nearest = [](const Rgb& rgb) { return ColourCode{NearestXtermColour(rgb[0], rgb[1], rgb[2])}; };
    Choice split = choice(best, nearest(ink), nearest(rest));
    split.error = ErrorOf(column, split.partition, split.look);
    // When the best was flat from the start, this is already the flat cell in its nearest colour.
    // A split whose two colours merely fell together goes on, because the colour nearest the whole
    // cell's mean may be a different one.
    if (split.partition == flat && best == flat) {
        return split;
    }
    Rgb flatRgb{};
    for (std::size_t channel = 0; channel < Channels; ++channel) {
        flatRgb[channel] = Component(totals_[channel * cells + column] / area_);
    }
    Choice flatChoice = choice(flat, 0, nearest(flatRgb));
    flatChoice.error = ErrorOf(column, flat, flatChoice.look);
    // On equal error the flat cell is preferred.
    return flatChoice.error <= split.error ? flatChoice : split;
}

// The cell's squared error when it shows the look drawn with the
// partition, less the sum of squares of its pixels: each part's error is
// its spread around its mean plus its area times the squared distance of
// the colour shown from that mean.
float CellFitter::ErrorOf(std::size_t column, std::size_t partition, const CellLook& look) const {
    const auto cells = static_cast<std::size_t>(columns_);
    const std::size_t flat = partitions_.size();
    const Rgb ink = CodeRgb(look.foreground, depth_);
    const Rgb rest = CodeRgb(look.background, depth_);
    // Minus the score is the spread around the exact means less the pixels' sum of squares, so
    // this is usually negative and has meaning only beside another error for the same cell.
    float error = -scores_[partition * cells + column];
    float inkDistance = 0;
    float restDistance = 0;
    for (std::size_t channel = 0; channel < Channels; ++channel) {
        const float total = totals_[channel * cells + column];
        if (partition == flat) {
            const float d = total / area_ - static_cast<float>(rest[channel]);
            restDistance += d * d;
            continue;
        }
        const float inkSum = inks_[(partition * Channels + channel) * cells + column];
        const float inkOff = inkSum * partitions_[partition].inverseInk - static_cast<float>(ink[channel]);
        const float restOff =
            (total - inkSum) * partitions_[partition].inverseRest - static_cast<float>(rest[channel]);
        inkDistance += inkOff * inkOff;
        restDistance += restOff * restOff;
    }
    if (partition == flat) {
        return error + area_ * restDistance;
    }
    // A foreground covering 8 pixels and shown 2 levels off its mean in one channel adds 8 * 4 =
    // 32.
    return error + partitions_[partition].inkArea * inkDistance + (area_ - partitions_[partition].inkArea) * restDistance;
}

// A space maps to the flat cell. Symbols that are in the table's ranges but are no candidate, such
// as the upper half block U+2580, still hold the 0xFF from the constructor and so come back as
// NoPartition, just like symbols outside the ranges; Fit then reports an infinite gain.
std::size_t CellFitter::PartitionOf(char32_t symbol) const {
    if (symbol == U' ') {
        return partitions_.size();
    }
    const auto code = static_cast<std::size_t>(symbol);
    if (code >= BlockElements && code < BlockElements + BlockElementCount) {
        return partitionOfSymbol_[code - BlockElements];
    }
    if (code >= Sextants && code < Sextants + SextantCount) {
        return partitionOfSymbol_[BlockElementCount + code - Sextants];
    }
    return NoPartition;
}


}  // namespace reference_cells
