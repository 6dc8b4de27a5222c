// Turns one of the intro's art files into a C++ table at build time:
//   embed_asset binary INPUT OUTPUT HEADER SYMBOL SIZE          raw bytes
//   embed_asset font   INPUT OUTPUT HEADER SYMBOL SIZE          glyph text file
//   embed_asset png    INPUT OUTPUT HEADER SYMBOL SIZE WIDTH    indexed PNG
// The table is `const std::array<std::uint8_t, SIZE> SYMBOL`, declared in
// HEADER. Any fault in the input stops the build with a message naming it.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The length is not checked here; main compares it with SIZE.
Bytes ReadBinary(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path);
    }
    // istreambuf_iterator hands over every byte, whitespace included, where istream_iterator would
    // skip it.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Glyph file: ';' starts a comment line; each glyph is a line "@XX name"
// followed by 16 rows of 8 characters, '#' set and '.' clear, bit 7 leftmost.
// All 256 glyphs appear once, in ascending order.
Bytes ReadFont(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot open " + path);
    }
    Bytes font;
    std::string line;
    int lineNumber = 0;
    int rowsLeft = 0;
    // Captures by reference, so the message carries the line number current at the call. It always
    // throws, so the code after a call can rely on the condition having been met.
    auto fail = [&](const std::string& what) {
        throw std::runtime_error(path + ":" + std::to_string(lineNumber) + ": " + what);
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // A comment may stand between the rows of a glyph, but an empty line there means that rows
        // are missing.
        if (line.empty() || line[0] == ';') {
            if (rowsLeft != 0 && line.empty()) {
                fail("glyph has fewer than 16 rows");
            }
            continue;
        }
        if (line[0] == '@') {
            if (rowsLeft != 0) {
                fail("glyph has fewer than 16 rows");
            }
            const int code = std::stoi(line.substr(1, 2), nullptr, 16);
            // No rows are pending here, so font.size() / 16 is the number of finished glyphs and
            // thus the next code due. "@41" (65) passes only once 1040 bytes are stored, which
            // catches skipped and repeated glyphs alike.
            if (code != static_cast<int>(font.size() / 16)) {
                fail("glyph " + line.substr(1, 2) + " out of order");
            }
            rowsLeft = 16;
            continue;
        }
        if (rowsLeft == 0) {
            fail("row outside a glyph");
        }
        if (line.size() != 8) {
            fail("row is not 8 characters wide");
        }
        std::uint8_t bits = 0;
        for (char pixel : line) {
            if (pixel != '#' && pixel != '.') {
                fail("pixel is neither '#' nor '.'");
            }
            // Each pixel pushes the earlier ones up a bit, so after eight the first is bit 7:
            // "##....#." grows through 1, 3, 6, 12, 24, 48 and 97 to 194.
            bits = static_cast<std::uint8_t>((bits << 1) | (pixel == '#' ? 1 : 0));
        }
        font.push_back(bits);
        --rowsLeft;
    }
    // No '@' line follows the last glyph to reveal missing rows. Whole glyphs missing at the end
    // pass here and are caught by the size check in main.
    if (rowsLeft != 0) {
        fail("last glyph has fewer than 16 rows");
    }
    return font;
}

// The raw palette indices of an 8-bit palette-type PNG.
Bytes ReadIndexedPng(const std::string& path, std::size_t width, std::size_t size) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        throw std::runtime_error("cannot open " + path);
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 when first called; an error in a libpng call below jumps back here with a
    // non-zero value.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error(path + " is not a readable PNG");
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    // Palette images can also pack several pixels into a byte; only a depth of 8 gives one byte
    // per index.
    const bool indexed = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8;
    const std::size_t pngWidth = png_get_image_width(png, info);
    const std::size_t pngHeight = png_get_image_height(png, info);
    // The height follows from the arguments: SIZE 64000 with WIDTH 320 demands 200 rows. Checking
    // before the reads ensures that the rows fill the buffer exactly.
    if (!indexed || pngWidth != width || pngWidth * pngHeight != size) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error(path + " must be an 8-bit indexed PNG of " + std::to_string(width) + " x " +
                                 std::to_string(size / width));
    }
    Bytes pixels(size);
    for (std::size_t row = 0; row < pngHeight; ++row) {
        png_read_row(png, pixels.data() + row * width, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return pixels;
}

std::string CppTable(const Bytes& bytes, const std::string& header, const std::string& symbol,
                     const std::string& input) {
    std::ostringstream out;
    out << "// Made from " << input << " by embed_asset at build time.\n";
    // The generated file includes nothing else, so HEADER must bring in std::array and
    // std::uint8_t. It must also declare the symbol extern, since a const at namespace scope is
    // otherwise local to its file.
    out << "#include \"" << header << "\"\n\n";
    out << "const std::array<std::uint8_t, " << bytes.size() << "> " << symbol << "{{";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A new line starts at every sixteenth byte. Without the cast a std::uint8_t would be
        // printed as a character, not a number.
        out << (i % 16 == 0 ? "\n    " : " ") << static_cast<int>(bytes[i]) << ',';
    }
    out << "\n}};\n";
    return out.str();
}

// Only the png kind uses size and width.
Bytes ReadAsset(const std::string& kind, const std::string& input, std::size_t size, std::size_t width) {
    if (kind == "binary") {
        return ReadBinary(input);
    }
    if (kind == "font") {
        return ReadFont(input);
    }
    if (kind == "png") {
        return ReadIndexedPng(input, width, size);
    }
    throw std::runtime_error("unknown kind " + kind);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::cerr << "usage: embed_asset binary|font|png INPUT OUTPUT HEADER SYMBOL SIZE [WIDTH]\n";
        return 2;
    }
    try {
        const std::string input = argv[2];
        const std::size_t size = std::stoul(argv[6]);
        // Without WIDTH a PNG has to be a single row of SIZE pixels.
        const std::size_t width = argc > 7 ? std::stoul(argv[7]) : size;
        const Bytes bytes = ReadAsset(argv[1], input, size, width);
        // For binary and font input this is the only length check: 255 glyphs give 4080 bytes, not
        // 4096. It runs before the output is opened, so a rejected input leaves an earlier output
        // untouched.
        if (bytes.size() != size) {
            throw std::runtime_error(input + " holds " + std::to_string(bytes.size()) + " bytes, not " +
                                     std::to_string(size));
        }
        std::ofstream(argv[3]) << CppTable(bytes, argv[4], argv[5], input);
    } catch (const std::exception& error) {
        // Numbers that std::stoul or std::stoi cannot parse end here too. Exit code 1 marks a
        // failed conversion, 2 a wrong command line.
        std::cerr << "embed_asset: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
