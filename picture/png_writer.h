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

// How the rows are packed: Smallest, unfiltered into zlib's default
// compression, as indexed pictures compress best that way (screenshots);
// Quickest, each row as its difference from the row above (PNG's Up
// filter) coded in runs (zlib's Z_RLE), a quarter of the time for a frame
// of the fire, and smaller still (the fire changes little from row to row).
enum class PngPacking { Smallest, Quickest };

// The PNG file of a width x height picture of 8-bit palette indices,
// row-major, with this palette (1 to 256 entries); every index must name one
// of its entries. Empty when the sizes are out of range or zlib fails.
std::vector<std::uint8_t> EncodeIndexedPng(std::span<const std::uint8_t> indices, int width, int height,
                                           std::span<const PngColour> palette,
                                           PngPacking packing = PngPacking::Smallest);
