#include "intro/message.h"

#include <array>
#include <cstring>

#include "platform/bios.h"
#include "platform/display.h"

const std::string_view Message =
    "Tarnwickgallopade      Fido Net 9:876/543.2     Proboard 2.12     Online CD's     "
    "Adult File Base Including Animation, Stills, Text Files        50 OnLine Games";

namespace {

constexpr std::array<std::uint8_t, 8> BitMask{0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

constexpr std::size_t GlyphRows = 16;
constexpr int GlyphAdvance = 16;  // eight font columns at double width

// A character can show when at least one doubled pixel lies wholly inside the
// row: -14 <= cx <= 318, tested on the 16-bit value taken as unsigned.
bool CharacterCanShow(std::int16_t cx) {
    const auto position = static_cast<std::uint16_t>(cx);
    return position < 319 || position > 0xFFF1;
}

}  // namespace

void DrawMessage(std::string_view text, std::int16_t x, std::int16_t y, std::uint8_t colour, PixelBuffer& buffer) {
    const std::uint8_t* font = BiosGetFont8x16();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto cx = static_cast<std::int16_t>(x + GlyphAdvance * static_cast<int>(i));
        if (CharacterCanShow(cx)) {
            DrawGlyph(static_cast<std::uint8_t>(text[i]), cx, y, font, colour, buffer);
        }
    }
}

namespace {

constexpr std::size_t GlyphColumns = 8;
constexpr std::size_t DoubledRowBytes = 2 * GlyphColumns;
constexpr std::size_t RowBytes = DisplayWidth;
using DoubledRow = std::array<std::uint8_t, DoubledRowBytes>;

// For each font byte, its row at double width: 0xFF under every set pixel.
constexpr std::array<DoubledRow, 256> MakeDoubledRows() {
    std::array<DoubledRow, 256> rows{};
    for (std::size_t bits = 0; bits < rows.size(); ++bits) {
        for (std::size_t c = 0; c < GlyphColumns; ++c) {
            const std::uint8_t mask = (bits & BitMask[c]) != 0 ? 0xFF : 0x00;
            rows[bits][2 * c] = mask;
            rows[bits][2 * c + 1] = mask;
        }
    }
    return rows;
}

constexpr std::array<DoubledRow, 256> DoubledRows = MakeDoubledRows();

// Every doubled pixel lies on the screen: columns x .. x + 15 and rows
// y .. y + 15 all inside it.
bool GlyphFitsOnScreen(std::int16_t x, std::int16_t y) {
    return x >= 0 && x <= 319 - 15 && y >= 0 && y <= 199 - 15;
}

// Ink laid through a mask, eight bytes at a time. Both words are read from
// memory the same way, so the bitwise blend keeps every byte in its place
// whatever the byte order.
void BlendWord(std::uint8_t* target, const std::uint8_t* mask, std::uint64_t ink) {
    std::uint64_t screen = 0;
    std::uint64_t where = 0;
    std::memcpy(&screen, target, sizeof screen);
    std::memcpy(&where, mask, sizeof where);
    screen = (screen & ~where) | (ink & where);
    std::memcpy(target, &screen, sizeof screen);
}

// A glyph wholly on the screen: each row with any pixel set is one blend of
// its sixteen doubled pixels; empty rows cost a test.
void DrawWholeGlyph(const std::uint8_t* glyph, std::size_t origin, std::uint8_t colour, PixelBuffer& buffer) {
    const std::uint64_t ink = 0x0101010101010101ULL * colour;
    for (std::size_t r = 0; r < GlyphRows; ++r) {
        if (glyph[r] == 0) {
            continue;
        }
        const DoubledRow& mask = DoubledRows[glyph[r]];
        std::uint8_t* row = buffer.data() + origin + r * RowBytes;
        BlendWord(row, mask.data(), ink);
        BlendWord(row + DoubledRowBytes / 2, mask.data() + DoubledRowBytes / 2, ink);
    }
}

// A glyph at or past an edge: pixel by pixel, each doubled pixel kept only
// when both halves are on the screen, with the coordinates in 16 bits.
void DrawClippedGlyph(const std::uint8_t* glyph, std::int16_t x, std::int16_t y, std::uint8_t colour,
                      PixelBuffer& buffer) {
    for (std::size_t r = 0; r < GlyphRows; ++r) {
        const std::uint8_t bits = glyph[r];
        for (std::size_t c = 0; c < GlyphColumns; ++c) {
            if ((bits & BitMask[c]) == 0) {
                continue;
            }
            const auto px = static_cast<std::uint16_t>(static_cast<std::int16_t>(x + 2 * static_cast<int>(c)));
            const auto py = static_cast<std::uint16_t>(static_cast<std::int16_t>(y + static_cast<int>(r)));
            if (px <= 318 && py <= 199) {
                const std::size_t offset = py * 320U + px;
                buffer[offset] = colour;
                buffer[offset + 1] = colour;
            }
        }
    }
}

}  // namespace

void DrawGlyph(std::uint8_t ch, std::int16_t x, std::int16_t y, const std::uint8_t* font, std::uint8_t colour,
               PixelBuffer& buffer) {
    const std::uint8_t* glyph = font + static_cast<std::size_t>(ch) * GlyphRows;
    if (GlyphFitsOnScreen(x, y)) {
        const std::size_t origin = static_cast<std::size_t>(y) * RowBytes + static_cast<std::size_t>(x);
        DrawWholeGlyph(glyph, origin, colour, buffer);
    } else {
        DrawClippedGlyph(glyph, x, y, colour, buffer);
    }
}
