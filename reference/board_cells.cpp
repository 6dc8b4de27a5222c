#include "reference/board_cells.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "picture/text_colours.h"

namespace reference {

namespace {

using Rgb = BoardCellFitter::Rgb;

constexpr std::uint16_t NotFound = 0xFFFF;
constexpr int LevelBits = 6;
constexpr int Levels = 1 << LevelBits;

float Distance(const Rgb& a, const Rgb& b) {
    float total = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        total += (a[c] - b[c]) * (a[c] - b[c]);
    }
    return total;
}

Rgb Mix(const Rgb& ink, const Rgb& ground, float ink_share) {
    return {ink[0] * ink_share + ground[0] * (1 - ink_share), ink[1] * ink_share + ground[1] * (1 - ink_share),
            ink[2] * ink_share + ground[2] * (1 - ink_share)};
}

float InkShare(std::uint8_t symbol) {
    switch (symbol) {
        case cp437::LightShade: return 0.25F;
        case cp437::MediumShade: return 0.5F;
        case cp437::DarkShade: return 0.75F;
        case cp437::FullBlock: return 1;
        default: return 0;
    }
}

// Which quarters (top left, top right, bottom left, bottom right) a half
// block inks.
constexpr std::array<bool, 4> InkedQuarters(std::uint8_t symbol) {
    switch (symbol) {
        case cp437::UpperHalf: return {true, true, false, false};
        case cp437::LowerHalf: return {false, false, true, true};
        case cp437::LeftHalf: return {true, false, true, false};
        default: return {false, true, false, true};  // the right half
    }
}

constexpr std::array<std::uint8_t, 4> Halves{cp437::UpperHalf, cp437::LowerHalf, cp437::LeftHalf, cp437::RightHalf};

bool IsHalf(std::uint8_t symbol) { return std::find(Halves.begin(), Halves.end(), symbol) != Halves.end(); }

// The part of a region's squared error that depends on the colour shown:
// sum over its pixels of |p - c|^2 less sum of |p|^2.
float RegionCost(const Rgb& sum, float count, const Rgb& colour) {
    float cost = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        cost += colour[c] * (count * colour[c] - 2 * sum[c]);
    }
    return cost;
}

Rgb Mean(const Rgb& sum, float count) { return {sum[0] / count, sum[1] / count, sum[2] / count}; }

std::uint32_t RgbCode(const Rgb& colour) {
    const auto channel = [](float value) {
        return static_cast<std::uint32_t>(std::clamp(std::lround(value), 0L, 255L));
    };
    return (channel(colour[0]) << 16) | (channel(colour[1]) << 8) | channel(colour[2]);
}

std::size_t LevelIndex(const Rgb& colour) {
    std::size_t index = 0;
    for (const float channel : colour) {
        const int level = std::clamp(static_cast<int>(channel) >> (8 - LevelBits), 0, Levels - 1);
        index = (index << LevelBits) | static_cast<std::size_t>(level);
    }
    return index;
}

BoardCellFitter::Quarter Add(const BoardCellFitter::Quarter& a, const BoardCellFitter::Quarter& b) {
    return {{a.sum[0] + b.sum[0], a.sum[1] + b.sum[1], a.sum[2] + b.sum[2]}, a.count + b.count};
}

}  // namespace

BoardCellFitter::BoardCellFitter(int columns, int rows, BoardColours colours)
    : columns_(std::clamp(columns, 1, DisplayWidth)),
      rows_(std::clamp(rows, 1, DisplayHeight)),
      colours_(colours),
      columnOf_(DisplayWidth),
      rowOf_(DisplayHeight),
      sums_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_)) {
    for (std::size_t i = 0; i < cga_.size(); ++i) {
        cga_[i] = {static_cast<float>(VgaTextColours[i].red), static_cast<float>(VgaTextColours[i].green),
                   static_cast<float>(VgaTextColours[i].blue)};
    }
    // A pixel belongs to the half cell its centre falls in.
    for (int x = 0; x < DisplayWidth; ++x) {
        columnOf_[static_cast<std::size_t>(x)] = (2 * x + 1) * columns_ / DisplayWidth;
    }
    for (int y = 0; y < DisplayHeight; ++y) {
        rowOf_[static_cast<std::size_t>(y)] = (2 * y + 1) * rows_ / DisplayHeight;
    }
    BuildUniforms();
}

void BoardCellFitter::BuildUniforms() {
    if (colours_ == BoardColours::TrueColour) {
        return;
    }
    const int backgrounds = colours_ == BoardColours::IceColours ? 16 : 8;
    for (int b = 0; b < backgrounds; ++b) {
        uniforms_.push_back({{cp437::Blank, 7, static_cast<std::uint32_t>(b)}, cga_[static_cast<std::size_t>(b)]});
    }
    for (int f = 0; f < 16; ++f) {
        uniforms_.push_back({{cp437::FullBlock, static_cast<std::uint32_t>(f), 0}, cga_[static_cast<std::size_t>(f)]});
    }
    for (const std::uint8_t shade : {cp437::LightShade, cp437::MediumShade, cp437::DarkShade}) {
        for (int f = 0; f < 16; ++f) {
            for (int b = 0; b < backgrounds; ++b) {
                if (f != b) {
                    const BoardCell look{shade, static_cast<std::uint32_t>(f), static_cast<std::uint32_t>(b)};
                    uniforms_.push_back({look, Mix(cga_[static_cast<std::size_t>(f)], cga_[static_cast<std::size_t>(b)],
                                                   InkShare(shade))});
                }
            }
        }
    }
    uniformOf_.assign(std::size_t{1} << (3 * LevelBits), NotFound);
}

BoardCellFitter::Rgb BoardCellFitter::ColourOf(std::uint32_t code) const {
    if (colours_ == BoardColours::TrueColour) {
        return {static_cast<float>(code >> 16), static_cast<float>((code >> 8) & 0xFF),
                static_cast<float>(code & 0xFF)};
    }
    return cga_[code & 0x0F];
}

std::uint8_t BoardCellFitter::Nearest(const Rgb& colour, int count) const {
    std::uint8_t best = 0;
    float least = std::numeric_limits<float>::max();
    for (int i = 0; i < count; ++i) {
        const float distance = Distance(colour, cga_[static_cast<std::size_t>(i)]);
        if (distance < least) {
            least = distance;
            best = static_cast<std::uint8_t>(i);
        }
    }
    return best;
}

// Looked up by the mean at 6 bits a channel: the choice among some 400 to
// 800 looks, made once per such colour rather than once per cell.
const BoardCellFitter::Uniform& BoardCellFitter::NearestUniform(const Rgb& mean) {
    const std::size_t index = LevelIndex(mean);
    if (uniformOf_[index] == NotFound) {
        const float step = 1 << (8 - LevelBits);
        const Rgb centre{(static_cast<float>(index >> (2 * LevelBits)) + 0.5F) * step,
                         (static_cast<float>((index >> LevelBits) & (Levels - 1)) + 0.5F) * step,
                         (static_cast<float>(index & (Levels - 1)) + 0.5F) * step};
        std::size_t best = 0;
        float least = std::numeric_limits<float>::max();
        for (std::size_t i = 0; i < uniforms_.size(); ++i) {
            const float distance = Distance(centre, uniforms_[i].colour);
            if (distance < least) {
                least = distance;
                best = i;
            }
        }
        uniformOf_[index] = static_cast<std::uint16_t>(best);
    }
    return uniforms_[uniformOf_[index]];
}

float BoardCellFitter::CostOf(const Sums& cell, const BoardCell& look) const {
    if (IsHalf(look.symbol)) {
        const std::array<bool, 4> inked = InkedQuarters(look.symbol);
        const Rgb ink = ColourOf(look.foreground);
        const Rgb ground = ColourOf(look.background);
        float cost = 0;
        for (std::size_t q = 0; q < 4; ++q) {
            cost += RegionCost(cell.quarters[q].sum, cell.quarters[q].count, inked[q] ? ink : ground);
        }
        return cost;
    }
    const Quarter whole = Add(Add(cell.quarters[0], cell.quarters[1]), Add(cell.quarters[2], cell.quarters[3]));
    const Rgb shown = Mix(ColourOf(look.foreground), ColourOf(look.background), InkShare(look.symbol));
    return RegionCost(whole.sum, whole.count, shown);
}

BoardCell BoardCellFitter::BestLook(const Sums& cell) {
    const Quarter whole = Add(Add(cell.quarters[0], cell.quarters[1]), Add(cell.quarters[2], cell.quarters[3]));
    if (whole.count == 0) {
        return {};
    }
    const Rgb mean = Mean(whole.sum, whole.count);
    BoardCell best =
        colours_ == BoardColours::TrueColour ? BoardCell{cp437::Blank, 0, RgbCode(mean)} : NearestUniform(mean).look;
    float least = CostOf(cell, best);
    const int backgrounds = colours_ == BoardColours::Sixteen ? 8 : 16;
    for (const std::uint8_t half : Halves) {
        const std::array<bool, 4> inked = InkedQuarters(half);
        Quarter ink;
        Quarter ground;
        for (std::size_t q = 0; q < 4; ++q) {
            (inked[q] ? ink : ground) = Add(inked[q] ? ink : ground, cell.quarters[q]);
        }
        if (ink.count == 0 || ground.count == 0) {
            continue;  // the whole cell's look covers it
        }
        const Rgb inkMean = Mean(ink.sum, ink.count);
        const Rgb groundMean = Mean(ground.sum, ground.count);
        const BoardCell look = colours_ == BoardColours::TrueColour
                                   ? BoardCell{half, RgbCode(inkMean), RgbCode(groundMean)}
                                   : BoardCell{half, Nearest(inkMean, 16), Nearest(groundMean, backgrounds)};
        const float cost = CostOf(cell, look);
        if (cost < least) {
            least = cost;
            best = look;
        }
    }
    return best;
}

void BoardCellFitter::SumCells(std::span<const std::uint8_t, DisplayPixels> pixels,
                               const std::array<DacColour, 256>& palette) {
    std::array<Rgb, 256> colours{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        colours[i] = {static_cast<float>(palette[i].red) * 255 / 63, static_cast<float>(palette[i].green) * 255 / 63,
                      static_cast<float>(palette[i].blue) * 255 / 63};
    }
    std::fill(sums_.begin(), sums_.end(), Sums{});
    const auto columns = static_cast<std::size_t>(columns_);
    for (std::size_t y = 0; y < DisplayHeight; ++y) {
        const auto halfRow = static_cast<std::size_t>(rowOf_[y]);
        Sums* row = sums_.data() + (halfRow >> 1) * columns;
        const std::size_t upperOrLower = (halfRow & 1) * 2;
        const std::uint8_t* line = pixels.data() + y * DisplayWidth;
        for (std::size_t x = 0; x < DisplayWidth; ++x) {
            const auto halfColumn = static_cast<std::size_t>(columnOf_[x]);
            Quarter& quarter = row[halfColumn >> 1].quarters[upperOrLower + (halfColumn & 1)];
            const Rgb& colour = colours[line[x]];
            quarter.sum[0] += colour[0];
            quarter.sum[1] += colour[1];
            quarter.sum[2] += colour[2];
            quarter.count += 1;
        }
    }
}

void BoardCellFitter::Fit(std::span<const std::uint8_t, DisplayPixels> pixels,
                          const std::array<DacColour, 256>& palette, std::span<const BoardCell> shown,
                          std::vector<BoardCell>& looks, std::vector<float>& gains) {
    SumCells(pixels, palette);
    looks.resize(sums_.size());
    gains.resize(sums_.size());
    for (std::size_t i = 0; i < sums_.size(); ++i) {
        looks[i] = BestLook(sums_[i]);
        gains[i] = i < shown.size() ? CostOf(sums_[i], shown[i]) - CostOf(sums_[i], looks[i])
                                    : std::numeric_limits<float>::infinity();
    }
}

}  // namespace reference
