#include "picture/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr std::array<std::uint8_t, 8> Signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t BitDepth = 8;
constexpr std::uint8_t IndexedColour = 3;
constexpr std::uint8_t NoFilter = 0;
constexpr std::uint8_t UpFilter = 2;
constexpr std::size_t MostPaletteEntries = 256;
// Far beyond any picture the program makes, and the products stay in range.
constexpr int LargestSide = 1 << 14;

void AppendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> static_cast<unsigned>(shift)));
    }
}

// Length, type, data and the CRC of type and data.
void AppendChunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
    AppendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeStart = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + typeStart, static_cast<uInt>(out.size() - typeStart));
    AppendBigEndian(out, static_cast<std::uint32_t>(crc));
}

std::vector<std::uint8_t> Header(int width, int height) {
    std::vector<std::uint8_t> header;
    AppendBigEndian(header, static_cast<std::uint32_t>(width));
    AppendBigEndian(header, static_cast<std::uint32_t>(height));
    // Deflate, PNG's one filter method (a filter byte before each row), no interlace.
    header.insert(header.end(), {BitDepth, IndexedColour, 0, 0, 0});
    return header;
}

std::vector<std::uint8_t> PaletteBytes(std::span<const PngColour> palette) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(palette.size() * 3);
    for (const PngColour& colour : palette) {
        bytes.insert(bytes.end(), {colour.red, colour.green, colour.blue});
    }
    return bytes;
}

// Each row behind its filter byte: as it is, or less the row above (the
// first row less a row of zeros).
std::vector<std::uint8_t> FilteredRows(std::span<const std::uint8_t> indices, std::size_t width, std::size_t height,
                                       PngPacking packing) {
    std::vector<std::uint8_t> rows((width + 1) * height);
    for (std::size_t row = 0; row < height; ++row) {
        std::uint8_t* out = rows.data() + row * (width + 1);
        const std::uint8_t* in = indices.data() + row * width;
        if (packing == PngPacking::Smallest) {
            out[0] = NoFilter;
            std::copy(in, in + width, out + 1);
            continue;
        }
        out[0] = UpFilter;
        for (std::size_t x = 0; x < width; ++x) {
            out[1 + x] = static_cast<std::uint8_t>(in[x] - (row > 0 ? in[x - width] : 0));
        }
    }
    return rows;
}

// The zlib stream of the bytes; empty when zlib fails.
std::vector<std::uint8_t> Compressed(const std::vector<std::uint8_t>& bytes, PngPacking packing) {
    z_stream stream{};
    const bool quickest = packing == PngPacking::Quickest;
    if (deflateInit2(&stream, quickest ? 1 : Z_DEFAULT_COMPRESSION, Z_DEFLATED, MAX_WBITS, 8,
                     quickest ? Z_RLE : Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(bytes.size())));
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : std::vector<std::uint8_t>();
}

bool Encodable(std::span<const std::uint8_t> indices, int width, int height, std::span<const PngColour> palette) {
    return width > 0 && height > 0 && width <= LargestSide && height <= LargestSide && !palette.empty() &&
           palette.size() <= MostPaletteEntries &&
           indices.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

}  // namespace

std::vector<std::uint8_t> EncodeIndexedPng(std::span<const std::uint8_t> indices, int width, int height,
                                           std::span<const PngColour> palette, PngPacking packing) {
    if (!Encodable(indices, width, height, palette)) {
        return {};
    }
    const std::vector<std::uint8_t> data = Compressed(
        FilteredRows(indices, static_cast<std::size_t>(width), static_cast<std::size_t>(height), packing), packing);
    if (data.empty()) {
        return {};
    }
    std::vector<std::uint8_t> png(Signature.begin(), Signature.end());
    AppendChunk(png, "IHDR", Header(width, height));
    AppendChunk(png, "PLTE", PaletteBytes(palette));
    AppendChunk(png, "IDAT", data);
    AppendChunk(png, "IEND", {});
    return png;
}
