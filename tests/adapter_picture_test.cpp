// The adapter's pictures as the page shows them: each checked pixel by pixel
// against the plain rule for that pixel, over random pages and palettes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "picture/adapter_picture.h"
#include "picture/capture.h"
#include "picture/text_colours.h"
#include "platform/font.h"
#include "tests/pixel_fixtures.h"

namespace {

using pixel_fixtures::Random;
using pixel_fixtures::RandomByte;

std::array<std::uint8_t, RgbaBytes> PixelAt(const std::vector<std::uint8_t>& rgba, int width, int x, int y) {
    const auto at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

std::array<std::uint8_t, RgbaBytes> Rgba(const TextColour& colour) {
    return {colour.red, colour.green, colour.blue, 0xFF};
}

// Dot (x, y) of the text screen from first principles: the cell it lies in,
// the glyph's bit for it, the ninth dot copying the eighth only for C0h..DFh,
// the cursor covering scan lines 13 and 14 of its cell.
std::array<std::uint8_t, RgbaBytes> ExpectedTextDot(const std::array<std::uint8_t, TextPageBytes>& page, int x, int y,
                                                    CursorPosition cursor, bool cursorShown) {
    const int row = y / 16;
    const int column = x / 9;
    const int line = y % 16;
    const int dot = x % 9;
    const auto cell = static_cast<std::size_t>(row * 80 + column) * 2;
    const std::uint8_t character = page[cell];
    const std::uint8_t attribute = page[cell + 1];
    const std::uint8_t glyphRow = AdapterFont[static_cast<std::size_t>(character * 16 + line)];
    bool ink = false;
    if (dot < 8) {
        ink = ((glyphRow >> (7 - dot)) & 1) != 0;
    } else if (character >= 0xC0 && character <= 0xDF) {
        ink = (glyphRow & 1) != 0;
    }
    if (cursorShown && row == cursor.row && column == cursor.column && (line == 13 || line == 14)) {
        ink = true;
    }
    return Rgba(VgaTextColours[ink ? (attribute & 0x0F) : (attribute >> 4)]);
}

void ExpectTextPictureFollowsTheRule(const std::array<std::uint8_t, TextPageBytes>& page, CursorPosition cursor,
                                     bool cursorShown) {
    std::vector<std::uint8_t> rgba(TextPictureBytes);
    DrawTextPicture(page, AdapterFont, cursor, cursorShown, std::span<std::uint8_t, TextPictureBytes>(rgba));
    int wrong = 0;
    for (int y = 0; y < TextPictureHeight; ++y) {
        for (int x = 0; x < TextPictureWidth; ++x) {
            if (PixelAt(rgba, TextPictureWidth, x, y) != ExpectedTextDot(page, x, y, cursor, cursorShown)) {
                ++wrong;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(AdapterPicture, TextDotsFollowTheCellGlyphAndCursorOnRandomPages) {
    Random random(7);
    for (int round = 0; round < 6; ++round) {
        std::array<std::uint8_t, TextPageBytes> page{};
        for (std::uint8_t& byte : page) {
            byte = RandomByte(random);
        }
        const CursorPosition cursor{static_cast<std::uint8_t>(random() % 25), static_cast<std::uint8_t>(random() % 80)};
        SCOPED_TRACE(round);
        ExpectTextPictureFollowsTheRule(page, cursor, round % 2 == 0);
    }
}

// The facts themselves, on one row: a letter's ninth column stays
// background, a horizontal line (C4h) runs through it, a full block (DBh)
// fills it, and the cursor takes lines 13 and 14 in the foreground colour.
TEST(AdapterPicture, LineCharactersJoinAcrossTheNinthColumnAndLettersDoNot) {
    std::array<std::uint8_t, TextPageBytes> page{};
    for (std::size_t cell = 0; cell < page.size(); cell += 2) {
        page[cell] = ' ';
        page[cell + 1] = 0x07;
    }
    page[0] = 'H';
    page[2] = 0xC4;
    page[4] = 0xDB;
    page[5] = 0x1E;  // yellow on blue
    std::vector<std::uint8_t> rgba(TextPictureBytes);
    DrawTextPicture(page, AdapterFont, CursorPosition{0, 3}, true, std::span<std::uint8_t, TextPictureBytes>(rgba));
    const auto grey = Rgba(VgaTextColours[7]);
    const auto black = Rgba(VgaTextColours[0]);
    const auto yellow = Rgba(VgaTextColours[14]);
    int lineRows = 0;
    for (int y = 0; y < 16; ++y) {
        EXPECT_EQ(PixelAt(rgba, TextPictureWidth, 8, y), black) << "ninth column of H, line " << y;
        EXPECT_EQ(PixelAt(rgba, TextPictureWidth, 9 + 8, y), PixelAt(rgba, TextPictureWidth, 9 + 7, y)) << y;
        lineRows += PixelAt(rgba, TextPictureWidth, 9 + 8, y) == grey ? 1 : 0;
        EXPECT_EQ(PixelAt(rgba, TextPictureWidth, 18 + 8, y), yellow) << "ninth column of the block, line " << y;
        const bool cursorLine = y == 13 || y == 14;
        EXPECT_EQ(PixelAt(rgba, TextPictureWidth, 27 + 4, y), cursorLine ? grey : black) << "cursor cell, line " << y;
    }
    EXPECT_GT(lineRows, 0);
}

TEST(AdapterPicture, GraphicsPixelsGoThroughTheDacAsTheScreenshotsDo) {
    Random random(11);
    std::array<DacColour, 256> palette{};
    for (DacColour& colour : palette) {
        colour = {static_cast<std::uint8_t>(random() % 64), static_cast<std::uint8_t>(random() % 64),
                  static_cast<std::uint8_t>(random() % 64)};
    }
    palette[1] = {63, 0, 32};
    auto pixels = std::make_unique<std::array<std::uint8_t, DisplayPixels>>();
    for (std::uint8_t& pixel : *pixels) {
        pixel = RandomByte(random);
    }
    (*pixels)[0] = 1;
    std::vector<std::uint8_t> rgba(GraphicsPictureBytes);
    DrawGraphicsPicture(*pixels, palette, std::span<std::uint8_t, GraphicsPictureBytes>(rgba));

    EXPECT_EQ(PixelAt(rgba, 320, 0, 0), (std::array<std::uint8_t, 4>{255, 0, 130, 255}));
    int wrong = 0;
    for (std::size_t i = 0; i < DisplayPixels; ++i) {
        const DacColour& colour = palette[(*pixels)[i]];
        const std::array<std::uint8_t, 4> expected{DacTo8Bit(colour.red), DacTo8Bit(colour.green),
                                                   DacTo8Bit(colour.blue), 255};
        if (PixelAt(rgba, 320, static_cast<int>(i % 320), static_cast<int>(i / 320)) != expected) {
            ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
