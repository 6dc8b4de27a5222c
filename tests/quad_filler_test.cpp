#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sword/quad_filler.h"

namespace {

constexpr std::uint8_t Untouched = 0xEE;

struct Span {
    int y, left, right;
    bool operator==(const Span&) const = default;
};

using Spans = std::vector<Span>;

struct Filled {
    std::vector<Span> spans;
    std::vector<int> colours;  // the colour of each span
};

// Reads the buffer back as one span per row; the filler draws at most one
// span per row, so any gap within a row would be a fault.
Filled Fill(const std::array<int, 8>& c) {
    auto buffer = std::make_unique<PixelBuffer>();
    buffer->fill(Untouched);
    FillQuad(static_cast<std::int16_t>(c[0]), static_cast<std::int16_t>(c[1]), static_cast<std::int16_t>(c[2]),
             static_cast<std::int16_t>(c[3]), static_cast<std::int16_t>(c[4]), static_cast<std::int16_t>(c[5]),
             static_cast<std::int16_t>(c[6]), static_cast<std::int16_t>(c[7]), *buffer);
    Filled filled;
    for (int y = 0; y < 200; ++y) {
        int left = -1;
        int right = -1;
        for (int x = 0; x < 320; ++x) {
            if ((*buffer)[static_cast<std::size_t>(y * 320 + x)] != Untouched) {
                if (left < 0) {
                    left = x;
                }
                EXPECT_EQ(right < 0 || right == x - 1, true) << "gap in row " << y;
                right = x;
            }
        }
        if (left >= 0) {
            filled.spans.push_back({y, left, right});
            filled.colours.push_back((*buffer)[static_cast<std::size_t>(y * 320 + left)]);
        }
    }
    return filled;
}

std::vector<Span> Rows(int top, int bottom, int left, int right) {
    std::vector<Span> spans;
    for (int y = top; y <= bottom; ++y) {
        spans.push_back({y, left, right});
    }
    return spans;
}

struct QuadCase {
    std::string name;
    std::array<int, 8> corners;
    std::optional<std::vector<Span>> spans;  // nullopt: not checked
    int colour;                              // -1: not checked
};

void PrintTo(const QuadCase& c, std::ostream* out) { *out << c.name; }

class FillQuadCases : public testing::TestWithParam<QuadCase> {};

TEST_P(FillQuadCases, FillsTheRowHullInItsOwnColour) {
    const QuadCase& c = GetParam();
    const Filled filled = Fill(c.corners);
    if (c.spans) {
        EXPECT_EQ(filled.spans, *c.spans);
    }
    if (c.colour >= 0) {
        for (const int colour : filled.colours) {
            EXPECT_EQ(colour, c.colour);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    QuadFiller, FillQuadCases,
    testing::Values(
        QuadCase{"Square", {10, 10, 20, 10, 20, 20, 10, 20}, Rows(10, 20, 10, 20), 12},
        QuadCase{"TriangleFromTheTop", {0, 0, 7, 3, 0, 3, 0, 0}, Spans{{0, 0, 0}, {1, 0, 2}, {2, 0, 4}, {3, 0, 7}}, -1},
        QuadCase{
            "TriangleFromTheBottom", {7, 3, 0, 0, 0, 3, 7, 3}, Spans{{0, 0, 0}, {1, 0, 3}, {2, 0, 5}, {3, 0, 7}}, -1},
        QuadCase{"FlatOnOneRow", {5, 50, 90, 50, 30, 50, 60, 50}, Spans{}, -1},
        QuadCase{"AboveTheScreen", {10, -30, 50, -30, 50, -1, 10, -1}, Spans{}, -1},
        QuadCase{"BelowTheScreen", {10, 200, 50, 200, 50, 260, 10, 260}, Spans{}, -1},
        QuadCase{"LeftOfTheScreen", {-50, 10, -1, 10, -1, 40, -50, 40}, Spans{}, -1},
        QuadCase{"RightOfTheScreen", {320, 10, 400, 10, 400, 40, 320, 40}, Spans{}, -1},
        QuadCase{"CoversTheScreen", {-10, -50, 400, -50, 400, 250, -10, 250}, Rows(0, 199, 0, 319), 97},
        QuadCase{"VerticalLine", {0, 3, 0, 3, 0, 3, 0, 4}, Spans{{3, 0, 0}, {4, 0, 0}}, 0},
        QuadCase{"ColourZeroFromThree", {0, 0, 10, 0, 10, 0, 0, 13}, std::nullopt, 0},
        QuadCase{"ColourOne", {0, 0, 10, 0, 10, 1, 0, 13}, std::nullopt, 1},
        QuadCase{"ColourClampedUpFromMinusOne", {0, 0, 10, 0, 10, 0, 0, 5}, std::nullopt, 0},
        QuadCase{"ColourExactly255", {0, 199, 10, 199, 10, 199, 0, 436}, Spans{{199, 0, 10}}, 255},
        QuadCase{"ColourClampedDownFrom256", {0, 199, 10, 199, 10, 199, 0, 437}, Spans{{199, 0, 10}}, 255}),
    [](const testing::TestParamInfo<QuadCase>& param) { return param.param.name; });

}  // namespace
