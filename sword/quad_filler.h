// Fills a four-cornered polygon row by row, clipped to the screen, in a
// colour taken from the height of its corners.
#pragma once

#include <cstdint>

#include "video/graphics.h"

void FillQuad(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
              std::int16_t x3, std::int16_t y3, PixelBuffer& buffer);
