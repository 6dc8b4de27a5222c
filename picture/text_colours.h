// The sixteen colours of the adapter's text mode.
#pragma once

#include <array>
#include <cstdint>

struct TextColour {
    std::uint8_t red, green, blue;
};

// As the VGA shows them, in its own order (bit 0 blue, bit 1 green, bit 2
// red, bit 3 bright).
inline constexpr std::array<TextColour, 16> VgaTextColours{{
    {0, 0, 0},
    {0, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 0, 0},
    {170, 0, 170},
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {255, 85, 255},
    {255, 255, 85},
    {255, 255, 255},
}};
