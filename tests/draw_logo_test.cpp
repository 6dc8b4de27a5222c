#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "intro/logo.h"

namespace {

// Over a background where every pixel differs from its neighbours, the logo
// replaces exactly the pixels under its non-zero values and nothing else.
TEST(LogoOverlay, ReplacesPixelsUnderColourAndLeavesTheRest) {
    auto frame = std::make_unique<PixelBuffer>();
    for (std::size_t p = 0; p < frame->size(); ++p) {
        (*frame)[p] = static_cast<std::uint8_t>(p * 37 + p / 320);
    }
    const PixelBuffer before = *frame;
    DrawLogo(*frame);
    int replaced = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const auto p = static_cast<std::size_t>(y * 320 + x);
            const bool underLogo = x >= 30 && x < 30 + LogoWidth && y >= 25 && y < 25 + LogoHeight;
            const std::uint8_t logo =
                underLogo ? LogoImage[static_cast<std::size_t>((y - 25) * LogoWidth + (x - 30))] : 0;
            ASSERT_EQ((*frame)[p], logo != 0 ? logo : before[p]) << x << ", " << y;
            replaced += logo != 0;
        }
    }
    EXPECT_GT(replaced, 17802 * 4 / 10);
}

}  // namespace
