#include "intro/smooth.h"

#include <array>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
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

using SmoothPass = void (*)(std::uint8_t*, const std::uint8_t*);

SmoothPass ChooseSmoothPass() {
#if defined(__x86_64__)
    if (WideVectorsAvailable()) {
        return SmoothWithAvx2;
    }
#endif
    return SmoothWithBaseline;
}

}  // namespace

// Each pixel becomes the average of its four neighbours. Working in place in
// ascending order, the neighbours above and to the left already hold this
// pass's results, which gives the band its smeared, flowing look.
void SmoothBand(PixelBuffer& frame) {
    static const SmoothPass smooth = ChooseSmoothPass();
    smooth(frame.data() + BandStart, frame.data() + BandEnd);
}
