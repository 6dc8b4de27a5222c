// The processor's scaler against the plain form of the same picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "picture/frame_scaler.h"
#include "tests/straight_scaler.h"

namespace {

constexpr std::uint8_t PaddingByte = 0xAB;
constexpr std::size_t PaddingBytes = 12;

struct Frame {
    std::vector<std::uint8_t> indices = std::vector<std::uint8_t>(DisplayPixels);
    std::array<std::uint32_t, 256> colours{};
};

Frame RandomFrame(std::mt19937& random) {
    Frame frame;
    std::uniform_int_distribution<int> index(0, 255);
    for (std::uint8_t& pixel : frame.indices) {
        pixel = static_cast<std::uint8_t>(index(random));
    }
    for (std::uint32_t& colour : frame.colours) {
        colour = static_cast<std::uint32_t>(random());
    }
    return frame;
}

std::uint32_t StraightPixel(const Frame& frame, int x, int y, int width, int height) {
    return StraightPixel(
        StraightSource{std::span<const std::uint8_t, DisplayPixels>(frame.indices.data(), DisplayPixels),
                       frame.colours},
        x, y, width, height);
}

struct PaddedSurface {
    PaddedSurface(int w, int h)
        : width(w),
          height(h),
          pitch(w * 4 + static_cast<int>(PaddingBytes)),
          bytes(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(h), PaddingByte) {}

    Surface32 View() { return {bytes.data(), width, height, pitch}; }

    std::uint32_t Pixel(int x, int y) const {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data() + static_cast<std::size_t>(y * pitch + x * 4), sizeof value);
        return value;
    }

    bool PaddingUntouched(int y) const {
        const auto start = bytes.begin() + y * pitch + width * 4;
        return std::all_of(start, start + static_cast<std::ptrdiff_t>(PaddingBytes),
                           [](std::uint8_t b) { return b == PaddingByte; });
    }

    int width, height, pitch;
    std::vector<std::uint8_t> bytes;
};

// One scaler goes through all the sizes, as a window being resized does, and
// comes back to sizes it had before.
TEST(FrameScaler, DrawsThePicturePixelForPixelAsTheStraightScalerAtEverySize) {
    const struct {
        int width, height;
    } sizes[] = {
        {960, 720},                              // the default window, 3.6 target rows a source row
        {640, 480},                              // 4:3 exactly, two columns a pixel
        {320, 240},   {1920, 1080},              // wide: borders left and right
        {800, 800},                              // tall: borders above and below
        {1366, 768},                             // odd border split
        {1001, 601},                             // odd sizes both ways
        {333, 217},   {480, 360},                // pixel centres fall exactly on source boundaries
        {2880, 1800},                            // a HiDPI drawable
        {160, 120},                              // smaller than the display: rows and columns skipped
        {7, 5},       {1, 1},       {960, 720},  // the same size again, new picture
    };
    std::mt19937 random(11);
    FrameScaler scaler;
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const Frame frame = RandomFrame(random);
        PaddedSurface surface(size.width, size.height);

        scaler.Draw(std::span<const std::uint8_t, DisplayPixels>(frame.indices.data(), DisplayPixels), frame.colours,
                    surface.View());

        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                ASSERT_EQ(surface.Pixel(x, y), StraightPixel(frame, x, y, size.width, size.height))
                    << "at " << x << "," << y;
            }
            ASSERT_TRUE(surface.PaddingUntouched(y)) << "row " << y;
        }
    }
}

}  // namespace
