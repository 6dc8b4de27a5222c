// Display memory of the emulated PC: the mode-13h frame at segment A000h and
// the colour text page at segment B800h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int DisplayWidth = 320;
inline constexpr int DisplayHeight = 200;
inline constexpr std::size_t DisplayPixels = std::size_t{DisplayWidth} * DisplayHeight;
inline constexpr int TextColumns = 80;
inline constexpr int TextRows = 25;
inline constexpr std::size_t TextPageBytes = std::size_t{TextColumns} * TextRows * 2;

// 320 x 200 palette indices, row-major, pixel (x, y) at y * 320 + x.
extern std::array<std::uint8_t, DisplayPixels> VideoMemory;

// 80 x 25 cells, each a code page 437 character byte followed by its attribute.
extern std::array<std::uint8_t, TextPageBytes> TextPage;
