// Straightforward forms of the intro's operations, written the plain way
// from what each must do. The tests check the real operations against them
// on many random inputs, and the benchmarks measure what speed the real ones
// gain over them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "video/graphics.h"

namespace reference {

// The fire step computed from a copy of the field: new heat from the pixel
// itself and the pixels at +318, +640 and +321 in the flat buffer.
void BurnFire(PixelBuffer& fire);

void StretchFire(const PixelBuffer& fire, PixelBuffer& frame);

// The band softened pixel by pixel, in place and in ascending order.
void SmoothBand(PixelBuffer& frame);

void DrawLogo(PixelBuffer& frame);

// Every set font pixel of every character as a doubled pixel, kept only when
// both halves lie on the screen.
void DrawMessage(std::string_view text, int x, int y, std::uint8_t colour, const std::uint8_t* font, PixelBuffer& frame);

// One span per row from the leftmost to the rightmost edge crossing, each
// crossing found by its own division. corners: x0, y0, ..., x3, y3.
void FillQuad(const std::array<int, 8>& corners, PixelBuffer& frame);

// Depth keys, a stable sort from the largest key down, and the quads drawn
// from the end of that order, each corner turned and projected anew.
void RenderSword(int angleX, int angleY, int angleZ, std::int16_t frameCount, PixelBuffer& frame);

}  // namespace reference
