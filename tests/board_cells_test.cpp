// The board look: cells of known pictures take the blocks, shades and
// colours they must; on the intro's own frames and on random ones the
// fitter is as near as trying every look in every cell; the encoder's bytes,
// read by a CTerm-like terminal, give exactly the screen it thinks it drew,
// never scroll it, and keep to a byte budget; the sign-off goes out as its
// CP437 bytes and colours; board terminals are told by their names and
// CTerm's answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bbs/board_cells.h"
#include "bbs/board_frame.h"
#include "bbs/board_terminal.h"
#include "bbs/board_text.h"
#include "intro/end_screen.h"
#include "picture/capture.h"
#include "picture/text_colours.h"
#include "reference/board_cells.h"
#include "tests/board_look_paint.h"
#include "tests/board_terminal_model.h"
#include "tests/scripted_intro.h"

namespace {

using board_look::CellError;

const std::vector<Frame>& IntroFrames() {
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> captured;
        intro_test::RunIntroFrames(301, [&](int number, IntroState& /*state*/) {
            if (number == 150 || number == 300 || number == 301) {
                captured.push_back(CaptureDisplay(ViewAdapter()));
            }
        });
        return captured;
    }();
    return frames;
}

// Rectangles of random colours from a random palette, some on half-cell
// edges, some not.
Frame BlockyFrame(std::mt19937& random) {
    Frame frame{};
    for (DacColour& colour : frame.palette) {
        colour = {static_cast<std::uint8_t>(random() % 64), static_cast<std::uint8_t>(random() % 64),
                  static_cast<std::uint8_t>(random() % 64)};
    }
    for (int block = 0; block < 60; ++block) {
        const int left = static_cast<int>(random() % 320);
        const int top = static_cast<int>(random() % 200);
        const int width = 1 + static_cast<int>(random() % 40);
        const int height = 1 + static_cast<int>(random() % 30);
        const auto index = static_cast<std::uint8_t>(random());
        for (int y = top; y < std::min(200, top + height); ++y) {
            for (int x = left; x < std::min(320, left + width); ++x) {
                frame.pixels[static_cast<std::size_t>(y * 320 + x)] = index;
            }
        }
    }
    return frame;
}

std::vector<BoardCell> EveryLook(BoardColours colours) {
    std::vector<BoardCell> looks;
    const int backgrounds = colours == BoardColours::Sixteen ? 8 : 16;
    for (const std::uint8_t symbol :
         {cp437::Blank, cp437::FullBlock, cp437::LightShade, cp437::MediumShade, cp437::DarkShade, cp437::UpperHalf,
          cp437::LowerHalf, cp437::LeftHalf, cp437::RightHalf}) {
        for (std::uint32_t f = 0; f < 16; ++f) {
            for (std::uint32_t b = 0; b < static_cast<std::uint32_t>(backgrounds); ++b) {
                looks.push_back({symbol, f, b});
            }
        }
    }
    return looks;
}

std::vector<BoardCell> FitFrame(const Frame& frame, int columns, int rows, BoardColours colours) {
    BoardCellFitter fitter(columns, rows, colours);
    std::vector<BoardCell> looks;
    std::vector<float> gains;
    fitter.Fit(frame.pixels, frame.palette, {}, looks, gains);
    return looks;
}

TEST(BoardCells, KnownCellsTakeTheirBlockShadeAndColours) {
    struct Case {
        const char* what;
        std::array<int, 4> quarters;  // CGA colour of each quarter: top left, top right, bottom left, bottom right
        BoardColours colours;
        std::vector<BoardCell> allowed;  // any of these (equal in error)
    };
    const std::vector<Case> cases{
        {"red over blue", {4, 4, 1, 1}, BoardColours::Sixteen, {{cp437::UpperHalf, 4, 1}, {cp437::LowerHalf, 1, 4}}},
        {"green beside black",
         {2, 0, 2, 0},
         BoardColours::Sixteen,
         {{cp437::LeftHalf, 2, 0}, {cp437::RightHalf, 0, 2}}},
        {"bright white over bright blue: no bright ground",
         {15, 15, 9, 9},
         BoardColours::Sixteen,
         {{cp437::UpperHalf, 15, 1}, {cp437::LowerHalf, 9, 7}}},
        {"bright white over bright blue with iCE",
         {15, 15, 9, 9},
         BoardColours::IceColours,
         {{cp437::UpperHalf, 15, 9}, {cp437::LowerHalf, 9, 15}}},
        {"all bright yellow", {14, 14, 14, 14}, BoardColours::Sixteen, {{cp437::FullBlock, 14, 0}}},
    };
    for (const Case& c : cases) {
        Frame frame{};
        for (std::size_t i = 0; i < 16; ++i) {
            frame.palette[i] = {static_cast<std::uint8_t>(VgaTextColours[i].red * 63 / 255),
                                static_cast<std::uint8_t>(VgaTextColours[i].green * 63 / 255),
                                static_cast<std::uint8_t>(VgaTextColours[i].blue * 63 / 255)};
        }
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 4; ++x) {
                frame.pixels[static_cast<std::size_t>(y * 320 + x)] =
                    static_cast<std::uint8_t>(c.quarters[static_cast<std::size_t>((y / 4) * 2 + x / 2)]);
            }
        }
        const BoardCell look = FitFrame(frame, 80, 25, c.colours)[0];
        const bool allowed = std::any_of(c.allowed.begin(), c.allowed.end(), [&](const BoardCell& a) {
            return a.symbol == look.symbol && a.foreground == look.foreground &&
                   (a.symbol == cp437::FullBlock || a.background == look.background);
        });
        EXPECT_TRUE(allowed) << c.what << ": got " << int{look.symbol} << " " << look.foreground << "/"
                             << look.background;
    }
}

TEST(BoardCells, AColourBetweenTwoIsAShadeOfThem) {
    Frame frame{};
    frame.palette[1] = {0, 0, 10};  // about a quarter of the way from black to CGA blue (0, 0, 170)
    std::fill(frame.pixels.begin(), frame.pixels.end(), std::uint8_t{1});
    const BoardCell look = FitFrame(frame, 80, 25, BoardColours::Sixteen)[0];
    const bool quarterBlue =
        (look == BoardCell{cp437::LightShade, 1, 0}) || (look == BoardCell{cp437::DarkShade, 0, 1});
    EXPECT_TRUE(quarterBlue) << int{look.symbol} << " " << look.foreground << "/" << look.background;
}

class BoardCellsNearAsTryingEveryLook : public testing::TestWithParam<BoardColours> {};

// Per cell, the fitter's look against the best of every symbol and colour
// pair, in squared error painted pixel by pixel: on each frame the fitter's
// sum over the cells tried is within half a percent of the best.
TEST_P(BoardCellsNearAsTryingEveryLook, OnTheIntrosFramesAndRandomOnes) {
    const BoardColours colours = GetParam();
    std::mt19937 random(437);
    std::vector<Frame> frames = IntroFrames();
    frames.push_back(BlockyFrame(random));
    frames.push_back(BlockyFrame(random));
    const std::vector<BoardCell> every = EveryLook(colours);
    for (const auto& [columns, rows] : {std::pair{80, 25}, std::pair{40, 20}}) {
        for (const Frame& frame : frames) {
            const std::vector<BoardCell> looks = FitFrame(frame, columns, rows, colours);
            double fitted = 0;
            double best = 0;
            for (int sample = 0; sample < 40; ++sample) {
                const int row = static_cast<int>(random() % static_cast<unsigned>(rows));
                const int column = static_cast<int>(random() % static_cast<unsigned>(columns));
                fitted += CellError(frame, columns, rows, row, column,
                                    looks[static_cast<std::size_t>(row * columns + column)], colours);
                double least = 1e30;
                for (const BoardCell& look : every) {
                    least = std::min(least, CellError(frame, columns, rows, row, column, look, colours));
                }
                best += least;
            }
            EXPECT_LE(fitted, best * 1.005 + 1) << columns << "x" << rows;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Palettes, BoardCellsNearAsTryingEveryLook,
                         testing::Values(BoardColours::Sixteen, BoardColours::IceColours));

// Ten frames in a row of the running intro: most cells change from one to
// the next, some do not.
const std::vector<Frame>& IntroRun() {
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> captured;
        intro_test::RunIntroFrames(301, [&](int number, IntroState& /*state*/) {
            if (number >= 292) {
                captured.push_back(CaptureDisplay(ViewAdapter()));
            }
        });
        return captured;
    }();
    return frames;
}

// Every pixel of a random colour from a random palette.
Frame NoiseFrame(std::mt19937& random) {
    Frame frame{};
    for (DacColour& colour : frame.palette) {
        colour = {static_cast<std::uint8_t>(random() % 64), static_cast<std::uint8_t>(random() % 64),
                  static_cast<std::uint8_t>(random() % 64)};
    }
    for (std::uint8_t& pixel : frame.pixels) {
        pixel = static_cast<std::uint8_t>(random());
    }
    return frame;
}

// The squared error of a whole screen of looks, each pixel painted by the
// look of the half cell its centre falls in (cells of any size).
double HalfCellScreenError(const Frame& frame, const std::vector<BoardCell>& looks, int columns, int rows,
                           BoardColours colours) {
    double error = 0;
    for (int y = 0; y < 200; ++y) {
        const int halfRow = (2 * y + 1) * rows / 200;
        for (int x = 0; x < 320; ++x) {
            const int halfColumn = (2 * x + 1) * columns / 320;
            const BoardCell& look = looks[static_cast<std::size_t>((halfRow / 2) * columns + halfColumn / 2)];
            const board_look::Rgb p = board_look::PixelColour(frame, x, y);
            const board_look::Rgb c =
                board_look::Paint(look, halfColumn % 2 == 0 ? 0.25F : 0.75F, halfRow % 2 == 0 ? 0.25F : 0.75F, colours);
            for (std::size_t k = 0; k < 3; ++k) {
                error += (p[k] - c[k]) * (p[k] - c[k]);
            }
        }
    }
    return error;
}

// A symbol of the set, and colours the caller's palette has.
bool LookAllowed(const BoardCell& look, BoardColours colours) {
    const std::vector<std::uint8_t> symbols{cp437::Blank,       cp437::FullBlock, cp437::LightShade,
                                            cp437::MediumShade, cp437::DarkShade, cp437::UpperHalf,
                                            cp437::LowerHalf,   cp437::LeftHalf,  cp437::RightHalf};
    if (std::find(symbols.begin(), symbols.end(), look.symbol) == symbols.end()) {
        return false;
    }
    if (colours == BoardColours::TrueColour) {
        return look.foreground <= 0xFFFFFF && look.background <= 0xFFFFFF;
    }
    return look.foreground < 16 && look.background < (colours == BoardColours::Sixteen ? 8U : 16U);
}

class BoardCellsAsTheStraightforwardFitter : public testing::TestWithParam<BoardColours> {};

// The fitter against its straightforward form (reference/board_cells.h) on
// runs of frames, each fitted against what a budgeted encoder left shown
// (some cells drawn, some not): on every frame its looks' squared error is
// within a millionth of the straightforward one's, and where both chose
// the same look the gains agree to the float rounding of the straightforward
// sums. Grids that split the pixels evenly and ones that do not (80x43:
// half rows of two and of three lines), down to one cell and up to one a
// pixel.
TEST_P(BoardCellsAsTheStraightforwardFitter, OnRunsOfFramesAtManyGrids) {
    const BoardColours colours = GetParam();
    std::mt19937 random(1997);
    std::vector<std::vector<Frame>> runs{IntroRun()};
    std::vector<Frame> blocky;
    std::vector<Frame> noise;
    for (int i = 0; i < 4; ++i) {
        blocky.push_back(i % 2 == 1 ? blocky.back() : BlockyFrame(random));
        noise.push_back(NoiseFrame(random));
    }
    // One palette entry changed: every pixel of that colour is another.
    blocky[3].palette[blocky[3].pixels[0]] = {63, 0, 31};
    runs.push_back(blocky);
    runs.push_back(noise);
    for (const auto& [columns, rows] : {std::pair{80, 25}, std::pair{80, 43}, std::pair{40, 20}, std::pair{132, 43},
                                        std::pair{7, 3}, std::pair{1, 1}, std::pair{320, 200}, std::pair{203, 117}}) {
        for (const std::vector<Frame>& run : runs) {
            BoardCellFitter fast(columns, rows, colours);
            reference::BoardCellFitter straightforward(columns, rows, colours);
            std::vector<BoardCell> shown;
            for (std::size_t f = 0; f < run.size(); ++f) {
                const Frame& frame = run[f];
                std::vector<BoardCell> looks;
                std::vector<float> gains;
                std::vector<BoardCell> expectedLooks;
                std::vector<float> expectedGains;
                fast.Fit(frame.pixels, frame.palette, shown, looks, gains);
                straightforward.Fit(frame.pixels, frame.palette, shown, expectedLooks, expectedGains);
                ASSERT_EQ(looks.size(), expectedLooks.size());
                for (const BoardCell& look : looks) {
                    ASSERT_TRUE(LookAllowed(look, colours))
                        << int{look.symbol} << " " << look.foreground << "/" << look.background;
                }
                const double error = HalfCellScreenError(frame, looks, columns, rows, colours);
                const double expected = HalfCellScreenError(frame, expectedLooks, columns, rows, colours);
                EXPECT_LE(error, expected * (1 + 1e-6) + 1) << columns << "x" << rows << " frame " << f;
                // A cell's costs are sums of its pixels' count of terms near
                // 255^2 each, in floats: their rounding grows with the count.
                const double cellPixels = 64000.0 / (columns * rows);
                for (std::size_t i = 0; i < looks.size(); ++i) {
                    if (looks[i] == expectedLooks[i] && !shown.empty()) {
                        const double rounding =
                            1e-4 * std::abs(expectedGains[i]) + 1e-5 * cellPixels * 3 * 255 * 255 + 1;
                        ASSERT_NEAR(gains[i], expectedGains[i], rounding)
                            << columns << "x" << rows << " frame " << f << " cell " << i;
                    }
                    if (shown.empty()) {
                        ASSERT_TRUE(std::isinf(gains[i]));
                    }
                }
                // Half the cells drawn, the rest left as they were.
                if (shown.empty()) {
                    shown.assign(looks.size(), BoardCell{cp437::Blank, 7, 0});
                }
                for (std::size_t i = 0; i < looks.size(); ++i) {
                    if (random() % 2 == 0) {
                        shown[i] = looks[i];
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Palettes, BoardCellsAsTheStraightforwardFitter,
                         testing::Values(BoardColours::Sixteen, BoardColours::IceColours, BoardColours::TrueColour));

TEST(BoardCells, TrueColourHalvesTakeTheMeansOfTheirPixels) {
    std::mt19937 random(24);
    const Frame frame = BlockyFrame(random);
    const std::vector<BoardCell> looks = FitFrame(frame, 80, 25, BoardColours::TrueColour);
    for (int cell = 0; cell < 2000; cell += 7) {
        const int row = cell / 80;
        const int column = cell % 80;
        const BoardCell& look = looks[static_cast<std::size_t>(cell)];
        // No look from the sixteen colours does better than the fitted one.
        const double fitted = CellError(frame, 80, 25, row, column, look, BoardColours::TrueColour);
        for (const BoardCell& candidate : EveryLook(BoardColours::IceColours)) {
            BoardCell asRgb = candidate;
            const auto code = [](std::uint32_t c) {
                const TextColour& t = VgaTextColours[c];
                return (std::uint32_t{t.red} << 16) | (std::uint32_t{t.green} << 8) | t.blue;
            };
            asRgb.foreground = code(candidate.foreground);
            asRgb.background = code(candidate.background);
            if (candidate.symbol >= cp437::LightShade && candidate.symbol <= cp437::DarkShade) {
                continue;  // not drawn in true colour
            }
            ASSERT_LE(fitted, CellError(frame, 80, 25, row, column, asRgb, BoardColours::TrueColour) + 800)
                << "cell " << cell;
        }
    }
}

// Encodes frames into a model terminal and checks it shows what the
// encoder believes it drew.
void ExpectModelShowsEncoder(const BoardTerminalModel& model, const BoardFrameEncoder& encoder) {
    const std::vector<BoardCell>& shown = encoder.Shown();
    for (int row = 0; row < encoder.Rows(); ++row) {
        for (int column = 0; column < encoder.Columns(); ++column) {
            if (row == encoder.Rows() - 1 && column == encoder.Columns() - 1) {
                continue;
            }
            const BoardCell& cell = shown[static_cast<std::size_t>(row * encoder.Columns() + column)];
            const ModelCell& seen = model.At(row, column);
            ASSERT_EQ(seen.ch, cell.symbol) << row << "," << column;
            if (cell.symbol != cp437::Blank) {
                ASSERT_EQ(seen.foreground, cell.foreground) << row << "," << column;
            }
            if (cell.symbol != cp437::FullBlock) {
                ASSERT_EQ(seen.background, cell.background) << row << "," << column;
            }
        }
    }
    EXPECT_FALSE(model.Scrolled());
}

class BoardEncoderOnATerminal : public testing::TestWithParam<BoardColours> {};

TEST_P(BoardEncoderOnATerminal, TheTerminalShowsWhatTheEncoderDrewAndNeverScrolls) {
    const BoardColours colours = GetParam();
    std::mt19937 random(7);
    for (const auto& [columns, rows] : {std::pair{80, 25}, std::pair{132, 43}, std::pair{40, 20}}) {
        BoardFrameEncoder encoder(columns, rows, colours);
        BoardTerminalModel model(columns, rows);
        model.Feed(encoder.Start());
        EXPECT_EQ(model.IceColours(), colours == BoardColours::IceColours);
        EXPECT_TRUE(model.CursorHidden());
        std::vector<Frame> frames = IntroFrames();
        frames.push_back(BlockyFrame(random));
        for (const Frame& frame : frames) {
            model.Feed(encoder.Encode(frame.pixels, frame.palette, 0));
            ExpectModelShowsEncoder(model, encoder);
        }
        // A frame the same as the last needs no bytes at all.
        EXPECT_EQ(encoder.Encode(frames.back().pixels, frames.back().palette, 0), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Palettes, BoardEncoderOnATerminal,
                         testing::Values(BoardColours::Sixteen, BoardColours::IceColours, BoardColours::TrueColour));

TEST(BoardEncoder, KeepsToItsBudgetAndCatchesUpOnAStillPicture) {
    const Frame& frame = IntroFrames()[1];
    BoardFrameEncoder whole(80, 25, BoardColours::Sixteen);
    whole.Encode(frame.pixels, frame.palette, 0);
    BoardFrameEncoder budgeted(80, 25, BoardColours::Sixteen);
    BoardTerminalModel model(80, 25);
    constexpr std::size_t Budget = 1500;
    int frames = 0;
    while (budgeted.Shown() != whole.Shown() && frames < 40) {
        const std::string bytes = budgeted.Encode(frame.pixels, frame.palette, Budget);
        EXPECT_LE(bytes.size(), Budget + 40) << "frame " << frames;
        model.Feed(bytes);
        ExpectModelShowsEncoder(model, budgeted);
        ++frames;
    }
    EXPECT_EQ(budgeted.Shown(), whole.Shown());
    EXPECT_GT(frames, 2) << "the whole picture should not fit one budget";
}

// A load client counts a caller's frames by their cursor home: one in
// every frame that draws anything, with or without a budget, none in a
// frame that draws nothing.
TEST(BoardEncoder, EveryFrameThatDrawsHasOneCursorHome) {
    const auto homes = [](const std::string& bytes) {
        std::size_t count = 0;
        for (std::size_t at = bytes.find("\x1b[H"); at != std::string::npos; at = bytes.find("\x1b[H", at + 1)) {
            ++count;
        }
        return count;
    };
    std::mt19937 random(11);
    std::vector<Frame> frames = IntroRun();
    frames.push_back(BlockyFrame(random));
    for (const std::size_t budget : {std::size_t{0}, std::size_t{1500}, std::size_t{200}}) {
        BoardFrameEncoder encoder(80, 25, BoardColours::IceColours);
        for (const Frame& frame : frames) {
            const std::string bytes = encoder.Encode(frame.pixels, frame.palette, budget);
            ASSERT_FALSE(bytes.empty()) << "budget " << budget;
            EXPECT_EQ(homes(bytes), 1U) << "budget " << budget;
        }
        // The same frame again until nothing is left to draw.
        for (int again = 0; again < 40; ++again) {
            const std::string bytes = encoder.Encode(frames.back().pixels, frames.back().palette, budget);
            EXPECT_EQ(homes(bytes), bytes.empty() ? 0U : 1U) << "budget " << budget;
        }
        EXPECT_EQ(encoder.Encode(frames.back().pixels, frames.back().palette, budget), "") << "budget " << budget;
    }
}

TEST(BoardEncoder, AResizeClearsAndRedrawsAtTheNewSize) {
    const Frame& frame = IntroFrames()[0];
    BoardFrameEncoder encoder(80, 25, BoardColours::Sixteen);
    encoder.Encode(frame.pixels, frame.palette, 0);
    encoder.Resize(100, 30);
    BoardTerminalModel model(100, 30);
    model.Feed(encoder.Encode(frame.pixels, frame.palette, 0));
    EXPECT_EQ(encoder.Columns(), 100);
    EXPECT_EQ(encoder.Rows(), 30);
    ExpectModelShowsEncoder(model, encoder);
}

TEST(BoardSignOff, GoesOutAsItsOwnCodePage437BytesAndColours) {
    for (const bool ice : {false, true}) {
        const std::string bytes = RenderBoardTextScreen(EndScreen, 15, true, ice);
        BoardTerminalModel model(80, 25);
        if (ice) {
            model.Feed("\x1b[?33h");
        }
        model.Feed(bytes);
        EXPECT_FALSE(model.Scrolled());
        for (int row = 0; row < 14; ++row) {
            for (int column = 0; column < 80; ++column) {
                const auto at = static_cast<std::size_t>((row * 80 + column) * 2);
                const std::uint8_t ch = EndScreen[at] == 0 ? std::uint8_t{' '} : EndScreen[at];
                const std::uint8_t attribute = EndScreen[at + 1];
                ASSERT_EQ(model.At(row, column).ch, ch) << row << "," << column;
                ASSERT_EQ(model.At(row, column).foreground, attribute & 15U) << row << "," << column;
                ASSERT_EQ(model.At(row, column).background, (attribute >> 4) & (ice ? 15U : 7U))
                    << row << "," << column;
            }
        }
        EXPECT_EQ(model.Row(), 15);
        EXPECT_EQ(model.Column(), 0);
        // Its blocks are single bytes, as a board terminal takes them.
        EXPECT_NE(bytes.find('\xDB'), std::string::npos);
        EXPECT_EQ(bytes.find("\xE2\x96"), std::string::npos);
    }
}

TEST(BoardSignOff, BytesATerminalWouldActOnGoOutAsBlanks) {
    std::vector<std::uint8_t> page(25 * 160, 0);
    const std::vector<std::uint8_t> acted{0x07, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1B, 0x00};
    for (std::size_t i = 0; i < acted.size(); ++i) {
        page[i * 2] = acted[i];
        page[i * 2 + 1] = 0x07;
    }
    page[20] = 0x01;  // a face: shown, not acted on
    page[21] = 0x07;
    const std::string bytes = RenderBoardTextScreen(page, 15, false, false);
    for (const int byte : {0x07, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x00}) {
        EXPECT_EQ(bytes.find(static_cast<char>(byte)), std::string::npos) << byte;
    }
    EXPECT_NE(bytes.find('\x01'), std::string::npos);
    BoardTerminalModel model(80, 25);
    model.Feed(bytes);
    EXPECT_FALSE(model.Scrolled()) << "the bottom-right cell is never written";
}

TEST(BoardTerminal, ToldByTheNameItGivesAndByCtermsAnswer) {
    for (const char* name : {"ANSI", "ansi-bbs", "SyncTERM", "PCANSI", "scoansi", "CTerm"}) {
        EXPECT_TRUE(IsBoardTerminalType(name)) << name;
    }
    for (const char* name : {"xterm-256color", "XTERM", "vt100", "linux", "screen", "", "ansi2"}) {
        EXPECT_FALSE(IsBoardTerminalType(name)) << name;
    }
    struct Case {
        std::string answer;
        std::optional<int> revision;
    };
    const std::vector<Case> cases{
        {"\x1b[=67;84;101;114;109;1318c", 1318},
        {"junk\x1b[?1;2c\x1b[=67;84;101;114;109;2c", 2},
        {"\x1b[?62;22c", std::nullopt},
        {"\x1b[=67;84;101;114;109;c", std::nullopt},
        {"\x1b[=67;84;101;114;109;12", std::nullopt},
        {"\x1b[=67;84;101;114;108;12c", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CtermRevision(c.answer), c.revision);
    }
}

}  // namespace
