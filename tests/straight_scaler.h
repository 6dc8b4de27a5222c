// The plain form of the window's picture: every target pixel on its own, the
// source pixel under its centre found in floating point, as a texture sampler
// finds it.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>

#include "picture/letterbox.h"
#include "platform/display.h"

// Where the centre of target pixel t falls in the source, in source pixels,
// for an area areaSize pixels across starting at areaStart. The products are
// exact in double and a true quotient that is not whole stays at least
// 1 / (2 areaSize) from one, so floor and == on it are exact too.
inline double SourcePosition(int t, int areaStart, int areaSize, int sourceSize) {
    return (t - areaStart + 0.5) * sourceSize / areaSize;
}

// A centre exactly on the line between two source pixels: there a sampler's
// own rounding picks either of them.
inline bool OnBoundary(double position) { return position == std::floor(position); }

// The 320x200 display as palette indices with the palette in the target's
// pixel format.
struct StraightSource {
    std::span<const std::uint8_t, DisplayPixels> indices;
    std::span<const std::uint32_t, 256> colours;

    std::uint32_t At(int column, int row) const {
        return colours[indices[static_cast<std::size_t>(row * DisplayWidth + column)]];
    }
};

// Target pixel x, y of a width x height picture: colour 0 outside the 4:3
// area, inside it the source pixel under the centre (or, with before*, the
// one before it in that direction).
inline std::uint32_t StraightPixel(const StraightSource& source, int x, int y, int width, int height,
                                   bool beforeColumn = false, bool beforeRow = false) {
    const DisplayArea area = FitDisplayArea(width, height);
    if (x < area.x || x >= area.x + area.width || y < area.y || y >= area.y + area.height) {
        return source.colours[0];
    }
    const int column = static_cast<int>(std::floor(SourcePosition(x, area.x, area.width, DisplayWidth)));
    const int row = static_cast<int>(std::floor(SourcePosition(y, area.y, area.height, DisplayHeight)));
    return source.At(column - (beforeColumn ? 1 : 0), row - (beforeRow ? 1 : 0));
}
