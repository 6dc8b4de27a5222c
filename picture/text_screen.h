// The text page as the terminal that started the program shows it: code page
// 437 as UTF-8 (or as its own bytes, for Windows) and each attribute as
// colour.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct TextScreenStyle {
    bool terminal;    // clear the screen and place the cursor; otherwise plain lines
    bool colour;      // the attributes as SGR colours; otherwise the characters alone
    bool trueColour;  // the VGA's own sixteen colours as 24-bit SGR; otherwise
                      // SGR's sixteen
    bool cp437 = false;  // the characters as code page 437's own bytes (00h a
                         // blank); otherwise as UTF-8
};

// --color's WHEN, as GNU spells it.
enum class ColourChoice { Auto, Always, Never };

// Whether the sign-off screen is written in colour: always and never as
// asked; auto on a terminal, unless NO_COLOR (its value, null when unset) is
// set and not empty.
bool UseColour(ColourChoice choice, bool terminal, const char* noColourVariable);

// cells: rows of 80 character/attribute pairs. The cursor is left on
// cursorRow, column 0: placed there on a terminal, reached by writing rows up
// to it (blank rows as empty lines) otherwise.
std::string RenderTextScreen(std::span<const std::uint8_t> cells, int cursorRow, TextScreenStyle style);

// The style for standard output as it is: a terminal or not, colour as
// UseColour decides from NO_COLOR, and whether the terminal announces 24-bit
// colour in COLORTERM.
TextScreenStyle StandardOutputStyle(ColourChoice choice = ColourChoice::Auto);

// The UTF-8 form of a code page 437 character; 00h is a blank.
std::string Cp437ToUtf8(std::uint8_t ch);
