#include "picture/png_writer.h"

#include <zlib.h>

#include <array>
#include <string_view>

namespace {

constexpr std::array<std::uint8_t, 8> Signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t BitDepth = 8;
constexpr std::uint8_t IndexedColour = 3;
constexpr std::uint8_t NoFilter = 0;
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

// Each row behind its filter byte.
std::vector<std::uint8_t> FilteredRows(std::span<const std::uint8_t> indices, std::size_t width, std::size_t height) {
    std::vector<std::uint8_t> rows;
    rows.reserve((width + 1) * height);
    for (std::size_t row = 0; row < height; ++row) {
        rows.push_back(NoFilter);
        const auto start = indices.begin() + static_cast<std::ptrdiff_t>(row * width);
        rows.insert(rows.end(), start, start + static_cast<std::ptrdiff_t>(width));
    }
    return rows;
}

// The zlib stream of the bytes; empty when zlib fails.
std::vector<std::uint8_t> Compressed(const std::vector<std::uint8_t>& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<std::uint8_t> stream(size);
    if (compress2(stream.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION) !=
        Z_OK) {
        return {};
    }
    stream.resize(size);
    return stream;
}

bool Encodable(std::span<const std::uint8_t> indices, int width, int height, std::span<const PngColour> palette) {
    return width > 0 && height > 0 && width <= LargestSide && height <= LargestSide && !palette.empty() &&
           palette.size() <= MostPaletteEntries &&
           indices.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

}  // namespace

std::vector<std::uint8_t> EncodeIndexedPng(std::span<const std::uint8_t> indices, int width, int height,
                                           std::span<const PngColour> palette) {
    if (!Encodable(indices, width, height, palette)) {
        return {};
    }
    const std::vector<std::uint8_t> data =
        Compressed(FilteredRows(indices, static_cast<std::size_t>(width), static_cast<std::size_t>(height)));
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
