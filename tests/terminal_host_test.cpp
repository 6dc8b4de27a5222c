#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hosts/terminal/terminal_frame.h"
#include "picture/capture.h"
#include "tests/cell_picture.h"
#include "tests/executable_run.h"
#include "tests/pixel_fixtures.h"
#include "tests/scripted_intro.h"
#include "tests/terminal_model.h"

namespace {

using terminal_test::ShownCell;
using terminal_test::ShownColour;
using terminal_test::TerminalModel;

constexpr std::string_view SyncBegin = "\x1b[?2026h";
constexpr std::string_view SyncEnd = "\x1b[?2026l";
constexpr std::string_view BlockElementStart = "\xE2\x96";  // U+2580..U+25BF
constexpr std::string_view TakeOver = "\x1b[?1049h\x1b[?25l";
constexpr std::string_view LeaveAlternateScreen = "\x1b[?1049l";
constexpr std::string_view ShowCursor = "\x1b[?25h";
constexpr std::string_view GiveBack = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr std::string_view KeyboardFlagsQuery = "\x1b[?u";
constexpr std::string_view AttributesQuery = "\x1b[c";
constexpr std::string_view EveryKeyPush = "\x1b[>11u";
constexpr std::string_view EveryKeyPop = "\x1b[<u";
constexpr std::string_view AttributesAnswer = "\x1b[?62;22c";  // a VT220's, as xterm answers
// Taking the terminal over, then asking what it is: whether it reports
// every key, its version, its CTerm attributes, whether it shows kitty
// graphics, its cell and text area in pixels, and its device attributes.
constexpr std::string_view TakeOverAndAsk =
    "\x1b[?1049h\x1b[?25l\x1b[?u\x1b[>0q\x1b[<c\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[14t\x1b[c";
// What the end of the output may hold before the terminal is given back,
// when output the link had not sent was dropped.
constexpr std::string_view CancelAndEnd = "\x18\x1b\\\x1b[?2026l";

// What the intro drew: from the end of its take-over and questions to its
// give-back at `giveBack`.
std::string_view DrawnUntil(std::string_view out, std::size_t giveBack) {
    return out.substr(TakeOverAndAsk.size(), giveBack - TakeOverAndAsk.size());
}

// The terminal as the intro left it just before giving it back.
void ApplyDrawn(const std::string& out, TerminalModel& model) {
    const std::size_t giveBack = out.find(GiveBack);
    ASSERT_NE(giveBack, std::string::npos) << "the terminal given back";
    ASSERT_TRUE(model.Apply(DrawnUntil(out, giveBack)));
}

// ---------------------------------------------------------------------------
// What the picture should show, in the plainest terms.

std::size_t PixelIndex(int x, int y) {
    return static_cast<std::size_t>(y) * DisplayWidth + static_cast<std::size_t>(x);
}

CellLook LookOf(const ShownCell& cell) {
    return CellLook{cell.symbol, cell.symbol == U' ' ? 0 : cell.foreground.value, cell.background.value};
}

std::vector<CellLook> FittedLooks(const Frame& frame, PictureArea area, ColourDepth depth, SymbolSet symbols) {
    CellFitter fitter(area.columns, area.rows, depth, symbols);
    const std::vector<CellLook> unknown(static_cast<std::size_t>(area.columns) * static_cast<std::size_t>(area.rows),
                                        CellLook{0, 0, 0});
    std::vector<CellLook> looks;
    std::vector<float> gains;
    fitter.Fit(frame.pixels, frame.palette, unknown, looks, gains);
    return looks;
}

// The terminal shows the looks inside the picture, in the depth's kind of
// colour, and nothing but the default blank outside it.
testing::AssertionResult ShowsLooks(const TerminalModel& model, TerminalSize size, const std::vector<CellLook>& looks,
                                    ColourDepth depth) {
    const PictureArea area = FitPicture(size);
    const ShownColour::Kind kind = depth == ColourDepth::TrueColour ? ShownColour::Rgb : ShownColour::Xterm;
    for (int row = 0; row < size.rows; ++row) {
        for (int column = 0; column < size.columns; ++column) {
            const ShownCell& cell = model.At(row, column);
            const int r = row - area.top;
            const int c = column - area.left;
            if (r < 0 || r >= area.rows || c < 0 || c >= area.columns) {
                if (cell.symbol != U' ' || cell.background != ShownColour{}) {
                    return testing::AssertionFailure() << "drawn outside the picture at " << row << ", " << column;
                }
                continue;
            }
            const CellLook& look = looks[static_cast<std::size_t>(r * area.columns + c)];
            if (LookOf(cell) != look || cell.background.kind != kind ||
                (cell.symbol != U' ' && cell.foreground.kind != kind)) {
                return testing::AssertionFailure()
                       << "cell " << row << ", " << column << " shows U+" << std::hex
                       << static_cast<std::uint32_t>(cell.symbol) << " " << cell.foreground << " on " << cell.background
                       << " instead of U+" << static_cast<std::uint32_t>(look.symbol) << " " << look.foreground
                       << " on " << look.background;
            }
        }
    }
    return testing::AssertionSuccess();
}

// Pixels use indices below 200 only, so the entries above are free to change.
constexpr int UsedColours = 200;

Frame RandomFrame(std::mt19937& random) {
    Frame frame{};
    std::uniform_int_distribution<int> index(0, UsedColours - 1);
    for (std::uint8_t& pixel : frame.pixels) {
        pixel = static_cast<std::uint8_t>(index(random));
    }
    pixel_fixtures::FillRandomPalette(frame.palette, random);
    return frame;
}

// ---------------------------------------------------------------------------
// The picture's geometry and colours.

struct Fit {
    TerminalSize terminal;
    PictureArea area;
};

TEST(TerminalFrame, FitsTheLargestCentredPictureOfFourToThree) {
    const Fit fits[] = {
        {{160, 50}, {13, 0, 133, 50}},     // 133 : 100 half cells
        {{80, 24}, {8, 0, 64, 24}},        // 64 : 48
        {{100, 100}, {0, 31, 99, 37}},     // narrow: width decides, 99 : 74
        {{400, 150}, {40, 15, 320, 120}},  // never more cells than the display has pixels
        {{65535, 65535}, {32607, 32707, 320, 120}},
        {{1500, 4000}, {590, 1940, 320, 120}},
        {{2, 10}, {1, 5, 0, 0}},  // too narrow for a single row
        {{0, 0}, {0, 0, 0, 0}},
    };
    for (const Fit& fit : fits) {
        EXPECT_EQ(FitPicture(fit.terminal), fit.area) << fit.terminal.columns << "x" << fit.terminal.rows;
    }
}

int XtermDistance(int red, int green, int blue, int colour) {
    constexpr std::array<int, 6> levels{0, 95, 135, 175, 215, 255};
    std::array<int, 3> rgb{};
    if (colour >= 232) {
        rgb.fill(8 + 10 * (colour - 232));
    } else {
        rgb = {levels[static_cast<std::size_t>((colour - 16) / 36)],
               levels[static_cast<std::size_t>((colour - 16) / 6 % 6)],
               levels[static_cast<std::size_t>((colour - 16) % 6)]};
    }
    return (red - rgb[0]) * (red - rgb[0]) + (green - rgb[1]) * (green - rgb[1]) + (blue - rgb[2]) * (blue - rgb[2]);
}

TEST(TerminalFrame, XtermColourIsTheNearestOfCubeAndGreyRamp) {
    std::mt19937 random(2580);
    std::uniform_int_distribution<int> component(0, 255);
    for (int trial = 0; trial < 20000; ++trial) {
        // Every fourth colour a grey, where the ramp competes with the cube.
        const int red = component(random);
        const int green = trial % 4 == 0 ? red : component(random);
        const int blue = trial % 4 == 0 ? red : component(random);
        int best = 16;
        for (int colour = 17; colour < 256; ++colour) {
            if (XtermDistance(red, green, blue, colour) < XtermDistance(red, green, blue, best)) {
                best = colour;
            }
        }
        const int chosen = NearestXtermColour(static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                                              static_cast<std::uint8_t>(blue));
        ASSERT_GE(chosen, 16);
        ASSERT_EQ(XtermDistance(red, green, blue, chosen), XtermDistance(red, green, blue, best))
            << red << ", " << green << ", " << blue << ": " << chosen << " instead of " << best;
    }
}

TEST(TerminalFrame, XtermColoursOfTheIntrosKindOfColours) {
    struct Case {
        std::uint8_t red, green, blue, xterm;
    };
    const Case cases[] = {
        {0, 0, 0, 16},        {255, 255, 255, 231}, {255, 0, 0, 196},
        {0, 0, 255, 21},      {255, 130, 0, 208},  // the fire's orange, DAC (63, 32, 0)
        {128, 128, 128, 244}, {8, 8, 8, 232},       {238, 238, 238, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NearestXtermColour(c.red, c.green, c.blue), c.xterm)
            << int{c.red} << ", " << int{c.green} << ", " << int{c.blue};
    }
}

// ---------------------------------------------------------------------------
// Frames as the terminal receives them.

struct EncoderCase {
    TerminalSize size;
    ColourDepth depth;
    SymbolSet symbols;
};

void PrintTo(const EncoderCase& c, std::ostream* out) {
    *out << c.size.columns << "x" << c.size.rows << " " << cell_picture::DepthName(c.depth) << " "
         << cell_picture::SymbolSetName(c.symbols);
}

class FrameEncoderTest : public testing::TestWithParam<EncoderCase> {
protected:
    static TerminalSize Size() { return GetParam().size; }
    static ColourDepth Depth() { return GetParam().depth; }
    static SymbolSet Symbols() { return GetParam().symbols; }
    static PictureArea Area() { return FitPicture(Size()); }

    // Encodes the frame until nothing is left to redraw; false when that
    // takes more than a few frames.
    bool Settle(const Frame& frame) {
        for (int repeat = 0; repeat < 8; ++repeat) {
            if (!model_.Apply(encoder_.Encode(frame.pixels, frame.palette))) {
                return false;
            }
            if (model_.Writes() == 0) {
                return true;
            }
        }
        return false;
    }

    std::mt19937 random_{1049};
    FrameEncoder encoder_{Size(), Depth(), Symbols()};
    TerminalModel model_{Size()};
};

TEST_P(FrameEncoderTest, FirstFrameClearsAndDrawsEveryCellOfThePictureOnce) {
    const Frame frame = RandomFrame(random_);
    const std::string out = encoder_.Encode(frame.pixels, frame.palette);
    EXPECT_TRUE(out.starts_with(std::string(SyncBegin) + "\x1b[0m\x1b[2J"));
    EXPECT_TRUE(out.ends_with(SyncEnd));
    ASSERT_TRUE(model_.Apply(out));
    EXPECT_EQ(model_.Writes(), Area().columns * Area().rows);
    EXPECT_TRUE(ShowsLooks(model_, Size(), FittedLooks(frame, Area(), Depth(), Symbols()), Depth()));
}

TEST_P(FrameEncoderTest, AnUnchangedPictureSendsOnlyTheSyncWrapper) {
    Frame frame = RandomFrame(random_);
    model_.Apply(encoder_.Encode(frame.pixels, frame.palette));
    const std::function<void(Frame&)> changes[] = {
        [](Frame&) {},
        [](Frame& f) {
            f.palette[UsedColours + 3] = DacColour{63, 63, 63};
        },
    };
    for (const auto& change : changes) {
        change(frame);
        EXPECT_EQ(encoder_.Encode(frame.pixels, frame.palette), std::string(SyncBegin) + std::string(SyncEnd));
    }
}

// The pixels wholly inside one cell, turned white.
TEST_P(FrameEncoderTest, PixelsChangedInsideOneCellRewriteOnlyThatCell) {
    Frame frame = RandomFrame(random_);
    model_.Apply(encoder_.Encode(frame.pixels, frame.palette));
    const int row = Area().rows / 2;
    const int column = Area().columns / 3;
    const double cellWidth = static_cast<double>(DisplayWidth) / Area().columns;
    const double cellHeight = static_cast<double>(DisplayHeight) / Area().rows;
    frame.palette[UsedColours] = DacColour{63, 63, 63};
    for (auto y = static_cast<int>(std::ceil(row * cellHeight)); y + 1 <= (row + 1) * cellHeight; ++y) {
        for (auto x = static_cast<int>(std::ceil(column * cellWidth)); x + 1 <= (column + 1) * cellWidth; ++x) {
            frame.pixels[PixelIndex(x, y)] = UsedColours;
        }
    }

    ASSERT_TRUE(model_.Apply(encoder_.Encode(frame.pixels, frame.palette)));
    EXPECT_EQ(model_.Writes(), 1);
    EXPECT_EQ(model_.At(Area().top + row, Area().left + column).writes, 1);
    EXPECT_TRUE(ShowsLooks(model_, Size(), FittedLooks(frame, Area(), Depth(), Symbols()), Depth()));
}

// The oracle: frame after frame of scattered changes, palette fades and a
// resize, the terminal shows what the encoder says it does, and once the
// frames stop changing it settles on exactly the fit of the last one.
TEST_P(FrameEncoderTest, TheTerminalFollowsChangingFramesAndResizes) {
    Frame frame = RandomFrame(random_);
    TerminalSize size = Size();
    std::uniform_int_distribution<int> position(0, DisplayWidth * DisplayHeight - 1);
    std::uniform_int_distribution<int> index(0, 255);
    for (int step = 0; step < 24; ++step) {
        if (step == 12) {
            size = TerminalSize{57, 31};
            encoder_.Resize(size);
            model_.Resize(size);
        }
        for (int change = 0; change < 300; ++change) {
            frame.pixels[static_cast<std::size_t>(position(random_))] = static_cast<std::uint8_t>(index(random_));
        }
        const auto entry = static_cast<std::size_t>(index(random_));
        frame.palette[entry].red = static_cast<std::uint8_t>((frame.palette[entry].red + 7) % 64);
        ASSERT_TRUE(model_.Apply(encoder_.Encode(frame.pixels, frame.palette))) << "frame " << step;
        ASSERT_TRUE(ShowsLooks(model_, size, encoder_.Shown(), Depth())) << "frame " << step;
    }
    ASSERT_TRUE(Settle(frame));
    EXPECT_TRUE(ShowsLooks(model_, size, FittedLooks(frame, FitPicture(size), Depth(), Symbols()), Depth()));
}

// When every cell changes, a frame redraws only its share of bytes, the
// cells that gain the most first, and the rest follow in the next frames.
TEST_P(FrameEncoderTest, AFrameWhereEverythingChangesRedrawsItsShareOfBytes) {
    model_.Apply(encoder_.Encode(RandomFrame(random_).pixels, RandomFrame(random_).palette));
    const Frame frame = RandomFrame(random_);
    const std::string out = encoder_.Encode(frame.pixels, frame.palette);
    ASSERT_TRUE(model_.Apply(out));
    const double cells = Area().columns * Area().rows;
    EXPECT_LE(static_cast<double>(out.size()), 11.5 * cells);
    EXPECT_LT(model_.Writes(), cells);
    ASSERT_TRUE(Settle(frame));
    EXPECT_TRUE(ShowsLooks(model_, Size(), FittedLooks(frame, Area(), Depth(), Symbols()), Depth()));
}

INSTANTIATE_TEST_SUITE_P(Terminals, FrameEncoderTest,
                         testing::Values(EncoderCase{{40, 12}, ColourDepth::TrueColour, SymbolSet::Blocks},
                                         EncoderCase{{40, 12}, ColourDepth::Xterm256, SymbolSet::Blocks},
                                         EncoderCase{{30, 20}, ColourDepth::TrueColour, SymbolSet::Halves},
                                         EncoderCase{{30, 20}, ColourDepth::Xterm256, SymbolSet::Sextants},
                                         EncoderCase{{160, 50}, ColourDepth::TrueColour, SymbolSet::Sextants},
                                         EncoderCase{{160, 50}, ColourDepth::Xterm256, SymbolSet::Halves}));

// The whole of a real frame of the intro, as the terminal shows it after
// one encoding, against the true picture.
struct PictureCase {
    ColourDepth depth;
    SymbolSet symbols;
    double leastPsnr;
};

class IntroPictureTest : public testing::TestWithParam<PictureCase> {};

TEST_P(IntroPictureTest, IsNearTheTruePicture) {
    const PictureCase& c = GetParam();
    Frame frame{};
    intro_test::RunIntroFrames(300, [&](int number, IntroState& /*state*/) {
        if (number == 300) {
            frame = CaptureDisplay(ViewAdapter());
        }
    });
    const TerminalSize size{160, 50};
    const PictureArea area = FitPicture(size);
    FrameEncoder encoder(size, c.depth, c.symbols);
    TerminalModel model(size);
    ASSERT_TRUE(model.Apply(encoder.Encode(frame.pixels, frame.palette)));
    std::vector<cell_picture::DrawnCell> cells;
    for (int row = 0; row < area.rows; ++row) {
        for (int column = 0; column < area.columns; ++column) {
            const CellLook look = LookOf(model.At(area.top + row, area.left + column));
            cells.push_back({look.symbol, cell_picture::CodeColour(look.foreground, c.depth),
                             cell_picture::CodeColour(look.background, c.depth)});
        }
    }
    const double psnr = cell_picture::Psnr(cell_picture::Draw(cells, area.columns, area.rows),
                                           cell_picture::TruePicture(frame, area.columns, area.rows));
    EXPECT_GE(psnr, c.leastPsnr);
}

// Floors a little under what each gives (30.1, 21.8, 25.6 dB), so that a
// change for the worse shows.
INSTANTIATE_TEST_SUITE_P(Frame300, IntroPictureTest,
                         testing::Values(PictureCase{ColourDepth::TrueColour, SymbolSet::Blocks, 29.8},
                                         PictureCase{ColourDepth::Xterm256, SymbolSet::Blocks, 21.5},
                                         PictureCase{ColourDepth::TrueColour, SymbolSet::Halves, 25.3}));

// The bytes the terminal gets for frames 201..320 of the intro at 160x50,
// each encoded after the one before, as a checksum (64-bit FNV-1a) of the
// bytes this encoder wrote when its picture was last judged. Making the
// encoder faster must leave every byte as it was; a change in the picture
// changes the checksum, and then it is to be taken anew.
struct BytesCase {
    ColourDepth depth;
    SymbolSet symbols;
    std::uint64_t checksum;
};

void PrintTo(const BytesCase& c, std::ostream* out) {
    *out << cell_picture::DepthName(c.depth) << " " << cell_picture::SymbolSetName(c.symbols);
}

class IntroBytesTest : public testing::TestWithParam<BytesCase> {};

TEST_P(IntroBytesTest, AreThoseTheEncoderWasJudgedBy) {
    const BytesCase& c = GetParam();
    FrameEncoder encoder({160, 50}, c.depth, c.symbols);
    std::uint64_t checksum = 0xCBF29CE484222325;
    intro_test::RunIntroFrames(320, [&](int number, IntroState& /*state*/) {
        if (number > 200) {
            const Frame frame = CaptureDisplay(ViewAdapter());
            for (const char byte : encoder.Encode(frame.pixels, frame.palette)) {
                checksum = (checksum ^ static_cast<unsigned char>(byte)) * 0x100000001B3;
            }
        }
    });
    EXPECT_EQ(checksum, c.checksum) << std::hex << "0x" << checksum;
}

INSTANTIATE_TEST_SUITE_P(Frames201To320, IntroBytesTest,
                         testing::Values(BytesCase{ColourDepth::TrueColour, SymbolSet::Blocks, 0x0C287BA8E319D2AD},
                                         BytesCase{ColourDepth::TrueColour, SymbolSet::Halves, 0x8135F339A96CF3BE},
                                         BytesCase{ColourDepth::TrueColour, SymbolSet::Sextants, 0x55E3F7A8A4349DAF},
                                         BytesCase{ColourDepth::Xterm256, SymbolSet::Blocks, 0xB6043C4ED203E598}));

// ---------------------------------------------------------------------------
// The built intro on a pseudo-terminal of the test's own, as a person would
// run it: the test holds both sides, so it can also look at what is left
// queued for the next reader of the terminal and at the terminal's settings.

// How the intro is started on the terminal: as the session's only process,
// or as a shell's job, in a process group of its own under a parent that
// stays in the session, so a stop really stops it.
enum class Launch { SessionLeader, ShellJob };

// How the terminal is before the intro starts.
struct PtyStart {
    PixelSize pixels;            // the window in pixels, as TIOCGWINSZ tells it; 0 x 0: not told
    std::string typedAhead;      // typed before the intro starts
    std::string standardOutput;  // a file standard output goes to rather than the terminal
};

class PtyIntro {
public:
    // The intro runs with the given arguments in a terminal that announces
    // itself as xterm in a UTF-8 locale, with no display for a window;
    // variables ("NAME=value", or "NAME" to leave it out) change that.
    PtyIntro(TerminalSize size, const char* colourTerm, const std::vector<std::string>& options,
             const std::vector<std::string>& variables = {}, Launch launch = Launch::SessionLeader,
             const PtyStart& start = {})
        : launch_(launch), standardOutput_(start.standardOutput) {
        winsize window{static_cast<unsigned short>(size.rows), static_cast<unsigned short>(size.columns),
                       static_cast<unsigned short>(start.pixels.width),
                       static_cast<unsigned short>(start.pixels.height)};
        if (openpty(&master_, &slave_, nullptr, nullptr, &window) != 0) {
            return;
        }
        tcgetattr(slave_, &atStart_);
        TypeAhead(start.typedAhead);
        std::vector<std::string> arguments{INTRO_EXECUTABLE};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::vector<std::string> changes{"COLORTERM",           "DISPLAY",       "WAYLAND_DISPLAY", "LANG", "LC_CTYPE",
                                         "TERM=xterm-256color", "LC_ALL=C.UTF-8"};
        if (colourTerm != nullptr) {
            changes.push_back(std::string("COLORTERM=") + colourTerm);
        }
        changes.insert(changes.end(), variables.begin(), variables.end());
        std::vector<std::string> environment;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            environment.emplace_back(*variable);
        }
        for (const std::string& change : changes) {
            const std::string name = change.substr(0, change.find('='));
            std::erase_if(environment, [&](const std::string& v) { return v.starts_with(name + "="); });
            if (change.find('=') != std::string::npos) {
                environment.push_back(change);
            }
        }
        Start(Pointers(arguments), Pointers(environment));
    }

    PtyIntro(const PtyIntro&) = delete;
    PtyIntro& operator=(const PtyIntro&) = delete;

    ~PtyIntro() {
        if (child_ > 0 && !exitCode_) {
            kill(intro_, SIGKILL);
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        close(master_);
        close(slave_);
    }

    bool Started() const { return child_ > 0; }

    // Reads the intro's output until it holds count copies of text after
    // from; false when they do not come.
    bool WaitFor(std::string_view text, std::size_t from = 0, int count = 1) {
        const auto deadline = std::chrono::steady_clock::now() + Patience;
        while (Occurrences(text, from) < count) {
            if (std::chrono::steady_clock::now() > deadline || ((exitCode_ || Reaped()) && !OutputWaiting())) {
                return Occurrences(text, from) >= count;
            }
            ReadOutput(20);
        }
        return true;
    }

    // Types the bytes as fast as the intro takes them in. An intro that has
    // taken nothing for the whole patience (it ended, or hangs) leaves the
    // rest untyped, where a blocking write would hold the test for ever.
    void Type(std::string_view bytes) const {
        const int flags = fcntl(master_, F_GETFL);
        fcntl(master_, F_SETFL, flags | O_NONBLOCK);
        while (!bytes.empty()) {
            const ssize_t written = write(master_, bytes.data(), bytes.size());
            if (written > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(written));
                continue;
            }
            pollfd room{master_, POLLOUT, 0};
            const bool full = written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            if (!full || poll(&room, 1, static_cast<int>(std::chrono::milliseconds(Patience).count())) != 1) {
                break;
            }
        }
        fcntl(master_, F_SETFL, flags);
    }
    // The peak of the intro's memory (VmHWM), in kB; 0 when it cannot be read.
    long PeakMemoryKb() const {
        std::ifstream status("/proc/" + std::to_string(intro_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmHWM:")) {
                return std::stol(line.substr(6));
            }
        }
        return 0;
    }
    void Signal(int signal) const { kill(intro_, signal); }

    // True once the intro is stopped, as a shell's job is after Ctrl-Z.
    bool WaitUntilStopped() const {
        const auto deadline = std::chrono::steady_clock::now() + Patience;
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream stat("/proc/" + std::to_string(intro_) + "/stat");
            std::string pid;
            std::string name;
            std::string state;
            stat >> pid >> name >> state;
            if (state == "T") {
                return true;
            }
            poll(nullptr, 0, 10);
        }
        return false;
    }

    // Reads what the intro writes for this long.
    void ReadFor(std::chrono::milliseconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < until) {
            ReadOutput(10);
        }
    }
    // As when the terminal's window is closed: the program's side hangs up.
    void CloseTerminal() {
        close(master_);
        master_ = -1;
    }
    void Resize(TerminalSize size) const {
        winsize window{static_cast<unsigned short>(size.rows), static_cast<unsigned short>(size.columns), 0, 0};
        ioctl(master_, TIOCSWINSZ, &window);
    }

    // The exit code once the intro has ended and all its output is read,
    // 128 + n when signal n ended it (as a shell reports it); -1 when it did
    // not end.
    int WaitForExit() {
        const auto deadline = std::chrono::steady_clock::now() + Patience;
        while (!Reaped() && std::chrono::steady_clock::now() < deadline) {
            ReadOutput(20);
        }
        while (OutputWaiting() && std::chrono::steady_clock::now() < deadline) {
            ReadOutput(20);
        }
        return exitCode_.value_or(-1);
    }

    // What the next program to read the terminal would get, a line not
    // ended yet included.
    std::string QueuedInput() const {
        termios settings{};
        tcgetattr(slave_, &settings);
        termios whole = settings;
        whole.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        whole.c_cc[VMIN] = 0;
        whole.c_cc[VTIME] = 0;
        tcsetattr(slave_, TCSANOW, &whole);
        std::string queued = ReadQueued();
        tcsetattr(slave_, TCSANOW, &settings);
        return queued;
    }

    std::string ReadQueued() const {
        std::string queued;
        std::array<char, 64> bytes{};
        pollfd input{slave_, POLLIN, 0};
        while (poll(&input, 1, 0) == 1 && (input.revents & POLLIN) != 0) {
            const ssize_t got = read(slave_, bytes.data(), bytes.size());
            if (got <= 0) {
                break;
            }
            queued.append(bytes.data(), static_cast<std::size_t>(got));
        }
        return queued;
    }

    // As the terminal was before the intro started.
    termios SettingsAtStart() const { return atStart_; }

    termios Settings() const {
        termios settings{};
        tcgetattr(slave_, &settings);
        return settings;
    }

    // The terminal's own flag, which the intro shares with the shell.
    bool WritesBlock() const { return (fcntl(slave_, F_GETFL) & O_NONBLOCK) == 0; }

    const std::string& Output() const { return output_; }

    // How the terminal answers the intro's queries from now on; until told,
    // like xterm, it tells only its device attributes.
    enum class Answers { DeviceAttributes, KittyKeyboard, Nothing, PartOfTheAttributes };
    void AnswerWith(Answers answers) { answers_ = answers; }
    // Key events the terminal sends when the intro pops the keyboard flags,
    // as typed just before the terminal saw the pop.
    void TypeBeforePop(std::string_view events) { eventsBeforePop_ = events; }
    // Keys typed after the intro asked and before the terminal answered.
    void TypeBeforeAnswers(std::string_view keys) { keysBeforeAnswers_ = keys; }

    // From now on the terminal takes at most this many bytes a second, as
    // over a slow link.
    void ReadAtMost(double bytesPerSecond) {
        bytesPerSecond_ = bytesPerSecond;
        throttledSince_ = std::chrono::steady_clock::now();
        throttledBytes_ = 0;
    }

private:
    static constexpr std::chrono::seconds Patience{60};

    // The child becomes the terminal's session leader, as a login shell's
    // job would be the terminal's foreground.
    void Start(const std::vector<char*>& arguments, const std::vector<char*>& environment) {
        std::array<int, 2> pidPipe{};
        if (pipe(pidPipe.data()) != 0) {
            return;
        }
        child_ = fork();
        if (child_ == 0) {
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            dup2(slave_, STDIN_FILENO);
            dup2(slave_, STDOUT_FILENO);
            dup2(slave_, STDERR_FILENO);
            if (!standardOutput_.empty()) {
                const int file = open(standardOutput_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(file, STDOUT_FILENO);
                close(file);
            }
            close(master_);
            close(slave_);
            close(pidPipe[0]);
            // A fatal signal's default action may dump core; not here.
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            if (launch_ == Launch::ShellJob) {
                RunAsJob(arguments, environment, pidPipe[1]);
            }
            const pid_t self = getpid();
            static_cast<void>(write(pidPipe[1], &self, sizeof self));
            close(pidPipe[1]);
            execve(arguments[0], arguments.data(), environment.data());
            _exit(127);
        }
        close(pidPipe[1]);
        if (read(pidPipe[0], &intro_, sizeof intro_) != sizeof intro_) {
            intro_ = child_;
        }
        close(pidPipe[0]);
    }

    // In the forked session leader: the intro becomes the terminal's
    // foreground job and this process waits for it to end, as a shell does,
    // passing its end on.
    [[noreturn]] static void RunAsJob(const std::vector<char*>& arguments, const std::vector<char*>& environment,
                                      int pidPipe) {
        const pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            std::signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(STDIN_FILENO, getpid());
            std::signal(SIGTTOU, SIG_DFL);
            close(pidPipe);
            execve(arguments[0], arguments.data(), environment.data());
            _exit(127);
        }
        static_cast<void>(write(pidPipe, &job, sizeof job));
        close(pidPipe);
        int status = 0;
        while (waitpid(job, &status, 0) != job) {
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }

    int Occurrences(std::string_view text, std::size_t from) const {
        int count = 0;
        for (std::size_t at = output_.find(text, from); at != std::string::npos; at = output_.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

    bool OutputWaiting() const {
        pollfd output{master_, POLLIN, 0};
        return poll(&output, 1, 0) == 1 && (output.revents & POLLIN) != 0;
    }

    bool ReadOutput(int timeoutMs) {
        std::array<char, 65536> bytes{};
        std::size_t most = bytes.size();
        if (bytesPerSecond_ > 0) {
            const std::chrono::duration<double> reading = std::chrono::steady_clock::now() - throttledSince_;
            const double allowed = bytesPerSecond_ * reading.count() - static_cast<double>(throttledBytes_);
            if (allowed < 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 1)));
                return false;
            }
            most = std::min(most, static_cast<std::size_t>(allowed));
        }
        pollfd output{master_, POLLIN, 0};
        if (poll(&output, 1, timeoutMs) != 1 || (output.revents & POLLIN) == 0) {
            return false;
        }
        const ssize_t got = read(master_, bytes.data(), most);
        if (got <= 0) {
            return false;
        }
        output_.append(bytes.data(), static_cast<std::size_t>(got));
        throttledBytes_ += static_cast<std::size_t>(got);
        AnswerQueries();
        return true;
    }

    // Each query the intro has written since the last read answered in
    // order; one cut in two by the read is answered once it is whole. When
    // the intro pops the keyboard flags, the key events typed before the
    // terminal saw the pop come first.
    void AnswerQueries() {
        for (;;) {
            const std::size_t flags = output_.find(KeyboardFlagsQuery, unanswered_);
            const std::size_t attributes = output_.find(AttributesQuery, unanswered_);
            const std::size_t pop = output_.find(EveryKeyPop, unanswered_);
            const std::size_t first = std::min({flags, attributes, pop});
            if (first == std::string::npos) {
                break;
            }
            if (first == flags) {
                Type(keysBeforeAnswers_);
                if (answers_ == Answers::KittyKeyboard) {
                    Type("\x1b[?0u");
                }
                unanswered_ = flags + KeyboardFlagsQuery.size();
            } else if (first == pop) {
                Type(eventsBeforePop_);
                unanswered_ = pop + EveryKeyPop.size();
            } else {
                if (answers_ == Answers::PartOfTheAttributes) {
                    Type(AttributesAnswer.substr(0, AttributesAnswer.size() - 1));
                } else if (answers_ != Answers::Nothing) {
                    Type(AttributesAnswer);
                }
                unanswered_ = attributes + AttributesQuery.size();
            }
        }
        unanswered_ = std::max(unanswered_, output_.size() - std::min<std::size_t>(output_.size(), 3));
    }

    bool Reaped() {
        int status = 0;
        if (!exitCode_ && waitpid(child_, &status, WNOHANG) == child_) {
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return exitCode_.has_value();
    }

    // What the terminal's queue takes of bytes, before anyone reads it: the
    // rest is dropped, as from a keyboard typing into a full queue.
    void TypeAhead(std::string_view bytes) const {
        const int flags = fcntl(master_, F_GETFL);
        fcntl(master_, F_SETFL, flags | O_NONBLOCK);
        for (const char byte : bytes) {
            if (write(master_, &byte, 1) != 1) {
                break;
            }
        }
        fcntl(master_, F_SETFL, flags);
    }

    Launch launch_;
    std::string standardOutput_;
    double bytesPerSecond_ = 0;  // 0: as fast as the intro writes
    Answers answers_ = Answers::DeviceAttributes;
    std::string eventsBeforePop_;
    std::string keysBeforeAnswers_;
    std::size_t unanswered_ = 0;  // where queries not answered yet may start
    std::chrono::steady_clock::time_point throttledSince_;
    std::size_t throttledBytes_ = 0;
    int master_ = -1;
    int slave_ = -1;
    pid_t child_ = -1;
    pid_t intro_ = -1;
    std::optional<int> exitCode_;
    std::string output_;
    termios atStart_{};
};

bool SameTerminalSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
           a.c_cc[VTIME] == b.c_cc[VTIME];
}

// What a terminal shows after all of the output: the alternate screen or
// the main one, the cursor hidden or shown; the last switch of each counts.
struct ScreenModes {
    bool alternate;
    bool cursorHidden;
};
ScreenModes FinalModes(std::string_view output) {
    const auto later = [&](std::string_view on, std::string_view off) {
        const std::size_t lastOn = output.rfind(on);
        const std::size_t lastOff = output.rfind(off);
        return lastOn != std::string_view::npos && (lastOff == std::string_view::npos || lastOn > lastOff);
    };
    return {later("\x1b[?1049h", "\x1b[?1049l"), later("\x1b[?25l", "\x1b[?25h")};
}

struct WayOut {
    const char* name;
    std::string_view typed;  // or else
    int signal;
    const char* colourTerm;
    int exitCode;              // 128 + n: ended by signal n itself
    bool signOff;              // and the screenshot and recording finished
    std::string_view queued;   // left for the shell
    std::string_view error{};  // the line after the terminal is given back
};

void PrintTo(const WayOut& way, std::ostream* out) { *out << way.name; }

class TerminalHostWayOut : public testing::TestWithParam<WayOut> {};

// The table of docs/WAYS-OUT.md for the terminal, checked from outside: the
// terminal's settings, what it shows, the exit and the files.
TEST_P(TerminalHostWayOut, GivesTheTerminalBack) {
    const WayOut& way = GetParam();
    const OutputFiles files(way.name);
    std::vector<std::string> options{"--host", "terminal"};
    const std::vector<std::string> fileOptions = files.Options();
    options.insert(options.end(), fileOptions.begin(), fileOptions.end());
    PtyIntro intro({160, 50}, way.colourTerm, options);
    ASSERT_TRUE(intro.Started());
    const termios before = intro.SettingsAtStart();
    ASSERT_TRUE(intro.WaitFor(SyncEnd, 0, 10)) << intro.Output().size() << " bytes";
    EXPECT_TRUE(intro.Output().starts_with(TakeOver));
    EXPECT_NE(intro.Output().find(BlockElementStart), std::string::npos);
    const bool trueColour = way.colourTerm != nullptr;
    EXPECT_EQ(intro.Output().find("\x1b[38;2;") != std::string::npos, trueColour);
    EXPECT_EQ(intro.Output().find("\x1b[38;5;") != std::string::npos, !trueColour);
    EXPECT_EQ(intro.Settings().c_lflag & static_cast<tcflag_t>(ICANON | ECHO | ISIG), 0U);

    const std::size_t endStarts = intro.Output().size();
    if (way.signal != 0) {
        intro.Signal(way.signal);
    } else {
        intro.Type(way.typed);
    }
    EXPECT_EQ(intro.WaitForExit(), way.exitCode);

    const std::string end = intro.Output().substr(endStarts);
    const std::size_t left = end.find(LeaveAlternateScreen);
    const std::size_t shown = end.find(ShowCursor);
    ASSERT_NE(left, std::string::npos);
    ASSERT_NE(shown, std::string::npos);
    const ScreenModes modes = FinalModes(intro.Output());
    EXPECT_FALSE(modes.alternate);
    EXPECT_FALSE(modes.cursorHidden);
    const std::size_t signOff = end.find("Fido Net Connection", std::max(left, shown));
    if (way.signOff) {
        EXPECT_NE(signOff, std::string::npos);
        EXPECT_TRUE(end.ends_with("\x1b[16;1H"));
    } else {
        EXPECT_EQ(signOff, std::string::npos);
        EXPECT_TRUE(end.ends_with(std::string(GiveBack) + std::string(way.error)))
            << "written after the terminal was given back";
    }
    EXPECT_TRUE(SameTerminalSettings(intro.Settings(), before));
    EXPECT_TRUE(intro.WritesBlock());
    EXPECT_EQ(intro.QueuedInput(), way.queued);
    EXPECT_TRUE(files.Check(way.signOff));
    // Asked, the terminal said only what it is: its keyboard is left alone.
    EXPECT_NE(intro.Output().find(KeyboardFlagsQuery), std::string::npos);
    EXPECT_EQ(intro.Output().find(EveryKeyPush), std::string::npos);
    EXPECT_EQ(intro.Output().find(EveryKeyPop), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TerminalHostWayOut,
    testing::Values(WayOut{"AKeyStaysQueuedForTheShell", "q", 0, "truecolor", 0, true, "q"},
                    WayOut{"EnterStaysQueuedToo", "\r", 0, nullptr, 0, true, "\n"},  // as the tty turns it
                    // Keys that would act on the shell as commands end the
                    // intro and are taken out: Ctrl-C, Ctrl-Z, Ctrl-D, Esc
                    // (which would eat what follows) and whole sequences.
                    WayOut{"CtrlCIsAKeyLikeAnyOther", "\x03", 0, nullptr, 0, true, ""},
                    WayOut{"CtrlZIsAKeyToo", "\x1a", 0, nullptr, 0, true, ""},
                    WayOut{"CtrlDIsNotLeftToCloseTheShell", "\x04", 0, nullptr, 0, true, ""},
                    WayOut{"EscIsNotLeftToEatTheNextKey", "\x1b", 0, nullptr, 0, true, ""},
                    WayOut{"AnArrowIsNotLeft", "\x1b[A", 0, nullptr, 0, true, ""},
                    WayOut{"TextAroundControlsStays", "a\x04\x1bOPb\t", 0, nullptr, 0, true, "ab\t"},
                    WayOut{"Sigterm", "", SIGTERM, "24bit", 0, true, ""},
                    WayOut{"Sigint", "", SIGINT, nullptr, 0, true, ""},
                    WayOut{"SighupEndsByItself", "", SIGHUP, nullptr, 128 + SIGHUP, false, ""},
                    WayOut{"SigquitEndsByItself", "", SIGQUIT, nullptr, 128 + SIGQUIT, false, ""},
                    WayOut{"SigpipeEndsByItself", "", SIGPIPE, nullptr, 128 + SIGPIPE, false, ""},
                    WayOut{"Sigusr1EndsByItself", "", SIGUSR1, nullptr, 128 + SIGUSR1, false, ""},
                    WayOut{"SigalrmEndsByItself", "", SIGALRM, nullptr, 128 + SIGALRM, false, ""},
                    // Every other signal whose default action ends the process.
                    WayOut{"Sigusr2EndsByItself", "", SIGUSR2, nullptr, 128 + SIGUSR2, false, ""},
                    WayOut{"SigxcpuEndsByItself", "", SIGXCPU, nullptr, 128 + SIGXCPU, false, ""},
                    WayOut{"SigvtalrmEndsByItself", "", SIGVTALRM, nullptr, 128 + SIGVTALRM, false, ""},
                    WayOut{"SigprofEndsByItself", "", SIGPROF, nullptr, 128 + SIGPROF, false, ""},
                    WayOut{"SigioEndsByItself", "", SIGIO, nullptr, 128 + SIGIO, false, ""},
                    WayOut{"SigpwrEndsByItself", "", SIGPWR, nullptr, 128 + SIGPWR, false, ""},
                    WayOut{"SigstkfltEndsByItself", "", SIGSTKFLT, nullptr, 128 + SIGSTKFLT, false, ""},
                    WayOut{"SigsegvEndsByItself", "", SIGSEGV, nullptr, 128 + SIGSEGV, false, ""},
                    WayOut{"SigbusEndsByItself", "", SIGBUS, nullptr, 128 + SIGBUS, false, ""},
                    WayOut{"SigfpeEndsByItself", "", SIGFPE, nullptr, 128 + SIGFPE, false, ""},
                    WayOut{"SigillEndsByItself", "", SIGILL, nullptr, 128 + SIGILL, false, ""},
                    WayOut{"SigabrtEndsByItself", "", SIGABRT, nullptr, 128 + SIGABRT, false, ""},
                    WayOut{"SigtrapEndsByItself", "", SIGTRAP, nullptr, 128 + SIGTRAP, false, ""},
                    WayOut{"SigsysEndsByItself", "", SIGSYS, nullptr, 128 + SIGSYS, false, ""},
                    WayOut{"SigrtminEndsByItself", "", SIGRTMIN, nullptr, 128 + SIGRTMIN, false, ""},
                    WayOut{"SigrtmaxEndsByItself", "", SIGRTMAX, nullptr, 128 + SIGRTMAX, false, ""},
                    // A file grown past ulimit -f: one line, and the files left as they were.
                    WayOut{"SigxfszIsAFileTooLarge", "", SIGXFSZ, nullptr, 1, false, "",
                           PROGRAM_NAME ": File too large\r\n"}),
    [](const testing::TestParamInfo<WayOut>& param) { return std::string(param.param.name); });

// A terminal that speaks the kitty keyboard protocol is asked for every key
// going down and coming up: a key coming up sends its break code and the
// intro goes on; Shift alone going down ends it, as on the PC. The events
// are the intro's, none is left for the shell (not even one the terminal
// sent as the intro ended), and the terminal's keyboard is given back
// before its screen.
TEST(TerminalHost, KittyKeyboardTerminalReportsEveryKeyAndGetsItsKeyboardBack) {
    PtyIntro intro({160, 50}, "truecolor", {"--host", "terminal"});
    ASSERT_TRUE(intro.Started());
    intro.AnswerWith(PtyIntro::Answers::KittyKeyboard);
    intro.TypeBeforePop("\x1b[97;1:3u");  // a key let go as the intro ended
    const termios before = intro.SettingsAtStart();
    ASSERT_TRUE(intro.WaitFor(SyncEnd, 0, 5)) << intro.Output().size() << " bytes";
    const std::size_t pushed = intro.Output().find(EveryKeyPush);
    ASSERT_NE(pushed, std::string::npos);
    EXPECT_LT(intro.Output().find(KeyboardFlagsQuery), pushed);
    EXPECT_LT(pushed, intro.Output().find(SyncBegin));

    intro.Type("\x1b[57441;1:3u");  // left Shift coming up
    ASSERT_TRUE(intro.WaitFor(SyncEnd, intro.Output().size(), 10));
    EXPECT_EQ(intro.Output().find(EveryKeyPop), std::string::npos);

    const std::size_t endStarts = intro.Output().size();
    intro.Type("\x1b[57441;2u\x1b[57441;1:3u");  // left Shift down and up
    EXPECT_EQ(intro.WaitForExit(), 0);
    const std::string end = intro.Output().substr(endStarts);
    const std::size_t popped = end.find(EveryKeyPop);
    const std::size_t left = end.find(LeaveAlternateScreen);
    ASSERT_NE(popped, std::string::npos);
    ASSERT_NE(left, std::string::npos);
    EXPECT_LT(popped, left);
    EXPECT_NE(end.find("Fido Net Connection", left), std::string::npos);
    EXPECT_TRUE(SameTerminalSettings(intro.Settings(), before));
    EXPECT_EQ(intro.QueuedInput(), "");
}

// A tap reported by a kitty keyboard terminal: the press and the release
// come in one write, so the host collects both at one read of the terminal.
// The PC's keyboard takes the press first and the intro ends, at a slow
// pace and at the VGA's; an extended key goes down one read later (E0h
// first). Nothing of the tap is left for the shell.
TEST(TerminalHost, AKittyTapInOneReadEndsTheIntro) {
    struct Case {
        const char* name;
        std::vector<std::string> pace;
        std::string_view tap;
    };
    const Case cases[] = {
        {"letter at 5 frames a second", {"--fps", "5"}, "\x1b[113u\x1b[113;1:3u"},
        {"extended key at 5 frames a second", {"--fps", "5"}, "\x1b[1;1A\x1b[1;1:3A"},
        {"letter at the VGA's pace", {}, "\x1b[113u\x1b[113;1:3u"},
        {"extended key at the VGA's pace", {}, "\x1b[1;1A\x1b[1;1:3A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options{"--host", "terminal"};
        options.insert(options.end(), c.pace.begin(), c.pace.end());
        PtyIntro intro({160, 50}, "truecolor", options);
        ASSERT_TRUE(intro.Started());
        intro.AnswerWith(PtyIntro::Answers::KittyKeyboard);
        ASSERT_TRUE(intro.WaitFor(SyncEnd, 0, 5));
        ASSERT_NE(intro.Output().find(EveryKeyPush), std::string::npos);
        intro.Type(c.tap);
        EXPECT_EQ(intro.WaitForExit(), 0);
        EXPECT_NE(intro.Output().find("Fido Net Connection"), std::string::npos);
        EXPECT_EQ(intro.QueuedInput(), "");
    }
}

// A key typed while the terminal was being asked ends the intro, whether
// the terminal then turns out to speak the kitty keyboard protocol or not,
// or never answers at all; typed as plain text, it is left for the shell.
TEST(TerminalHost, AKeyTypedWhileTheTerminalIsAskedEndsTheIntro) {
    for (const auto answers :
         {PtyIntro::Answers::KittyKeyboard, PtyIntro::Answers::DeviceAttributes, PtyIntro::Answers::Nothing}) {
        const bool kitty = answers == PtyIntro::Answers::KittyKeyboard;
        SCOPED_TRACE(kitty ? "kitty keyboard" : answers == PtyIntro::Answers::Nothing ? "no answer" : "attributes");
        PtyIntro intro({160, 50}, nullptr, {"--host", "terminal"});
        ASSERT_TRUE(intro.Started());
        intro.AnswerWith(answers);
        intro.TypeBeforeAnswers("x");
        EXPECT_EQ(intro.WaitForExit(), 0);
        EXPECT_NE(intro.Output().find("Fido Net Connection"), std::string::npos);
        EXPECT_EQ(intro.Output().find(EveryKeyPush) != std::string::npos, kitty);
        EXPECT_EQ(intro.Output().find(EveryKeyPop) != std::string::npos, kitty);
        EXPECT_EQ(intro.QueuedInput(), "x");
    }
}

// A terminal whose answers come late, after the intro has begun, however
// late and however many: a whole answer is never a key and never left for
// the shell; the intro goes on drawing until a key typed ends it, and that
// key is left queued for the shell. A late answer is no reason to switch to
// the kitty keyboard protocol either.
TEST(TerminalHost, AnAnswerThatComesLateIsNoKeyAndKeysStayQueued) {
    std::string thousandAnswers;
    for (int i = 0; i < 1000; ++i) {
        thousandAnswers += AttributesAnswer;
    }
    struct Case {
        const char* name;
        std::chrono::milliseconds before;  // how long after the first frames the terminal answers
        std::string_view late;             // what it answers then
    };
    const Case cases[] = {
        {"late answer", std::chrono::milliseconds(100), AttributesAnswer},
        {"answer after 2.5 s", std::chrono::milliseconds(2500), AttributesAnswer},
        {"every answer late", std::chrono::milliseconds(100),
         "\x1b[?0u\x1bP>|kitty(0.26)\x1b\\\x1b[6;20;10t\x1b[?62;4c"},
        {"1000 answers", std::chrono::milliseconds(100), thousandAnswers},
        {"no answer", std::chrono::milliseconds(2500), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyIntro intro({160, 50}, nullptr, {"--host", "terminal"});
        ASSERT_TRUE(intro.Started());
        intro.AnswerWith(PtyIntro::Answers::Nothing);
        ASSERT_TRUE(intro.WaitFor(SyncEnd, 0, 3));
        const auto until = std::chrono::steady_clock::now() + c.before;
        while (std::chrono::steady_clock::now() < until) {
            ASSERT_TRUE(intro.WaitFor(SyncEnd, intro.Output().size()));
        }
        intro.Type(c.late);
        ASSERT_TRUE(intro.WaitFor(SyncEnd, intro.Output().size(), 20)) << "the answer ended the intro";
        EXPECT_EQ(intro.Output().find("Fido Net Connection"), std::string::npos);
        intro.Type("q");
        EXPECT_EQ(intro.WaitForExit(), 0);
        EXPECT_EQ(intro.Output().find(EveryKeyPush), std::string::npos);
        EXPECT_EQ(intro.QueuedInput(), "q");
    }
}

// An answer that is not whole by the end of the wait is no answer: it is
// input, so the intro ends at it, a flags answer completed later does not
// switch the keyboard over, and nothing of it is left for the shell.
TEST(TerminalHost, AnAnswerNotWholeInTimeIsInput) {
    PtyIntro intro({160, 50}, nullptr, {"--host", "terminal"});
    ASSERT_TRUE(intro.Started());
    intro.AnswerWith(PtyIntro::Answers::PartOfTheAttributes);
    EXPECT_EQ(intro.WaitForExit(), 0);
    EXPECT_NE(intro.Output().find("Fido Net Connection"), std::string::npos);
    EXPECT_EQ(intro.Output().find(EveryKeyPush), std::string::npos);
    EXPECT_EQ(intro.QueuedInput(), "");
}

// As a shell's job: Ctrl-Z's SIGTSTP gives the terminal back and stops the
// intro with nothing more written; fg's SIGCONT takes it again and draws the
// whole picture; then a key ends it as always. A terminal that reports every
// key has its keyboard flags popped at the stop and pushed again after.
TEST(TerminalHost, StopGivesTheTerminalBackAndContinueTakesItAgain) {
    struct Case {
        PtyIntro::Answers answers;
        std::string_view key;
        std::string_view queued;
    };
    const Case cases[] = {
        {PtyIntro::Answers::DeviceAttributes, "k", "k"},
        {PtyIntro::Answers::KittyKeyboard, "\x1b[107u", ""},
    };
    for (const Case& c : cases) {
        const bool kitty = c.answers == PtyIntro::Answers::KittyKeyboard;
        SCOPED_TRACE(kitty ? "kitty keyboard" : "device attributes only");
        PtyIntro intro({160, 50}, nullptr, {"--host", "terminal"}, {}, Launch::ShellJob);
        ASSERT_TRUE(intro.Started());
        intro.AnswerWith(c.answers);
        const termios before = intro.SettingsAtStart();
        ASSERT_TRUE(intro.WaitFor(SyncEnd, 0, 5));

        const std::size_t stopped = intro.Output().size();
        intro.Signal(SIGTSTP);
        ASSERT_TRUE(intro.WaitUntilStopped());
        intro.ReadFor(std::chrono::milliseconds(200));
        EXPECT_TRUE(intro.Output().ends_with(GiveBack));
        EXPECT_EQ(intro.Output().find(EveryKeyPop, stopped) != std::string::npos, kitty);
        EXPECT_TRUE(SameTerminalSettings(intro.Settings(), before));
        EXPECT_FALSE(FinalModes(intro.Output()).alternate);
        EXPECT_FALSE(FinalModes(intro.Output()).cursorHidden);

        const std::size_t continued = intro.Output().size();
        intro.Signal(SIGCONT);
        ASSERT_TRUE(intro.WaitFor(SyncEnd, continued, 2));
        const std::string after = intro.Output().substr(continued);
        EXPECT_TRUE(after.starts_with(kitty ? std::string(TakeOver) + std::string(EveryKeyPush) : TakeOver));
        EXPECT_NE(after.find("\x1b[2J"), std::string::npos) << "the picture is not drawn afresh";
        EXPECT_EQ(intro.Settings().c_lflag & static_cast<tcflag_t>(ICANON | ECHO | ISIG), 0U);
        EXPECT_TRUE(FinalModes(intro.Output()).alternate);
        EXPECT_TRUE(FinalModes(intro.Output()).cursorHidden);

        intro.Type(c.key);
        EXPECT_EQ(intro.WaitForExit(), 0);
        EXPECT_NE(intro.Output().find("Fido Net Connection", continued), std::string::npos);
        EXPECT_EQ(intro.Output().find(EveryKeyPop, continued) != std::string::npos, kitty);
        EXPECT_TRUE(SameTerminalSettings(intro.Settings(), before));
        EXPECT_FALSE(FinalModes(intro.Output()).alternate);
        EXPECT_EQ(intro.QueuedInput(), c.queued);
    }
}

// Everything between taking the terminal over and giving it back is whole
// frames, each one synchronized update that the miniature terminal accepts.
TEST(TerminalHost, EachFrameIsOneWholeSynchronizedUpdate) {
    PtyIntro intro({160, 50}, nullptr, {"--host", "terminal", "--frames", "40", "--fps", "20"});
    ASSERT_TRUE(intro.Started());
    ASSERT_EQ(intro.WaitForExit(), 0);
    const std::string& out = intro.Output();
    ASSERT_TRUE(out.starts_with(TakeOverAndAsk));
    const std::size_t giveBack = out.find(GiveBack);
    ASSERT_NE(giveBack, std::string::npos);
    const std::string_view frames = DrawnUntil(out, giveBack);
    // The give-back drops what the link had not sent: the last frame may be
    // cut anywhere, and then the cancel closes it.
    std::string_view whole = frames;
    const bool cancelled = whole.ends_with(CancelAndEnd);
    whole.remove_suffix(cancelled ? CancelAndEnd.size() : 0);

    int count = 0;
    for (std::size_t at = 0; at < whole.size(); ++count) {
        ASSERT_EQ(whole.substr(at, SyncBegin.size()), SyncBegin) << "frame " << count;
        const std::size_t end = whole.find(SyncEnd, at);
        if (end == std::string_view::npos && cancelled) {
            break;
        }
        ASSERT_NE(end, std::string_view::npos);
        ASSERT_EQ(whole.substr(at + 1, end - at).find(SyncBegin), std::string_view::npos) << "frame " << count;
        at = end + SyncEnd.size();
    }
    // Each frame is written or, when the one before has not gone yet (this
    // test reads at the pace it is given the processor), left out.
    EXPECT_LE(count, 40);
    EXPECT_GE(count, 10);

    TerminalModel model({160, 50});
    ASSERT_TRUE(model.Apply(frames));
    const PictureArea area = FitPicture({160, 50});
    for (int row = 0; row < 50; ++row) {
        EXPECT_EQ(model.At(row, area.left - 1).background, ShownColour{}) << row;
        EXPECT_NE(model.At(row, area.left).background, ShownColour{}) << row;
        EXPECT_NE(model.At(row, area.left + area.columns - 1).background, ShownColour{}) << row;
        EXPECT_EQ(model.At(row, area.left + area.columns).background, ShownColour{}) << row;
    }
}

// --symbols picks what the cells are drawn with; the default is blocks.
TEST(TerminalHost, SymbolsOptionPicksTheCellSymbols) {
    struct Case {
        std::vector<std::string> option;
        bool (*allowed)(char32_t);
        bool (*expected)(char32_t);  // at least one cell shows one of these
    };
    const auto isHalf = [](char32_t c) { return c == U'\u2580' || c == U'\u2584'; };
    const auto isSextant = [](char32_t c) { return c >= U'\U0001FB00' && c <= U'\U0001FB3B'; };
    const Case cases[] = {
        {{"--symbols", "half"}, [](char32_t c) { return c == U' ' || c == U'\u2580' || c == U'\u2584'; }, isHalf},
        {{},
         [](char32_t c) { return c == U' ' || (c >= U'\u2580' && c <= U'\u259F'); },
         [](char32_t c) { return c >= U'\u2596' && c <= U'\u259F'; }},
        {{"--symbols", "sextant"},
         [](char32_t c) {
             return c == U' ' || (c >= U'\u2580' && c <= U'\u259F') || (c >= U'\U0001FB00' && c <= U'\U0001FB3B');
         },
         isSextant},
    };
    for (const Case& c : cases) {
        // By frame 300 the fire burns, whichever frames the link carried before the end.
        std::vector<std::string> options{"--host", "terminal", "--frames", "300", "--fps", "0"};
        options.insert(options.end(), c.option.begin(), c.option.end());
        PtyIntro intro({160, 50}, "truecolor", options);
        ASSERT_TRUE(intro.Started());
        ASSERT_EQ(intro.WaitForExit(), 0);
        TerminalModel model({160, 50});
        ASSERT_NO_FATAL_FAILURE(ApplyDrawn(intro.Output(), model));
        bool seen = false;
        for (int row = 0; row < 50; ++row) {
            for (int column = 0; column < 160; ++column) {
                const char32_t symbol = model.At(row, column).symbol;
                ASSERT_TRUE(c.allowed(symbol)) << std::hex << static_cast<std::uint32_t>(symbol);
                seen = seen || c.expected(symbol);
            }
        }
        EXPECT_TRUE(seen);
    }
    const ExecutableRun run = RunExecutable("--symbols braille --host headless --frames 1 2>&1");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output.rfind("tarnwick-intro: bad value 'braille' for --symbols", 0), 0U) << run.output;
}

// Over a link slower than the frames (1 MB/s, where a frame at 160x50 is
// 60 KB or so and the first one 250 KB), frames are left out rather than
// queued: the intro keeps its pace, every frame that is written is whole,
// and a key still ends it at once. (Queued, 140 frames would take more than
// 8 s to get through; they take 2 s at the pace, of which the link carries
// about 40.)
TEST(TerminalHost, OverASlowLinkFramesAreLeftOutAndAKeyStillEndsItAtOnce) {
    constexpr double LinkBytesPerSecond = 1'000'000;
    {
        const auto start = std::chrono::steady_clock::now();
        PtyIntro intro({160, 50}, "truecolor", {"--host", "terminal", "--frames", "140"});
        intro.ReadAtMost(LinkBytesPerSecond);
        ASSERT_EQ(intro.WaitForExit(), 0);
        // 2 s at the pace; generous for a loaded machine, yet short of the 8.4 s
        // that 140 queued frames of 60 KB take at 1 MB/s.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(8000));
        const std::string& out = intro.Output();
        const std::size_t giveBack = out.find(GiveBack);
        ASSERT_NE(giveBack, std::string::npos);
        TerminalModel model({160, 50});
        ASSERT_TRUE(model.Apply(DrawnUntil(out, giveBack)));
        std::size_t frames = 0;
        for (std::size_t at = out.find(SyncEnd); at < giveBack; at = out.find(SyncEnd, at + 1)) {
            ++frames;
        }
        EXPECT_GT(frames, 5U);
        EXPECT_LT(frames, 140U) << "no frame was left out";
    }
    for (int trial = 0; trial < 3; ++trial) {
        PtyIntro intro({160, 50}, "truecolor", {"--host", "terminal"});
        intro.ReadAtMost(LinkBytesPerSecond);
        ASSERT_TRUE(intro.WaitFor(SyncEnd, 0, 8 + 3 * trial));
        const std::size_t typedAt = intro.Output().size();
        const auto typed = std::chrono::steady_clock::now();
        intro.Type("q");
        ASSERT_TRUE(intro.WaitFor("Fido Net Connection", typedAt));
        // A behaviour bound rather than a speed goal: about 15 ms of frame,
        // what the terminal still holds (12 KB or so, 12 ms) and the sign-off.
        EXPECT_LT(std::chrono::steady_clock::now() - typed, std::chrono::milliseconds(200)) << "trial " << trial;
        EXPECT_EQ(intro.WaitForExit(), 0);
        const std::string& out = intro.Output();
        const std::size_t giveBack = out.find(GiveBack);
        ASSERT_NE(giveBack, std::string::npos);
        TerminalModel model({160, 50});
        EXPECT_TRUE(model.Apply(DrawnUntil(out, giveBack))) << "trial " << trial;
    }
}

// Whichever comes first, the SIGHUP or a write refused, the end is the same:
// by SIGHUP, as a shell reports with 129.
TEST(TerminalHost, ClosingTheTerminalEndsByHangUp) {
    for (int trial = 0; trial < 5; ++trial) {
        PtyIntro intro({160, 50}, nullptr, {"--host", "terminal"});
        ASSERT_TRUE(intro.Started());
        ASSERT_TRUE(intro.WaitFor(SyncEnd, 0, 5));
        intro.CloseTerminal();
        EXPECT_EQ(intro.WaitForExit(), 129) << "trial " << trial;
    }
}

TEST(TerminalHost, ResizingClearsAndDrawsThePictureAtTheNewSize) {
    PtyIntro intro({160, 50}, nullptr, {"--host", "terminal"});
    ASSERT_TRUE(intro.Started());
    ASSERT_TRUE(intro.WaitFor(SyncEnd, 0, 3));
    const std::size_t resizedAt = intro.Output().size();
    intro.Resize({80, 24});
    ASSERT_TRUE(intro.WaitFor("\x1b[2J", resizedAt));
    const std::size_t clear = intro.Output().find("\x1b[2J", resizedAt);
    ASSERT_TRUE(intro.WaitFor(SyncEnd, clear));
    intro.Type("x");
    ASSERT_EQ(intro.WaitForExit(), 0);

    const std::string& out = intro.Output();
    const std::size_t from = out.rfind(SyncBegin, clear);
    const std::size_t to = out.find(GiveBack, clear);
    ASSERT_NE(to, std::string::npos);
    TerminalModel model({80, 24});
    ASSERT_TRUE(model.Apply(std::string_view(out).substr(from, to - from)));
    const PictureArea area = FitPicture({80, 24});
    for (int row = 0; row < 24; ++row) {
        for (int column = 0; column < 80; ++column) {
            const bool inside = column >= area.left && column < area.left + area.columns;
            EXPECT_EQ(model.At(row, column).background != ShownColour{}, inside) << row << ", " << column;
        }
    }
}

// Neither standard output nor a controlling terminal (setsid leaves none).
TEST(TerminalHost, WithoutATerminalItIsRefusedWithOneLineAndCode2) {
    const ExecutableRun run =
        RunShell(std::string("setsid -w '") + INTRO_EXECUTABLE + "' --host terminal --frames 1 </dev/null 2>&1");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output.rfind("tarnwick-intro: ", 0), 0U) << run.output;
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
}

// A terminal that cannot show the picture, asked for or chosen for want of
// a display: one line on standard error (here the terminal too) and code 2,
// before the terminal is touched.
struct Refusal {
    const char* name;
    std::vector<std::string> variables;
    bool askForTerminal;
    const char* reason;  // what the line says
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class TerminalRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(TerminalRefusal, IsOneLineAndCode2) {
    const Refusal& refusal = GetParam();
    std::vector<std::string> options{"--frames", "1"};
    if (refusal.askForTerminal) {
        options.insert(options.begin(), {"--host", "terminal"});
    }
    PtyIntro intro({80, 24}, nullptr, options, refusal.variables);
    ASSERT_TRUE(intro.Started());
    EXPECT_EQ(intro.WaitForExit(), 2);
    const std::string& out = intro.Output();
    EXPECT_EQ(out.rfind("tarnwick-intro: ", 0), 0U) << out;
    EXPECT_NE(out.find(refusal.reason), std::string::npos) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;  // the terminal ends the line with \r\n
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalRefusal,
    testing::Values(Refusal{"Dumb", {"TERM=dumb"}, true, "dumb"},
                    Refusal{"DumbChosenForWantOfADisplay", {"TERM=dumb"}, false, "dumb"},
                    Refusal{"NoTerm", {"TERM"}, true, "TERM is not set"},
                    Refusal{"EmptyTerm", {"TERM="}, false, "TERM is not set"},
                    Refusal{"LocaleWithoutUtf8", {"LC_ALL=C"}, true, "not UTF-8"},
                    Refusal{"LocaleNotInstalled", {"LC_ALL=xx_YY.UTF-8"}, true, "locale xx_YY.UTF-8 is not installed"},
                    Refusal{"LocaleWithoutUtf8ChosenForWantOfADisplay", {"LC_ALL=C"}, false, "not UTF-8"}),
    [](const testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

// 0, or from one frame a second to 10000: a slower pace would leave the
// picture standing for good.
TEST(TerminalHost, PaceOptionTakesZeroOrRatesFromOneTo10000) {
    for (const std::string arguments :
         {"--fps", "--fps -1", "--fps x", "--fps nan", "--fps inf", "--fps 1e9", "--fps 30fps", "--fps 1e-9",
          "--fps 1e-300", "--fps 0.99", "--fps 10000.5", "--fps ''", "--fps -0.5"}) {
        const ExecutableRun run = RunExecutable(arguments + " --frames 1 2>&1");
        EXPECT_EQ(run.exitCode, 2) << arguments;
        EXPECT_EQ(run.output.rfind("tarnwick-intro: ", 0), 0U) << arguments << ": " << run.output;
    }
    for (const std::string arguments : {"--fps 0", "--fps 1", "--fps 35.5", "--fps 70", "--fps 10000"}) {
        EXPECT_EQ(RunExecutable(arguments + " --host headless --frames 1 >/dev/null").exitCode, 0) << arguments;
    }
}

// Where standard output goes to a file, the picture is drawn on the
// controlling terminal and the sign-off screen goes to the file, as
// terminal players do.
TEST(TerminalHost, WithStandardOutputRedirectedItDrawsOnTheControllingTerminal) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("intro-signoff-" + std::to_string(getpid()) + ".txt");
    {
        PtyIntro intro({160, 50}, nullptr, {}, {}, Launch::SessionLeader, PtyStart{{}, "", file.string()});
        ASSERT_TRUE(intro.Started());
        ASSERT_TRUE(intro.WaitFor(SyncEnd, 0, 3));
        EXPECT_TRUE(intro.Output().starts_with(TakeOverAndAsk));
        intro.Type("q");
        EXPECT_EQ(intro.WaitForExit(), 0);
        EXPECT_TRUE(intro.Output().ends_with(GiveBack));
        EXPECT_EQ(intro.Output().find("Fido Net Connection"), std::string::npos);
        EXPECT_EQ(intro.QueuedInput(), "q");
    }
    EXPECT_NE(ReadFile(file).find("Fido Net Connection"), std::string::npos);
    std::filesystem::remove(file);
}

// The picture is 4:3 on the terminal's own cells where it tells their size
// (the window's pixels, or an answer to CSI 16 t), and fits --size.
TEST(TerminalHost, ThePictureFitsTheCellsTheTerminalTellsOf) {
    struct Case {
        const char* name;
        PixelSize windowPixels;
        std::string_view cellAnswer;
        std::vector<std::string> options;
        PictureArea area;
    };
    const Case cases[] = {
        {"cells not told: 2:1", {}, "", {}, FitPicture({160, 50})},
        {"window pixels", {1600, 1100}, "", {}, FitPicture({160, 50}, {10, 22})},
        {"cell size answered", {}, "\x1b[6;22;10t", {}, FitPicture({160, 50}, {10, 22})},
        {"answer over window pixels", {1600, 800}, "\x1b[6;22;10t", {}, FitPicture({160, 50}, {10, 22})},
        {"--size", {}, "", {"--size", "80x24"}, FitPicture({80, 24})},
        {"--size larger than the terminal", {}, "", {"--size", "1000x1000"}, FitPicture({160, 50})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options{"--host", "terminal"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        PtyIntro intro({160, 50}, "truecolor", options, {}, Launch::SessionLeader, PtyStart{c.windowPixels, "", ""});
        ASSERT_TRUE(intro.Started());
        intro.TypeBeforeAnswers(c.cellAnswer);
        ASSERT_TRUE(intro.WaitFor(SyncEnd, 0, 2));  // the first frame, which draws every cell, is whole
        intro.Type("q");
        ASSERT_EQ(intro.WaitForExit(), 0);
        TerminalModel model({160, 50});
        ASSERT_NO_FATAL_FAILURE(ApplyDrawn(intro.Output(), model));
        for (int row = 0; row < 50; ++row) {
            for (int column = 0; column < 160; ++column) {
                const bool inside = row >= c.area.top && row < c.area.top + c.area.rows && column >= c.area.left &&
                                    column < c.area.left + c.area.columns;
                ASSERT_EQ(model.At(row, column).background != ShownColour{}, inside) << row << ", " << column;
            }
        }
    }
}

// --depth tells the terminal 24-bit or xterm's 256 colours, whatever
// COLORTERM announces; without it COLORTERM decides.
TEST(TerminalHost, DepthOptionPicksTheColours) {
    struct Case {
        const char* colourTerm;
        std::vector<std::string> option;
        bool trueColour;
    };
    const Case cases[] = {
        {"truecolor", {}, true},
        {nullptr, {}, false},
        {"truecolor", {"--depth", "256"}, false},
        {nullptr, {"--depth", "24bit"}, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> options{"--host", "terminal", "--frames", "20"};
        options.insert(options.end(), c.option.begin(), c.option.end());
        PtyIntro intro({80, 24}, c.colourTerm, options);
        ASSERT_TRUE(intro.Started());
        ASSERT_EQ(intro.WaitForExit(), 0);
        const std::string frames = intro.Output().substr(0, intro.Output().find(GiveBack));
        EXPECT_EQ(frames.find("8;2;") != std::string::npos, c.trueColour);
        EXPECT_EQ(frames.find("8;5;") != std::string::npos, !c.trueColour);
    }
    for (const std::string bad :
         {"--depth 16", "--depth ''", "--size 80", "--size 0x24", "--size 80x65536", "--size x24", "--size 80x24x1"}) {
        const ExecutableRun run = RunExecutable(bad + " --host headless --frames 1 2>&1");
        EXPECT_EQ(run.exitCode, 2) << bad;
        EXPECT_EQ(run.output.rfind("tarnwick-intro: bad value", 0), 0U) << bad << ": " << run.output;
    }
}

// Input that never ends, and a terminal too big for any picture: memory
// stays small and a key still ends the intro. (Before, 12 MB of input made
// 528 MB resident, and 65535x65535 cells 5 GB.)
TEST(TerminalHost, FloodsAndHugeTerminalsKeepMemorySmallAndAKeyEndsIt) {
    constexpr long MostKb = 100 * 1024;
    std::string releases;
    while (releases.size() < 4'000'000) {
        releases += "\x1b[97;1:3u";
    }
    struct Case {
        const char* name;
        TerminalSize size;
        PtyIntro::Answers answers;
        std::string_view flood;
        std::string_view key;
    };
    const Case cases[] = {
        {"key releases in the kitty mode", {160, 50}, PtyIntro::Answers::KittyKeyboard, releases, "\x1b[98u"},
        {"65535 x 65535 cells", {65535, 65535}, PtyIntro::Answers::DeviceAttributes, "", "q"},
        {"1500 x 4000 cells", {1500, 4000}, PtyIntro::Answers::DeviceAttributes, "", "q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyIntro intro(c.size, "truecolor", {"--host", "terminal"});
        ASSERT_TRUE(intro.Started());
        intro.AnswerWith(c.answers);
        ASSERT_TRUE(intro.WaitFor(SyncEnd, 0, 3));
        intro.Type(c.flood);
        ASSERT_TRUE(intro.WaitFor(SyncEnd, intro.Output().size(), 2)) << "the flood ended the intro";
        const long peak = intro.PeakMemoryKb();
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, MostKb);
        intro.Type(c.key);
        EXPECT_EQ(intro.WaitForExit(), 0);
        EXPECT_NE(intro.Output().find("Fido Net Connection"), std::string::npos);
    }
}

// Type-ahead that fills the terminal's input queue before the intro starts
// leaves a way out all the same: a key still ends it, and of what was typed
// ahead the shell gets its plain text back, at most 64 bytes.
TEST(TerminalHost, TypeAheadThatFillsTheQueueStillLetsAKeyEndIt) {
    PtyIntro intro({160, 50}, nullptr, {"--host", "terminal"}, {}, Launch::SessionLeader,
                   PtyStart{{}, std::string(5000, 'a'), ""});
    ASSERT_TRUE(intro.Started());
    ASSERT_TRUE(intro.WaitFor(SyncEnd, 0, 3));
    intro.Type("\x03");  // Ctrl-C, a byte in raw input
    EXPECT_EQ(intro.WaitForExit(), 0);
    EXPECT_NE(intro.Output().find("Fido Net Connection"), std::string::npos);
    EXPECT_EQ(intro.QueuedInput(), std::string(64, 'a'));
}

// In the kitty keyboard protocol's mode an Esc sent as the legacy byte,
// with nothing after it, is the Esc key: it ends the intro.
TEST(TerminalHost, ALoneEscEndsTheIntroInTheKittyMode) {
    PtyIntro intro({80, 24}, nullptr, {"--host", "terminal"});
    ASSERT_TRUE(intro.Started());
    intro.AnswerWith(PtyIntro::Answers::KittyKeyboard);
    ASSERT_TRUE(intro.WaitFor(SyncEnd, 0, 3));
    ASSERT_NE(intro.Output().find(EveryKeyPush), std::string::npos);
    intro.Type("\x1b");
    EXPECT_EQ(intro.WaitForExit(), 0);
    EXPECT_EQ(intro.QueuedInput(), "");
}

// Over a slow link, the terminal is given back right after the key: what
// the link had not sent yet is dropped, so the give-back follows the key
// after a few kilobytes (what the pseudo-terminal had already passed on),
// not after all that was queued.
TEST(TerminalHost, OverASlowLinkTheGiveBackFollowsTheKeyAfterFewBytes) {
    PtyIntro intro({80, 24}, "truecolor", {"--host", "terminal"});
    ASSERT_TRUE(intro.Started());
    intro.ReadAtMost(20000);
    ASSERT_TRUE(intro.WaitFor(SyncEnd, 0, 3));
    const std::size_t typedAt = intro.Output().size();
    intro.Type("q");
    ASSERT_TRUE(intro.WaitFor("Fido Net Connection", typedAt));
    const std::size_t givenBack = intro.Output().find(GiveBack, typedAt);
    ASSERT_NE(givenBack, std::string::npos);
    EXPECT_LT(givenBack - typedAt, 8192U);
    EXPECT_EQ(intro.WaitForExit(), 0);
    TerminalModel model({80, 24});
    EXPECT_TRUE(model.Apply(DrawnUntil(intro.Output(), givenBack)));
}

// The keyboard flags are pushed once per taking of the terminal and popped
// exactly as often: plain continues (as after a SIGSTOP) and a storm of
// stops and continues leave the shell's keyboard as it was.
TEST(TerminalHost, ContinuesAndStopsPushTheKeyboardFlagsAsOftenAsTheyArePopped) {
    struct Case {
        const char* name;
        std::vector<int> signals;
    };
    const Case cases[] = {
        {"two plain continues", {SIGCONT, SIGCONT}},
        {"a storm", {SIGTSTP, SIGCONT, SIGCONT, SIGTSTP, SIGCONT, SIGTSTP, SIGCONT, SIGCONT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyIntro intro({80, 24}, nullptr, {"--host", "terminal"}, {}, Launch::ShellJob);
        ASSERT_TRUE(intro.Started());
        intro.AnswerWith(PtyIntro::Answers::KittyKeyboard);
        ASSERT_TRUE(intro.WaitFor(SyncEnd, 0, 3));
        for (const int signal : c.signals) {
            const std::size_t before = intro.Output().size();
            intro.Signal(signal);
            if (signal == SIGTSTP) {
                ASSERT_TRUE(intro.WaitUntilStopped());
            } else {
                // Taken again (the screen's modes written anew), and a frame drawn after.
                ASSERT_TRUE(intro.WaitFor(TakeOver, before));
                ASSERT_TRUE(intro.WaitFor(SyncEnd, intro.Output().find(TakeOver, before)));
            }
        }
        intro.Type("\x1b[57441;2u");  // left Shift down
        EXPECT_EQ(intro.WaitForExit(), 0);
        const auto count = [&](std::string_view part) {
            int n = 0;
            for (std::size_t at = intro.Output().find(part); at != std::string::npos;
                 at = intro.Output().find(part, at + 1)) {
                ++n;
            }
            return n;
        };
        const int stops = static_cast<int>(std::count(c.signals.begin(), c.signals.end(), SIGTSTP));

        EXPECT_EQ(count(EveryKeyPush), 1 + stops);
        EXPECT_EQ(count(EveryKeyPop), 1 + stops);
        EXPECT_TRUE(SameTerminalSettings(intro.Settings(), intro.SettingsAtStart()));
    }
}

}  // namespace
