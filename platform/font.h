// The adapter's 8x16 character font, built from platform/font8x16.txt.
#pragma once

#include <array>
#include <cstdint>

extern const std::array<std::uint8_t, 4096> AdapterFont;
