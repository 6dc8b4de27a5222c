#include "hosts/terminal/terminal_cells.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "picture/capture.h"

namespace {

constexpr std::size_t Width = DisplayWidth;
constexpr std::size_t Height = DisplayHeight;
constexpr std::size_t WholeBand = 0;
constexpr std::size_t LowerHalfBand = 1;
constexpr std::size_t BlockElements = 0x2580;
constexpr std::size_t Sextants = 0x1FB00;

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
constexpr std::array<std::uint8_t, 256> NearestCubeSteps = [] {
    std::array<std::uint8_t, 256> steps{};
    for (std::size_t component = 0; component < steps.size(); ++component) {
        std::size_t best = 0;
        for (std::size_t step = 1; step < CubeLevels.size(); ++step) {
            const int distance = CubeLevels[step] - static_cast<int>(component);
            const int bestDistance = CubeLevels[best] - static_cast<int>(component);
            if (distance * distance < bestDistance * bestDistance) {
                best = step;
            }
        }
        steps[component] = static_cast<std::uint8_t>(best);
    }
    return steps;
}();

// The ramp's level nearest to the mean (r + g + b) / 3, rounded: level
// 8 + 10 i is nearest when i = round((r + g + b - 24) / 30).
int NearestGreyStep(int red, int green, int blue) {
    return std::clamp((red + green + blue - 24 + 15) / 30, 0, GreySteps - 1);
}

using Rgb = std::array<std::uint8_t, 3>;

// Each xterm colour of 16..255 as red, green and blue (0..15 stay black:
// the picture never uses them).
const std::array<Rgb, 256> XtermColours = [] {
    std::array<Rgb, 256> colours{};
    const auto level = [](int step) { return static_cast<std::uint8_t>(CubeLevels[static_cast<std::size_t>(step)]); };
    for (int colour = CubeStart; colour < GreyStart; ++colour) {
        const int cube = colour - CubeStart;
        colours[static_cast<std::size_t>(colour)] = {level(cube / 36), level(cube / 6 % 6), level(cube % 6)};
    }
    for (int step = 0; step < GreySteps; ++step) {
        const auto grey = static_cast<std::uint8_t>(GreyLevel(step));
        colours[static_cast<std::size_t>(GreyStart + step)] = {grey, grey, grey};
    }
    return colours;
}();

// The mean rounded to the nearest level, halves to even as lrint rounds
// them: added to 2^23, where floats are whole numbers, it is rounded so.
std::uint8_t Component(float mean) {
    constexpr float Whole = 8388608.0F;
    return static_cast<std::uint8_t>((std::clamp(mean, 0.0F, 255.0F) + Whole) - Whole);
}

ColourCode TrueColourCode(const Rgb& rgb) {
    return (ColourCode{rgb[0]} << 16) | (ColourCode{rgb[1]} << 8) | ColourCode{rgb[2]};
}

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
    std::vector<Tap> taps;
    for (auto at = static_cast<std::size_t>(std::max(0.0, std::floor(from)));
         at < count && static_cast<double>(at) < to; ++at) {
        const double inside = std::min(to, static_cast<double>(at) + 1) - std::max(from, static_cast<double>(at));
        if (inside > 0) {
            taps.push_back(Tap{static_cast<std::uint16_t>(at), static_cast<float>(inside)});
        }
    }
    return taps;
}

}  // namespace

std::uint8_t NearestXtermColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const int r = NearestCubeSteps[red];
    const int g = NearestCubeSteps[green];
    const int b = NearestCubeSteps[blue];
    const int cubeDistance =
        DistanceSquared(red, green, blue, CubeLevels[static_cast<std::size_t>(r)],
                        CubeLevels[static_cast<std::size_t>(g)], CubeLevels[static_cast<std::size_t>(b)]);
    const int grey = NearestGreyStep(red, green, blue);
    const int level = GreyLevel(grey);
    if (DistanceSquared(red, green, blue, level, level, level) < cubeDistance) {
        return static_cast<std::uint8_t>(GreyStart + grey);
    }
    return static_cast<std::uint8_t>(CubeStart + 36 * r + 6 * g + b);
}

std::array<std::uint8_t, 3> XtermColourRgb(std::uint8_t colour) { return XtermColours[colour]; }

CellFitter::CellFitter(int columns, int rows, ColourDepth depth, SymbolSet symbols)
    : columns_(std::max(columns, 0)),
      rows_(std::max(rows, 0)),
      depth_(depth),
      area_(static_cast<float>(Width / static_cast<double>(columns) * (Height / static_cast<double>(rows)))),
      pieces_(6 * static_cast<std::size_t>(std::max(columns, 0))) {
    partitionOfSymbol_.fill(static_cast<std::uint8_t>(NoPartition));
    const bool blocks = symbols != SymbolSet::Halves;
    bands_.push_back({0, blocks ? 1U : 8U});
    bands_.push_back({0.5F, blocks ? 4U : 8U});
    AddPartition(Shape::LowerEighths, 4, U'\u2584');
    if (blocks) {
        for (std::uint8_t k = 1; k < 8; ++k) {
            if (k != 4) {
                bands_.push_back({static_cast<float>(8 - k) / 8, 8});
                AddPartition(Shape::LowerEighths, k, static_cast<char32_t>(0x2580 + k));
            }
            AddPartition(Shape::LeftEighths, k, static_cast<char32_t>(0x2590 - k));
        }
        // Quadrants in reading order: bit 0 upper left, 1 upper right, 2 lower left, 3 lower right.
        AddPartition(Shape::Quadrants, 0b0001, U'\u2598');
        AddPartition(Shape::Quadrants, 0b0010, U'\u259D');
        AddPartition(Shape::Quadrants, 0b0100, U'\u2596');
        AddPartition(Shape::Quadrants, 0b1000, U'\u2597');
        AddPartition(Shape::Quadrants, 0b1001, U'\u259A');
    }
    if (symbols == SymbolSet::Sextants) {
        // The lower third and the lower two thirds.
        bands_.push_back({2.0F / 3, 4});
        bands_.push_back({1.0F / 3, 4});
        // Sextant n (1..6, in reading order) is bit n - 1; U+1FB00 onwards
        // are the patterns 1..62 but for the left and right halves, 21 and 42.
        // Each split and its complement look alike, so only the patterns
        // without the lower right sextant are candidates.
        constexpr std::uint8_t LeftHalf = 21;
        for (std::uint8_t pattern = 1; pattern < 32; ++pattern) {
            if (pattern != LeftHalf) {
                const auto index = static_cast<char32_t>(pattern - 1 - (pattern > LeftHalf ? 1 : 0));
                AddPartition(Shape::Sextants, pattern, U'\U0001FB00' + index);
            }
        }
    }
    for (std::size_t b = 0; b < bands_.size(); ++b) {
        chain_.push_back(b);
    }
    std::sort(chain_.begin(), chain_.end(),
              [&](std::size_t a, std::size_t b) { return bands_[a].from > bands_[b].from; });
    const double cellHeight = Height / static_cast<double>(rows_);
    for (int row = 0; row < rows_; ++row) {
        double below = row + 1;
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
            const double x = static_cast<double>(e) * Width / static_cast<double>(eighths);
            samples_[i].lefts.push_back(static_cast<std::uint16_t>(std::min(static_cast<std::size_t>(x), Width - 1)));
            samples_[i].acrosses.push_back(static_cast<float>(x - samples_[i].lefts.back()));
        }
    }
    const auto cells = static_cast<std::size_t>(columns_);
    lines_.resize(bands_.size() * Width);
    prefixes_.resize(bands_.size() * Width);
    bandSums_.resize(bands_.size() * Channels * 8 * (cells + 1));
    totals_.resize(Channels * cells);
    inks_.resize(partitions_.size() * Channels * cells);
    scores_.resize((partitions_.size() + 1) * cells);
    bestScores_.resize(cells);
    best_.resize(cells);
}

void CellFitter::AddPartition(Shape shape, std::uint8_t parts, char32_t symbol) {
    double fraction = parts / 8.0;
    if (shape == Shape::Quadrants) {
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
    partitionOfSymbol_[code < Sextants ? code - BlockElements : BlockElementCount + code - Sextants] =
        static_cast<std::uint8_t>(partitions_.size());
    partitions_.push_back({shape, parts, symbol, band, static_cast<float>(ink), static_cast<float>(1 / ink),
                           static_cast<float>(1 / (area_ - ink))});
}

void CellFitter::Fit(std::span<const std::uint8_t, DisplayPixels> pixels, const std::array<DacColour, 256>& palette,
                     std::span<const CellLook> shown, std::vector<CellLook>& looks, std::vector<float>& gains) {
    const auto cells = static_cast<std::size_t>(columns_);
    looks.resize(cells * static_cast<std::size_t>(rows_));
    gains.resize(looks.size());
    if (looks.empty()) {
        return;
    }
    LoadColours(palette);
    for (int row = 0; row < rows_; ++row) {
        SumBands(pixels, row);
        GatherInks();
        ScorePartitions();
        for (std::size_t column = 0; column < cells; ++column) {
            const std::size_t cell = static_cast<std::size_t>(row) * cells + column;
            const Choice choice = ChooseLook(column);
            looks[cell] = choice.look;
            const std::size_t shownPartition = PartitionOf(shown[cell].symbol);
            if (shown[cell] == choice.look) {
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

void CellFitter::LoadColours(const std::array<DacColour, 256>& palette) {
    for (std::size_t i = 0; i < colours_.size(); ++i) {
        colours_[i] =
            Lanes{static_cast<float>(DacTo8Bit(palette[i].red)), static_cast<float>(DacTo8Bit(palette[i].green)),
                  static_cast<float>(DacTo8Bit(palette[i].blue)), 0.0F};
    }
}

// Each band of the row summed down, then across: the sum over [0, x) of
// the band at each eighth (or half, or whole) cell, the display being flat
// over each pixel.
void CellFitter::SumBands(std::span<const std::uint8_t, DisplayPixels> pixels, int row) {
    SumDown(pixels, row);
    SumAcross();
    TakeSamples();
}

// Up the chain: each band is the one below it and its strip's source rows.
void CellFitter::SumDown(std::span<const std::uint8_t, DisplayPixels> pixels, int row) {
    static const std::array<Lanes, Width> nothing{};
    const Lanes* below = nothing.data();
    for (std::size_t link = 0; link < chain_.size(); ++link) {
        Lanes* line = lines_.data() + chain_[link] * Width;
        const std::vector<Tap>& taps = strips_[static_cast<std::size_t>(row) * chain_.size() + link];
        if (taps.empty()) {
            std::copy(below, below + Width, line);
        }
        for (const Tap& tap : taps) {
            const std::uint8_t* source = pixels.data() + std::size_t{tap.at} * Width;
            const float weight = tap.weight;
            for (std::size_t x = 0; x < Width; ++x) {
                line[x] = below[x] + weight * colours_[source[x]];
            }
            below = line;
        }
        below = line;
    }
}

// Running sums across, every band at once: each is a chain of additions,
// and the chains of the bands overlap. With the number of bands known
// when compiled, the running sums stay in registers.
template <std::size_t Bands>
void CellFitter::SumAcrossBands() {
    std::array<Lanes, Bands> running{};
    for (std::size_t x = 0; x < Width; ++x) {
        for (std::size_t b = 0; b < Bands; ++b) {
            prefixes_[b * Width + x] = running[b];
            running[b] += lines_[b * Width + x];
        }
    }
}

void CellFitter::SumAcross() {
    switch (bands_.size()) {
        case HalvesBands: SumAcrossBands<HalvesBands>(); break;
        case BlocksBands: SumAcrossBands<BlocksBands>(); break;
        default: SumAcrossBands<MostBands>(); break;
    }
}

void CellFitter::TakeSamples() {
    const auto cells = static_cast<std::size_t>(columns_);
    for (std::size_t b = 0; b < bands_.size(); ++b) {
        const std::size_t step = bands_[b].step;
        const Samples& samples = samples_[step == 1 ? 0 : step == 4 ? 1 : 2];
        const std::size_t places = 8 / step;
        const Lanes* line = lines_.data() + b * Width;
        const Lanes* prefix = prefixes_.data() + b * Width;
        float* red = bandSums_.data() + b * Channels * 8 * (cells + 1);
        float* green = red + 8 * (cells + 1);
        float* blue = green + 8 * (cells + 1);
        const auto sample = [&](std::size_t i) {
            const std::size_t left = samples.lefts[i];
            return prefix[left] + samples.acrosses[i] * line[left];
        };
        const auto put = [&](const Lanes& sum, std::size_t at) {
            red[at] = sum[0];
            green[at] = sum[1];
            blue[at] = sum[2];
        };
        for (std::size_t place = 0; place < places; ++place) {
            std::size_t c = 0;
            // Four cells at a time, turned from a pixel's channels side by
            // side to a channel's cells side by side.
            for (; c + 4 <= cells; c += 4) {
                const Lanes first = sample(c * places + place);
                const Lanes second = sample((c + 1) * places + place);
                const Lanes third = sample((c + 2) * places + place);
                const Lanes fourth = sample((c + 3) * places + place);
                const Lanes redGreen12 = __builtin_shufflevector(first, second, 0, 4, 1, 5);
                const Lanes redGreen34 = __builtin_shufflevector(third, fourth, 0, 4, 1, 5);
                const Lanes blue12 = __builtin_shufflevector(first, second, 2, 6, 3, 7);
                const Lanes blue34 = __builtin_shufflevector(third, fourth, 2, 6, 3, 7);
                const Lanes reds = __builtin_shufflevector(redGreen12, redGreen34, 0, 1, 4, 5);
                const Lanes greens = __builtin_shufflevector(redGreen12, redGreen34, 2, 3, 6, 7);
                const Lanes blues = __builtin_shufflevector(blue12, blue34, 0, 1, 4, 5);
                const std::size_t at = place * (cells + 1) + c;
                std::memcpy(red + at, &reds, sizeof reds);
                std::memcpy(green + at, &greens, sizeof greens);
                std::memcpy(blue + at, &blues, sizeof blues);
            }
            for (; c < cells; ++c) {
                put(sample(c * places + place), place * (cells + 1) + c);
            }
        }
        put(sample(cells * places), cells);
    }
}

void CellFitter::GatherInks() {
    const auto cells = static_cast<std::size_t>(columns_);
    // Across a cell from eighth `from` to eighth `to`, in a band.
    const auto across = [&](std::size_t band, std::size_t channel, std::size_t from, std::size_t to, float* out) {
        const float* right = SumsAt(band, channel, to);
        const float* left = SumsAt(band, channel, from);
        for (std::size_t c = 0; c < cells; ++c) {
            out[c] = right[c] - left[c];
        }
    };
    const auto piece = [&](std::size_t i) { return pieces_.data() + i * cells; };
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
                case Shape::Sextants: std::fill(ink, ink + cells, 0.0F); break;
            }
        }
        quadrantsFound = quadrantsFound || partition.shape == Shape::Quadrants;
        sextantsFound = sextantsFound || partition.shape == Shape::Sextants;
    }
    // Quadrants and sextants: each piece, then the pieces of each pattern added up.
    const auto addPieces = [&](Shape shape, std::size_t count, const auto& findPieces) {
        for (std::size_t channel = 0; channel < Channels; ++channel) {
            findPieces(channel);
            for (std::size_t p = 0; p < partitions_.size(); ++p) {
                if (partitions_[p].shape != shape) {
                    continue;
                }
                float* ink = inks_.data() + (p * Channels + channel) * cells;
                for (std::size_t i = 0; i < count; ++i) {
                    if ((static_cast<unsigned>(partitions_[p].parts) >> i & 1U) != 0) {
                        const float* add = piece(i);
                        for (std::size_t c = 0; c < cells; ++c) {
                            ink[c] += add[c];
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
        across(band, channel, 0, 4, piece(lower));
        across(band, channel, 4, 8, piece(lower + 1));
        across(outer, channel, 0, 4, piece(upper));
        across(outer, channel, 4, 8, piece(upper + 1));
        for (std::size_t c = 0; c < cells; ++c) {
            piece(upper)[c] -= piece(lower)[c];
            piece(upper + 1)[c] -= piece(lower + 1)[c];
        }
    };
    if (quadrantsFound) {
        addPieces(Shape::Quadrants, 4, [&](std::size_t channel) { halves(2, 0, LowerHalfBand, WholeBand, channel); });
    }
    if (sextantsFound) {
        const std::size_t lowerThird = bands_.size() - 2;
        const std::size_t lowerTwoThirds = bands_.size() - 1;
        addPieces(Shape::Sextants, 6, [&](std::size_t channel) {
            halves(4, 2, lowerThird, lowerTwoThirds, channel);
            // pieces 2, 3 now hold the middle third; the top third is the
            // whole cell less the lower two thirds.
            for (std::size_t half = 0; half < 2; ++half) {
                const float* whole = SumsAt(WholeBand, channel, 4 * half + 4);
                const float* wholeLeft = SumsAt(WholeBand, channel, 4 * half);
                const float* twoThirds = SumsAt(lowerTwoThirds, channel, 4 * half + 4);
                const float* twoThirdsLeft = SumsAt(lowerTwoThirds, channel, 4 * half);
                float* top = piece(half);
                for (std::size_t c = 0; c < cells; ++c) {
                    top[c] = (whole[c] - wholeLeft[c]) - (twoThirds[c] - twoThirdsLeft[c]);
                }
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
    // next best splits too gains next to nothing; docs/PERFORMANCE.md.)
    const auto nearest = [](const Rgb& rgb) { return ColourCode{NearestXtermColour(rgb[0], rgb[1], rgb[2])}; };
    Choice split = choice(best, nearest(ink), nearest(rest));
    split.error = ErrorOf(column, split.partition, split.look);
    if (split.partition == flat && best == flat) {
        return split;
    }
    Rgb flatRgb{};
    for (std::size_t channel = 0; channel < Channels; ++channel) {
        flatRgb[channel] = Component(totals_[channel * cells + column] / area_);
    }
    Choice flatChoice = choice(flat, 0, nearest(flatRgb));
    flatChoice.error = ErrorOf(column, flat, flatChoice.look);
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
        const float restOff = (total - inkSum) * partitions_[partition].inverseRest - static_cast<float>(rest[channel]);
        inkDistance += inkOff * inkOff;
        restDistance += restOff * restOff;
    }
    if (partition == flat) {
        return error + area_ * restDistance;
    }
    return error + partitions_[partition].inkArea * inkDistance +
           (area_ - partitions_[partition].inkArea) * restDistance;
}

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
