#include "intro/logo.h"

#include <cstddef>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "platform/display.h"

namespace {

constexpr std::size_t RowBytes = DisplayWidth;
constexpr std::size_t LogoOrigin = 25 * RowBytes + 30;
constexpr auto LogoColumns = static_cast<std::size_t>(LogoWidth);

#if defined(__wasm_simd128__)
// A row of the logo laid over the screen in wasm's vectors: a blend that keeps
// the screen byte where the logo is transparent. Laying a piece twice gives
// what laying it once gives, so the row's last vector may overlap the one
// before it and no byte needs a loop of its own.
void LayRow(const std::uint8_t* logo, std::uint8_t* screen) {
    constexpr std::size_t Vector = 16;
    static_assert(LogoColumns >= Vector, "a row holds a whole vector");
    const auto layPiece = [&](std::size_t c) {
        const v128_t ink = wasm_v128_load(logo + c);
        const v128_t transparent = wasm_i8x16_eq(ink, wasm_i8x16_splat(0));
        wasm_v128_store(screen + c, wasm_v128_bitselect(wasm_v128_load(screen + c), ink, transparent));
    };
    for (std::size_t c = 0; c + Vector <= LogoColumns; c += Vector) {
        layPiece(c);
    }
    layPiece(LogoColumns - Vector);
}
#else
// A row of the logo laid over the screen: the screen byte is kept where the
// logo is transparent. Every byte is written, either way, so the compiler
// can turn the row into vector blends instead of a branch per pixel.
void LayRow(const std::uint8_t* logo, std::uint8_t* screen) {
    for (std::size_t c = 0; c < LogoColumns; ++c) {
        screen[c] = logo[c] != 0 ? logo[c] : screen[c];
    }
}

#endif

}  // namespace

void DrawLogo(PixelBuffer& buffer) {
    for (std::size_t r = 0; r < static_cast<std::size_t>(LogoHeight); ++r) {
        LayRow(LogoImage.data() + r * LogoColumns, buffer.data() + LogoOrigin + r * RowBytes);
    }
}
