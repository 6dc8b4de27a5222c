/*
 * Turns the indexed frame and its palette into terminal commands that show it as one image.
 * KittyImageData packs the pixels as a PNG or as zlib data, FitKittyPicture picks the cells to
 * cover, and WriteKittyImage puts the packed bytes in base64 and cuts them into commands. The
 * format passed to KittyImageData must also go to WriteKittyImage, since the first command names
 * it.
 */
#include "hosts/terminal/kitty_graphics.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "picture/capture.h"
#include "picture/letterbox.h"
#include "picture/png_writer.h"

namespace {

// A multiple of 4, so no chunk but the last can end inside a group of base64 digits.
constexpr std::size_t ChunkBytes = 4096;  // of base64: the most the protocol allows in one command
// KittyDeleteImage names the same i=1: change both together, or the picture stays on the screen.
constexpr std::string_view ImageNumbers = "i=1,p=1";

constexpr std::string_view Base64Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendBase64(std::string_view bytes, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + (bytes.size() + 2) / 3 * 4);
    char* at = out.data() + start;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t triple = byte(i) << 16U | byte(i + 1) << 8U | byte(i + 2);
        *at++ = Base64Digits[triple >> 18U];
        *at++ = Base64Digits[triple >> 12U & 63U];
        *at++ = Base64Digits[triple >> 6U & 63U];
        *at++ = Base64Digits[triple & 63U];
    }
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        // One byte left gives two digits and two '=': 0x4D becomes "TQ==". Two bytes left give
        // three digits and one '='.
        const std::uint32_t triple = byte(i) << 16U | (two ? byte(i + 1) << 8U : 0U);
        *at++ = Base64Digits[triple >> 18U];
        *at++ = Base64Digits[triple >> 12U & 63U];
        *at++ = two ? Base64Digits[triple >> 6U & 63U] : '=';
        *at++ = '=';
    }
}

std::string DeflatedRgb(std::span<const std::uint8_t, DisplayPixels> pixels,
                        const std::array<DacColour, 256>& palette) {
    std::vector<std::uint8_t> rgb(3 * DisplayPixels);
    std::array<std::array<std::uint8_t, 3>, 256> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        colours[i] = {DacTo8Bit(palette[i].red), DacTo8Bit(palette[i].green), DacTo8Bit(palette[i].blue)};
    }
    for (std::size_t i = 0; i < DisplayPixels; ++i) {
        std::copy_n(colours[pixels[i]].data(), 3, rgb.data() + 3 * i);
    }
    // compressBound is the worst case, so the buffer is large enough for any frame; compress2 then
    // sets size to the length used.
    uLongf size = compressBound(static_cast<uLong>(rgb.size()));
    std::string data(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(data.data()), &size, rgb.data(), static_cast<uLong>(rgb.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK) {
        return {};
    }
    data.resize(size);
    return data;
}

}  // namespace

std::string KittyImageData(std::span<const std::uint8_t, DisplayPixels> pixels,
                           const std::array<DacColour, 256>& palette, KittyImageFormat format) {
    if (format == KittyImageFormat::DeflatedRgb) {
        return DeflatedRgb(pixels, palette);
    }
    std::array<PngColour, 256> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        colours[i] = {DacTo8Bit(palette[i].red), DacTo8Bit(palette[i].green), DacTo8Bit(palette[i].blue)};
    }
    const std::vector<std::uint8_t> png =
        EncodeIndexedPng(pixels, DisplayWidth, DisplayHeight, colours, PngPacking::Quickest);
    return {png.begin(), png.end()};
}

PictureArea FitKittyPicture(TerminalSize size, int cellWidth, int cellHeight) {
    if (cellWidth <= 0 || cellHeight <= 0) {
        cellWidth = 1;
        cellHeight = 2;
    }
    const int columns = std::max(size.columns, 0);
    const int rows = std::max(size.rows, 0);
    // 80 x 24 cells of 10 x 20 are 800 x 480 pixels; the 4:3 area in them is 640 x 480, so 64 x 24
    // cells with 8 columns left free on each side.
    const DisplayArea pixels = FitDisplayArea(columns * cellWidth, rows * cellHeight);
    // The cells nearest to the 4:3 pixels, never more than the terminal has.
    const int pictureColumns =
        std::min(columns, static_cast<int>(std::lround(pixels.width / static_cast<double>(cellWidth))));
    const int pictureRows =
        std::min(rows, static_cast<int>(std::lround(pixels.height / static_cast<double>(cellHeight))));
    return PictureArea{(columns - pictureColumns) / 2, (rows - pictureRows) / 2, pictureColumns, pictureRows};
}

void WriteKittyImage(std::string_view data, KittyImageFormat format, const PictureArea& area, std::string& out) {
    std::string base64;
    AppendBase64(data, base64);
    out.reserve(out.size() + base64.size() + base64.size() / ChunkBytes * 16 + 96);
    out += "\x1b_Ga=T,q=2,C=1,";
    out += ImageNumbers;
    // A PNG holds its own size; bare RGB needs the width and height told, and o=z for the zlib
    // packing.
    out += format == KittyImageFormat::IndexedPng ? ",f=100" : ",f=24,o=z,s=320,v=200";
    out += ",c=" + std::to_string(area.columns) + ",r=" + std::to_string(area.rows);
    // Empty data still passes once, so the command begun above is ended. 5000 digits go as 4096
    // with m=1 and 904 with m=0; exactly 4096 go as one chunk with m=0.
    for (std::size_t at = 0; at < base64.size() || at == 0; at += ChunkBytes) {
        const bool last = at + ChunkBytes >= base64.size();
        if (at > 0) {
            out += "\x1b_G";
        } else {
            out += ',';
        }
        out += last ? "m=0;" : "m=1;";
        out.append(base64, at, ChunkBytes);
        out += "\x1b\\";
    }
}
