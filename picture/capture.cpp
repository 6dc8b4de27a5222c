#include "picture/capture.h"

#include <png.h>

#include <algorithm>

Frame CaptureDisplay(const AdapterView& view) {
    Frame frame{};
    std::copy(view.pixels.begin(), view.pixels.end(), frame.pixels.begin());
    frame.palette = view.palette;
    return frame;
}

bool WritePng(std::FILE* file, const Frame& frame) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    std::array<png_color, 256> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        colours[i] = png_color{DacTo8Bit(frame.palette[i].red), DacTo8Bit(frame.palette[i].green),
                               DacTo8Bit(frame.palette[i].blue)};
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, DisplayWidth, DisplayHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    png_write_info(png, info);
    for (int row = 0; row < DisplayHeight; ++row) {
        png_write_row(png, frame.pixels.data() + row * DisplayWidth);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fflush(file) == 0 && std::ferror(file) == 0;
}
