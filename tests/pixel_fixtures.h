// Random frames and their comparison, for the checks of the fast paths
// against their straightforward forms, natively and in the page's wasm.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <span>

#include "platform/ports.h"
#include "video/graphics.h"

namespace pixel_fixtures {

using Random = std::mt19937;

inline std::uint8_t RandomByte(Random& random) { return static_cast<std::uint8_t>(random() & 0xFFU); }

inline void FillRandom(PixelBuffer& buffer, Random& random) {
    for (auto& pixel : buffer) {
        pixel = RandomByte(random);
    }
}

// Any palette the DAC can hold: each component from 0 to 63, drawn red,
// green, blue, colour after colour.
inline void FillRandomPalette(std::span<DacColour> palette, Random& random) {
    std::uniform_int_distribution<int> component(0, 63);
    for (DacColour& colour : palette) {
        colour = DacColour{static_cast<std::uint8_t>(component(random)), static_cast<std::uint8_t>(component(random)),
                           static_cast<std::uint8_t>(component(random))};
    }
}

// Random bytes where most pixels are zero and the rest take any value, the
// way a fire field looks away from its sparks.
inline void FillSparse(PixelBuffer& buffer, Random& random) {
    for (auto& pixel : buffer) {
        pixel = random() % 4 == 0 ? RandomByte(random) : 0;
    }
}

// The sword's quads keep |dx| * |dy| of every edge within 16 bits, as the
// quad filler's arithmetic needs.
inline bool EdgeWithinLimits(int xa, int ya, int xb, int yb) { return std::abs(xb - xa) * std::abs(yb - ya) <= 32767; }

// Corners (x, y four times) around the screen, reaching this far past its
// sides, whose edges keep within those limits, moved as a whole by the
// given offset.
inline std::array<int, 8> RandomQuad(Random& random, int reachX, int reachY, int offsetX, int offsetY) {
    std::uniform_int_distribution<int> x(-reachX, 319 + reachX);
    std::uniform_int_distribution<int> y(-reachY, 199 + reachY);
    for (;;) {
        std::array<int, 8> c{};
        for (std::size_t v = 0; v < 4; ++v) {
            c[2 * v] = x(random) + offsetX;
            c[2 * v + 1] = y(random) + offsetY;
        }
        bool within = true;
        for (std::size_t v = 0; v < 4; ++v) {
            const std::size_t w = (v + 1) % 4;
            within = within && EdgeWithinLimits(c[2 * v], c[2 * v + 1], c[2 * w], c[2 * w + 1]);
        }
        if (within) {
            return c;
        }
    }
}

// The position of the first byte that differs, or -1, so a failure names it.
inline int FirstDifference(const PixelBuffer& actual, const PixelBuffer& expected) {
    for (std::size_t p = 0; p < actual.size(); ++p) {
        if (actual[p] != expected[p]) {
            return static_cast<int>(p);
        }
    }
    return -1;
}

}  // namespace pixel_fixtures
