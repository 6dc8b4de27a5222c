#include "intro/logo.h"

#include <cstddef>

#include "platform/display.h"

namespace {

constexpr std::size_t RowBytes = DisplayWidth;
constexpr std::size_t LogoOrigin = 25 * RowBytes + 30;
constexpr auto LogoColumns = static_cast<std::size_t>(LogoWidth);

// A row of the logo laid over the screen: the screen byte is kept where the
// logo is transparent. Every byte is written, either way, so the compiler
// can turn the row into vector blends instead of a branch per pixel.
void LayRow(const std::uint8_t* logo, std::uint8_t* screen) {
    for (std::size_t c = 0; c < LogoColumns; ++c) {
        screen[c] = logo[c] != 0 ? logo[c] : screen[c];
    }
}

}  // namespace

void DrawLogo(PixelBuffer& buffer) {
    for (std::size_t r = 0; r < static_cast<std::size_t>(LogoHeight); ++r) {
        LayRow(LogoImage.data() + r * LogoColumns, buffer.data() + LogoOrigin + r * RowBytes);
    }
}
