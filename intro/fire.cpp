#include "intro/fire.h"

#include <algorithm>
#include <cstring>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "platform/cpu.h"
#include "platform/display.h"
#include "platform/random.h"

namespace {

constexpr int SparkCount = 601;
constexpr std::size_t SparkAreaStart = 60000;  // row 187, column 160
constexpr std::uint16_t SparkAreaBytes = 2000;

constexpr std::size_t RowBytes = DisplayWidth;
constexpr std::size_t BurnedBytes = 198 * RowBytes;  // rows 198 and 199 stay a cold floor

// The shown band starts at column 1 of fire row 135.
constexpr std::size_t ShownFireStart = 135 * RowBytes + 1;

#if defined(__wasm_simd128__)
// The pass in wasm's vectors, sixteen pixels at a time, from rounding means,
// which wasm has as one instruction (left to itself the compiler builds them
// from shuffles and wider sums). With a + b = 2h + l and c + d = 2k + m for
// low bits l and m, the means are m1 = h + l and m2 = k + m, and their
// rounding mean is one more than the quarter sum exactly when l or m is set
// or, both clear, when m1 + m2 is odd: the low bit of (a ^ b) | (c ^ d) |
// (m1 ^ m2) is what to take off. The pass starts on a row boundary and rows
// are twenty vectors long, so no pixel is left over; the samples of a vector
// lie at or after it, so working in place reads only values from before the
// pass.
void BurnWithBaseline(std::uint8_t* fire, std::size_t begin) {
    static_assert(RowBytes % 16 == 0 && BurnedBytes % 16 == 0, "whole vectors to a row");
    const v128_t one = wasm_u8x16_splat(1);
    for (std::size_t p = begin; p < BurnedBytes; p += 16) {
        const v128_t a = wasm_v128_load(fire + p);
        const v128_t b = wasm_v128_load(fire + p + 318);
        const v128_t c = wasm_v128_load(fire + p + 640);
        const v128_t d = wasm_v128_load(fire + p + 321);
        const v128_t firstMean = wasm_u8x16_avgr(a, b);
        const v128_t secondMean = wasm_u8x16_avgr(c, d);
        const v128_t oddParts = wasm_v128_or(wasm_v128_or(wasm_v128_xor(a, b), wasm_v128_xor(c, d)),
                                             wasm_v128_xor(firstMean, secondMean));
        const v128_t heat = wasm_i8x16_sub(wasm_u8x16_avgr(firstMean, secondMean), wasm_v128_and(oddParts, one));
        wasm_v128_store(fire + p, wasm_u8x16_sub_sat(heat, one));
    }
}
#else
// ceil((a + b) / 2), the rounding average that vector units have for bytes.
[[gnu::always_inline]] inline std::uint8_t RoundedUpMean(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>((a + b + 1) / 2);
}

// floor((a + b + c + d) / 4) in 8-bit lanes. With x' = 255 - x, the floored
// mean of two bytes is (ceil mean of their complements)'; so h = floor mean of
// a, b and k = floor mean of c, d come from rounding means, and floor((h + k)
// / 2) comes the same way. That can fall one short of the quarter sum: a + b
// = 2h + l and c + d = 2k + m with low bits l, m give floor((h + k + (l & m))
// / 2), one more exactly when l, m and the low bit of h + k are all set.
[[gnu::always_inline]] inline std::uint8_t QuarterSum(std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                                      std::uint8_t d) {
    const std::uint8_t hComplement = RoundedUpMean(static_cast<std::uint8_t>(~a), static_cast<std::uint8_t>(~b));
    const std::uint8_t kComplement = RoundedUpMean(static_cast<std::uint8_t>(~c), static_cast<std::uint8_t>(~d));
    const auto halfOfHalves = static_cast<std::uint8_t>(~RoundedUpMean(hComplement, kComplement));
    const auto carry = static_cast<std::uint8_t>((a ^ b) & (c ^ d) & (hComplement ^ kComplement) & 1);
    return static_cast<std::uint8_t>(halfOfHalves + carry);
}

// Each pixel becomes the average of itself and three pixels below it, less
// one. All four samples lie at or after the pixel in the buffer, so working in
// place in ascending order reads only values from before the pass; that is
// what lets the compiler turn the loop into vector code: a run of pixels reads
// nothing that the same run writes, except each pixel itself before its write.
[[gnu::always_inline]] inline void BurnRange(std::uint8_t* fire, std::size_t begin, std::size_t end) {
    for (std::size_t p = begin; p < end; ++p) {
        const std::uint8_t heat = QuarterSum(fire[p], fire[p + 318], fire[p + 640], fire[p + 321]);
        fire[p] = static_cast<std::uint8_t>(std::max<std::uint8_t>(heat, 1) - 1);
    }
}

void BurnWithBaseline(std::uint8_t* fire, std::size_t begin) { BurnRange(fire, begin, BurnedBytes); }
#endif

#if defined(__x86_64__)
// The same loop compiled for the wider vectors of AVX2, used only where the
// processor reports it.
[[gnu::target("avx2")]] void BurnWithAvx2(std::uint8_t* fire, std::size_t begin) {
    BurnRange(fire, begin, BurnedBytes);
}
#endif

using BurnPass = void (*)(std::uint8_t*, std::size_t);

BurnPass ChooseBurnPass() {
#if defined(__x86_64__)
    if (WideVectorsAvailable()) {
        return BurnWithAvx2;
    }
#endif
    return BurnWithBaseline;
}

bool RowIsCold(const std::uint8_t* row) {
    std::uint8_t any = 0;
    for (std::size_t c = 0; c < RowBytes; ++c) {
        any = static_cast<std::uint8_t>(any | row[c]);
    }
    return any == 0;
}

// A pixel's samples lie in its own row and the two below, so while three
// rows in a row are all zero the upper one stays zero: the pass may start two
// rows above the first row with any heat in it.
std::size_t FirstChangingPixel(const std::uint8_t* fire) {
    std::size_t row = 0;
    while (row < 198 && RowIsCold(fire + row * RowBytes)) {
        ++row;
    }
    return (row < 2 ? 0 : row - 2) * RowBytes;
}

}  // namespace

void SeedSparks(PixelBuffer& fire) {
    for (int spark = 0; spark < SparkCount; ++spark) {
        fire[SparkAreaStart + RandomBelow(SparkAreaBytes)] = 255;
    }
}

void BurnFire(PixelBuffer& fire) {
    static const BurnPass burn = ChooseBurnPass();
    burn(fire.data(), FirstChangingPixel(fire.data()));
}

// Each shown fire row fills four frame rows: every byte read once from the
// fire and stored four times, in one loop the compiler turns into vector
// moves.
void StretchFire(const PixelBuffer& fire, PixelBuffer& frame) {
    constexpr std::size_t ShownRows = 50;
    const std::uint8_t* shown = fire.data() + ShownFireStart;
    for (std::size_t row = 0; row < ShownRows; ++row) {
        const std::uint8_t* source = shown + row * RowBytes;
        std::uint8_t* first = frame.data() + row * 4 * RowBytes;
        for (std::size_t c = 0; c < RowBytes; ++c) {
            const std::uint8_t heat = source[c];
            first[c] = heat;
            first[c + RowBytes] = heat;
            first[c + 2 * RowBytes] = heat;
            first[c + 3 * RowBytes] = heat;
        }
    }
}
