// The window's icon: the package's 48x48 icon, drawn from the logo at build
// time, as RGBA pixels row by row.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int WindowIconSide = 48;

extern const std::array<std::uint8_t, std::size_t{WindowIconSide} * WindowIconSide * 4> WindowIcon;
