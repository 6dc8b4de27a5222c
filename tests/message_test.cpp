#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>

#include "intro/message.h"
#include "intro/smooth.h"
#include "platform/machine.h"

namespace {

constexpr std::uint8_t Background = 3;
constexpr std::uint8_t Ink = 255;

using Pixels = std::set<std::pair<int, int>>;

Pixels InkedPixels(const PixelBuffer& buffer) {
    Pixels inked;
    for (int p = 0; p < 64000; ++p) {
        if (buffer[static_cast<std::size_t>(p)] == Ink) {
            inked.insert({p % 320, p / 320});
        }
    }
    return inked;
}

// The columns inked on one row.
std::set<int> ColumnsOnRow(const Pixels& pixels, int row) {
    std::set<int> columns;
    for (const auto& [x, y] : pixels) {
        if (y == row) {
            columns.insert(x);
        }
    }
    return columns;
}

std::set<int> Range(int first, int last) {
    std::set<int> columns;
    for (int x = first; x <= last; ++x) {
        columns.insert(x);
    }
    return columns;
}

// DBh is the font's full block: all 8 columns set on all 16 rows, so every
// doubled pixel that survives clipping shows.
const std::string FullBlock = "\xDB";

struct ClipCase {
    int cx;
    std::set<int> columns;  // inked on every glyph row
};

void PrintTo(const ClipCase& c, std::ostream* out) { *out << "cx " << c.cx; }

class MessageClipping : public testing::TestWithParam<ClipCase> {};

TEST_P(MessageClipping, DrawsOnlyWholeDoubledPixelsOnScreen) {
    ResetMachine();
    auto buffer = std::make_unique<PixelBuffer>();
    buffer->fill(Background);
    const ClipCase c = GetParam();
    DrawMessage(FullBlock, static_cast<std::int16_t>(c.cx), 100, Ink, *buffer);
    const Pixels inked = InkedPixels(*buffer);
    for (int row = 100; row < 116; ++row) {
        EXPECT_EQ(ColumnsOnRow(inked, row), c.columns) << "row " << row;
    }
    EXPECT_EQ(inked.size(), c.columns.size() * 16);
}

INSTANTIATE_TEST_SUITE_P(Message, MessageClipping,
                         testing::Values(ClipCase{0, Range(0, 15)}, ClipCase{318, Range(318, 319)},
                                         ClipCase{317, Range(317, 318)}, ClipCase{319, {}}, ClipCase{-14, Range(0, 1)},
                                         ClipCase{-15, {}}, ClipCase{-5, Range(1, 10)}, ClipCase{-6, Range(0, 9)},
                                         ClipCase{310, Range(310, 319)}));

TEST(Message, GlyphRowsOffTheTopOrBottomAreDropped) {
    ResetMachine();
    auto buffer = std::make_unique<PixelBuffer>();
    for (const auto& [y, first, last] : {std::tuple{190, 190, 199}, std::tuple{-4, 0, 11}}) {
        buffer->fill(Background);
        DrawMessage(FullBlock, 50, static_cast<std::int16_t>(y), Ink, *buffer);
        const Pixels inked = InkedPixels(*buffer);
        ASSERT_EQ(inked.size(), static_cast<std::size_t>(16 * (last - first + 1))) << "y " << y;
        EXPECT_EQ(inked.begin()->second, first);
        EXPECT_EQ(inked.rbegin()->second, last);
    }
}

TEST(Message, EmptyTextDrawsNothing) {
    ResetMachine();
    auto buffer = std::make_unique<PixelBuffer>();
    buffer->fill(Background);
    DrawMessage("", 0, 0, Ink, *buffer);
    EXPECT_TRUE(InkedPixels(*buffer).empty());
}

TEST(Message, FontBitsBecomeDoubledPixelsAndClearBitsLeaveTheBuffer) {
    std::array<std::uint8_t, 4096> font{};
    font[0x41 * 16 + 5] = 0x81;
    auto buffer = std::make_unique<PixelBuffer>();
    buffer->fill(Background);
    DrawGlyph(0x41, 40, 60, font.data(), Ink, *buffer);
    EXPECT_EQ(InkedPixels(*buffer), (Pixels{{40, 65}, {41, 65}, {54, 65}, {55, 65}}));
    EXPECT_EQ(std::count(buffer->begin(), buffer->end(), Background), 64000 - 4);
}

TEST(Message, CharactersStandSixteenPixelsApart) {
    ResetMachine();
    auto buffer = std::make_unique<PixelBuffer>();
    buffer->fill(Background);
    DrawMessage(FullBlock + " " + FullBlock, 100, 20, Ink, *buffer);
    EXPECT_EQ(ColumnsOnRow(InkedPixels(*buffer), 20), [] {
        auto columns = Range(100, 115);
        columns.merge(Range(132, 147));
        return columns;
    }());
}

TEST(Message, TextHas160CharactersInItsFixedLayout) {
    ASSERT_EQ(Message.size(), 160U);
    EXPECT_EQ(Message.substr(0, 23), "Tarnwickgallopade      ");
    EXPECT_EQ(Message.substr(23, 9), "Fido Net ");
    const std::string_view address = Message.substr(32, 11);
    EXPECT_EQ(address.find_first_not_of("0123456789:/."), std::string_view::npos);
    const auto colon = address.find(':');
    const auto slash = address.find('/');
    const auto dot = address.find('.');
    EXPECT_TRUE(colon > 0 && colon < slash && slash + 1 < dot && dot + 1 < address.size()) << address;
    EXPECT_EQ(
        Message.substr(43),
        "     Proboard 2.12     Online CD's     Adult File Base Including Animation, Stills, Text Files        50 "
        "OnLine Games");
}

class SmoothBandTest : public testing::Test {
protected:
    std::uint8_t& At(int x, int y) { return (*frame_)[static_cast<std::size_t>(y * 320 + x)]; }
    std::unique_ptr<PixelBuffer> frame_ = std::make_unique<PixelBuffer>();
};

// In place and ascending: the pixels above and to the left already hold this
// pass's results, which leaves this trail behind a single bright pixel.
TEST_F(SmoothBandTest, SinglePixelLeavesTheInPlaceTrail) {
    frame_->fill(0);
    At(100, 170) = 255;
    SmoothBand(*frame_);
    const int expected[4][4] = {{0, 63, 15, 3}, {63, 31, 11, 3}, {15, 11, 5, 2}, {3, 3, 2, 1}};
    int nonZero = 0;
    for (int p = 0; p < 64000; ++p) {
        nonZero += (*frame_)[static_cast<std::size_t>(p)] != 0;
    }
    EXPECT_EQ(nonZero, 15);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            EXPECT_EQ(At(99 + column, 169 + row), expected[row][column]) << 99 + column << ", " << 169 + row;
        }
    }
}

TEST_F(SmoothBandTest, UniformBandStaysAndRowsOutsideAreNeverWritten) {
    for (int p = 0; p < 64000; ++p) {
        (*frame_)[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(p * 13);
    }
    for (int p = 159 * 320; p < 64000; ++p) {
        (*frame_)[static_cast<std::size_t>(p)] = 77;
    }
    const PixelBuffer before = *frame_;
    SmoothBand(*frame_);
    EXPECT_EQ(*frame_, before);

    frame_->fill(0);
    for (int p = 0; p < 64000; ++p) {
        (*frame_)[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(p * 31 + p / 7);
    }
    const PixelBuffer random = *frame_;
    SmoothBand(*frame_);
    EXPECT_TRUE(std::equal(random.begin(), random.begin() + 160 * 320, frame_->begin()));
    EXPECT_TRUE(std::equal(random.begin() + 199 * 320, random.end(), frame_->begin() + 199 * 320));
}

}  // namespace
