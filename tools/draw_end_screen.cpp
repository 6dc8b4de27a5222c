// Draws the board's sign-off screen: the 14 text rows the intro leaves on the
// 80x25 text screen when it ends. Each cell is a code page 437 character
// followed by its attribute (low nibble foreground, high nibble background),
// row after row, the way ANSI editors keep binary text.
//
// Rows 0..11 hold the logo: the board's name as two block-letter words, a red
// one casting a dark shadow onto a grey ribbon and a white-to-grey one, with
// motion lines, a bevelled button and dotted rails. Rows 12 and 13 hold the
// board's features and who to call.
//
// The logo is kept below as two layers of ASCII stand-ins, one for the
// characters and one for the colours, so it can be edited by eye. Before
// writing, the tool counts the result against the colour budget the screen is
// drawn with and writes nothing if it misses, listing every difference.
//
// Usage: draw_end_screen OUTPUT.bin

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

constexpr std::size_t Columns = 80;
constexpr std::size_t LogoRows = 12;
constexpr std::size_t Rows = 14;
constexpr std::size_t FirstTagRow = 4;
constexpr std::size_t SecondTagRow = 10;

// Logo characters:
//   '.' unused cell (00h)      ' ' blank (20h)
//   '#' full block  (DBh)      '^' upper half (DFh)    '_' lower half (DCh)
//   '[' left half   (DDh)      ']' right half (DEh)
//   '*' small square (FEh)     '1' light shade (B0h)   '2' medium shade (B1h)
//   '3' dark shade (B2h)
//   letters and '!' stand for themselves (the tag lines of rows 4 and 10).
constexpr std::array<std::string_view, LogoRows> LogoGlyphs = {
    "            ^^##^^__#^^#_ ##^^#_ ##_  ##_##_  ##_##__#^^^^_##__#^_..............",
    "  ^ ^^ ^^^^^^ ###  ### ###### #####^#_######  #########    ###^#^...............",
    "_ __ ___ ____ ###  ##^^#####^###^### ^#####_#_#########    ##^#_................",
    "              ###  ### ###### ##_###  #####^#^######^#____ ### ##_..............",
    "       123#21  ^^   ^^  ^^ ^^BULLETIN  BOARD  SYSTEM  ^^^^^ ^^  ^^2#321.........",
    "      _#^^^^^ _#^^^#_ ##     ##     _#^^^#_ ##^^^#_ _#^^^#_ ##^^^#_ ##^^^^......",
    "      ^^      ^^   ^^ ^^     ^^     ^^   ^^ ^^___^^ ^^   ^^ ^^   ^^ ^^___.......",
    "      ##  ^## ##^^^## ##     ##     ##   ## ##      ##^^^## ##   ## ##..........",
    "      ^#___## ##   ## ##____ ##____ ^#___#^ ##      ##   ## ##___#^ ##____ _....",
    "                              ___________________ ..............................",
    " * * * * * * * * * * * * * * ]* OPEN ALL NIGHT! *[ * * * * * * * * * * * * * *..",
    "                             ]___________________[..............................",
};

// Logo colours:
//   '.' light grey (07h)   'W' white (0Fh)   'r' red (04h)   'k' dark grey (08h)
//   'P' white on light grey (7Fh)   'p' dark grey on light grey (78h)
// The light falls from the top left: each red letter has a white glint there,
// and the red word's shadow falls down and to the right, onto the ribbon as
// 'p' cells. The lower word fades from white to grey through 'P' cells.
constexpr std::array<std::string_view, LogoRows> LogoColours = {
    "............WrrrrrkWrrrrr.Wrrrrr.Wrr..rrkWrk..rrkWrkWrrrrrkWrkrrrk..............",
    "...........WW.rrk..rrk.rrkrrk.rrkrrrrrrrkrrk..rrkrrkrrk....rrrrkk...............",
    "...........WW.rrk..rrrrrrkrrrrrkkrrk.rrrkrrrrrrrkrrkrrk....rrrrr................",
    "..............rrk..rrk.rrkrrk.rrkrrk..rrkrrrkrrrkrrkrrrrrr.rrk.rrk..............",
    ".......kkkkppPPppPPPppPPppPppPPPPPPPPPPPPPPPPPPPPPPPPPpppppPppPPpppkkkk.........",
    "......WWWWWWW.WWWWWWW.WW.....WW.....WWWWWWW.WWWWWWW.WWWWWWW.WWWWWWW.WWWWWW......",
    "......PP......PP...PP.PP.....PP.....PP...PP.PP...PW.PP...PP.PP...PP.PP..........",
    "................................................................................",
    "................................................................................",
    ".............................WWWWWWWWWWWWWWWWWWWWW..............................",
    ".k.k.....................W.r.WPPPPPPPPPPPPPPPPPPPk.r.W.....................k.k..",
    ".............................Wpppppppppppppppppppk..............................",
};

// The two information lines under the logo, as the bytes themselves (00h
// written as \0); their colours use the logo's colour letters.
constexpr std::string_view FeatureGlyphs =
    " \xFE Fido Net Connection \xFE ProBoard 2.12 \xFE S"
    "pec. Adult Files (Anime, Text, Pic) \xFE\0"sv;
constexpr std::string_view FeatureColours =
    ".kk....................................k......................................k."sv;
constexpr std::string_view ContactGlyphs =
    "\0\xFE SysOp: T.Holle \xFE +1 555 0163 90 \xFE "
    "Intro by Wren of Copperfern Productions \0\xFE\0"sv;
constexpr std::string_view ContactColours =
    ".kk...............kk...............kk.........................................k."sv;

constexpr bool AllRowsSpanTheScreen() {
    for (std::size_t row = 0; row < LogoRows; ++row) {
        if (LogoGlyphs[row].size() != Columns || LogoColours[row].size() != Columns) {
            return false;
        }
    }
    return FeatureGlyphs.size() == Columns && FeatureColours.size() == Columns &&
           ContactGlyphs.size() == Columns && ContactColours.size() == Columns;
}
static_assert(AllRowsSpanTheScreen(), "every row must be exactly 80 cells wide");

struct Cell {
    std::uint8_t character;
    std::uint8_t attribute;
};

using Screen = std::vector<Cell>;

constexpr bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::optional<std::uint8_t> LogoCharacter(char standIn) {
    switch (standIn) {
        case '.': return 0x00;
        case ' ': return 0x20;
        case '#': return 0xDB;
        case '^': return 0xDF;
        case '_': return 0xDC;
        case '[': return 0xDD;
        case ']': return 0xDE;
        case '*': return 0xFE;
        case '1': return 0xB0;
        case '2': return 0xB1;
        case '3': return 0xB2;
        default: break;
    }
    if (IsLetter(standIn) || standIn == '!') {
        return static_cast<std::uint8_t>(standIn);
    }
    return std::nullopt;
}

std::optional<std::uint8_t> AttributeFor(char colourLetter) {
    switch (colourLetter) {
        case '.': return 0x07;
        case 'W': return 0x0F;
        case 'r': return 0x04;
        case 'k': return 0x08;
        case 'P': return 0x7F;
        case 'p': return 0x78;
        default: return std::nullopt;
    }
}

// Names the row and column of an unknown stand-in, so the art can be fixed
// where it broke.
bool AppendLogoRow(std::size_t row, Screen& screen) {
    for (std::size_t column = 0; column < Columns; ++column) {
        const auto character = LogoCharacter(LogoGlyphs[row][column]);
        const auto attribute = AttributeFor(LogoColours[row][column]);
        if (!character || !attribute) {
            std::fprintf(stderr, "unknown stand-in at row %zu, column %zu\n", row, column);
            return false;
        }
        screen.push_back({*character, *attribute});
    }
    return true;
}

bool AppendTextRow(std::string_view glyphs, std::string_view colours, Screen& screen) {
    for (std::size_t column = 0; column < Columns; ++column) {
        const auto attribute = AttributeFor(colours[column]);
        if (!attribute) {
            std::fprintf(stderr, "unknown colour letter in a text row, column %zu\n", column);
            return false;
        }
        screen.push_back({static_cast<std::uint8_t>(glyphs[column]), *attribute});
    }
    return true;
}

std::optional<Screen> PaintScreen() {
    Screen screen;
    screen.reserve(Rows * Columns);
    for (std::size_t row = 0; row < LogoRows; ++row) {
        if (!AppendLogoRow(row, screen)) {
            return std::nullopt;
        }
    }
    if (!AppendTextRow(FeatureGlyphs, FeatureColours, screen) ||
        !AppendTextRow(ContactGlyphs, ContactColours, screen)) {
        return std::nullopt;
    }
    return screen;
}

struct ColourCount {
    std::uint8_t attribute;
    int cells;
};

using Budget = std::array<ColourCount, 6>;

// How many cells of each colour the screen is drawn with, whole and in the
// logo rows alone; no other colour may appear.
constexpr Budget ScreenBudget = {{{0x07, 714}, {0x04, 129}, {0x0F, 90},
                                  {0x7F, 82},  {0x08, 66},  {0x78, 39}}};
constexpr Budget LogoBudget = {{{0x07, 565}, {0x04, 129}, {0x0F, 90},
                                {0x7F, 82},  {0x08, 55},  {0x78, 39}}};
constexpr int ScreenUnusedCells = 161;
constexpr int LogoUnusedCells = 157;

std::array<int, 256> CountAttributes(const Screen& screen, std::size_t cellCount) {
    std::array<int, 256> counts{};
    for (std::size_t i = 0; i < cellCount; ++i) {
        ++counts[screen[i].attribute];
    }
    return counts;
}

// Prints every colour that is off budget, with the difference, so the art
// can be tuned from one run.
bool MeetsBudget(const Screen& screen, std::size_t cellCount, const Budget& budget, const char* region) {
    std::array<int, 256> unbudgeted = CountAttributes(screen, cellCount);
    bool ok = true;
    for (const ColourCount& wanted : budget) {
        const int have = unbudgeted[wanted.attribute];
        unbudgeted[wanted.attribute] = 0;
        if (have != wanted.cells) {
            std::fprintf(stderr, "%s: attribute %02Xh on %d cells, want %d (%+d)\n", region,
                         static_cast<unsigned>(wanted.attribute), have, wanted.cells, have - wanted.cells);
            ok = false;
        }
    }
    for (std::size_t attribute = 0; attribute < unbudgeted.size(); ++attribute) {
        if (unbudgeted[attribute] != 0) {
            std::fprintf(stderr, "%s: attribute %02zXh is not in the palette (%d cells)\n", region, attribute,
                         unbudgeted[attribute]);
            ok = false;
        }
    }
    return ok;
}

// Unused (00h) cells must all be plain light grey, so the screen looks the
// same whether a viewer shows them as blanks or not.
bool MeetsUnusedCellCount(const Screen& screen, std::size_t cellCount, int wanted, const char* region) {
    int unused = 0;
    bool ok = true;
    for (std::size_t i = 0; i < cellCount; ++i) {
        if (screen[i].character != 0x00) {
            continue;
        }
        ++unused;
        if (screen[i].attribute != 0x07) {
            std::fprintf(stderr, "%s: unused cell %zu is not light grey\n", region, i);
            ok = false;
        }
    }
    if (unused != wanted) {
        std::fprintf(stderr, "%s: %d unused cells, want %d (%+d)\n", region, unused, wanted, unused - wanted);
        ok = false;
    }
    return ok;
}

// Letters may only appear in the two tag-line rows, and the logo shouts once.
bool MeetsLetterRules() {
    int exclamations = 0;
    bool ok = true;
    for (std::size_t row = 0; row < LogoRows; ++row) {
        for (const char standIn : LogoGlyphs[row]) {
            if (IsLetter(standIn) && row != FirstTagRow && row != SecondTagRow) {
                std::fprintf(stderr, "letter '%c' in logo row %zu\n", standIn, row);
                ok = false;
            }
            exclamations += standIn == '!' ? 1 : 0;
        }
    }
    if (exclamations != 1) {
        std::fprintf(stderr, "%d exclamation marks in the logo, want 1\n", exclamations);
        ok = false;
    }
    return ok;
}

// The logo is drawn with the whole set of shades and blocks: each of them
// must appear somewhere in its rows.
constexpr std::array<std::uint8_t, 9> BlockCharacters = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC,
                                                         0xDD, 0xDE, 0xDF, 0xFE};

bool UsesEveryBlock(const Screen& screen, std::size_t cellCount) {
    bool ok = true;
    for (const std::uint8_t block : BlockCharacters) {
        const auto end = screen.begin() + static_cast<std::ptrdiff_t>(cellCount);
        if (std::find_if(screen.begin(), end, [&](const Cell& cell) { return cell.character == block; }) == end) {
            std::fprintf(stderr, "logo: block character %02Xh is not used\n", static_cast<unsigned>(block));
            ok = false;
        }
    }
    return ok;
}

// Runs every check, even after one fails, so a single run lists all faults.
bool MeetsAllRules(const Screen& screen) {
    const std::size_t logoCells = LogoRows * Columns;
    bool ok = MeetsBudget(screen, screen.size(), ScreenBudget, "screen");
    ok = MeetsBudget(screen, logoCells, LogoBudget, "logo") && ok;
    ok = MeetsUnusedCellCount(screen, screen.size(), ScreenUnusedCells, "screen") && ok;
    ok = MeetsUnusedCellCount(screen, logoCells, LogoUnusedCells, "logo") && ok;
    ok = UsesEveryBlock(screen, logoCells) && ok;
    return MeetsLetterRules() && ok;
}

bool WriteScreen(const Screen& screen, const char* path) {
    std::string bytes;
    bytes.reserve(screen.size() * 2);
    for (const Cell& cell : screen) {
        bytes.push_back(static_cast<char>(cell.character));
        bytes.push_back(static_cast<char>(cell.attribute));
    }
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_end_screen OUTPUT.bin\n");
        return 2;
    }
    const auto screen = PaintScreen();
    if (!screen || !MeetsAllRules(*screen)) {
        std::fprintf(stderr, "end screen not written\n");
        return 1;
    }
    if (!WriteScreen(*screen, argv[1])) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
