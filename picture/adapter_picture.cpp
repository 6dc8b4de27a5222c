/*
 * Paints the adapter's contents into an RGBA buffer the caller owns, by one of two separate paths.
 * Graphics pixels go through a colour table built afresh on each call; text goes cell by cell,
 * each glyph row becoming nine dots that choose between two colours. Both paths write every pixel
 * of the buffer with full alpha, so nothing of an earlier picture remains.
 */
#include "picture/adapter_picture.h"

#include "picture/capture.h"
#include "picture/text_colours.h"

namespace {

constexpr std::uint8_t Opaque = 0xFF;
constexpr int CursorFirstLine = 13;
constexpr int CursorLastLine = 14;
constexpr std::uint8_t FirstLineCharacter = 0xC0;
constexpr std::uint8_t LastLineCharacter = 0xDF;

void PutPixel(std::uint8_t* pixel, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    pixel[0] = red;
    pixel[1] = green;
    pixel[2] = blue;
    pixel[3] = Opaque;
}

void PutTextColour(std::uint8_t* pixel, const TextColour& colour) {
    PutPixel(pixel, colour.red, colour.green, colour.blue);
}

// The nine dots of one glyph row, bit 8 the leftmost.
unsigned CellRowDots(std::uint8_t character, std::uint8_t glyphRow) {
    const bool extendsRight = character >= FirstLineCharacter && character <= LastLineCharacter;
    // The glyph's eight dots move up one bit, leaving bit 0 for the ninth. A full row FFh gives
    // 1FFh for character C4h, but 1FEh for a letter.
    return (unsigned{glyphRow} << 1U) | (extendsRight ? (glyphRow & 1U) : 0U);
}

std::size_t Index(int value) { return static_cast<std::size_t>(value); }

void DrawCell(int row, int column, std::uint8_t character, std::uint8_t attribute,
              std::span<const std::uint8_t, FontBytes> font, bool withCursor, std::uint8_t* rgba) {
    const TextColour& foreground = VgaTextColours[attribute & 0x0FU];
    // Bit 7 of the attribute counts as part of the background colour, so it never makes the cell
    // blink.
    const TextColour& background = VgaTextColours[(attribute >> 4U) & 0x0FU];
    for (int line = 0; line < CellHeight; ++line) {
        const bool cursorLine = withCursor && line >= CursorFirstLine && line <= CursorLastLine;
        const std::uint8_t glyphRow = font[std::size_t{character} * CellHeight + Index(line)];
        const unsigned dots = cursorLine ? 0x1FFU : CellRowDots(character, glyphRow);
        std::uint8_t* pixel =
            rgba + ((Index(row) * CellHeight + Index(line)) * TextPictureWidth + Index(column) * CellWidth) * RgbaBytes;
        // The test comes before the decrement, so the unsigned dot runs from 8 down to 0 and stops
        // without wrapping into the body.
        for (unsigned dot = CellWidth; dot-- > 0; pixel += RgbaBytes) {
            PutTextColour(pixel, ((dots >> dot) & 1U) != 0 ? foreground : background);
        }
    }
}

}  // namespace

void DrawGraphicsPicture(std::span<const std::uint8_t, DisplayPixels> pixels, const std::array<DacColour, 256>& palette,
                         std::span<std::uint8_t, GraphicsPictureBytes> rgba) {
    // Widening the 256 entries first spares doing it again for each pixel.
    std::array<std::array<std::uint8_t, RgbaBytes>, 256> colours{};
    for (std::size_t index = 0; index < palette.size(); ++index) {
        const DacColour& entry = palette[index];
        colours[index] = {DacTo8Bit(entry.red), DacTo8Bit(entry.green), DacTo8Bit(entry.blue), Opaque};
    }
    std::uint8_t* pixel = rgba.data();
    for (const std::uint8_t index : pixels) {
        const auto& colour = colours[index];
        PutPixel(pixel, colour[0], colour[1], colour[2]);
        pixel += RgbaBytes;
    }
}

void DrawTextPicture(std::span<const std::uint8_t, TextPageBytes> page, std::span<const std::uint8_t, FontBytes> font,
                     CursorPosition cursor, bool cursorShown, std::span<std::uint8_t, TextPictureBytes> rgba) {
    for (int row = 0; row < TextRows; ++row) {
        for (int column = 0; column < TextColumns; ++column) {
            // A cell is two bytes, character then attribute: row 1, column 2 has them at 164 and
            // 165.
            const std::size_t cell = (Index(row) * TextColumns + Index(column)) * 2;
            const bool withCursor = cursorShown && row == cursor.row && column == cursor.column;
            DrawCell(row, column, page[cell], page[cell + 1], font, withCursor, rgba.data());
        }
    }
}
