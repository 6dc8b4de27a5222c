// A screenshot as the program writes it, read back with libpng: 320x200
// palette indices and the 256 colours of the palette.
#pragma once

#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/display.h"

struct IndexedPicture {
    std::vector<std::uint8_t> indices = std::vector<std::uint8_t>(DisplayPixels);
    std::array<std::uint32_t, 256> colours{};  // 0xRRGGBB
};

// The palette and the rows of an opened PNG, when it has the shape of a
// screenshot: the size is checked before any row is read into the picture.
// libpng's errors come back here through longjmp, so nothing local
// changes after the setjmp.
inline bool ReadIndexedRows(png_structp png, png_infop info, std::FILE* file, IndexedPicture& picture) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(png, info, &palette, &entries);
    const bool shaped = png_get_image_width(png, info) == DisplayWidth &&
                        png_get_image_height(png, info) == DisplayHeight && png_get_bit_depth(png, info) == 8 &&
                        png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && entries == 256;
    if (!shaped) {
        return false;
    }
    for (std::size_t i = 0; i < picture.colours.size(); ++i) {
        picture.colours[i] =
            std::uint32_t{palette[i].red} << 16U | std::uint32_t{palette[i].green} << 8U | palette[i].blue;
    }
    for (int row = 0; row < DisplayHeight; ++row) {
        png_read_row(png, picture.indices.data() + static_cast<std::size_t>(row) * DisplayWidth, nullptr);
    }
    return true;
}

// Nothing when the file cannot be read or is not a 320x200 picture of
// 8-bit indices into 256 colours.
inline std::optional<IndexedPicture> ReadIndexedPng(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return std::nullopt;
    }
    IndexedPicture picture;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool read = ReadIndexedRows(png, info, file, picture);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return read ? std::optional(picture) : std::nullopt;
}
