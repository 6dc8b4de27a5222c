#include "video/graphics.h"

#include <cstring>
#include <utility>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "platform/bios.h"

void SetMode13h() { BiosSetVideoMode(GraphicsMode320x200); }

void ClearBuffer(std::uint8_t colour, PixelBuffer& buffer) { std::memset(buffer.data(), colour, buffer.size()); }

void ShowBuffer(const PixelBuffer& source, PixelBuffer& target) {
    std::memcpy(target.data(), source.data(), source.size());
}

#if defined(__wasm_simd128__)
namespace {

// A span is a row of a quad, mostly a few dozen bytes or fewer. Wasm's
// memset, musl's, is a call that stores up to eight single bytes at the ends
// and then 32- and 64-bit words; here two stores of the widest size that
// fits, overlapping in the middle, fill a short span, and sixteen-byte
// stores, the last overlapping the one before, a long one.
void FillSpan(std::uint8_t* start, std::uint8_t colour, std::size_t count) {
    const v128_t fill = wasm_u8x16_splat(colour);
    std::uint8_t* end = start + count;
    if (count >= 16) {
        for (std::uint8_t* p = start; p + 16 < end; p += 16) {
            wasm_v128_store(p, fill);
        }
        wasm_v128_store(end - 16, fill);
    } else if (count >= 8) {
        wasm_v128_store64_lane(start, fill, 0);
        wasm_v128_store64_lane(end - 8, fill, 0);
    } else if (count >= 4) {
        wasm_v128_store32_lane(start, fill, 0);
        wasm_v128_store32_lane(end - 4, fill, 0);
    } else if (count >= 2) {
        wasm_v128_store16_lane(start, fill, 0);
        wasm_v128_store16_lane(end - 2, fill, 0);
    } else {
        *start = colour;
    }
}

}  // namespace
#endif

void DrawSpan(std::int16_t x1, std::int16_t y, std::int16_t x2, std::uint8_t colour, PixelBuffer& buffer) {
    // The row start is a 16-bit offset into the segment; 199 * 320 still fits.
    const auto rowStart = static_cast<std::uint16_t>(y * DisplayWidth);
    if (x1 >= x2) {
        std::swap(x1, x2);
    }
    const auto count = static_cast<std::size_t>(x2 - x1 + 1);
#if defined(__wasm_simd128__)
    FillSpan(buffer.data() + rowStart + x1, colour, count);
#else
    std::memset(buffer.data() + rowStart + x1, colour, count);
#endif
}
