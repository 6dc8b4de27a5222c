// Where the display's 4:3 picture goes in a drawable area, and the colours
// the adapter puts out for it: what every host that scales the picture into
// a window of its own needs.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/display.h"
#include "platform/ports.h"

// Where the display goes in a drawable area of this many pixels: the largest
// 4:3 rectangle that fits, centred, the rest left as border.
struct DisplayArea {
    int x, y, width, height;
};
DisplayArea FitDisplayArea(int drawableWidth, int drawableHeight);

// The colours the adapter puts out for these palette indices, as 0xAARRGGBB
// with alpha FFh.
void ConvertToArgb(std::span<const std::uint8_t, DisplayPixels> pixels, const std::array<DacColour, 256>& dac,
                   std::span<std::uint32_t, DisplayPixels> argb);
