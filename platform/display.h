// Display memory of the emulated PC: the mode-13h frame at segment A000h and
// the colour text page at segment B800h.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int DisplayWidth = 320;
inline constexpr int DisplayHeight = 200;
inline constexpr int TextColumns = 80;
inline constexpr int TextRows = 25;

// 320 x 200 palette indices, row-major, laid out like a PixelBuffer.
extern std::array<std::uint8_t, DisplayWidth * DisplayHeight> VideoMemory;

// 80 x 25 cells, each a code page 437 character byte followed by its attribute.
extern std::array<std::uint8_t, TextColumns * TextRows * 2> TextPage;
