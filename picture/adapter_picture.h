// The picture the monitor shows for what the adapter holds, as RGBA bytes
// (red, green, blue, alpha per pixel, row-major), ready for a canvas.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/bios.h"
#include "platform/display.h"
#include "platform/ports.h"

inline constexpr int RgbaBytes = 4;

inline constexpr std::size_t GraphicsPictureBytes = DisplayPixels * RgbaBytes;

// Text mode 03h: 80 x 25 cells of 9 x 16 dots.
inline constexpr int CellWidth = 9;
inline constexpr int CellHeight = 16;
inline constexpr int TextPictureWidth = TextColumns * CellWidth;
inline constexpr int TextPictureHeight = TextRows * CellHeight;
inline constexpr std::size_t TextPictureBytes = std::size_t{TextPictureWidth} * TextPictureHeight * RgbaBytes;
inline constexpr std::size_t FontBytes = 256 * 16;

// Mode 13h: each palette index through the DAC, its 6-bit components widened
// to 8 bits as the screenshots do.
void DrawGraphicsPicture(std::span<const std::uint8_t, DisplayPixels> pixels, const std::array<DacColour, 256>& palette,
                         std::span<std::uint8_t, GraphicsPictureBytes> rgba);

// Text mode: each cell's glyph from the 8x16 font in its attribute's
// foreground over its background (low and high nibble, sixteen colours each).
// The ninth dot column is background, except for the line-drawing characters
// C0h..DFh, whose eighth column goes on into it so lines join. When
// cursorShown, scan lines 13 and 14 of the cursor's cell are in its
// foreground colour, the adapter's default cursor.
void DrawTextPicture(std::span<const std::uint8_t, TextPageBytes> page, std::span<const std::uint8_t, FontBytes> font,
                     CursorPosition cursor, bool cursorShown, std::span<std::uint8_t, TextPictureBytes> rgba);
