#include "intro/message.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "intro/driver.h"
#include "platform/cpu.h"
#include "platform/bios.h"

const std::string_view Message =
    "Tarnwickgallopade      Fido Net 9:876/543.2     Proboard 2.12     Online CD's     "
    "Adult File Base Including Animation, Stills, Text Files        50 OnLine Games";

namespace {

constexpr std::array<std::uint8_t, 8> BitMask{0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

constexpr std::size_t GlyphRows = 16;
constexpr int GlyphAdvance = 16;  // eight font columns at double width

// A character can show when at least one doubled pixel lies wholly inside the
// row: -14 <= cx <= 318, tested on the 16-bit value taken as unsigned.
bool CharacterCanShow(std::int16_t cx) {
    const auto position = static_cast<std::uint16_t>(cx);
    return position < 319 || position > 0xFFF1;
}

}  // namespace

void DrawMessage(std::string_view text, std::int16_t x, std::int16_t y, std::uint8_t colour, PixelBuffer& buffer) {
    const std::uint8_t* font = BiosGetFont8x16();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto cx = static_cast<std::int16_t>(x + GlyphAdvance * static_cast<int>(i));
        if (CharacterCanShow(cx)) {
            DrawGlyph(static_cast<std::uint8_t>(text[i]), cx, y, font, colour, buffer);
        }
    }
}

namespace {

constexpr std::size_t GlyphColumns = 8;
constexpr std::size_t DoubledRowBytes = 2 * GlyphColumns;
constexpr std::size_t ScreenWidth = 320;
using DoubledRow = std::array<std::uint8_t, DoubledRowBytes>;

// For each font byte, its row at double width: 0xFF under every set pixel.
constexpr std::array<DoubledRow, 256> MakeDoubledRows() {
    std::array<DoubledRow, 256> rows{};
    for (std::size_t bits = 0; bits < rows.size(); ++bits) {
        for (std::size_t c = 0; c < GlyphColumns; ++c) {
            const std::uint8_t mask = (bits & BitMask[c]) != 0 ? 0xFF : 0x00;
            rows[bits][2 * c] = mask;
            rows[bits][2 * c + 1] = mask;
        }
    }
    return rows;
}

constexpr std::array<DoubledRow, 256> DoubledRows = MakeDoubledRows();

// Every doubled pixel lies on the screen: columns x .. x + 15 and rows
// y .. y + 15 all inside it.
bool GlyphFitsOnScreen(std::int16_t x, std::int16_t y) {
    return x >= 0 && x <= 319 - 15 && y >= 0 && y <= 199 - 15;
}

// Ink laid through a mask, eight bytes at a time. Both words are read from
// memory the same way, so the bitwise blend keeps every byte in its place
// whatever the byte order.
void BlendWord(std::uint8_t* target, const std::uint8_t* mask, std::uint64_t ink) {
    std::uint64_t screen = 0;
    std::uint64_t where = 0;
    std::memcpy(&screen, target, sizeof screen);
    std::memcpy(&where, mask, sizeof where);
    screen = (screen & ~where) | (ink & where);
    std::memcpy(target, &screen, sizeof screen);
}

// A glyph wholly on the screen: each row with any pixel set is one blend of
// its sixteen doubled pixels; empty rows cost a test.
void DrawWholeGlyph(const std::uint8_t* glyph, std::size_t origin, std::uint8_t colour, PixelBuffer& buffer) {
    const std::uint64_t ink = 0x0101010101010101ULL * colour;
    for (std::size_t r = 0; r < GlyphRows; ++r) {
        if (glyph[r] == 0) {
            continue;
        }
        const DoubledRow& mask = DoubledRows[glyph[r]];
        std::uint8_t* row = buffer.data() + origin + r * ScreenWidth;
        BlendWord(row, mask.data(), ink);
        BlendWord(row + DoubledRowBytes / 2, mask.data() + DoubledRowBytes / 2, ink);
    }
}

// A glyph at or past an edge: pixel by pixel, each doubled pixel kept only
// when both halves are on the screen, with the coordinates in 16 bits.
void DrawClippedGlyph(const std::uint8_t* glyph, std::int16_t x, std::int16_t y, std::uint8_t colour,
                      PixelBuffer& buffer) {
    for (std::size_t r = 0; r < GlyphRows; ++r) {
        const std::uint8_t bits = glyph[r];
        for (std::size_t c = 0; c < GlyphColumns; ++c) {
            if ((bits & BitMask[c]) == 0) {
                continue;
            }
            const auto px = static_cast<std::uint16_t>(static_cast<std::int16_t>(x + 2 * static_cast<int>(c)));
            const auto py = static_cast<std::uint16_t>(static_cast<std::int16_t>(y + static_cast<int>(r)));
            if (px <= 318 && py <= 199) {
                const std::size_t offset = py * 320U + px;
                buffer[offset] = colour;
                buffer[offset + 1] = colour;
            }
        }
    }
}

}  // namespace

void DrawGlyph(std::uint8_t ch, std::int16_t x, std::int16_t y, const std::uint8_t* font, std::uint8_t colour,
               PixelBuffer& buffer) {
    const std::uint8_t* glyph = font + static_cast<std::size_t>(ch) * GlyphRows;
    if (GlyphFitsOnScreen(x, y)) {
        const std::size_t origin = static_cast<std::size_t>(y) * ScreenWidth + static_cast<std::size_t>(x);
        DrawWholeGlyph(glyph, origin, colour, buffer);
    } else {
        DrawClippedGlyph(glyph, x, y, colour, buffer);
    }
}

namespace {

constexpr std::size_t BandStart = std::size_t{160} * 320;
constexpr std::size_t BandEnd = std::size_t{199} * 320;
constexpr std::size_t RowBytes = 320;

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
        total += (above[k] + below[k] + block[k + 1]) * PowersOfFour[k];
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
void SmoothBand() {
    static const SmoothPass smooth = ChooseSmoothPass();
    std::uint8_t* frame = FrameBuffer->data();
    smooth(frame + BandStart, frame + BandEnd);
}
