#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>

#include "platform/bios.h"
#include "platform/display.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "video/graphics.h"
#include "video/palette.h"

namespace {

struct SpanCase {
    int x1, y, x2;
    std::size_t first, last;  // offsets that must take the colour, all others keep theirs
};

void PrintTo(const SpanCase& c, std::ostream* out) { *out << "x1 " << c.x1 << " y " << c.y << " x2 " << c.x2; }

class DrawSpanCases : public testing::TestWithParam<SpanCase> {};

TEST_P(DrawSpanCases, ColoursExactlyTheSpan) {
    const SpanCase c = GetParam();
    PixelBuffer buffer{};
    buffer.fill(7);
    DrawSpan(static_cast<std::int16_t>(c.x1), static_cast<std::int16_t>(c.y), static_cast<std::int16_t>(c.x2), 200,
             buffer);
    for (std::size_t p = 0; p < buffer.size(); ++p) {
        ASSERT_EQ(buffer[p], (p >= c.first && p <= c.last) ? 200 : 7) << "offset " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(VideoPrimitives, DrawSpanCases,
                         testing::Values(SpanCase{5, 3, 5, 965, 965},          // one pixel
                                         SpanCase{10, 3, 11, 970, 971},        // two
                                         SpanCase{10, 3, 12, 970, 972},        // three
                                         SpanCase{40, 100, 17, 32017, 32040},  // ends given right to left
                                         SpanCase{17, 100, 40, 32017, 32040},  // the same span left to right
                                         SpanCase{0, 199, 319, 63680, 63999},  // the whole last row
                                         SpanCase{319, 0, 0, 0, 319}));        // the whole first row, reversed

TEST(VideoPrimitives, ClearBufferSetsEveryByte) {
    PixelBuffer buffer{};
    for (const int colour : {0, 1, 128, 255}) {
        ClearBuffer(static_cast<std::uint8_t>(colour), buffer);
        for (const std::uint8_t pixel : buffer) {
            ASSERT_EQ(pixel, colour);
        }
    }
}

TEST(VideoPrimitives, ShowBufferCopiesExactly64000Bytes) {
    struct Guarded {
        PixelBuffer target;
        std::array<std::uint8_t, 64> after;
    } guarded{};
    guarded.target.fill(1);
    guarded.after.fill(0xAA);
    PixelBuffer source{};
    for (std::size_t p = 0; p < source.size(); ++p) {
        source[p] = static_cast<std::uint8_t>(p * 7 + 3);
    }
    ShowBuffer(source, guarded.target);
    EXPECT_EQ(guarded.target, source);
    for (const std::uint8_t byte : guarded.after) {
        EXPECT_EQ(byte, 0xAA);
    }
}

TEST(VideoPrimitives, SetDacColorChangesOneEntryOnly) {
    ResetMachine();
    SetMode13h();
    const auto before = DacTable;
    SetDacColor(255, 63, 63, 0);
    EXPECT_EQ(DacTable[255].red, 63);
    EXPECT_EQ(DacTable[255].green, 63);
    EXPECT_EQ(DacTable[255].blue, 0);
    for (std::size_t i = 0; i < 255; ++i) {
        EXPECT_EQ(DacTable[i].red, before[i].red);
        EXPECT_EQ(DacTable[i].green, before[i].green);
        EXPECT_EQ(DacTable[i].blue, before[i].blue);
    }
}

TEST(VideoPrimitives, SetMode13hClearsDisplayMemory) {
    ResetMachine();
    VideoMemory.fill(9);
    SetMode13h();
    EXPECT_EQ(CurrentVideoMode(), GraphicsMode320x200);
    for (const std::uint8_t pixel : VideoMemory) {
        ASSERT_EQ(pixel, 0);
    }
}

}  // namespace
