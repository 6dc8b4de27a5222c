// The VGA graphics primitives: the 320x200 256-colour mode, whole-buffer
// clear and copy, and the horizontal span that the quad filler stands on.
#pragma once

#include <array>
#include <cstdint>

#include "platform/display.h"

using PixelBuffer = std::array<std::uint8_t, DisplayPixels>;  // laid out like VideoMemory

void SetMode13h();
void ClearBuffer(std::uint8_t colour, PixelBuffer& buffer);
void ShowBuffer(const PixelBuffer& source, PixelBuffer& target);

// Fills row y from the smaller to the larger of x1 and x2, both included.
// No clipping: callers keep 0 <= x1, x2 <= 319 and 0 <= y <= 199.
void DrawSpan(std::int16_t x1, std::int16_t y, std::int16_t x2, std::uint8_t colour, PixelBuffer& buffer);
