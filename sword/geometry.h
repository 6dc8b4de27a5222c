// The sword's fixed-point geometry: scaled, negated cosine and sine tables,
// a three-stage point rotation and a perspective projection.
#pragma once

#include <array>
#include <cstdint>

using Angle = std::uint8_t;  // 256 steps make a full turn
inline constexpr std::uint16_t TrigScale = 128;
inline constexpr std::uint16_t ViewDistance = 200;

// Entry i is the nearest integer to -TrigScale * cos(i * pi / 128), and the
// same for sine.
extern std::array<std::int16_t, 256> CosTable, SinTable;

void InitTrigTables();

// Turns (x, y, z) about the y, then the z, then the x axis, truncating the
// division by TrigScale after each stage. Inputs within |x| + |z| <= 255 and
// |y| <= 255.
void RotatePoint(std::int16_t& x, std::int16_t& y, std::int16_t& z, Angle angleX, Angle angleY, Angle angleZ);

// Perspective from the eye at z = ViewDistance; (-1, -1) for a point level
// with the eye.
void ProjectPoint(std::int16_t x, std::int16_t y, std::int16_t z, std::int16_t& sx, std::int16_t& sy);
