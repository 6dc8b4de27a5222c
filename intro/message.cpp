#include "intro/message.h"

#include <array>

#include "intro/driver.h"
#include "platform/bios.h"

const std::string_view Message =
    "Tarnwickgallopade      Fido Net 9:876/543.2     Proboard 2.12     Online CD's     "
    "Adult File Base Including Animation, Stills, Text Files        50 OnLine Games";

namespace {

constexpr std::array<std::uint8_t, 8> BitMask{0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

constexpr int GlyphRows = 16;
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

void DrawGlyph(std::uint8_t ch, std::int16_t x, std::int16_t y, const std::uint8_t* font, std::uint8_t colour,
               PixelBuffer& buffer) {
    for (int r = 0; r < GlyphRows; ++r) {
        const std::uint8_t bits = font[ch * GlyphRows + r];
        for (int c = 0; c < 8; ++c) {
            if ((bits & BitMask[c]) == 0) {
                continue;
            }
            const auto px = static_cast<std::uint16_t>(static_cast<std::int16_t>(x + 2 * c));
            const auto py = static_cast<std::uint16_t>(static_cast<std::int16_t>(y + r));
            if (px <= 318 && py <= 199) {
                const std::size_t offset = py * 320U + px;
                buffer[offset] = colour;
                buffer[offset + 1] = colour;
            }
        }
    }
}

// Each pixel becomes the average of its four neighbours. Working in place in
// ascending order, the neighbours above and to the left already hold this
// pass's results, which gives the band its smeared, flowing look.
void SmoothBand() {
    std::uint8_t* frame = FrameBuffer->data();
    for (std::size_t p = std::size_t{160} * 320; p < std::size_t{199} * 320; ++p) {
        frame[p] = static_cast<std::uint8_t>((frame[p - 320] + frame[p - 1] + frame[p + 320] + frame[p + 1]) / 4);
    }
}
