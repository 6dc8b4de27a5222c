#include "sword/geometry.h"

#include <cmath>
#include <numbers>

std::array<std::int16_t, 256> CosTable{};
std::array<std::int16_t, 256> SinTable{};

namespace {

std::int16_t Scaled(double unit) { return static_cast<std::int16_t>(std::lround(-unit * TrigScale)); }

// The products of a table entry with an input coordinate are 16 bits wide.
std::int32_t Product16(std::int16_t entry, std::int16_t coordinate) {
    return static_cast<std::int16_t>(entry * coordinate);
}

}  // namespace

void InitTrigTables() {
    for (std::size_t i = 0; i < CosTable.size(); ++i) {
        const double theta = static_cast<double>(i) * std::numbers::pi / 128.0;
        CosTable[i] = Scaled(std::cos(theta));
        SinTable[i] = Scaled(std::sin(theta));
    }
}

void RotatePoint(std::int16_t& x, std::int16_t& y, std::int16_t& z, Angle angleX, Angle angleY, Angle angleZ) {
    const std::int32_t cX = CosTable[angleX];
    const std::int32_t sX = SinTable[angleX];
    const std::int16_t cY = CosTable[angleY];
    const std::int16_t sY = SinTable[angleY];
    const std::int16_t cZ = CosTable[angleZ];
    const std::int16_t sZ = SinTable[angleZ];

    // About the y axis: 16-bit products and sums.
    const std::int32_t a = static_cast<std::int16_t>(Product16(cY, x) - Product16(sY, z)) / TrigScale;
    const std::int32_t c = static_cast<std::int16_t>(Product16(cY, z) + Product16(sY, x)) / TrigScale;
    // About the z axis: the terms with a are 32 bits wide.
    const std::int32_t b = (Product16(cZ, y) - sZ * a) / TrigScale;
    const std::int32_t newX = (Product16(sZ, y) + cZ * a) / TrigScale;
    // About the x axis.
    const std::int32_t newY = (cX * b + sX * c) / TrigScale;
    const std::int32_t newZ = (cX * c - sX * b) / TrigScale;

    x = static_cast<std::int16_t>(newX);
    y = static_cast<std::int16_t>(newY);
    z = static_cast<std::int16_t>(newZ);
}

void ProjectPoint(std::int16_t x, std::int16_t y, std::int16_t z, std::int16_t& sx, std::int16_t& sy) {
    if (z == ViewDistance) {
        sx = -1;
        sy = -1;
        return;
    }
    const std::int32_t d = z - ViewDistance;
    sx = static_cast<std::int16_t>(x * std::int32_t{ViewDistance} / d);
    sy = static_cast<std::int16_t>(y * std::int32_t{ViewDistance} / d);
}
