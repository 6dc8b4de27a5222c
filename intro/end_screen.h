// The board's sign-off screen: 14 text rows of 80 cells, character then
// attribute, copied to the text page when the intro ends.
#pragma once

#include <array>
#include <cstdint>

extern const std::array<std::uint8_t, 2240> EndScreen;
