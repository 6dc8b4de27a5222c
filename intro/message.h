// The advertisement that scrolls through the lower part of the screen in the
// adapter's 8x16 font at double width.
#pragma once

#include <cstdint>
#include <string_view>

#include "video/graphics.h"

extern const std::string_view Message;  // 160 characters

// Draws text with its first character's top-left corner at (x, y); the font
// is asked of the video BIOS on every call.
void DrawMessage(std::string_view text, std::int16_t x, std::int16_t y, std::uint8_t colour, PixelBuffer& buffer);

// One glyph, every set font pixel drawn as a whole pair of screen pixels or
// not at all.
void DrawGlyph(std::uint8_t ch, std::int16_t x, std::int16_t y, const std::uint8_t* font, std::uint8_t colour,
               PixelBuffer& buffer);
