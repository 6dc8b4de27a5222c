// Our PNG encoder against libpng's decoder: what libpng reads back from the
// bytes is the picture and the palette that went in, for pictures of many
// shapes and palettes of every size.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "picture/capture.h"
#include "picture/png_writer.h"

namespace {

struct DecodedPng {
    bool read = false;
    std::string error;
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    std::vector<PngColour> palette;
    std::vector<std::uint8_t> indices;
};

struct ByteSource {
    const std::vector<std::uint8_t>* bytes;
    std::size_t offset;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<ByteSource*>(png_get_io_ptr(png));
    if (source->offset + length > source->bytes->size()) {
        png_error(png, "read past the end");
    }
    std::memcpy(out, source->bytes->data() + source->offset, length);
    source->offset += length;
}

void NoteError(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

// libpng checks every chunk's CRC and the zlib stream's checksum as it reads.
DecodedPng Decode(const std::vector<std::uint8_t>& bytes) {
    DecodedPng decoded;
    ByteSource source{&bytes, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decoded.error, NoteError, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &source, ReadFromMemory);
        png_read_info(png, info);
        int compression = 0;
        int filter = 0;
        png_get_IHDR(png, info, &decoded.width, &decoded.height, &decoded.bitDepth, &decoded.colourType,
                     &decoded.interlace, &compression, &filter);
        png_colorp palette = nullptr;
        int entries = 0;
        png_get_PLTE(png, info, &palette, &entries);
        for (int i = 0; i < entries; ++i) {
            decoded.palette.push_back(PngColour{palette[i].red, palette[i].green, palette[i].blue});
        }
        decoded.indices.resize(std::size_t{decoded.width} * decoded.height);
        for (png_uint_32 row = 0; row < decoded.height; ++row) {
            png_read_row(png, decoded.indices.data() + std::size_t{row} * decoded.width, nullptr);
        }
        png_read_end(png, nullptr);
        decoded.read = source.offset == bytes.size();
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return decoded;
}

struct Shape {
    int width, height;
    std::size_t paletteEntries;
    bool sparse;  // mostly index 0, as a fire field away from its sparks
};

class PngWriterAgainstLibpng : public testing::TestWithParam<Shape> {};

TEST_P(PngWriterAgainstLibpng, ReadsBackThePictureAndPalette) {
    const Shape shape = GetParam();
    std::mt19937 random(static_cast<unsigned>(shape.width * 7919 + shape.height * 31) + shape.paletteEntries);
    std::vector<PngColour> palette(shape.paletteEntries);
    for (PngColour& colour : palette) {
        colour = PngColour{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                           static_cast<std::uint8_t>(random())};
    }
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(shape.height));
    for (std::uint8_t& index : indices) {
        const bool blank = shape.sparse && random() % 4 != 0;
        index = blank ? std::uint8_t{0} : static_cast<std::uint8_t>(random() % shape.paletteEntries);
    }

    for (const PngPacking packing : {PngPacking::Smallest, PngPacking::Quickest}) {
        SCOPED_TRACE(packing == PngPacking::Smallest ? "smallest" : "quickest");
        const DecodedPng decoded = Decode(EncodeIndexedPng(indices, shape.width, shape.height, palette, packing));

        ASSERT_TRUE(decoded.read) << decoded.error;
        EXPECT_EQ(decoded.width, static_cast<png_uint_32>(shape.width));
        EXPECT_EQ(decoded.height, static_cast<png_uint_32>(shape.height));
        EXPECT_EQ(decoded.bitDepth, 8);
        EXPECT_EQ(decoded.colourType, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(decoded.interlace, PNG_INTERLACE_NONE);
        ASSERT_EQ(decoded.palette.size(), palette.size());
        for (std::size_t i = 0; i < palette.size(); ++i) {
            EXPECT_EQ(std::tie(decoded.palette[i].red, decoded.palette[i].green, decoded.palette[i].blue),
                      std::tie(palette[i].red, palette[i].green, palette[i].blue))
                << "palette entry " << i;
        }
        EXPECT_EQ(decoded.indices, indices);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PngWriterAgainstLibpng,
                         testing::Values(Shape{320, 200, 256, false}, Shape{320, 200, 256, true}, Shape{1, 1, 1, false},
                                         Shape{7, 3, 16, false}, Shape{1000, 1, 2, false}, Shape{1, 1000, 255, true},
                                         Shape{720, 400, 16, true}, Shape{1024, 768, 256, false}));

TEST(PngWriter, RefusesWhatItCannotDescribe) {
    const std::vector<PngColour> palette(4);
    const std::vector<std::uint8_t> indices(6);
    struct Case {
        const char* what;
        int width, height;
        std::size_t paletteEntries, pixels;
    };
    for (const Case& c : {Case{"no columns", 0, 6, 4, 0}, Case{"no rows", 6, 0, 4, 0}, Case{"no palette", 2, 3, 0, 6},
                          Case{"too many colours", 2, 3, 257, 6}, Case{"too few pixels", 2, 3, 4, 5},
                          Case{"too many pixels", 2, 2, 4, 6}, Case{"a negative width", -2, -3, 4, 6}}) {
        const std::vector<PngColour> colours(c.paletteEntries);
        const std::vector<std::uint8_t> pixels(c.pixels);
        EXPECT_TRUE(EncodeIndexedPng(pixels, c.width, c.height, colours).empty()) << c.what;
    }
    EXPECT_FALSE(EncodeIndexedPng(indices, 2, 3, palette).empty());
}

// The screenshot's own path: the DAC's 6-bit colours widened as the window
// shows them, and a write that fails reported as a failure.
TEST(PngWriter, ScreenshotsCarryTheDacColoursAndReportFailedWrites) {
    Frame frame{};
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        frame.pixels[i] = static_cast<std::uint8_t>(i * 37 % 251);
    }
    for (std::size_t i = 0; i < frame.palette.size(); ++i) {
        frame.palette[i] = DacColour{static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>(63 - i % 64),
                                     static_cast<std::uint8_t>(i / 4)};
    }
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(WritePng(file, frame));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::ftell(file)));
    std::rewind(file);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);

    const DecodedPng decoded = Decode(bytes);
    ASSERT_TRUE(decoded.read) << decoded.error;
    ASSERT_EQ(decoded.palette.size(), 256U);
    for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(decoded.palette[i].red, DacTo8Bit(frame.palette[i].red)) << i;
        EXPECT_EQ(decoded.palette[i].green, DacTo8Bit(frame.palette[i].green)) << i;
        EXPECT_EQ(decoded.palette[i].blue, DacTo8Bit(frame.palette[i].blue)) << i;
    }
    EXPECT_TRUE(std::equal(decoded.indices.begin(), decoded.indices.end(), frame.pixels.begin(), frame.pixels.end()));

    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(WritePng(full, frame));
    std::fclose(full);
}

}  // namespace
