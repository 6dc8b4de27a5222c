#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "picture/text_screen.h"

namespace {

// Two rows of 80 cells: row 0 holds "A" in red on black then a full block in
// white on light grey, the rest 00h; row 1 is blank.
std::array<std::uint8_t, 320> TwoRows() {
    std::array<std::uint8_t, 320> cells{};
    for (std::size_t cell = 0; cell < cells.size(); cell += 2) {
        cells[cell] = cell < 160 ? 0x00 : 0x20;
        cells[cell + 1] = 0x07;
    }
    cells[0] = 'A';
    cells[1] = 0x04;
    cells[2] = 0xDB;
    cells[3] = 0x7F;
    return cells;
}

TEST(TextScreen, CodePage437BecomesUtf8) {
    EXPECT_EQ(Cp437ToUtf8(0x00), " ");
    EXPECT_EQ(Cp437ToUtf8('A'), "A");
    EXPECT_EQ(Cp437ToUtf8(0xB0), "\u2591");
    EXPECT_EQ(Cp437ToUtf8(0xDB), "\u2588");
    EXPECT_EQ(Cp437ToUtf8(0xDC), "\u2584");
    EXPECT_EQ(Cp437ToUtf8(0xDD), "\u258C");
    EXPECT_EQ(Cp437ToUtf8(0xDE), "\u2590");
    EXPECT_EQ(Cp437ToUtf8(0xDF), "\u2580");
    EXPECT_EQ(Cp437ToUtf8(0xFE), "\u25A0");
    EXPECT_EQ(Cp437ToUtf8(0x82), "\u00E9");
}

// The VGA counts its colours blue, green, red; SGR counts red, green, blue.
TEST(TextScreen, PlainLinesCarrySgrColoursInTheTerminalsOrder) {
    const auto cells = TwoRows();
    const std::string text =
        RenderTextScreen(cells, 2, TextScreenStyle{.terminal = false, .colour = true, .trueColour = false});
    const std::string row0 = "\x1b[31;40mA\x1b[97;47m\u2588\x1b[37;40m" + std::string(78, ' ') + "\x1b[0m\n";
    EXPECT_EQ(text, row0 + "\n");
}

TEST(TextScreen, TrueColourUsesTheVgasOwnColours) {
    const auto cells = TwoRows();
    const std::string text =
        RenderTextScreen(cells, 1, TextScreenStyle{.terminal = false, .colour = true, .trueColour = true});
    EXPECT_EQ(text.rfind("\x1b[38;2;170;0;0;48;2;0;0;0mA\x1b[38;2;255;255;255;48;2;170;170;170m\u2588", 0), 0U);
}

TEST(TextScreen, TerminalIsClearedAndTheCursorPlaced) {
    const auto cells = TwoRows();
    const std::string text =
        RenderTextScreen(cells, 15, TextScreenStyle{.terminal = true, .colour = true, .trueColour = false});
    EXPECT_EQ(text.rfind("\x1b[0m\x1b[H\x1b[2J\x1b[1;1H", 0), 0U);
    EXPECT_EQ(text.find("\x1b[2;1H"), std::string::npos);  // the blank row is left as cleared
    const std::string end = "\x1b[16;1H";
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

// Without colour nothing but the characters goes into a file or a pipe.
TEST(TextScreen, PlainLinesWithoutColourHoldOnlyTheCharacters) {
    const auto cells = TwoRows();
    for (const bool trueColour : {false, true}) {
        const std::string text =
            RenderTextScreen(cells, 2, TextScreenStyle{.terminal = false, .colour = false, .trueColour = trueColour});
        EXPECT_EQ(text, "A\u2588" + std::string(78, ' ') + "\n\n");
    }
}

// For Windows's pipes and files the characters stay code page 437's own
// bytes, with colour or without; 00h is a blank as on the screen.
TEST(TextScreen, Cp437BytesKeepEachCharacterAsOneByte) {
    const auto cells = TwoRows();
    const std::string plain = RenderTextScreen(
        cells, 2, TextScreenStyle{.terminal = false, .colour = false, .trueColour = false, .cp437 = true});
    EXPECT_EQ(plain, "A\xDB" + std::string(78, ' ') + "\n\n");
    const std::string coloured = RenderTextScreen(
        cells, 1, TextScreenStyle{.terminal = false, .colour = true, .trueColour = false, .cp437 = true});
    EXPECT_EQ(coloured, "\x1b[31;40mA\x1b[97;47m\xDB\x1b[37;40m" + std::string(78, ' ') + "\x1b[0m\n");
}

// On a terminal without colour the screen is still cleared and the cursor
// placed, but no SGR sequence is written.
TEST(TextScreen, TerminalWithoutColourHasNoSgr) {
    const auto cells = TwoRows();
    const std::string text =
        RenderTextScreen(cells, 15, TextScreenStyle{.terminal = true, .colour = false, .trueColour = true});
    EXPECT_EQ(text, "\x1b[H\x1b[2J\x1b[1;1HA\u2588" + std::string(78, ' ') + "\x1b[16;1H");
}

TEST(TextScreen, ColourFollowsTheChoiceTheTerminalAndNoColor) {
    struct Case {
        ColourChoice choice;
        bool terminal;
        const char* noColourVariable;
        bool colour;
    };
    for (const Case& c : {
             Case{ColourChoice::Auto, true, nullptr, true},
             Case{ColourChoice::Auto, false, nullptr, false},
             Case{ColourChoice::Auto, true, "1", false},
             Case{ColourChoice::Auto, true, "", true},  // set but empty counts as unset
             Case{ColourChoice::Always, false, nullptr, true},
             Case{ColourChoice::Always, true, "1", true},
             Case{ColourChoice::Never, true, nullptr, false},
             Case{ColourChoice::Never, true, "", false},
         }) {
        EXPECT_EQ(UseColour(c.choice, c.terminal, c.noColourVariable), c.colour)
            << static_cast<int>(c.choice) << " " << c.terminal << " "
            << (c.noColourVariable != nullptr ? c.noColourVariable : "unset");
    }
}

}  // namespace
