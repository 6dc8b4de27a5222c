#include "intro/smooth.h"

#include <array>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "platform/cpu.h"
#include "platform/display.h"

namespace {

constexpr std::size_t RowBytes = DisplayWidth;
constexpr std::size_t BandStart = 160 * RowBytes;
constexpr std::size_t BandEnd = 199 * RowBytes;

// The chain through the left neighbours is resolved eight pixels at a time.
// With s the sum of a pixel's other three neighbours, F = floor((s + L) / 4)
// for the left neighbour L, and for non-negative integers floor((x +
// floor(y / 4)) / 4) = floor((4x + y) / 16); so the k-th pixel of a block is
// floor((s0 + 4 s1 + ... + 4^k sk + L) / 4^(k+1)), with L the pixel before the
// block. Only that last step waits for L; the weighted sums do not, and they
// stay below 765 * 4^8 / 3, well inside 32 bits. The other three neighbours
// do not change while a row is worked: the row above is finished, and the row
// below and the right neighbours are still as they were before the pass.
constexpr std::size_t ChainBlock = 8;
constexpr std::array<std::uint32_t, ChainBlock + 1> PowersOfFour{1, 4, 16, 64, 256, 1024, 4096, 16384, 65536};

#if !defined(__wasm_simd128__)
// One block; returns its last pixel, the left neighbour of the next block.
std::uint32_t SmoothBlock(std::uint8_t* block, std::uint32_t left) {
    const std::uint8_t* above = block - RowBytes;
    const std::uint8_t* below = block + RowBytes;
    std::array<std::uint32_t, ChainBlock> weighted{};
    std::uint32_t total = 0;
    for (std::size_t k = 0; k < ChainBlock; ++k) {
        total += static_cast<std::uint32_t>(above[k] + below[k] + block[k + 1]) * PowersOfFour[k];
        weighted[k] = total;
    }
    for (std::size_t k = 0; k < ChainBlock; ++k) {
        block[k] = static_cast<std::uint8_t>((weighted[k] + left) / PowersOfFour[k + 1]);
    }
    return (total + left) / PowersOfFour[ChainBlock];
}

void SmoothWithBaseline(std::uint8_t* first, const std::uint8_t* last) {
    std::uint32_t left = first[-1];
    for (std::uint8_t* block = first; block < last; block += ChainBlock) {
        left = SmoothBlock(block, left);
    }
}

#endif

#if defined(__x86_64__)
// The same blocks with AVX2, one pixel per 32-bit lane: the weights and the
// divisions by powers of four become per-lane shifts (exact, as nothing is
// negative), the running sums two in-half shifts and the lower half's total
// carried into the upper half.
[[gnu::target("avx2")]] __m256i WidenEightBytes(const std::uint8_t* bytes) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)));
}

[[gnu::target("avx2")]] __m256i RunningSums(__m256i lanes) {
    lanes = _mm256_add_epi32(lanes, _mm256_slli_si256(lanes, 4));
    lanes = _mm256_add_epi32(lanes, _mm256_slli_si256(lanes, 8));
    const __m256i lowerTotal = _mm256_permute2x128_si256(_mm256_shuffle_epi32(lanes, 0xFF), lanes, 0x08);
    return _mm256_add_epi32(lanes, lowerTotal);
}

// The low byte of each lane into the first eight bytes of the register.
[[gnu::target("avx2")]] __m128i PackLowBytes(__m256i lanes) {
    const __m256i firstBytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8,
                                                12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i bothHalves = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(lanes, firstBytes), bothHalves));
}

[[gnu::target("avx2")]] void SmoothWithAvx2(std::uint8_t* first, const std::uint8_t* last) {
    const __m256i weightShifts = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
    const __m256i quotientShifts = _mm256_setr_epi32(2, 4, 6, 8, 10, 12, 14, 16);
    std::uint32_t left = first[-1];
    for (std::uint8_t* block = first; block < last; block += ChainBlock) {
        const __m256i sums = _mm256_add_epi32(_mm256_add_epi32(WidenEightBytes(block - RowBytes),
                                                               WidenEightBytes(block + RowBytes)),
                                              WidenEightBytes(block + 1));
        const __m256i weighted = RunningSums(_mm256_sllv_epi32(sums, weightShifts));
        const __m256i withLeft = _mm256_add_epi32(weighted, _mm256_set1_epi32(static_cast<int>(left)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(block), PackLowBytes(_mm256_srlv_epi32(withLeft, quotientShifts)));
        left = (static_cast<std::uint32_t>(_mm256_extract_epi32(weighted, 7)) + left) / PowersOfFour[ChainBlock];
    }
}
#endif

#if defined(__wasm_simd128__)
// The same blocks in wasm's vectors. Each half of a block keeps its weighted
// running sums in 16-bit lanes, the upper half weighted from 4^0 again: the
// sums of a half stay at most 765 * 85 = 65025. In 32-bit lanes the upper
// half moves up by 4^4 and is offset by the lower half's total with L.
// Wasm shifts all lanes by one count, so the divisions by powers of four come
// from products that make them alike: lane k of the lower half times
// 4^(3 - k) takes 8 bits off, of the upper half times 4^(7 - k) 16 bits, and
// no product reaches 2^24. Each quotient is a byte; one byte shuffle gathers
// them from both halves.
//
// The factors are read through volatile copies: a product by constant powers
// of two would otherwise be compiled as a shift for each lane, which wasm
// does not have and which then becomes eight lane extractions and insertions.
template <typename Lane>
v128_t RuntimeFactors(const std::array<Lane, 16 / sizeof(Lane)>& factors) {
    std::array<volatile Lane, 16 / sizeof(Lane)> copy{};
    std::array<Lane, 16 / sizeof(Lane)> lanes{};
    for (std::size_t k = 0; k < factors.size(); ++k) {
        copy[k] = factors[k];
        lanes[k] = copy[k];
    }
    return wasm_v128_load(lanes.data());
}

void SmoothWithWasmVectors(std::uint8_t* first, const std::uint8_t* last) {
    const v128_t weights = RuntimeFactors<std::uint16_t>({1, 4, 16, 64, 1, 4, 16, 64});
    const v128_t alignments = RuntimeFactors<std::uint32_t>({64, 16, 4, 1});
    std::uint32_t left = first[-1];
    for (std::uint8_t* block = first; block < last; block += ChainBlock) {
        const v128_t sums = wasm_i16x8_add(
            wasm_i16x8_add(wasm_u16x8_load8x8(block - RowBytes), wasm_u16x8_load8x8(block + RowBytes)),
            wasm_u16x8_load8x8(block + 1));
        v128_t halves = wasm_i16x8_mul(sums, weights);
        halves = wasm_i16x8_add(halves, wasm_i64x2_shl(halves, 16));
        halves = wasm_i16x8_add(halves, wasm_i64x2_shl(halves, 32));
        const v128_t lower = wasm_i32x4_add(wasm_u32x4_extend_low_u16x8(halves), wasm_u32x4_splat(left));
        const v128_t upper = wasm_i32x4_add(wasm_i32x4_shl(wasm_u32x4_extend_high_u16x8(halves), 8),
                                            wasm_i32x4_shuffle(lower, lower, 3, 3, 3, 3));
        const v128_t quotients = wasm_i8x16_shuffle(wasm_i32x4_mul(lower, alignments), wasm_i32x4_mul(upper, alignments),
                                                    1, 5, 9, 13, 18, 22, 26, 30, 0, 0, 0, 0, 0, 0, 0, 0);
        wasm_v128_store64_lane(block, quotients, 0);
        const std::uint32_t lowerTotal = wasm_u16x8_extract_lane(halves, 3);
        const std::uint32_t upperTotal = wasm_u16x8_extract_lane(halves, 7);
        left = ((upperTotal << 8) + lowerTotal + left) / PowersOfFour[ChainBlock];
    }
}
#endif

using SmoothPass = void (*)(std::uint8_t*, const std::uint8_t*);

SmoothPass ChooseSmoothPass() {
#if defined(__x86_64__)
    if (WideVectorsAvailable()) {
        return SmoothWithAvx2;
    }
#endif
#if defined(__wasm_simd128__)
    return SmoothWithWasmVectors;
#else
    return SmoothWithBaseline;
#endif
}

}  // namespace

// Each pixel becomes the average of its four neighbours. Working in place in
// ascending order, the neighbours above and to the left already hold this
// pass's results, which gives the band its smeared, flowing look.
void SmoothBand(PixelBuffer& frame) {
    static const SmoothPass smooth = ChooseSmoothPass();
    smooth(frame.data() + BandStart, frame.data() + BandEnd);
}
