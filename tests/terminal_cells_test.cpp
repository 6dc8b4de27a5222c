#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "hosts/terminal/terminal_cells.h"
#include "picture/capture.h"
#include "tests/cell_picture.h"
#include "tests/pixel_fixtures.h"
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
    pixel_fixtures::FillRandomPalette(frame.palette, random);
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
    std::vector<char32_t> symbols;          // the symbol, or its complement with the colours swapped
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
        const Picture drawn =
            cell_picture::Draw(cell_picture::DrawnCells(looks, ColourDepth::TrueColour), Columns, Rows);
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
                    KnownCell{
                        "DiagonalQuadrants", [](int x, int y) { return (x < 4) == (y < 4); }, {U'\u259A', U'\u259E'}},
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
    *out << c.columns << "x" << c.rows << " " << cell_picture::SymbolSetName(c.symbols);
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
            const Picture drawn =
                cell_picture::Draw(cell_picture::DrawnCells(looks, ColourDepth::Xterm256), Columns, Rows);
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
// The fitter against a brute-force search, on many small random cells:
// every symbol of the set, drawn from the symbols' names, and every colour
// the terminal can show for each of its two parts, the error taken exactly
// over the display pixels each part covers (a pixel partly inside counting
// for the part inside).
//
// What the search must enumerate: a look's error is the sum of its two
// parts' errors, and each part's is the sum of its channels', so the pair
// of colours least in error for a symbol is the colour least in error for
// each part on its own, and in 24-bit colour the level least in error for
// each channel on its own. So trying every symbol with each part's 240
// xterm colours, or with each channel's 256 levels, tries every pair.

namespace brute {

using Rgb = std::array<double, 3>;

// The weighted pixels of one part of a cell, as the sums the error of a
// colour shown over them is made of: sum w |p - c|^2 = squares - 2 c.sums + weight |c|^2.
struct Moments {
    double weight = 0;
    Rgb sums{};
    Rgb squares{};

    void Add(const Moments& other) {
        weight += other.weight;
        for (std::size_t channel = 0; channel < 3; ++channel) {
            sums[channel] += other.sums[channel];
            squares[channel] += other.squares[channel];
        }
    }
    double ChannelError(std::size_t channel, double level) const {
        return squares[channel] - 2 * level * sums[channel] + weight * level * level;
    }
    double Error(const std::array<std::uint8_t, 3>& colour) const {
        double error = 0;
        for (std::size_t channel = 0; channel < 3; ++channel) {
            error += ChannelError(channel, colour[channel]);
        }
        return error;
    }
    // With each channel at the exact mean: the least error of any colour.
    double SpreadError() const {
        double error = 0;
        for (std::size_t channel = 0; channel < 3; ++channel) {
            error += weight > 0 ? squares[channel] - sums[channel] * sums[channel] / weight : 0;
        }
        return error;
    }
};

// Every symbol's ink in every cell is a union of pieces of a grid: eighths
// across, and eighths and thirds down.
std::vector<double> CutsDown() {
    std::vector<double> cuts;
    for (int k = 0; k <= 8; ++k) {
        cuts.push_back(k / 8.0);
    }
    cuts.push_back(1 / 3.0);
    cuts.push_back(2 / 3.0);
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

class Cell {
public:
    Cell(const Frame& frame, int columns, int rows, int row, int column) {
        const double width = static_cast<double>(DisplayWidth) / columns;
        const double height = static_cast<double>(DisplayHeight) / rows;
        const std::vector<double> down = CutsDown();
        for (std::size_t i = 0; i + 1 < down.size(); ++i) {
            for (int k = 0; k < 8; ++k) {
                Piece piece{(k + 0.5) / 8, (down[i] + down[i + 1]) / 2, {}};
                const double left = (column + k / 8.0) * width;
                const double right = (column + (k + 1) / 8.0) * width;
                const double top = (row + down[i]) * height;
                const double bottom = (row + down[i + 1]) * height;
                for (int y = static_cast<int>(top); y < DisplayHeight && y < bottom; ++y) {
                    for (int x = static_cast<int>(left); x < DisplayWidth && x < right; ++x) {
                        const double weight =
                            cell_picture::Overlap(x, left, right) * cell_picture::Overlap(y, top, bottom);
                        const DacColour& dac =
                            frame.palette[frame.pixels[static_cast<std::size_t>(y * DisplayWidth + x)]];
                        const Rgb rgb{static_cast<double>(DacTo8Bit(dac.red)),
                                      static_cast<double>(DacTo8Bit(dac.green)),
                                      static_cast<double>(DacTo8Bit(dac.blue))};
                        piece.moments.weight += weight;
                        for (std::size_t channel = 0; channel < 3; ++channel) {
                            piece.moments.sums[channel] += weight * rgb[channel];
                            piece.moments.squares[channel] += weight * rgb[channel] * rgb[channel];
                        }
                    }
                }
                pieces_.push_back(piece);
            }
        }
    }

    // The rest of the cell (0) and the symbol's ink (1).
    std::array<Moments, 2> Parts(char32_t symbol) const {
        std::array<Moments, 2> parts{};
        for (const Piece& piece : pieces_) {
            parts[cell_picture::InkAt(symbol, piece.u, piece.v) ? 1 : 0].Add(piece.moments);
        }
        return parts;
    }

    double SumOfSquares() const {
        Moments all;
        for (const Piece& piece : pieces_) {
            all.Add(piece.moments);
        }
        return all.squares[0] + all.squares[1] + all.squares[2];
    }

    double ErrorOf(const CellLook& look, ColourDepth depth) const {
        const std::array<Moments, 2> parts = Parts(look.symbol);
        return parts[0].Error(cell_picture::CodeColour(look.background, depth)) +
               parts[1].Error(cell_picture::CodeColour(look.foreground, depth));
    }

private:
    struct Piece {
        double u;  // its middle, within the cell
        double v;
        Moments moments;
    };
    std::vector<Piece> pieces_;
};

// The least error of a part over every colour the depth can show.
double LeastError(const Moments& part, ColourDepth depth) {
    if (part.weight == 0) {
        return 0;
    }
    double least = std::numeric_limits<double>::infinity();
    if (depth == ColourDepth::Xterm256) {
        for (int colour = 16; colour < 256; ++colour) {
            least = std::min(least, part.Error(XtermColourRgb(static_cast<std::uint8_t>(colour))));
        }
        return least;
    }
    least = 0;
    for (std::size_t channel = 0; channel < 3; ++channel) {
        double channelLeast = std::numeric_limits<double>::infinity();
        for (int level = 0; level < 256; ++level) {
            channelLeast = std::min(channelLeast, part.ChannelError(channel, level));
        }
        least += channelLeast;
    }
    return least;
}

double LeastError(const Cell& cell, char32_t symbol, ColourDepth depth) {
    const std::array<Moments, 2> parts = cell.Parts(symbol);
    return LeastError(parts[0], depth) + LeastError(parts[1], depth);
}

double SpreadError(const Cell& cell, char32_t symbol) {
    const std::array<Moments, 2> parts = cell.Parts(symbol);
    return parts[0].SpreadError() + parts[1].SpreadError();
}

}  // namespace brute

// Every pixel of a random colour of a random palette: an edge in every cell.
Frame NoiseFrame(std::mt19937& random) {
    Frame frame = BlockyFrame(random);
    std::uniform_int_distribution<int> index(0, 255);
    for (std::uint8_t& pixel : frame.pixels) {
        pixel = static_cast<std::uint8_t>(index(random));
    }
    return frame;
}

struct BruteCase {
    int columns;
    int rows;
    ColourDepth depth;
    SymbolSet symbols;
};

void PrintTo(const BruteCase& c, std::ostream* out) {
    *out << c.columns << "x" << c.rows << " " << cell_picture::DepthName(c.depth) << " "
         << cell_picture::SymbolSetName(c.symbols);
}

class CellFitterBruteForce : public testing::TestWithParam<BruteCase> {
protected:
    static constexpr int CellsPerFrame = 250;

    // Random cells of a noise frame, a blocky frame and each again after
    // the other, so that the gains are taken against looks shown before.
    template <typename Check>
    void ForRandomCells(const Check& check) {
        const BruteCase& c = GetParam();
        std::mt19937 random(0x1FB00 + static_cast<unsigned>(c.columns));
        const std::array<Frame, 2> pictures{NoiseFrame(random), BlockyFrame(random)};
        CellFitter fitter(c.columns, c.rows, c.depth, c.symbols);
        std::vector<CellLook> shown(static_cast<std::size_t>(c.columns) * static_cast<std::size_t>(c.rows),
                                    CellLook{0, 0, 0});
        std::uniform_int_distribution<int> row(0, c.rows - 1);
        std::uniform_int_distribution<int> column(0, c.columns - 1);
        for (int f = 0; f < 4; ++f) {
            const Frame& frame = pictures[static_cast<std::size_t>(f % 2)];
            std::vector<CellLook> looks;
            std::vector<float> gains;
            fitter.Fit(frame.pixels, frame.palette, shown, looks, gains);
            for (int n = 0; n < CellsPerFrame; ++n) {
                const int r = row(random);
                const int k = column(random);
                const auto i = static_cast<std::size_t>(r * c.columns + k);
                SCOPED_TRACE(testing::Message() << "frame " << f << ", cell " << r << ", " << k);
                check(brute::Cell(frame, c.columns, c.rows, r, k), shown[i], looks[i], gains[i]);
            }
            shown = looks;
        }
    }

    // The fitter works in floats, the error of a look being the cell's sum
    // of squares less a score of its size: its rounding is a few parts in
    // ten million of that sum, and a split must beat the flat cell by one in
    // a million.
    static double Slack(const brute::Cell& cell) { return 4e-6 * cell.SumOfSquares() + 1e-3; }

    // A gain is the difference of two errors the fitter takes from running
    // sums across a row of cells: each sum is a float rounding or so off,
    // in parts of the most it can hold (the display's width times a cell's
    // height at level 255, per channel).
    static double GainSlack() {
        const double rowSum = 255.0 * DisplayWidth * DisplayHeight / GetParam().rows;
        return 2 * 255.0 * 3 * 2 * std::numeric_limits<float>::epsilon() * rowSum;
    }

    // A cell not shown yet gains without end; one showing its look gains
    // nothing; any other gains what its error exceeds the look's by.
    static void CheckGain(const brute::Cell& cell, const CellLook& shown, const CellLook& look, float gain) {
        const ColourDepth depth = GetParam().depth;
        if (shown.symbol == 0) {
            EXPECT_EQ(gain, std::numeric_limits<float>::infinity());
        } else if (shown == look) {
            EXPECT_EQ(gain, 0.0F);
        } else {
            EXPECT_GT(gain, 0.0F);
            const double difference = cell.ErrorOf(shown, depth) - cell.ErrorOf(look, depth);
            EXPECT_NEAR(gain, std::max(difference, 0.0), GainSlack());
        }
    }
};

class TrueColourBruteForce : public CellFitterBruteForce {};
class XtermBruteForce : public CellFitterBruteForce {};

TEST_P(TrueColourBruteForce, LooksAreTheLeastInError) {
    const std::vector<char32_t> symbols = SymbolsOf(GetParam().symbols);
    ForRandomCells([&](const brute::Cell& cell, const CellLook& shown, const CellLook& look, float gain) {
        ASSERT_NE(std::find(symbols.begin(), symbols.end(), look.symbol), symbols.end())
            << std::hex << static_cast<std::uint32_t>(look.symbol);
        const double error = cell.ErrorOf(look, ColourDepth::TrueColour);
        // Its colours are the best for its symbol, and its symbol the best
        // of the set with exact colours: so its error is the least of all
        // looks but for rounding each level, at most half a level off.
        EXPECT_LE(error, brute::LeastError(cell, look.symbol, ColourDepth::TrueColour) + Slack(cell));
        double least = std::numeric_limits<double>::infinity();
        double leastSpread = std::numeric_limits<double>::infinity();
        for (const char32_t symbol : symbols) {
            least = std::min(least, brute::LeastError(cell, symbol, ColourDepth::TrueColour));
            leastSpread = std::min(leastSpread, brute::SpreadError(cell, symbol));
        }
        EXPECT_LE(brute::SpreadError(cell, look.symbol), leastSpread + Slack(cell));
        const double area = cell.Parts(U' ')[0].weight;
        EXPECT_LE(error, least + 3 * 0.25 * area + Slack(cell));
        CheckGain(cell, shown, look, gain);
    });
}

// In 256 colours the fitter weighs two looks only, the best split in exact
// colour and the flat cell, each in the xterm colours nearest its means
// rounded to whole levels. Each is the best its symbol can be but for that
// rounding (a mean half a level per channel from where it was puts the
// colour at most sqrt(3) * |c - c'| further in squared distance, c and c'
// the two candidates), the look is never worse than the flat cell at its
// best, and over all cells the looks leave little more error than the
// least that any looks in 256 colours could.
TEST_P(XtermBruteForce, LooksComeNearTheLeastInError) {
    const std::vector<char32_t> symbols = SymbolsOf(GetParam().symbols);
    double total = 0;
    double totalLeast = 0;
    ForRandomCells([&](const brute::Cell& cell, const CellLook& shown, const CellLook& look, float gain) {
        ASSERT_NE(std::find(symbols.begin(), symbols.end(), look.symbol), symbols.end());
        ASSERT_GE(look.background, 16U);
        ASSERT_LE(look.background, 255U);
        if (look.symbol != U' ') {
            ASSERT_GE(look.foreground, 16U);
            ASSERT_LE(look.foreground, 255U);
        }
        const std::array<brute::Moments, 2> parts = cell.Parts(look.symbol);
        const std::array<ColourCode, 2> codes{look.background, look.foreground};
        for (std::size_t part = 0; part < 2; ++part) {
            if (parts[part].weight == 0) {
                continue;
            }
            const auto shownRgb = XtermColourRgb(static_cast<std::uint8_t>(codes[part]));
            double best = std::numeric_limits<double>::infinity();
            std::array<std::uint8_t, 3> bestRgb{};
            for (int colour = 16; colour < 256; ++colour) {
                const auto rgb = XtermColourRgb(static_cast<std::uint8_t>(colour));
                if (parts[part].Error(rgb) < best) {
                    best = parts[part].Error(rgb);
                    bestRgb = rgb;
                }
            }
            double apart = 0;
            for (std::size_t channel = 0; channel < 3; ++channel) {
                apart += (shownRgb[channel] - bestRgb[channel]) * (shownRgb[channel] - bestRgb[channel]);
            }
            EXPECT_LE(parts[part].Error(shownRgb), best + parts[part].weight * std::sqrt(3.0 * apart) + Slack(cell))
                << "part " << part;
        }
        const double error = cell.ErrorOf(look, ColourDepth::Xterm256);
        // The flat cell's colour c is the nearest to its mean m rounded, the
        // best one b the nearest to m: |c - b| <= 2 |m - b| + sqrt(3).
        const brute::Moments whole = cell.Parts(U' ')[0];
        const double flat = brute::LeastError(whole, ColourDepth::Xterm256);
        const double fromMean = std::sqrt(std::max(0.0, (flat - whole.SpreadError()) / whole.weight));
        EXPECT_LE(error, flat + whole.weight * std::sqrt(3.0) * (2 * fromMean + std::sqrt(3.0)) + Slack(cell));
        double least = std::numeric_limits<double>::infinity();
        for (const char32_t symbol : symbols) {
            least = std::min(least, brute::LeastError(cell, symbol, ColourDepth::Xterm256));
        }
        EXPECT_GE(error, least - Slack(cell)) << "the search found no look as good";
        total += error;
        totalLeast += least;
        CheckGain(cell, shown, look, gain);
    });
    // 1.000 to 1.007 of it on these cases.
    EXPECT_LE(total, totalLeast * 1.02);
}

// Sizes where cells cover parts of pixels, and where a cell is a few
// pixels or one, so that the search is quick and every edge falls inside.
INSTANTIATE_TEST_SUITE_P(SmallCells, TrueColourBruteForce,
                         testing::Values(BruteCase{137, 67, ColourDepth::TrueColour, SymbolSet::Halves},
                                         BruteCase{137, 67, ColourDepth::TrueColour, SymbolSet::Blocks},
                                         BruteCase{137, 67, ColourDepth::TrueColour, SymbolSet::Sextants},
                                         BruteCase{160, 100, ColourDepth::TrueColour, SymbolSet::Sextants},
                                         BruteCase{320, 200, ColourDepth::TrueColour, SymbolSet::Blocks},
                                         BruteCase{91, 43, ColourDepth::TrueColour, SymbolSet::Blocks}));

INSTANTIATE_TEST_SUITE_P(SmallCells, XtermBruteForce,
                         testing::Values(BruteCase{137, 67, ColourDepth::Xterm256, SymbolSet::Halves},
                                         BruteCase{137, 67, ColourDepth::Xterm256, SymbolSet::Blocks},
                                         BruteCase{91, 43, ColourDepth::Xterm256, SymbolSet::Sextants},
                                         BruteCase{213, 111, ColourDepth::Xterm256, SymbolSet::Blocks}));

}  // namespace
