// The display scaled by the processor into a 32-bit window surface, for
// windows whose renderer would scale it no faster (software OpenGL, a remote
// display): the picture the renderer draws, pixel for pixel, but for pixels
// whose centre lies exactly on a line between two source pixels, where a
// GPU's sampler rounds either way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/letterbox.h"
#include "platform/display.h"

// Rows of 32-bit pixels in memory, pitch bytes from the start of one row to
// the start of the next (pitch >= 4 * width, a multiple of 4).
struct Surface32 {
    std::uint8_t* pixels;
    int width, height, pitch;
};

// The source pixel (0 .. sourceSize - 1) that target pixel `target` of a
// picture targetSize pixels across shows: the one under the target pixel's
// centre, as nearest-neighbour texture sampling picks it.
int SourceUnderCentre(int target, int targetSize, int sourceSize);

class FrameScaler {
public:
    // Fills target with the display: the 4:3 picture where FitDisplayArea
    // puts it, each target pixel the colour of the source pixel under its
    // centre, the border colours[0]. colours are the palette's 256 entries
    // in the surface's own pixel format.
    void Draw(std::span<const std::uint8_t, DisplayPixels> indices, std::span<const std::uint32_t, 256> colours,
              const Surface32& target);

private:
    void FitTo(int width, int height);
    void WidenRow(const std::uint8_t* sourceRow, std::span<const std::uint32_t, 256> colours,
                  std::uint32_t* targetRow) const;

    int width_ = -1;
    int height_ = -1;
    DisplayArea area_{};
    std::array<std::uint16_t, DisplayWidth> columnRuns_{};  // target columns showing each source column
    bool runsOfTwoToFour_ = false;
    std::vector<std::uint16_t> sourceRows_;  // for each row of the picture area
};
