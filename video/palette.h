// One entry of the adapter's colour table (the DAC).
#pragma once

#include <cstdint>

// Components are 0..63.
void SetDacColor(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
