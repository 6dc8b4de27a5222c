// The board's logo, laid over the upper part of every frame.
#pragma once

#include <array>
#include <cstdint>

#include "video/graphics.h"

inline constexpr int LogoWidth = 258;
inline constexpr int LogoHeight = 69;

// 258 x 69 palette indices, row-major; 0 is transparent.
extern const std::array<std::uint8_t, 17802> LogoImage;

// Lays LogoImage over buffer with its top-left corner at (30, 25).
void DrawLogo(PixelBuffer& buffer);
