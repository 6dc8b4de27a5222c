#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "picture/capture.h"
#include "hosts/terminal/terminal_cells.h"
#include "tests/cell_picture.h"
#include "tests/reference_cell_fitter.h"
#include "tests/scripted_intro.h"

namespace {

using cell_picture::CellHeight;
using cell_picture::CellWidth;
using cell_picture::Picture;

std::vector<CellLook> Fit(const Frame& frame, int columns, int rows, ColourDepth depth, SymbolSet symbols) {
    CellFitter fitter(columns, rows, depth, symbols);
    const std::vector<CellLook> unknown(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows),
                                        CellLook{0, 0, 0});
    std::vector<CellLook> looks;
    std::vector<float> gains;
    fitter.Fit(frame.pixels, frame.palette, unknown, looks, gains);
    return looks;
}

// The squared error of one cell of a drawn picture against the true one.
double CellError(const Picture& drawn, const Picture& truth, int row, int column) {
    double error = 0;
    for (int y = row * CellHeight; y < (row + 1) * CellHeight; ++y) {
        for (int x = column * CellWidth; x < (column + 1) * CellWidth; ++x) {
            const auto i = static_cast<std::size_t>(y * truth.width + x);
            for (std::size_t channel = 0; channel < 3; ++channel) {
                const double d = drawn.pixels[i][channel] - truth.pixels[i][channel];
                error += d * d;
            }
        }
    }
    return error;
}

// The squared error of one cell shown flat in the colour.
double FlatError(const Picture& truth, int row, int column, const std::array<std::uint8_t, 3>& colour) {
    double error = 0;
    for (int y = row * CellHeight; y < (row + 1) * CellHeight; ++y) {
        for (int x = column * CellWidth; x < (column + 1) * CellWidth; ++x) {
            const auto& pixel = truth.pixels[static_cast<std::size_t>(y * truth.width + x)];
            for (std::size_t channel = 0; channel < 3; ++channel) {
                const double d = pixel[channel] - colour[channel];
                error += d * d;
            }
        }
    }
    return error;
}

// The least squared error a cell can have showing the symbol: each part in
// the mean of the true pixels under it.
double BestErrorWith(char32_t symbol, const Picture& truth, int row, int column) {
    std::array<std::array<double, 3>, 2> sums{};
    std::array<double, 2> counts{};
    std::array<double, 2> squares{};
    for (int y = 0; y < CellHeight; ++y) {
        for (int x = 0; x < CellWidth; ++x) {
            const bool ink = cell_picture::InkAt(symbol, (x + 0.5) / CellWidth, (y + 0.5) / CellHeight);
            const auto& pixel =
                truth.pixels[static_cast<std::size_t>((row * CellHeight + y) * truth.width + column * CellWidth + x)];
            const std::size_t part = ink ? 1 : 0;
            counts[part] += 1;
            for (std::size_t channel = 0; channel < 3; ++channel) {
                sums[part][channel] += pixel[channel];
                squares[part] += pixel[channel] * pixel[channel];
            }
        }
    }
    double error = 0;
    for (std::size_t part = 0; part < 2; ++part) {
        if (counts[part] > 0) {
            error += squares[part];
            for (const double sum : sums[part]) {
                error -= sum * sum / counts[part];
            }
        }
    }
    return error;
}

// Every symbol of a set, from the symbols' names.
std::vector<char32_t> SymbolsOf(SymbolSet set) {
    std::vector<char32_t> symbols{U' ', U'\u2580', U'\u2584'};
    if (set == SymbolSet::Halves) {
        return symbols;
    }
    for (char32_t code = 0x2581; code <= 0x259F; ++code) {
        if (code < 0x2591 || code > 0x2593) {
            symbols.push_back(code);
        }
    }
    if (set == SymbolSet::Sextants) {
        for (char32_t code = 0x1FB00; code <= 0x1FB3B; ++code) {
            symbols.push_back(code);
        }
    }
    return symbols;
}

// Rectangles of random colours on a random ground: edges and flat areas
// at every position, as in a real picture.
Frame BlockyFrame(std::mt19937& random) {
    Frame frame{};
    std::uniform_int_distribution<int> component(0, 63);
    for (DacColour& colour : frame.palette) {
        colour = DacColour{static_cast<std::uint8_t>(component(random)), static_cast<std::uint8_t>(component(random)),
                           static_cast<std::uint8_t>(component(random))};
    }
    std::uniform_int_distribution<int> index(0, 255);
    frame.pixels.fill(static_cast<std::uint8_t>(index(random)));
    std::uniform_int_distribution<int> x(0, DisplayWidth - 1);
    std::uniform_int_distribution<int> y(0, DisplayHeight - 1);
    std::uniform_int_distribution<int> size(1, 24);
    for (int rectangle = 0; rectangle < 400; ++rectangle) {
        const int left = x(random);
        const int top = y(random);
        const int width = size(random);
        const int height = size(random);
        const auto colour = static_cast<std::uint8_t>(index(random));
        for (int row = top; row < std::min(top + height, DisplayHeight); ++row) {
            for (int column = left; column < std::min(left + width, DisplayWidth); ++column) {
                frame.pixels[static_cast<std::size_t>(row * DisplayWidth + column)] = colour;
            }
        }
    }
    return frame;
}

// ---------------------------------------------------------------------------
// Cells whose best look is plain: a 40x25-cell picture makes each cell 8x8
// display pixels, so halves, quadrants and eighths fall on whole pixels and
// the best look shows the cell exactly.

struct KnownCell {
    const char* name;
    std::function<bool(int x, int y)> ink;  // x, y: 0..7 within the cell
    std::vector<char32_t> symbols;           // the symbol, or its complement with the colours swapped
};

void PrintTo(const KnownCell& cell, std::ostream* out) { *out << cell.name; }

class KnownCellTest : public testing::TestWithParam<KnownCell> {};

TEST_P(KnownCellTest, IsShownExactly) {
    const KnownCell& known = GetParam();
    constexpr int Columns = 40;
    constexpr int Rows = 25;
    constexpr int Row = 7;
    constexpr int Column = 13;
    Frame frame{};
    frame.palette[1] = DacColour{63, 20, 0};
    frame.palette[2] = DacColour{4, 8, 40};
    frame.pixels.fill(2);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            if (known.ink(x, y)) {
                frame.pixels[static_cast<std::size_t>((Row * 8 + y) * DisplayWidth + Column * 8 + x)] = 1;
            }
        }
    }
    for (const SymbolSet set : {SymbolSet::Blocks, SymbolSet::Sextants}) {
        const std::vector<CellLook> looks = Fit(frame, Columns, Rows, ColourDepth::TrueColour, set);
        const CellLook& look = looks[static_cast<std::size_t>(Row * Columns + Column)];
        EXPECT_NE(std::find(known.symbols.begin(), known.symbols.end(), look.symbol), known.symbols.end())
            << std::hex << static_cast<std::uint32_t>(look.symbol);
        const Picture drawn = cell_picture::Draw(cell_picture::DrawnCells(looks, ColourDepth::TrueColour), Columns, Rows);
        const Picture truth = cell_picture::TruePicture(frame, Columns, Rows);
        EXPECT_LT(CellError(drawn, truth, Row, Column), 1e-9);
        const ColourCode ground = ColourCode{DacTo8Bit(4)} << 16 | ColourCode{DacTo8Bit(8)} << 8 | DacTo8Bit(40);
        EXPECT_EQ(looks[0], (CellLook{U' ', 0, ground})) << "a flat cell is a blank in its colour";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cells, KnownCellTest,
    testing::Values(KnownCell{"Flat", [](int, int) { return false; }, {U' '}},
                    KnownCell{"UpperLeftQuadrant", [](int x, int y) { return x < 4 && y < 4; }, {U'\u2598', U'\u259F'}},
                    KnownCell{"DiagonalQuadrants", [](int x, int y) { return (x < 4) == (y < 4); }, {U'\u259A', U'\u259E'}},
                    KnownCell{"LowerThreeEighths", [](int, int y) { return y >= 5; }, {U'\u2583'}},
                    KnownCell{"LowerSevenEighths", [](int, int y) { return y >= 1; }, {U'\u2587', U'\u2594'}},
                    KnownCell{"LeftFiveEighths", [](int x, int) { return x < 5; }, {U'\u258B'}},
                    KnownCell{"RightOneEighth", [](int x, int) { return x >= 7; }, {U'\u2589', U'\u2595'}},
                    KnownCell{"UpperHalf", [](int, int y) { return y < 4; }, {U'\u2584', U'\u2580'}}),
    [](const testing::TestParamInfo<KnownCell>& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------
// The oracle: on pictures of random rectangles, at sizes where cells cover
// parts of pixels, every cell's look is as good as the best of all its set's
// symbols with the exact mean colours, but for rounding to whole levels.

struct FitCase {
    int columns;
    int rows;
    SymbolSet symbols;
};

void PrintTo(const FitCase& c, std::ostream* out) {
    const char* symbols[] = {"half", "blocks", "sextant"};
    *out << c.columns << "x" << c.rows << " " << symbols[static_cast<int>(c.symbols)];
}

class CellFitterOracle : public testing::TestWithParam<FitCase> {};

TEST_P(CellFitterOracle, EachCellTakesTheBestSymbolOfItsSet) {
    const FitCase& c = GetParam();
    std::mt19937 random(0x2580);
    const std::vector<char32_t> allowed = SymbolsOf(c.symbols);
    for (int trial = 0; trial < 2; ++trial) {
        const Frame frame = BlockyFrame(random);
        const std::vector<CellLook> looks = Fit(frame, c.columns, c.rows, ColourDepth::TrueColour, c.symbols);
        const Picture drawn =
            cell_picture::Draw(cell_picture::DrawnCells(looks, ColourDepth::TrueColour), c.columns, c.rows);
        const Picture truth = cell_picture::TruePicture(frame, c.columns, c.rows);
        for (int row = 0; row < c.rows; ++row) {
            for (int column = 0; column < c.columns; ++column) {
                const CellLook& look = looks[static_cast<std::size_t>(row * c.columns + column)];
                ASSERT_NE(std::find(allowed.begin(), allowed.end(), look.symbol), allowed.end())
                    << std::hex << static_cast<std::uint32_t>(look.symbol);
                double best = std::numeric_limits<double>::infinity();
                for (const char32_t symbol : allowed) {
                    best = std::min(best, BestErrorWith(symbol, truth, row, column));
                }
                // Each component at most half a level off the mean.
                const double rounding = CellWidth * CellHeight * 3 * 0.25;
                ASSERT_LE(CellError(drawn, truth, row, column), best * (1 + 1e-4) + rounding)
                    << "trial " << trial << ", cell " << row << ", " << column;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CellFitterOracle,
                         testing::Values(FitCase{29, 11, SymbolSet::Halves}, FitCase{29, 11, SymbolSet::Blocks},
                                         FitCase{29, 11, SymbolSet::Sextants}, FitCase{64, 24, SymbolSet::Blocks},
                                         FitCase{17, 37, SymbolSet::Sextants}));

// In 256 colours every colour is of the cube or the grey ramp, never one of
// 0..15, and the look is at least as near as the flat cell in the nearest
// xterm colour to the mean.
TEST(CellFitter, XtermLooksUseTheCubeAndGreyRampOnly) {
    std::mt19937 random(256);
    constexpr int Columns = 64;
    constexpr int Rows = 24;
    for (int trial = 0; trial < 3; ++trial) {
        Frame frame = BlockyFrame(random);
        if (trial == 2) {
            for (DacColour& colour : frame.palette) {
                colour.green = colour.red;  // greys, where the ramp competes
                colour.blue = colour.red;
            }
        }
        for (const SymbolSet set : {SymbolSet::Halves, SymbolSet::Blocks, SymbolSet::Sextants}) {
            const std::vector<CellLook> looks = Fit(frame, Columns, Rows, ColourDepth::Xterm256, set);
            const Picture drawn = cell_picture::Draw(cell_picture::DrawnCells(looks, ColourDepth::Xterm256), Columns, Rows);
            const Picture truth = cell_picture::TruePicture(frame, Columns, Rows);
            for (std::size_t i = 0; i < looks.size(); ++i) {
                ASSERT_GE(looks[i].background, 16U);
                ASSERT_LE(looks[i].background, 255U);
                if (looks[i].symbol != U' ') {
                    ASSERT_GE(looks[i].foreground, 16U);
                    ASSERT_LE(looks[i].foreground, 255U);
                }
                const int row = static_cast<int>(i) / Columns;
                const int column = static_cast<int>(i) % Columns;
                std::array<double, 3> mean{};
                for (int y = row * CellHeight; y < (row + 1) * CellHeight; ++y) {
                    for (int x = column * CellWidth; x < (column + 1) * CellWidth; ++x) {
                        for (std::size_t channel = 0; channel < 3; ++channel) {
                            mean[channel] += truth.pixels[static_cast<std::size_t>(y * truth.width + x)][channel] /
                                             (CellWidth * CellHeight);
                        }
                    }
                }
                const auto level = [](double v) { return static_cast<std::uint8_t>(std::lround(v)); };
                const std::array<std::uint8_t, 3> flat =
                    XtermColourRgb(NearestXtermColour(level(mean[0]), level(mean[1]), level(mean[2])));
                ASSERT_LE(CellError(drawn, truth, row, column), FlatError(truth, row, column, flat) * (1 + 1e-4) + 1)
                    << "cell " << row << ", " << column;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The fitter against its plain form (tests/reference_cell_fitter.h): the
// same looks and, to the bit, the same gains, on real frames of the intro
// and on random ones, first on a terminal whose cells are not known and
// then on one showing the looks of another frame, where each gain is the
// error of the shown look less the new one's.

// Every pixel of a random colour of a random palette: an edge in every cell.
Frame NoiseFrame(std::mt19937& random) {
    Frame frame = BlockyFrame(random);
    std::uniform_int_distribution<int> index(0, 255);
    for (std::uint8_t& pixel : frame.pixels) {
        pixel = static_cast<std::uint8_t>(index(random));
    }
    return frame;
}

const std::vector<Frame>& IntroFrames() {
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> captured;
        intro_test::RunIntroFrames(420, [&](int number, IntroState& /*state*/) {
            if (number == 150 || number == 300 || number == 301 || number == 420) {
                captured.push_back(CaptureDisplay(ViewAdapter()));
            }
        });
        return captured;
    }();
    return frames;
}

struct SameCase {
    int columns;
    int rows;
    ColourDepth depth;
    SymbolSet symbols;
};

void PrintTo(const SameCase& c, std::ostream* out) {
    const char* symbols[] = {"half", "blocks", "sextant"};
    *out << c.columns << "x" << c.rows << (c.depth == ColourDepth::TrueColour ? " 24-bit " : " 256 ")
         << symbols[static_cast<int>(c.symbols)];
}

class CellFitterMatchesPlainForm : public testing::TestWithParam<SameCase> {};

TEST_P(CellFitterMatchesPlainForm, OnRealAndRandomFrames) {
    const SameCase& c = GetParam();
    std::mt19937 random(0x1FB00);
    std::vector<Frame> frames = IntroFrames();
    for (int trial = 0; trial < 3; ++trial) {
        frames.push_back(BlockyFrame(random));
        frames.push_back(NoiseFrame(random));
    }
    CellFitter fitter(c.columns, c.rows, c.depth, c.symbols);
    reference_cells::CellFitter plain(c.columns, c.rows, c.depth, c.symbols);
    std::vector<CellLook> shown(static_cast<std::size_t>(c.columns) * static_cast<std::size_t>(c.rows),
                                CellLook{0, 0, 0});
    for (std::size_t f = 0; f < frames.size(); ++f) {
        std::vector<CellLook> looks;
        std::vector<float> gains;
        std::vector<CellLook> plainLooks;
        std::vector<float> plainGains;
        fitter.Fit(frames[f].pixels, frames[f].palette, shown, looks, gains);
        plain.Fit(frames[f].pixels, frames[f].palette, shown, plainLooks, plainGains);
        ASSERT_EQ(looks.size(), plainLooks.size());
        ASSERT_EQ(gains.size(), plainGains.size());
        for (std::size_t i = 0; i < looks.size(); ++i) {
            ASSERT_EQ(looks[i], plainLooks[i]) << "frame " << f << ", cell " << i;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(gains[i]), std::bit_cast<std::uint32_t>(plainGains[i]))
                << "frame " << f << ", cell " << i << ": " << gains[i] << " against " << plainGains[i];
        }
        shown = looks;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CellFitterMatchesPlainForm,
    testing::Values(SameCase{133, 50, ColourDepth::TrueColour, SymbolSet::Blocks},
                    SameCase{133, 50, ColourDepth::TrueColour, SymbolSet::Halves},
                    SameCase{133, 50, ColourDepth::TrueColour, SymbolSet::Sextants},
                    SameCase{133, 50, ColourDepth::Xterm256, SymbolSet::Blocks},
                    SameCase{29, 11, ColourDepth::Xterm256, SymbolSet::Sextants},
                    SameCase{17, 37, ColourDepth::TrueColour, SymbolSet::Blocks},
                    SameCase{1, 1, ColourDepth::TrueColour, SymbolSet::Sextants},
                    SameCase{320, 200, ColourDepth::TrueColour, SymbolSet::Blocks},
                    SameCase{401, 203, ColourDepth::Xterm256, SymbolSet::Halves}));

}  // namespace
