// The board look against chafa (Debian's image-to-terminal converter) at
// the same 80x25 grid, with the same symbols (space, full block, the four
// halves, the three shades) and sixteen colours: the intro's frames go to
// chafa as PNGs, its cells are read back from its output, and both screens
// are painted over the frame's pixels as a caller's terminal shows them, in
// the CGA colours. Ours must be at least as near the frame as chafa's at
// each of the settings that serve it best.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "bbs/board_cells.h"
#include "picture/capture.h"
#include "tests/board_look_paint.h"
#include "tests/executable_run.h"
#include "tests/scripted_intro.h"

namespace {

using board_look::Rgb;
using board_look::ScreenError;
using board_look::SixteenColours;

constexpr int Columns = 80;
constexpr int Rows = 25;

const std::map<int, Frame>& IntroFrames() {
    static const std::map<int, Frame> frames = [] {
        std::map<int, Frame> captured;
        intro_test::RunIntroFrames(1000, [&](int number, IntroState& /*state*/) {
            if (number == 20 || number == 150 || number == 300 || number == 1000) {
                captured[number] = CaptureDisplay(ViewAdapter());
            }
        });
        return captured;
    }();
    return frames;
}

// An SGR colour number's 0-7 (ANSI order: bit 0 red, 1 green, 2 blue) in a
// board cell's VGA order (bit 0 blue, 1 green, 2 red).
std::uint32_t VgaOrder(int ansi) {
    const auto a = static_cast<std::uint32_t>(ansi);
    return ((a & 1U) << 2) | (a & 2U) | ((a & 4U) >> 2);
}

// The sixteen colours chafa assumes a terminal shows, in SGR order 30-37
// then 90-97, as its colour picks show them (the probe test below).
SixteenColours ChafaColours() {
    constexpr std::array<std::uint32_t, 16> ansi{0x000000, 0x800000, 0x007000, 0x707000, 0x000070, 0x700070,
                                                 0x007070, 0xC0C0C0, 0x404040, 0xFF0000, 0x00FF00, 0xFFFF00,
                                                 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    SixteenColours vga{};
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t code = ansi[static_cast<std::size_t>(i)];
        vga[VgaOrder(i & 7) | (static_cast<std::uint32_t>(i) & 8U)] = {
            static_cast<float>(code >> 16), static_cast<float>((code >> 8) & 0xFF), static_cast<float>(code & 0xFF)};
    }
    return vga;
}

std::optional<std::uint8_t> BoardSymbol(char32_t symbol) {
    switch (symbol) {
        case U' ': return cp437::Blank;
        case U'\u2588': return cp437::FullBlock;
        case U'\u2580': return cp437::UpperHalf;
        case U'\u2584': return cp437::LowerHalf;
        case U'\u258C': return cp437::LeftHalf;
        case U'\u2590': return cp437::RightHalf;
        case U'\u2591': return cp437::LightShade;
        case U'\u2592': return cp437::MediumShade;
        case U'\u2593': return cp437::DarkShade;
        default: return std::nullopt;
    }
}

// What a terminal shows for chafa's output: its cells, row by row, or why
// they cannot be read (a sequence or symbol outside what chafa was asked
// for, rows of the wrong length, a default colour showing where the cell
// is seen).
struct ChafaScreen {
    std::vector<BoardCell> cells;
    std::string fault;
};

class ChafaReader {
public:
    ChafaScreen Read(const std::string& bytes) {
        std::size_t at = 0;
        while (at < bytes.size() && screen_.fault.empty()) {
            const auto byte = static_cast<unsigned char>(bytes[at]);
            if (byte == 0x1B) {
                at = Sequence(bytes, at);
            } else if (byte == '\n') {
                EndRow();
                ++at;
            } else {
                at = Symbol(bytes, at);
            }
        }
        if (screen_.fault.empty() && column_ != 0) {
            EndRow();
        }
        if (screen_.fault.empty() && screen_.cells.size() != static_cast<std::size_t>(Columns * Rows)) {
            screen_.fault = std::to_string(screen_.cells.size()) + " cells";
        }
        return screen_;
    }

private:
    static constexpr int Default = -1;

    std::size_t Sequence(const std::string& bytes, std::size_t at) {
        if (at + 1 >= bytes.size() || bytes[at + 1] != '[') {
            screen_.fault = "an escape that is not CSI";
            return bytes.size();
        }
        std::vector<int> parameters{0};
        std::size_t i = at + 2;
        for (; i < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[i])) != 0 || bytes[i] == ';'); ++i) {
            if (bytes[i] == ';') {
                parameters.push_back(0);
            } else {
                parameters.back() = parameters.back() * 10 + (bytes[i] - '0');
            }
        }
        if (i >= bytes.size() || bytes[i] != 'm') {
            screen_.fault = "a sequence other than SGR: " + bytes.substr(at + 1, i - at);
            return bytes.size();
        }
        for (const int p : parameters) {
            Select(p);
        }
        return i + 1;
    }

    void Select(int p) {
        if (p == 0) {
            foreground_ = background_ = Default;
            bold_ = reverse_ = false;
        } else if (p == 1) {
            bold_ = true;
        } else if (p == 7) {
            reverse_ = true;
        } else if (p >= 30 && p <= 37) {
            foreground_ = p - 30;
        } else if (p >= 90 && p <= 97) {
            foreground_ = p - 90 + 8;
        } else if (p >= 40 && p <= 47) {
            background_ = p - 40;
        } else if (p >= 100 && p <= 107) {
            background_ = p - 100 + 8;
        } else {
            screen_.fault = "SGR " + std::to_string(p);
        }
    }

    std::size_t Symbol(const std::string& bytes, std::size_t at) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        char32_t code = lead;
        std::size_t length = 1;
        if (lead >= 0xE0 && lead < 0xF0 && at + 2 < bytes.size()) {
            code = (char32_t{lead} & 0x0FU) << 12 | (static_cast<char32_t>(bytes[at + 1]) & 0x3FU) << 6 |
                   (static_cast<char32_t>(bytes[at + 2]) & 0x3FU);
            length = 3;
        }
        const std::optional<std::uint8_t> symbol = BoardSymbol(code);
        if (!symbol) {
            std::ostringstream fault;
            fault << "symbol U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(code);
            screen_.fault = fault.str();
            return bytes.size();
        }
        Place(*symbol);
        return at + length;
    }

    void Place(std::uint8_t symbol) {
        int ink = reverse_ ? background_ : foreground_;
        const int ground = reverse_ ? foreground_ : background_;
        if (bold_ && ink >= 0 && ink < 8) {
            ink += 8;  // bold brightens the ink, as a board terminal shows it
        }
        const bool inkSeen = symbol != cp437::Blank;
        const bool groundSeen = symbol != cp437::FullBlock;
        if ((inkSeen && ink == Default) || (groundSeen && ground == Default)) {
            screen_.fault =
                "a default colour shows at row " + std::to_string(row_) + ", column " + std::to_string(column_);
            return;
        }
        screen_.cells.push_back({symbol, inkSeen ? Vga(ink) : 0, groundSeen ? Vga(ground) : 0});
        ++column_;
    }

    static std::uint32_t Vga(int colour) { return VgaOrder(colour & 7) | (static_cast<std::uint32_t>(colour) & 8U); }

    void EndRow() {
        if (column_ != Columns) {
            screen_.fault = "row " + std::to_string(row_) + " has " + std::to_string(column_) + " cells";
        }
        column_ = 0;
        ++row_;
    }

    ChafaScreen screen_;
    int row_ = 0;
    int column_ = 0;
    int foreground_ = Default;
    int background_ = Default;
    bool bold_ = false;
    bool reverse_ = false;
};

bool HaveChafa() { return RunShell("command -v chafa >/dev/null 2>&1").exitCode == 0; }

// chafa's look of a frame: written as a PNG, converted at 80x25 with our
// symbols and sixteen colours, with the extra options given.
ChafaScreen RunChafa(const Frame& frame, const std::string& options) {
    const std::filesystem::path png =
        std::filesystem::temp_directory_path() / ("board-against-chafa-" + std::to_string(getpid()) + ".png");
    std::FILE* file = std::fopen(png.c_str(), "wb");
    if (file == nullptr) {
        return {{}, "cannot open " + png.string()};
    }
    const bool written = WritePng(file, frame);
    if (std::fclose(file) != 0 || !written) {
        std::filesystem::remove(png);
        return {{}, "cannot write " + png.string()};
    }
    // A fixed terminal type and no others of chafa's clues, so that the
    // sequences it picks do not follow whatever terminal runs the tests.
    const ExecutableRun run = RunShell(
        "env -i PATH=\"$PATH\" TERM=xterm-256color chafa --format symbols --colors 16 "
        "--symbols space+solid+half+stipple --size 80x25 --stretch --work 9 --dither none --optimize 0 "
        "--threads 1 --animate off " +
        options + " '" + png.string() + "'");
    std::filesystem::remove(png);
    if (run.exitCode != 0) {
        return {{}, "chafa exited with " + std::to_string(run.exitCode)};
    }
    return ChafaReader().Read(run.output);
}

std::vector<BoardCell> OurLook(const Frame& frame, BoardColours colours) {
    BoardCellFitter fitter(Columns, Rows, colours);
    std::vector<BoardCell> looks;
    std::vector<float> gains;
    fitter.Fit(frame.pixels, frame.palette, {}, looks, gains);
    return looks;
}

double Psnr(double squaredError) {
    return 10 * std::log10(255.0 * 255.0 * DisplayPixels * 3 / std::max(squaredError, 1.0));
}

// A picture of one colour, near 0xRRGGBB at the DAC's 6 bits a channel.
Frame SolidFrame(std::uint32_t rgb) {
    Frame frame{};
    const auto six = [](std::uint32_t c) { return static_cast<std::uint8_t>(((c & 0xFF) * 63 + 127) / 255); };
    frame.palette[0] = {six(rgb >> 16), six(rgb >> 8), six(rgb)};
    return frame;
}

// Its colour as the PNG carries it to chafa.
Rgb SolidColour(const Frame& frame) {
    const DacColour& c = frame.palette[0];
    return {static_cast<float>(DacTo8Bit(c.red)), static_cast<float>(DacTo8Bit(c.green)),
            static_cast<float>(DacTo8Bit(c.blue))};
}

float Distance(const Rgb& a, const Rgb& b) {
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

TEST(ChafaOutput, ReadsAsTheCellsATerminalShows) {
    struct Case {
        const char* what;
        std::string row;                   // one row's bytes after the first cell's
        BoardCell second;                  // what the row's second cell shows
        std::optional<std::string> fault;  // or why the output cannot be read
    };
    const std::string first = "\x1b[0m\x1b[31;44m ";  // a blue ground
    const std::string rest = "\x1b[0m\x1b[40m" + std::string(78, ' ') + "\x1b[0m\n";
    const std::vector<Case> cases{
        {"reverse video swaps ink and ground", "\x1b[0m\x1b[7m\x1b[94m\x1b[41m\u2580", {cp437::UpperHalf, 4, 9}, {}},
        {"bold brightens a dark ink", "\x1b[0m\x1b[1;32;40m\u2591", {cp437::LightShade, 10, 0}, {}},
        {"bright grounds", "\x1b[0m\x1b[35;103m\u2590", {cp437::RightHalf, 5, 14}, {}},
        {"a space shows only its ground", "\x1b[0m\x1b[46m ", {cp437::Blank, 0, 3}, {}},
        {"a full block only its ink", "\x1b[0m\x1b[96m\u2588", {cp437::FullBlock, 11, 0}, {}},
        {"a half on the default ground", "\x1b[0m\x1b[33m\u2584", {}, "a default colour shows at row 0, column 1"},
        {"a symbol not asked for", "\x1b[0m\x1b[31;41m\u2596", {}, "symbol U+2596"},
        {"a cursor move", "\x1b[0m\x1b[2C", {}, "a sequence other than SGR: [2C"},
    };
    for (const Case& c : cases) {
        std::string bytes = first;
        bytes += c.row;
        bytes += rest;
        for (int row = 1; row < Rows; ++row) {
            bytes += "\x1b[0m\x1b[40m" + std::string(Columns, ' ') + "\x1b[0m\n";
        }
        const ChafaScreen screen = ChafaReader().Read(bytes);
        if (c.fault) {
            EXPECT_EQ(screen.fault, *c.fault) << c.what;
            continue;
        }
        ASSERT_EQ(screen.fault, "") << c.what;
        EXPECT_EQ(screen.cells[0], (BoardCell{cp437::Blank, 0, 1})) << c.what;
        const BoardCell& second = screen.cells[1];
        EXPECT_EQ(second, c.second) << c.what << ": got " << int{second.symbol} << " " << second.foreground << "/"
                                    << second.background;
    }
    EXPECT_EQ(ChafaReader().Read(std::string(Columns, ' ') + "\n").fault, "a default colour shows at row 0, column 0");
    EXPECT_EQ(ChafaReader().Read("\x1b[40m" + std::string(Columns - 1, ' ') + "\n").fault, "row 0 has 79 cells");
}

// chafa's picks for pictures of one colour between two of its sixteen,
// most where the CGA colours would pick another: its sixteen are not the
// CGA's, and its colour numbers read in the right order.
TEST(ChafaOutput, PicksFromItsOwnSixteenColours) {
    if (!HaveChafa()) {
        GTEST_SKIP() << "needs chafa (Debian package chafa)";
    }
    struct Case {
        std::uint32_t rgb;
        std::uint32_t chafas;  // chafa's nearest (VGA order)
        std::uint32_t cgas;    // the CGA's nearest
    };
    const std::vector<Case> cases{
        {0x282828, 8, 0},   // 0x404040 is nearer than black; CGA's 0x555555 is not
        {0xD8D8D8, 7, 15},  // 0xC0C0C0 against white; CGA's 0xAAAAAA is farther than white
        {0x000044, 1, 0},   // blue 0x70 against black; CGA's blue is 0xAA
        {0x480000, 4, 0},   // red 0x80
        {0x004400, 2, 0},   // green 0x70
        {0x9C9C00, 6, 6},   // yellowish: 0x707000 (CGA brown 0xAA5500)
    };
    const SixteenColours chafas = ChafaColours();
    const SixteenColours& cga = board_look::CgaColours;
    for (const Case& c : cases) {
        const Frame frame = SolidFrame(c.rgb);
        const ChafaScreen screen = RunChafa(frame, "--preprocess off");
        ASSERT_EQ(screen.fault, "") << std::hex << c.rgb;
        const BoardCell& cell = screen.cells[Columns + 1];
        const Rgb picked = board_look::Paint(cell, 0.5F, 0.5F, chafas);
        EXPECT_EQ(picked, chafas[c.chafas])
            << std::hex << c.rgb << ": " << int{cell.symbol} << " " << cell.foreground << "/" << cell.background;
        const Rgb colour = SolidColour(frame);
        std::uint32_t nearest = 0;
        for (std::uint32_t i = 1; i < 16; ++i) {
            if (Distance(cga[i], colour) < Distance(cga[nearest], colour)) {
                nearest = i;
            }
        }
        EXPECT_EQ(nearest, c.cgas) << std::hex << c.rgb;
    }
}

// chafa at its most careful (work 9, no dithering): with its defaults
// otherwise (its preprocessing, which strengthens colours, on), without the
// preprocessing, with shades as fills too (its nearest), and that with only
// the 8 dark grounds ours has. Its others came out farther from frame 150:
// din99d colours, the median colour, dithering.
constexpr std::array<const char*, 4> ChafaSettings{"", "--preprocess off", "--preprocess off --fill stipple",
                                                   "--colors 16/8 --preprocess off --fill stipple"};

// On each frame, the squared error over the frame in the CGA colours a
// caller sees, against each of those. chafa may use the bright grounds that
// ours, without iCE colours, does not.
TEST(BoardAgainstChafa, OursIsAtLeastAsNearTheFrameInTheCallersColours) {
    if (!HaveChafa()) {
        GTEST_SKIP() << "needs chafa (Debian package chafa)";
    }
    const SixteenColours& cga = board_look::CgaColours;
    const SixteenColours chafas = ChafaColours();
    for (const auto& [number, frame] : IntroFrames()) {
        const std::vector<BoardCell> ours = OurLook(frame, BoardColours::Sixteen);
        const double oursError = ScreenError(frame, Columns, Rows, std::span<const BoardCell>(ours), cga);
        // With iCE colours ours has chafa's sixteen grounds too.
        const std::vector<BoardCell> oursIce = OurLook(frame, BoardColours::IceColours);
        const double oursIceError = ScreenError(frame, Columns, Rows, std::span<const BoardCell>(oursIce), cga);
        std::printf("frame %d: ours %.0f (%.2f dB) in the CGA colours, with iCE colours %.0f (%.2f dB)\n", number,
                    oursError, Psnr(oursError), oursIceError, Psnr(oursIceError));
        for (const char* options : ChafaSettings) {
            const ChafaScreen chafa = RunChafa(frame, options);
            ASSERT_EQ(chafa.fault, "") << "frame " << number << ", " << options;
            const std::span<const BoardCell> cells(chafa.cells);
            const double inCga = ScreenError(frame, Columns, Rows, cells, cga);
            const double inItsOwn = ScreenError(frame, Columns, Rows, cells, chafas);
            std::printf("  chafa [%s]: %.0f (%.2f dB) in the CGA colours, %.0f (%.2f dB) in its own\n", options, inCga,
                        Psnr(inCga), inItsOwn, Psnr(inItsOwn));
            EXPECT_LE(oursError, inCga) << "frame " << number << ", chafa " << options;
            EXPECT_LE(oursIceError, inCga) << "frame " << number << ", chafa " << options << ", ours with iCE";
        }
    }
}

}  // namespace
