// A small PNG encoder of our own for indexed-colour pictures: the one thing
// the screenshots need, on every platform the program builds for (the
// Windows build has zlib, not libpng).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct PngColour {
    std::uint8_t red, green, blue;
};

// The PNG file of a width x height picture of 8-bit palette indices,
// row-major, with this palette (1 to 256 entries); every index must name one
// of its entries. Rows go unfiltered into one zlib stream, as indexed
// pictures compress best that way. Empty when the sizes are out of range or
// zlib fails.
std::vector<std::uint8_t> EncodeIndexedPng(std::span<const std::uint8_t> indices, int width, int height,
                                           std::span<const PngColour> palette);
