#include "bbs/board_cells.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <limits>
#include <new>
#include <tuple>
#include <utility>

#include "picture/text_colours.h"
#include "platform/cpu.h"

// Costs are whole numbers, exact at every grid. A pixel's channel is its
// DAC value d (0-63) seen as d * 255 / 63; every CGA channel is a multiple
// of 85, a level 0-3; a shade mixes two colours in quarters. So in steps of
// a quarter level (w = 4 * level, or s * ink + (4 - s) * ground for a shade
// of s quarters) the part of a region's squared error that depends on the
// colour shown, over n pixels whose channels sum to S, is
//     G = sum over channels of 21 n w^2 - 8 S w,
// the squared error in 0-255 units times 1008 / 21675. In true colour, in
// steps of a quarter of 0-255 (q = 4 * value), it is
//     K = sum over channels of 63 n q^2 - 2040 S q,
// the squared error times 1008.

namespace {

using Region = BoardCellFitter::Region;
using Packed = BoardCellFitter::Packed;

constexpr int LaneBits = 21;
constexpr Packed LaneMask = (Packed{1} << LaneBits) - 1;
constexpr int LevelBits = 6;
constexpr int Levels = 1 << LevelBits;

// A colour's place in the table of nearest uniform looks: its three 6-bit
// levels' bits interleaved (red, green, blue from the top of each group of
// three), so that near colours, as the cells of a gradient have, share the
// table's cache lines and pages.
constexpr std::int32_t Interleaved(std::int32_t level) {
    level = (level | (level << 8)) & 0x0300F00F;
    level = (level | (level << 4)) & 0x030C30C3;
    return (level | (level << 2)) & 0x09249249;
}

constexpr std::int32_t TableIndex(std::int32_t red, std::int32_t green, std::int32_t blue) {
    return (Interleaved(red) << 2) | (Interleaved(green) << 1) | Interleaved(blue);
}

// One channel's level back from a table index: every third bit from shift.
constexpr std::int32_t LevelAt(std::size_t index, int shift) {
    std::int32_t level = 0;
    for (int bit = 0; bit < LevelBits; ++bit) {
        level |= static_cast<std::int32_t>((index >> (3 * bit + shift)) & 1U) << bit;
    }
    return level;
}

static_assert(TableIndex(Levels - 1, 0, 0) == 0b100100100100100100 && TableIndex(0, 0, 1) == 1);
static_assert(LevelAt(TableIndex(41, 7, 63), 2) == 41 && LevelAt(TableIndex(41, 7, 63), 1) == 7 &&
              LevelAt(TableIndex(41, 7, 63), 0) == 63);
constexpr int LevelStep = 85;
// Cells fitted side by side at once: enough to widen, few enough to stay
// in the nearest cache.
constexpr std::size_t BatchCells = 256;

constexpr bool EveryChannelALevel() {
    return std::all_of(VgaTextColours.begin(), VgaTextColours.end(), [](const TextColour& colour) {
        return colour.red % LevelStep == 0 && colour.green % LevelStep == 0 && colour.blue % LevelStep == 0;
    });
}
static_assert(EveryChannelALevel(), "the cost in whole numbers needs every CGA channel a multiple of 85");

// Each CGA colour's levels (0-3): red, green, blue.
constexpr std::array<std::array<std::int64_t, 3>, 16> CgaLevels = [] {
    std::array<std::array<std::int64_t, 3>, 16> levels{};
    for (std::size_t i = 0; i < levels.size(); ++i) {
        levels[i] = {VgaTextColours[i].red / LevelStep, VgaTextColours[i].green / LevelStep,
                     VgaTextColours[i].blue / LevelStep};
    }
    return levels;
}();

constexpr std::int64_t CgaLevel(std::size_t colour, int channel) {
    return CgaLevels[colour & 15][static_cast<std::size_t>(channel)];
}

// Quarters of ink: a blank none, a full block all four.
std::int64_t InkQuarters(std::uint8_t symbol) {
    switch (symbol) {
        case cp437::LightShade: return 1;
        case cp437::MediumShade: return 2;
        case cp437::DarkShade: return 3;
        case cp437::FullBlock: return 4;
        default: return 0;
    }
}

// Which quarters (top left, top right, bottom left, bottom right) a half
// block inks, as bits; none for any other symbol.
unsigned InkedQuarters(std::uint8_t symbol) {
    switch (symbol) {
        case cp437::UpperHalf: return 0b0011;
        case cp437::LowerHalf: return 0b1100;
        case cp437::LeftHalf: return 0b0101;
        case cp437::RightHalf: return 0b1010;
        default: return 0;
    }
}

Region Add(const Region& a, const Region& b) {
    return {a.count + b.count, {a.sum[0] + b.sum[0], a.sum[1] + b.sum[1], a.sum[2] + b.sum[2]}};
}

Region Whole(const std::array<Region, 4>& q) { return Add(Add(q[0], q[1]), Add(q[2], q[3])); }

struct Weights {
    std::int64_t square;
    std::int64_t linear;
};
constexpr Weights CgaWeights{21, 8};
constexpr Weights TrueColourWeights{63, 2040};

std::int64_t RegionCost(const Region& region, const std::array<std::int64_t, 3>& colour, Weights weights) {
    std::int64_t cost = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        cost += colour[c] * (weights.square * region.count * colour[c] - weights.linear * std::int64_t{region.sum[c]});
    }
    return cost;
}

// The nearest colours to a region, in G / 16 (levels rather than quarter
// levels): among all sixteen for ink, among the grounds for the ground.
// The colours 8-15 are every mix of levels 1 and 3, so their best is taken
// a channel at a time; so are 0-7 of levels 0 and 2, but for brown
// (2, 1, 0) standing where (2, 2, 0) would. When (2, 2, 0) is the channel-
// wise best, the best of the others is it with one channel changed (any
// other costs at least as much as one of those), or brown. Ties go to the
// lower colour number, as a search of the colours in order would have it.
// Every choice is a mask (all ones where taken) rather than a branch, so
// that the compiler takes several cells a step. Costs stay under 2^31: at
// most 32000 pixels to a half.
struct NearestPair {
    std::int32_t ink, inkCost, ground, groundCost;
};

[[gnu::always_inline]] inline std::int32_t Mask(bool taken) { return -static_cast<std::int32_t>(taken); }
[[gnu::always_inline]] inline std::int32_t Pick(std::int32_t taken, std::int32_t yes, std::int32_t no) {
    return (yes & taken) | (no & ~taken);
}

[[gnu::always_inline]] inline NearestPair NearestColours(std::int32_t n, std::int32_t r, std::int32_t g, std::int32_t b,
                                                         std::int32_t brightGrounds) {
    const std::int32_t r1 = 21 * n - 2 * r;
    const std::int32_t g1 = 21 * n - 2 * g;
    const std::int32_t b1 = 21 * n - 2 * b;
    const std::int32_t r2 = 84 * n - 4 * r;
    const std::int32_t g2 = 84 * n - 4 * g;
    const std::int32_t b2 = 84 * n - 4 * b;
    const std::int32_t r3 = 189 * n - 6 * r;
    const std::int32_t g3 = 189 * n - 6 * g;
    const std::int32_t b3 = 189 * n - 6 * b;
    std::int32_t dark = (Mask(r2 < 0) & 4) | (Mask(g2 < 0) & 2) | (Mask(b2 < 0) & 1);
    std::int32_t darkCost = std::min(r2, 0) + std::min(g2, 0) + std::min(b2, 0);
    const std::int32_t bright = 8 | (Mask(r3 < r1) & 4) | (Mask(g3 < g1) & 2) | (Mask(b3 < b1) & 1);
    const std::int32_t brightCost = std::min(r1, r3) + std::min(g1, g3) + std::min(b1, b3);
    const std::int32_t brown = r2 + g1;
    // (2, 2, 0) wanted: the best of (0, 2, 0), (2, 0, 0), brown, (2, 2, 2).
    const std::int32_t white = darkCost + b2;
    std::int32_t other = 2;
    std::int32_t otherCost = g2;
    other = Pick(Mask(r2 < otherCost), 4, other);
    otherCost = std::min(r2, otherCost);
    other = Pick(Mask(brown < otherCost), 6, other);
    otherCost = std::min(brown, otherCost);
    other = Pick(Mask(white < otherCost), 7, other);
    otherCost = std::min(white, otherCost);
    const std::int32_t wanted = Mask(dark == 6);
    const std::int32_t takeBrown = Mask(brown < darkCost) | (Mask(brown == darkCost) & Mask(dark > 6));
    const std::int32_t chosen = Pick(wanted, other, Pick(takeBrown, 6, dark));
    darkCost = Pick(wanted, otherCost, Pick(takeBrown, brown, darkCost));
    dark = chosen;
    const std::int32_t inkDark = Mask(darkCost <= brightCost);
    const std::int32_t ink = Pick(inkDark, dark, bright);
    const std::int32_t inkCost = Pick(inkDark, darkCost, brightCost);
    return {ink, inkCost, Pick(brightGrounds, ink, dark), Pick(brightGrounds, inkCost, darkCost)};
}

// The cells to fit side by side: per cell its top, bottom, left and right
// halves' counts and channel sums (half k of cell j at k * cells + j);
// the best half block found for each cell besides.
struct CellColumns {
    std::size_t cells;
    const std::int32_t* __restrict count;
    const std::int32_t* __restrict red;
    const std::int32_t* __restrict green;
    const std::int32_t* __restrict blue;
    // The uniform look's colour in quarter levels.
    const std::int32_t* __restrict uniformRed;
    const std::int32_t* __restrict uniformGreen;
    const std::int32_t* __restrict uniformBlue;
    std::int32_t* __restrict half;  // the best half block (0-3 in the order of Halves), 4: the uniform look
    std::int32_t* __restrict cost;  // the look's cost in G
    std::int32_t* __restrict ink;
    std::int32_t* __restrict ground;
};

[[gnu::always_inline]] inline void FitColumns(const CellColumns& in, std::int32_t brightGrounds) {
    const std::size_t k = in.cells;
    // Kept apart from the struct, so that the compiler knows they alias
    // nothing else.
    const std::int32_t* __restrict count = in.count;
    const std::int32_t* __restrict red = in.red;
    const std::int32_t* __restrict green = in.green;
    const std::int32_t* __restrict blue = in.blue;
    const std::int32_t* __restrict uniformRed = in.uniformRed;
    const std::int32_t* __restrict uniformGreen = in.uniformGreen;
    const std::int32_t* __restrict uniformBlue = in.uniformBlue;
    std::int32_t* __restrict halfOut = in.half;
    std::int32_t* __restrict costOut = in.cost;
    std::int32_t* __restrict inkOut = in.ink;
    std::int32_t* __restrict groundOut = in.ground;
#if defined(__clang__)
#pragma clang loop vectorize(assume_safety)
#else
#pragma GCC ivdep
#endif
    for (std::size_t j = 0; j < k; ++j) {
        // Written out rather than looped: the loop over cells is the one
        // the compiler widens.
        const auto nearestOf = [&](std::size_t at) {
            return NearestColours(count[at], red[at], green[at], blue[at], brightGrounds);
        };
        const NearestPair top = nearestOf(j);
        const NearestPair bottom = nearestOf(k + j);
        const NearestPair left = nearestOf(2 * k + j);
        const NearestPair right = nearestOf(3 * k + j);
        // Upper: ink on top, ground below; lower, left and right alike.
        constexpr std::int32_t None = std::numeric_limits<std::int32_t>::max();
        const std::int32_t split = Mask(count[j] != 0) & Mask(count[k + j] != 0);
        const std::int32_t splitAcross = Mask(count[2 * k + j] != 0) & Mask(count[3 * k + j] != 0);
        std::int32_t half = 4;
        std::int32_t cost = None;
        std::int32_t ink = 0;
        std::int32_t ground = 0;
        const auto consider = [&half, &cost, &ink, &ground](std::int32_t which, std::int32_t allowed,
                                                            const NearestPair& inked, const NearestPair& grounded) {
            const std::int32_t here = Pick(allowed, inked.inkCost + grounded.groundCost, None);
            const std::int32_t better = Mask(here < cost);
            half = Pick(better, which, half);
            ink = Pick(better, inked.ink, ink);
            ground = Pick(better, grounded.ground, ground);
            cost = std::min(here, cost);
        };
        consider(0, split, top, bottom);
        consider(1, split, bottom, top);
        consider(2, splitAcross, left, right);
        consider(3, splitAcross, right, left);
        // The uniform look over the whole cell, in G: sum of 21 n w^2 - 8 S w.
        const std::int32_t n = count[j] + count[k + j];
        const std::int32_t wr = uniformRed[j];
        const std::int32_t wg = uniformGreen[j];
        const std::int32_t wb = uniformBlue[j];
        const std::int32_t uniformCost =
            21 * n * (wr * wr + wg * wg + wb * wb) -
            8 * (wr * (red[j] + red[k + j]) + wg * (green[j] + green[k + j]) + wb * (blue[j] + blue[k + j]));
        // From levels to quarter levels: the squares grow sixteenfold.
        const std::int32_t found = Mask(half != 4);
        const std::int32_t halfCost = 16 * Pick(found, cost, 0);
        const std::int32_t halfWins = found & Mask(halfCost < uniformCost);
        halfOut[j] = Pick(halfWins, half, 4);
        costOut[j] = Pick(halfWins, halfCost, uniformCost);
        inkOut[j] = ink;
        groundOut[j] = ground;
    }
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void FitColumnsWithAvx2(const CellColumns& in, std::int32_t brightGrounds) {
    FitColumns(in, brightGrounds);
}
#endif

void FitColumnsWithBaseline(const CellColumns& in, std::int32_t brightGrounds) { FitColumns(in, brightGrounds); }

// A run of cells' quarters, side by side (cell j of the run at j), and
// where their halves go (see CellColumns).
struct QuarterColumns {
    std::size_t cells;
    std::array<const Packed* __restrict, 4> sums;
    std::array<const std::int32_t* __restrict, 4> counts;
    const float* __restrict levelScale;
    std::int32_t* __restrict count;
    std::int32_t* __restrict red;
    std::int32_t* __restrict green;
    std::int32_t* __restrict blue;
    std::int32_t* __restrict levels;  // the whole cell's mean at 6 bits a channel, as a table index
};

// Each cell's halves from its quarters: two quarters' packed sums add
// without carrying across lanes.
[[gnu::always_inline]] inline void LayOutColumns(const QuarterColumns& in) {
    const std::size_t k = in.cells;
    const Packed* __restrict topLeft = in.sums[0];
    const Packed* __restrict topRight = in.sums[1];
    const Packed* __restrict bottomLeft = in.sums[2];
    const Packed* __restrict bottomRight = in.sums[3];
    const std::int32_t* __restrict topLeftCount = in.counts[0];
    const std::int32_t* __restrict topRightCount = in.counts[1];
    const std::int32_t* __restrict bottomLeftCount = in.counts[2];
    const std::int32_t* __restrict bottomRightCount = in.counts[3];
    const float* __restrict levelScale = in.levelScale;
    std::int32_t* __restrict count = in.count;
    std::int32_t* __restrict red = in.red;
    std::int32_t* __restrict green = in.green;
    std::int32_t* __restrict blue = in.blue;
    std::int32_t* __restrict levels = in.levels;
    const auto lane = [](Packed sum, int at) { return static_cast<std::int32_t>((sum >> at) & LaneMask); };
    const auto level = [](std::int32_t sum, float scale) {
        return std::min(static_cast<std::int32_t>(static_cast<float>(sum) * scale), std::int32_t{Levels - 1});
    };
#if defined(__clang__)
#pragma clang loop vectorize(assume_safety)
#else
#pragma GCC ivdep
#endif
    for (std::size_t j = 0; j < k; ++j) {
        const std::array<Packed, 4> halves{topLeft[j] + topRight[j], bottomLeft[j] + bottomRight[j],
                                           topLeft[j] + bottomLeft[j], topRight[j] + bottomRight[j]};
        const std::array<std::int32_t, 4> counts{
            topLeftCount[j] + topRightCount[j], bottomLeftCount[j] + bottomRightCount[j],
            topLeftCount[j] + bottomLeftCount[j], topRightCount[j] + bottomRightCount[j]};
        for (std::size_t h = 0; h < 4; ++h) {
            count[h * k + j] = counts[h];
            red[h * k + j] = lane(halves[h], 0);
            green[h * k + j] = lane(halves[h], LaneBits);
            blue[h * k + j] = lane(halves[h], 2 * LaneBits);
        }
        // The whole cell's sums may pass a lane's 21 bits: they are added
        // apart.
        const auto mean = [&](int at) { return level(lane(halves[0], at) + lane(halves[1], at), levelScale[j]); };
        levels[j] = TableIndex(mean(0), mean(LaneBits), mean(2 * LaneBits));
    }
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void LayOutColumnsWithAvx2(const QuarterColumns& in) { LayOutColumns(in); }
#endif

void LayOutColumnsWithBaseline(const QuarterColumns& in) { LayOutColumns(in); }

// The passes over a run of cells, widened where the processor allows.
struct ColumnPasses {
    void (*layOut)(const QuarterColumns&);
    void (*fit)(const CellColumns&, std::int32_t);
};

ColumnPasses ChooseColumnPasses() {
#if defined(__x86_64__)
    if (WideVectorsAvailable()) {
        return {LayOutColumnsWithAvx2, FitColumnsWithAvx2};
    }
#endif
    return {LayOutColumnsWithBaseline, FitColumnsWithBaseline};
}

const ColumnPasses& Passes() {
    static const ColumnPasses passes = ChooseColumnPasses();
    return passes;
}

#if defined(__x86_64__)
// One DAC channel's values of the 256 palette entries, 64 bytes a vector.
struct ChannelTable {
    __m512i first;
    __m512i second;
    __m512i third;
    __m512i fourth;
};

struct Channels {
    __m512i red;
    __m512i green;
    __m512i blue;
};

// 64 pixels' values of a channel (0-63) at once: bits 0-6 of a pixel pick
// among the lower or the upper 128 entries, bit 7 which.
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] inline __m512i LookUp(const ChannelTable& table, __m512i pixels,
                                                                     __mmask64 upper) {
    const __m512i lower = _mm512_permutex2var_epi8(table.first, pixels, table.second);
    const __m512i higher = _mm512_permutex2var_epi8(table.third, pixels, table.fourth);
    return _mm512_mask_blend_epi8(upper, lower, higher);
}

// Eight of a channel's 32 quarter sums (16-bit words), from word 8 * Lane,
// in 64-bit lanes.
template <int Lane>
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] inline __m512i Widen(__m512i words) {
    return _mm512_maskz_cvtepu16_epi64(0xFF, _mm512_maskz_extracti32x4_epi32(0xF, words, Lane));
}

// Eight quarters' channel sums packed as the sums are.
template <int Lane>
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] inline __m512i PackEight(const Channels& words) {
    return _mm512_or_si512(
        _mm512_or_si512(Widen<Lane>(words.red), _mm512_maskz_slli_epi64(0xFF, Widen<Lane>(words.green), LaneBits)),
        _mm512_maskz_slli_epi64(0xFF, Widen<Lane>(words.blue), 2 * LaneBits));
}

// Eight cells' quarters, from quarter 16 * Half of the 32 in words: stored,
// and the cells whose sums differ marked changed.
template <int Half>
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] inline void StoreEightCells(const Channels& words, Packed* leftSums,
                                                                           Packed* rightSums, std::uint8_t* changed) {
    const __m512i low = PackEight<2 * Half>(words);
    const __m512i high = PackEight<2 * Half + 1>(words);
    const __m512i left = _mm512_permutex2var_epi64(low, _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0), high);
    const __m512i right = _mm512_permutex2var_epi64(low, _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1), high);
    const unsigned moved = static_cast<unsigned>(_mm512_cmpneq_epu64_mask(left, _mm512_loadu_si512(leftSums))) |
                           static_cast<unsigned>(_mm512_cmpneq_epu64_mask(right, _mm512_loadu_si512(rightSums)));
    _mm512_storeu_si512(leftSums, left);
    _mm512_storeu_si512(rightSums, right);
    for (std::size_t k = 0; k < 8; ++k) {
        changed[k] |= static_cast<std::uint8_t>((moved >> k) & 1U);
    }
}

// The 80 cells' quarters of one half row of at most four lines, at a grid
// of 80 columns (quarters two pixels wide): each channel added down the
// lines as bytes (at most 4 * 63), then in pairs across, then packed as the
// sums are.
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] inline void SumHalfRowWithVbmi(
    const ChannelTable& red, const ChannelTable& green, const ChannelTable& blue, const std::uint8_t* top, int lines,
    Packed* leftSums, Packed* rightSums, std::uint8_t* changed) {
    constexpr int Chunk = 64;  // pixels a vector: 16 cells
    const __m512i ones = _mm512_set1_epi8(1);
    for (int x = 0; x < DisplayWidth; x += Chunk) {
        Channels down{_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
        for (int y = 0; y < lines; ++y) {
            const __m512i pixels = _mm512_loadu_si512(top + static_cast<std::size_t>(y) * DisplayWidth + x);
            const __mmask64 upper = _mm512_movepi8_mask(pixels);
            down.red = _mm512_add_epi8(down.red, LookUp(red, pixels, upper));
            down.green = _mm512_add_epi8(down.green, LookUp(green, pixels, upper));
            down.blue = _mm512_add_epi8(down.blue, LookUp(blue, pixels, upper));
        }
        // Per channel the 32 quarters' sums as words, left and right
        // quarters taking turns.
        const Channels words{_mm512_maddubs_epi16(down.red, ones), _mm512_maddubs_epi16(down.green, ones),
                             _mm512_maddubs_epi16(down.blue, ones)};
        const auto cell = static_cast<std::size_t>(x / 4);
        StoreEightCells<0>(words, leftSums + cell, rightSums + cell, changed + cell);
        StoreEightCells<1>(words, leftSums + cell + 8, rightSums + cell + 8, changed + cell + 8);
    }
}

[[gnu::target("avx512f,avx512bw,avx512vbmi")]] ChannelTable TableOf(const std::array<std::uint8_t, 256>& bytes) {
    return {_mm512_loadu_si512(bytes.data()), _mm512_loadu_si512(bytes.data() + 64),
            _mm512_loadu_si512(bytes.data() + 128), _mm512_loadu_si512(bytes.data() + 192)};
}

// Every half row's quarters at a grid of 80 columns, none of them more
// than four lines high.
template <typename Runs>
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void SumQuartersWithVbmi(const std::uint8_t* pixels,
                                                                        const std::array<DacColour, 256>& palette,
                                                                        const Runs& rowRuns,
                                                                        std::array<std::vector<Packed>, 4>& quarterSums,
                                                                        std::uint8_t* changed) {
    std::array<std::array<std::uint8_t, 256>, 3> bytes{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        bytes[0][i] = palette[i].red & 0x3FU;
        bytes[1][i] = palette[i].green & 0x3FU;
        bytes[2][i] = palette[i].blue & 0x3FU;
    }
    const ChannelTable red = TableOf(bytes[0]);
    const ChannelTable green = TableOf(bytes[1]);
    const ChannelTable blue = TableOf(bytes[2]);
    constexpr std::size_t Columns = DisplayWidth / 4;
    for (std::size_t halfRow = 0; halfRow < rowRuns.size(); ++halfRow) {
        const std::size_t first = (halfRow >> 1) * Columns;
        const std::size_t upperOrLower = (halfRow & 1) * 2;
        SumHalfRowWithVbmi(red, green, blue, pixels + static_cast<std::size_t>(rowRuns[halfRow].begin) * DisplayWidth,
                           rowRuns[halfRow].end - rowRuns[halfRow].begin, quarterSums[upperOrLower].data() + first,
                           quarterSums[upperOrLower + 1].data() + first, changed + first);
    }
}
#endif

std::uint32_t RgbCodeOfMean(const Region& region) {
    std::uint32_t code = 0;
    for (const std::int32_t sum : region.sum) {
        const double mean = static_cast<double>(sum) * 255.0 / (63.0 * static_cast<double>(region.count));
        code = (code << 8) | static_cast<std::uint32_t>(std::clamp(std::lround(mean), 0L, 255L));
    }
    return code;
}

constexpr std::array<std::uint8_t, 4> Halves{cp437::UpperHalf, cp437::LowerHalf, cp437::LeftHalf, cp437::RightHalf};

// The ink and ground regions of each half block, in the order of Halves,
// as indices into {top, bottom, left, right}.
constexpr std::array<std::array<std::size_t, 2>, 4> HalfRegions{{{0, 1}, {1, 0}, {2, 3}, {3, 2}}};

std::array<Region, 4> HalfCellRegions(const std::array<Region, 4>& q) {
    return {Add(q[0], q[1]), Add(q[2], q[3]), Add(q[0], q[2]), Add(q[1], q[3])};
}

}  // namespace

BoardCellFitter::BoardCellFitter(int columns, int rows, BoardColours colours)
    : columns_(std::clamp(columns, 1, DisplayWidth)), rows_(std::clamp(rows, 1, DisplayHeight)), colours_(colours) {
    // A pixel belongs to the half cell its centre falls in: each half is a
    // run of whole pixels, maybe none.
    const auto runs = [](int halves, int pixels) {
        std::vector<Run> out(static_cast<std::size_t>(halves), Run{0, 0});
        for (int p = 0; p < pixels; ++p) {
            Run& run = out[static_cast<std::size_t>((2 * p + 1) * halves / (2 * pixels))];
            run.begin = run.end == 0 ? p : run.begin;
            run.end = p + 1;
        }
        return out;
    };
    columnRuns_ = runs(2 * columns_, DisplayWidth);
    rowRuns_ = runs(2 * rows_, DisplayHeight);
    const std::size_t cells = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
    for (std::vector<std::int32_t>& counts : quarterCounts_) {
        counts.resize(cells);
    }
    levelScale_.resize(cells);
    for (std::size_t cell = 0; cell < cells; ++cell) {
        const std::size_t row = cell / static_cast<std::size_t>(columns_);
        const std::size_t column = cell % static_cast<std::size_t>(columns_);
        std::int64_t total = 0;
        for (std::size_t q = 0; q < 4; ++q) {
            const Run& across = columnRuns_[2 * column + (q & 1)];
            const Run& down = rowRuns_[2 * row + (q >> 1)];
            quarterCounts_[q][cell] = (across.end - across.begin) * (down.end - down.begin);
            total += quarterCounts_[q][cell];
        }
        levelScale_[cell] = total > 0 ? 255.0F / (252.0F * static_cast<float>(total)) : 0.0F;
    }
    for (std::vector<Packed>& sums : quarterSums_) {
        sums.resize(cells);
    }
    const std::size_t batched = std::min(cells, BatchCells);
    for (std::vector<std::int32_t>* column : {&batch_.count, &batch_.red, &batch_.green, &batch_.blue}) {
        column->resize(4 * batched);
    }
    for (std::vector<std::int32_t>* column :
         {&batch_.levels, &batch_.half, &batch_.cost, &batch_.ink, &batch_.ground}) {
        column->resize(batched);
    }
    uniformOfCell_.resize(cells);
    for (std::vector<std::int32_t>& colour : uniformColour_) {
        colour.resize(cells);
    }
    // No look fitted yet: every cell is to fit.
    changedCell_.assign(cells, 1);
    rowSums_.resize(2 * static_cast<std::size_t>(columns_));
    fitted_.resize(cells);
    fittedCost_.resize(cells);
    BuildUniforms();
}

void BoardCellFitter::BuildUniforms() {
    if (colours_ == BoardColours::TrueColour) {
        return;
    }
    const auto add = [this](std::uint8_t symbol, std::uint32_t ink, std::uint32_t ground) {
        const std::int64_t share = InkQuarters(symbol);
        Uniform uniform{{symbol, ink, ground}, {}, {}};
        for (int c = 0; c < 3; ++c) {
            const auto channel = static_cast<std::size_t>(c);
            uniform.colour[channel] = share * CgaLevel(ink, c) + (4 - share) * CgaLevel(ground, c);
            const auto inkValue = static_cast<float>(CgaLevel(ink, c) * LevelStep);
            const auto groundValue = static_cast<float>(CgaLevel(ground, c) * LevelStep);
            const float inkShare = static_cast<float>(share) / 4;
            uniform.rgb[channel] = inkValue * inkShare + groundValue * (1 - inkShare);
        }
        uniforms_.push_back(uniform);
    };
    const std::uint32_t backgrounds = colours_ == BoardColours::IceColours ? 16 : 8;
    for (std::uint32_t b = 0; b < backgrounds; ++b) {
        add(cp437::Blank, 7, b);
    }
    for (std::uint32_t f = 0; f < 16; ++f) {
        add(cp437::FullBlock, f, 0);
    }
    for (const std::uint8_t shade : {cp437::LightShade, cp437::MediumShade, cp437::DarkShade}) {
        for (std::uint32_t f = 0; f < 16; ++f) {
            for (std::uint32_t b = 0; b < backgrounds; ++b) {
                if (f != b) {
                    add(shade, f, b);
                }
            }
        }
    }
    // Zeroed pages from the system, each one taken only when a colour on it
    // is first looked up: most of the table is never touched.
    uniformOf_.reset(
        static_cast<std::uint16_t*>(std::calloc(std::size_t{1} << (3 * LevelBits), sizeof(std::uint16_t))));
    if (!uniformOf_) {
        throw std::bad_alloc();
    }
}

// A colour's channels in its cost's steps: CGA levels, or 0-255.
std::array<std::int64_t, 3> BoardCellFitter::ChannelSteps(std::uint32_t code) const {
    if (colours_ == BoardColours::TrueColour) {
        return {(code >> 16) & 0xFF, (code >> 8) & 0xFF, code & 0xFF};
    }
    return CgaLevels[code & 15];
}

// The part of the cell's squared error that depends on the look, in G (or
// K in true colour; see the top of this file).
std::int64_t BoardCellFitter::CostOf(const std::array<Region, 4>& quarters, const BoardCell& look) const {
    const Weights weights = colours_ == BoardColours::TrueColour ? TrueColourWeights : CgaWeights;
    const std::array<std::int64_t, 3> ink = ChannelSteps(look.foreground);
    const std::array<std::int64_t, 3> ground = ChannelSteps(look.background);
    const unsigned inked = InkedQuarters(look.symbol);
    if (inked == 0) {
        const std::int64_t share = InkQuarters(look.symbol);
        const std::array<std::int64_t, 3> mixed{share * ink[0] + (4 - share) * ground[0],
                                                share * ink[1] + (4 - share) * ground[1],
                                                share * ink[2] + (4 - share) * ground[2]};
        return RegionCost(Whole(quarters), mixed, weights);
    }
    Region inkRegion;
    Region groundRegion;
    for (std::size_t q = 0; q < 4; ++q) {
        Region& region = (inked >> q & 1U) != 0 ? inkRegion : groundRegion;
        region = Add(region, quarters[q]);
    }
    return RegionCost(inkRegion, {4 * ink[0], 4 * ink[1], 4 * ink[2]}, weights) +
           RegionCost(groundRegion, {4 * ground[0], 4 * ground[1], 4 * ground[2]}, weights);
}

// Looked up by the mean at 6 bits a channel: the choice among some 400 to
// 800 looks, made once per such colour rather than once per cell.
std::size_t BoardCellFitter::NearestUniform(std::size_t index) {
    if (uniformOf_[index] == 0) {
        const float step = 1 << (8 - LevelBits);
        const std::array<float, 3> centre{(static_cast<float>(LevelAt(index, 2)) + 0.5F) * step,
                                          (static_cast<float>(LevelAt(index, 1)) + 0.5F) * step,
                                          (static_cast<float>(LevelAt(index, 0)) + 0.5F) * step};
        std::size_t best = 0;
        float least = std::numeric_limits<float>::max();
        for (std::size_t i = 0; i < uniforms_.size(); ++i) {
            float distance = 0;
            for (std::size_t c = 0; c < 3; ++c) {
                distance += (centre[c] - uniforms_[i].rgb[c]) * (centre[c] - uniforms_[i].rgb[c]);
            }
            if (distance < least) {
                least = distance;
                best = i;
            }
        }
        uniformOf_[index] = static_cast<std::uint16_t>(best + 1);
    }
    return uniformOf_[index] - 1U;
}

// A run of cells' halves (top, bottom, left, right) side by side, the
// uniform looks of those that changed from the table, then the best look of
// each. A cell that did not change comes to the look and cost it has.
void BoardCellFitter::FitCellBatch(std::size_t begin, std::size_t cells) {
    LayOutCellBatch(begin, cells);
    Passes().fit({cells, batch_.count.data(), batch_.red.data(), batch_.green.data(), batch_.blue.data(),
                  uniformColour_[0].data() + begin, uniformColour_[1].data() + begin, uniformColour_[2].data() + begin,
                  batch_.half.data(), batch_.cost.data(), batch_.ink.data(), batch_.ground.data()},
                 Mask(colours_ == BoardColours::IceColours));
    KeepBatchLooks(begin, cells);
}

// The run's halves and means side by side; the uniform looks of the cells
// that changed.
void BoardCellFitter::LayOutCellBatch(std::size_t begin, std::size_t cells) {
    const auto quarters = [&](std::size_t q) { return quarterSums_[q].data() + begin; };
    const auto counts = [&](std::size_t q) { return quarterCounts_[q].data() + begin; };
    Passes().layOut({cells,
                     {quarters(0), quarters(1), quarters(2), quarters(3)},
                     {counts(0), counts(1), counts(2), counts(3)},
                     levelScale_.data() + begin,
                     batch_.count.data(),
                     batch_.red.data(),
                     batch_.green.data(),
                     batch_.blue.data(),
                     batch_.levels.data()});
    // The table is large: its entries are fetched for all the cells at
    // once, then read.
    for (std::size_t j = 0; j < cells; ++j) {
        if (changedCell_[begin + j] != 0) {
            __builtin_prefetch(&uniformOf_[static_cast<std::size_t>(batch_.levels[j])]);
        }
    }
    for (std::size_t j = 0; j < cells; ++j) {
        const std::size_t cell = begin + j;
        if (changedCell_[cell] != 0) {
            const std::size_t uniform = NearestUniform(static_cast<std::size_t>(batch_.levels[j]));
            uniformOfCell_[cell] = static_cast<std::uint16_t>(uniform);
            for (std::size_t c = 0; c < 3; ++c) {
                uniformColour_[c][cell] = static_cast<std::int32_t>(uniforms_[uniform].colour[c]);
            }
        }
    }
}

// The looks and costs the pass found for the run's cells.
void BoardCellFitter::KeepBatchLooks(std::size_t begin, std::size_t cells) {
    for (std::size_t j = 0; j < cells; ++j) {
        const std::size_t cell = begin + j;
        const auto half = static_cast<std::size_t>(batch_.half[j]);
        if (batch_.count[j] + batch_.count[cells + j] == 0) {
            fitted_[cell] = {};
            fittedCost_[cell] = 0;
        } else if (half < Halves.size()) {
            fitted_[cell] = {Halves[half], static_cast<std::uint32_t>(batch_.ink[j]),
                             static_cast<std::uint32_t>(batch_.ground[j])};
            fittedCost_[cell] = batch_.cost[j];
        } else {
            fitted_[cell] = uniforms_[uniformOfCell_[cell]].look;
            fittedCost_[cell] = batch_.cost[j];
        }
    }
}

BoardCell BoardCellFitter::BestTrueColourLook(const std::array<Region, 4>& quarters, std::int64_t& cost) const {
    const Region whole = Whole(quarters);
    if (whole.count == 0) {
        cost = 0;
        return {};
    }
    BoardCell best{cp437::Blank, 0, RgbCodeOfMean(whole)};
    cost = CostOf(quarters, best);
    const std::array<Region, 4> regions = HalfCellRegions(quarters);
    for (std::size_t h = 0; h < Halves.size(); ++h) {
        const Region& ink = regions[HalfRegions[h][0]];
        const Region& ground = regions[HalfRegions[h][1]];
        if (ink.count == 0 || ground.count == 0) {
            continue;  // the whole cell's look covers it
        }
        const BoardCell look{Halves[h], RgbCodeOfMean(ink), RgbCodeOfMean(ground)};
        const std::int64_t here = CostOf(quarters, look);
        if (here < cost) {
            cost = here;
            best = look;
        }
    }
    return best;
}

std::array<Region, 4> BoardCellFitter::Quarters(std::size_t cell) const {
    std::array<Region, 4> quarters{};
    for (std::size_t q = 0; q < 4; ++q) {
        const Packed packed = quarterSums_[q][cell];
        quarters[q] = {
            quarterCounts_[q][cell],
            {static_cast<std::int32_t>(packed & LaneMask), static_cast<std::int32_t>((packed >> LaneBits) & LaneMask),
             static_cast<std::int32_t>(packed >> (2 * LaneBits))}};
    }
    return quarters;
}

// One table look-up and one add a pixel: the palette's channels packed as
// the sums are, each half column's run added up before it joins its quarter.
void BoardCellFitter::SumCells(std::span<const std::uint8_t, DisplayPixels> pixels,
                               const std::array<DacColour, 256>& palette) {
    const int width = DisplayWidth / (2 * columns_);
    const bool even = width * 2 * columns_ == DisplayWidth;
#if defined(__x86_64__)
    // Quarters two pixels wide and at most four lines high (80 columns, 25
    // rows or more): 64 pixels a step where the processor looks bytes up 64
    // at once.
    static const bool byteTables = ByteTableVectorsAvailable();
    const bool lowRows =
        std::all_of(rowRuns_.begin(), rowRuns_.end(), [](const Run& run) { return run.end - run.begin <= 4; });
    if (byteTables && even && width == 2 && lowRows) {
        SumQuartersWithVbmi(pixels.data(), palette, rowRuns_, quarterSums_, changedCell_.data());
        return;
    }
#endif
    std::array<Packed, 256> packed{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const DacColour& colour = palette[i];
        packed[i] = Packed{colour.red & 0x3FU} | (Packed{colour.green & 0x3FU} << LaneBits) |
                    (Packed{colour.blue & 0x3FU} << (2 * LaneBits));
    }
    // The usual grids split the 320 pixels evenly: their runs, of a fixed
    // width, are added without a loop of their own.
    switch (even ? width : 0) {
        case 1: SumEvenRuns<1>(pixels, packed); break;
        case 2: SumEvenRuns<2>(pixels, packed); break;
        case 4: SumEvenRuns<4>(pixels, packed); break;
        default: SumRuns(pixels, packed); break;
    }
}

// Each quarter summed down its half row's lines in registers, then stored.
template <int Width>
void BoardCellFitter::SumEvenRuns(std::span<const std::uint8_t, DisplayPixels> pixels,
                                  const std::array<Packed, 256>& packed) {
    const auto columns = static_cast<std::size_t>(columns_);
    for (std::size_t halfRow = 0; halfRow < rowRuns_.size(); ++halfRow) {
        const std::size_t first = (halfRow >> 1) * columns;
        std::uint8_t* changed = changedCell_.data() + first;
        const std::size_t upperOrLower = (halfRow & 1) * 2;
        Packed* leftSums = quarterSums_[upperOrLower].data() + first;
        Packed* rightSums = quarterSums_[upperOrLower + 1].data() + first;
        const std::uint8_t* top = pixels.data() + static_cast<std::size_t>(rowRuns_[halfRow].begin) * DisplayWidth;
        const int lines = rowRuns_[halfRow].end - rowRuns_[halfRow].begin;
        const auto sum = [&](const std::uint8_t* from) {
            Packed total = 0;
            for (int y = 0; y < lines; ++y) {
                const std::uint8_t* line = from + static_cast<std::size_t>(y) * DisplayWidth;
                for (int x = 0; x < Width; ++x) {
                    total += packed[line[x]];
                }
            }
            return total;
        };
        for (std::size_t column = 0; column < columns; ++column) {
            const std::size_t x = column * 2 * Width;
            const Packed left = sum(top + x);
            const Packed right = sum(top + x + Width);
            changed[column] |=
                static_cast<std::uint8_t>(((leftSums[column] ^ left) | (rightSums[column] ^ right)) != 0);
            leftSums[column] = left;
            rightSums[column] = right;
        }
    }
}

// Each half row's quarters summed line by line, then stored.
void BoardCellFitter::SumRuns(std::span<const std::uint8_t, DisplayPixels> pixels,
                              const std::array<Packed, 256>& packed) {
    for (std::size_t halfRow = 0; halfRow < rowRuns_.size(); ++halfRow) {
        std::fill(rowSums_.begin(), rowSums_.end(), Packed{0});
        for (int y = rowRuns_[halfRow].begin; y < rowRuns_[halfRow].end; ++y) {
            const std::uint8_t* line = pixels.data() + static_cast<std::size_t>(y) * DisplayWidth;
            for (std::size_t halfColumn = 0; halfColumn < columnRuns_.size(); ++halfColumn) {
                const Run& run = columnRuns_[halfColumn];
                for (int x = run.begin; x < run.end; ++x) {
                    rowSums_[halfColumn] += packed[line[x]];
                }
            }
        }
        for (std::size_t halfColumn = 0; halfColumn < columnRuns_.size(); ++halfColumn) {
            Store(halfRow, halfColumn, rowSums_[halfColumn]);
        }
    }
}

// A quarter's new sums, and whether its cell's differ from those its look
// was fitted to.
void BoardCellFitter::Store(std::size_t halfRow, std::size_t halfColumn, Packed sum) {
    const std::size_t cell = (halfRow >> 1) * static_cast<std::size_t>(columns_) + (halfColumn >> 1);
    Packed& quarter = quarterSums_[(halfRow & 1) * 2 + (halfColumn & 1)][cell];
    changedCell_[cell] |= static_cast<std::uint8_t>(quarter != sum);
    quarter = sum;
}

void BoardCellFitter::FitChangedTrueColourCells() {
    changed_.clear();
    for (std::size_t i = 0; i < changedCell_.size(); ++i) {
        if (changedCell_[i] != 0) {
            changed_.push_back(i);
        }
    }
    for (const std::size_t cell : changed_) {
        fitted_[cell] = BestTrueColourLook(Quarters(cell), fittedCost_[cell]);
    }
}

// How much nearer each cell's look is than the one shown.
void BoardCellFitter::UpdateGains(std::span<const BoardCell> shown, std::vector<float>& gains) const {
    // From the cost's units to squared error in 0-255 units.
    const float unit = colours_ == BoardColours::TrueColour ? 1.0F / 1008 : 21675.0F / 1008;
    gains.resize(fitted_.size());
    for (std::size_t i = 0; i < fitted_.size(); ++i) {
        if (i >= shown.size()) {
            gains[i] = std::numeric_limits<float>::infinity();
        } else if (shown[i] == fitted_[i]) {
            gains[i] = 0;
        } else {
            gains[i] = static_cast<float>(CostOf(Quarters(i), shown[i]) - fittedCost_[i]) * unit;
        }
    }
}

void BoardCellFitter::Fit(std::span<const std::uint8_t, DisplayPixels> pixels,
                          const std::array<DacColour, 256>& palette, std::span<const BoardCell> shown,
                          std::vector<BoardCell>& looks, std::vector<float>& gains) {
    SumCells(pixels, palette);
    // A cell whose sums are those its look was fitted to keeps that look and
    // its cost: the look depends on nothing else. A run of cells none of
    // which changed is passed over.
    if (colours_ == BoardColours::TrueColour) {
        FitChangedTrueColourCells();
    } else {
        for (std::size_t from = 0; from < changedCell_.size(); from += BatchCells) {
            const std::size_t cells = std::min(BatchCells, changedCell_.size() - from);
            const auto run = std::span(changedCell_).subspan(from, cells);
            if (std::any_of(run.begin(), run.end(), [](std::uint8_t changed) { return changed != 0; })) {
                FitCellBatch(from, cells);
            }
        }
    }
    looks = fitted_;
    UpdateGains(shown, gains);
    std::fill(changedCell_.begin(), changedCell_.end(), std::uint8_t{0});
}
