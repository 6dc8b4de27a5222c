// PC keyboard scan codes, set 1: a make code below 80h when a key goes down,
// the same code plus 80h when it comes up.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t SpaceMakeCode = 0x39;
inline constexpr std::uint8_t BreakBit = 0x80;
inline constexpr std::uint8_t ExtendedPrefix = 0xE0;
