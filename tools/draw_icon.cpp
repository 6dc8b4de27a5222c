// Draws the program's icon from the board's logo at build time:
//   draw_icon LOGO.png SIZE OUTPUT.png   (or OUTPUT.rgba: the bare RGBA pixels)
// The logo's winged emblem (the pixels of the palette's orange-to-yellow
// ramp above the lettering), its pixels 1.2 times as tall as wide as on the
// VGA's 4:3 screen, stands on a rounded square filled with the
// intro's dark-blue ramp, darkest at the top, as the night sky over the
// fire. The output is a SIZE x SIZE RGBA PNG; each pixel is the mean of
// 8 x 8 samples, so edges are smooth at any size.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int SamplesAcross = 8;
constexpr int EmblemRampFirst = 192;     // orange to yellow
constexpr int LetteringRampFirst = 128;  // dark blue to orange
constexpr int SkyRampFirst = 64;         // black to dark blue
constexpr int RampLength = 64;
constexpr double CornerRadius = 1.0 / 6.0;  // of the icon's side
constexpr double Margin = 1.0 / 12.0;       // around the emblem, of the side
constexpr double PixelAspect = 1.2;         // a mode-13h pixel on a 4:3 screen, height over width

struct Rgb {
    std::uint8_t red, green, blue;
};

struct Logo {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // palette indices, row by row
    std::array<Rgb, 256> palette{};

    int At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

Logo ReadLogo(const std::string& path) {
    const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
    if (file == nullptr) {
        throw std::runtime_error("cannot open " + path);
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Logo logo;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error(path + " is not a readable PNG");
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(png, info) != 8 ||
        png_get_PLTE(png, info, &colours, &count) == 0 || count != 256) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error(path + " is not an 8-bit PNG in the intro's 256 colours");
    }
    for (std::size_t i = 0; i < logo.palette.size(); ++i) {
        logo.palette[i] = Rgb{colours[i].red, colours[i].green, colours[i].blue};
    }
    logo.width = static_cast<int>(png_get_image_width(png, info));
    logo.height = static_cast<int>(png_get_image_height(png, info));
    logo.pixels.resize(static_cast<std::size_t>(logo.width * logo.height));
    for (int row = 0; row < logo.height; ++row) {
        png_read_row(png, logo.pixels.data() + static_cast<std::ptrdiff_t>(row * logo.width), nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return logo;
}

struct Box {
    int left, top, right, bottom;  // right and bottom just outside
};

// The emblem: pixels of the orange-to-yellow ramp above the first row of
// lettering.
Box FindEmblem(const Logo& logo) {
    int letteringTop = logo.height;
    for (int y = 0; y < logo.height && letteringTop == logo.height; ++y) {
        for (int x = 0; x < logo.width; ++x) {
            const int index = logo.At(x, y);
            if (index >= LetteringRampFirst && index < EmblemRampFirst) {
                letteringTop = y;
                break;
            }
        }
    }
    Box box{logo.width, logo.height, 0, 0};
    for (int y = 0; y < letteringTop; ++y) {
        for (int x = 0; x < logo.width; ++x) {
            if (logo.At(x, y) >= EmblemRampFirst) {
                box = Box{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                          std::max(box.bottom, y + 1)};
            }
        }
    }
    if (box.right <= box.left) {
        throw std::runtime_error("the logo has no emblem above its lettering");
    }
    box.bottom = std::min(box.bottom, letteringTop);
    return box;
}

bool InsideRoundedSquare(double x, double y, double side) {
    const double radius = side * CornerRadius;
    const double dx = std::max({radius - x, 0.0, x - (side - radius)});
    const double dy = std::max({radius - y, 0.0, y - (side - radius)});
    return dx * dx + dy * dy <= radius * radius;
}

class IconPainter {
public:
    IconPainter(const Logo& logo, int side) : logo_(logo), box_(FindEmblem(logo)), side_(side) {
        const double room = side * (1 - 2 * Margin);
        scale_ = std::min(room / (box_.right - box_.left), room / ((box_.bottom - box_.top) * PixelAspect));
        left_ = (side - scale_ * (box_.right - box_.left)) / 2;
        top_ = (side - scale_ * PixelAspect * (box_.bottom - box_.top)) / 2;
    }

    // RGBA, row by row.
    std::vector<std::uint8_t> Paint() const {
        std::vector<std::uint8_t> rgba;
        rgba.reserve(static_cast<std::size_t>(side_ * side_ * 4));
        for (int y = 0; y < side_; ++y) {
            for (int x = 0; x < side_; ++x) {
                AppendPixel(rgba, x, y);
            }
        }
        return rgba;
    }

private:
    // The emblem's colour at icon position (x, y), or the sky's.
    Rgb ColourAt(double x, double y) const {
        const int sourceX = box_.left + static_cast<int>(std::floor((x - left_) / scale_));
        const int sourceY = box_.top + static_cast<int>(std::floor((y - top_) / (scale_ * PixelAspect)));
        if (sourceX >= box_.left && sourceX < box_.right && sourceY >= box_.top && sourceY < box_.bottom &&
            logo_.At(sourceX, sourceY) >= EmblemRampFirst) {
            return logo_.palette[static_cast<std::size_t>(logo_.At(sourceX, sourceY))];
        }
        const int step = std::clamp(static_cast<int>(y / side_ * RampLength), 0, RampLength - 1);
        return logo_.palette[static_cast<std::size_t>(SkyRampFirst + step)];
    }

    void AppendPixel(std::vector<std::uint8_t>& rgba, int x, int y) const {
        int covered = 0;
        std::array<int, 3> sum{};
        for (int sy = 0; sy < SamplesAcross; ++sy) {
            for (int sx = 0; sx < SamplesAcross; ++sx) {
                const double px = x + (sx + 0.5) / SamplesAcross;
                const double py = y + (sy + 0.5) / SamplesAcross;
                if (!InsideRoundedSquare(px, py, side_)) {
                    continue;
                }
                const Rgb colour = ColourAt(px, py);
                sum[0] += colour.red;
                sum[1] += colour.green;
                sum[2] += colour.blue;
                ++covered;
            }
        }
        for (const int component : sum) {
            rgba.push_back(static_cast<std::uint8_t>(covered == 0 ? 0 : (component + covered / 2) / covered));
        }
        constexpr int Samples = SamplesAcross * SamplesAcross;
        rgba.push_back(static_cast<std::uint8_t>((covered * 255 + Samples / 2) / Samples));
    }

    const Logo& logo_;
    Box box_;
    int side_;
    double scale_ = 1, left_ = 0, top_ = 0;
};

// A name ending in .rgba gets the bare pixels, for the window to embed.
void WriteRawIcon(const std::string& path, const std::vector<std::uint8_t>& rgba) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool written = file != nullptr && std::fwrite(rgba.data(), 1, rgba.size(), file) == rgba.size();
    if (file == nullptr || std::fclose(file) != 0 || !written) {
        throw std::runtime_error("cannot write " + path);
    }
}

void WriteIcon(const std::string& path, int side, const std::vector<std::uint8_t>& rgba) {
    if (path.ends_with(".rgba")) {
        WriteRawIcon(path, rgba);
        return;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(side);
    png.height = static_cast<png_uint_32>(side);
    png.format = PNG_FORMAT_RGBA;
    if (png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 0, nullptr) == 0) {
        throw std::runtime_error(path + ": " + static_cast<const char*>(png.message));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: draw_icon LOGO.png SIZE OUTPUT.png|OUTPUT.rgba\n";
        return 2;
    }
    try {
        const int side = std::stoi(argv[2]);
        if (side < 16 || side > 1024) {
            throw std::runtime_error(std::string("icon size out of 16..1024: ") + argv[2]);
        }
        const Logo logo = ReadLogo(argv[1]);
        WriteIcon(argv[3], side, IconPainter(logo, side).Paint());
    } catch (const std::exception& error) {
        std::cerr << "draw_icon: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
