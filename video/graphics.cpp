#include "video/graphics.h"

#include <cstring>
#include <utility>

#include "platform/bios.h"

void SetMode13h() { BiosSetVideoMode(GraphicsMode320x200); }

void ClearBuffer(std::uint8_t colour, PixelBuffer& buffer) { std::memset(buffer.data(), colour, buffer.size()); }

void ShowBuffer(const PixelBuffer& source, PixelBuffer& target) {
    std::memcpy(target.data(), source.data(), source.size());
}

void DrawSpan(std::int16_t x1, std::int16_t y, std::int16_t x2, std::uint8_t colour, PixelBuffer& buffer) {
    // The row start is a 16-bit offset into the segment; 199 * 320 still fits.
    const auto rowStart = static_cast<std::uint16_t>(y * DisplayWidth);
    if (x1 >= x2) {
        std::swap(x1, x2);
    }
    const auto count = static_cast<std::size_t>(x2 - x1 + 1);
    std::memset(buffer.data() + rowStart + x1, colour, count);
}
