// The board's sign-off screen: its colour budget, the unused cells, the two
// information lines cell by cell and the characters the logo may and must use.
#include "intro/end_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <set>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

constexpr int Columns = 80;
constexpr int Rows = 14;
constexpr int LogoRows = 12;
constexpr int FeatureRow = 12;
constexpr int ContactRow = 13;

constexpr std::uint8_t LightGrey = 0x07;
constexpr std::uint8_t DarkGrey = 0x08;
constexpr std::uint8_t Square = 0xFE;

std::size_t CellIndex(int row, int column) { return static_cast<std::size_t>(row * Columns + column) * 2; }

std::uint8_t Character(int row, int column) { return EndScreen.at(CellIndex(row, column)); }
std::uint8_t Attribute(int row, int column) { return EndScreen.at(CellIndex(row, column) + 1); }

int CountAttribute(int rows, std::uint8_t attribute) {
    int count = 0;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            count += Attribute(row, column) == attribute ? 1 : 0;
        }
    }
    return count;
}

int CountCharacter(int rows, std::uint8_t character) {
    int count = 0;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            count += Character(row, column) == character ? 1 : 0;
        }
    }
    return count;
}

bool IsLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Every colour the screen may use, with its number of cells on the whole
// screen and in the logo rows 0..11. A non-zero logo count also means the
// colour shows in the logo.
struct ColourBudget {
    std::uint8_t attribute;
    int screenCells;
    int logoCells;
};

constexpr std::array<ColourBudget, 6> Palette = {{
    {0x07, 714, 565},
    {0x04, 129, 129},
    {0x0F, 90, 90},
    {0x7F, 82, 82},
    {0x08, 66, 55},
    {0x78, 39, 39},
}};

std::string HexByte(std::uint8_t value) {
    constexpr std::string_view Digits = "0123456789ABCDEF";
    return {Digits.at(value >> 4U), Digits.at(value & 0xFU)};
}

void PrintTo(const ColourBudget& budget, std::ostream* out) {
    *out << HexByte(budget.attribute) << "h on " << budget.screenCells << " cells, " << budget.logoCells
         << " in the logo";
}

class EndScreenColour : public ::testing::TestWithParam<ColourBudget> {};

TEST_P(EndScreenColour, FillsItsShareOfCells) {
    const ColourBudget budget = GetParam();
    EXPECT_EQ(CountAttribute(Rows, budget.attribute), budget.screenCells);
    EXPECT_EQ(CountAttribute(LogoRows, budget.attribute), budget.logoCells);
}

INSTANTIATE_TEST_SUITE_P(EndScreen, EndScreenColour, ::testing::ValuesIn(Palette));

TEST(EndScreen, UsesNoColourOutsideThePalette) {
    std::set<std::uint8_t> palette;
    for (const ColourBudget& budget : Palette) {
        palette.insert(budget.attribute);
    }
    for (int row = 0; row < Rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            EXPECT_EQ(palette.count(Attribute(row, column)), 1U) << "row " << row << ", column " << column;
        }
    }
}

TEST(EndScreen, UnusedCellsAreLightGrey) {
    EXPECT_EQ(CountCharacter(Rows, 0x00), 161);
    EXPECT_EQ(CountCharacter(LogoRows, 0x00), 157);
    for (int row = 0; row < Rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            if (Character(row, column) == 0x00) {
                EXPECT_EQ(Attribute(row, column), LightGrey) << "row " << row << ", column " << column;
            }
        }
    }
}

// A run of cells sharing one attribute, starting at a column.
struct Span {
    int column;
    std::string_view text;
    std::uint8_t attribute;
};

struct ExpectedCell {
    std::uint8_t character = 0;
    std::uint8_t attribute = 0;
    bool set = false;
};

// Lays the spans out on one row; fails the test if they overlap, run past the
// edge or leave a column undescribed.
std::array<ExpectedCell, Columns> LayOut(std::initializer_list<Span> spans) {
    std::array<ExpectedCell, Columns> row{};
    for (const Span& span : spans) {
        for (std::size_t i = 0; i < span.text.size(); ++i) {
            const auto column = static_cast<std::size_t>(span.column) + i;
            if (column >= row.size() || row.at(column).set) {
                ADD_FAILURE() << "span at column " << span.column << " overlaps or overruns";
                return row;
            }
            row.at(column) = {static_cast<std::uint8_t>(span.text[i]), span.attribute, true};
        }
    }
    for (std::size_t column = 0; column < row.size(); ++column) {
        EXPECT_TRUE(row.at(column).set) << "column " << column << " undescribed";
    }
    return row;
}

void ExpectRow(int row, const std::array<ExpectedCell, Columns>& expected) {
    for (int column = 0; column < Columns; ++column) {
        const ExpectedCell& cell = expected.at(static_cast<std::size_t>(column));
        EXPECT_EQ(Character(row, column), cell.character) << "row " << row << ", column " << column;
        EXPECT_EQ(Attribute(row, column), cell.attribute) << "row " << row << ", column " << column;
    }
}

TEST(EndScreen, FeatureLineListsTheBoardsOfferings) {
    ExpectRow(FeatureRow, LayOut({
                              {0, " ", LightGrey},
                              {1, "\xFE ", DarkGrey},
                              {3, "Fido Net Connection \xFE ProBoard 2.12 ", LightGrey},
                              {39, "\xFE", DarkGrey},
                              {40,
                               " S"
                               "pec. Adult Files (Anime, Text, Pic) ",
                               LightGrey},
                              {78, "\xFE", DarkGrey},
                              {79, "\0"sv, LightGrey},
                          }));
}

TEST(EndScreen, ContactLineNamesOperatorNumberAndAuthor) {
    ExpectRow(ContactRow, LayOut({
                              {0, "\0"sv, LightGrey},
                              {1, "\xFE ", DarkGrey},
                              {3, "SysOp: T.Holle ", LightGrey},
                              {18, "\xFE ", DarkGrey},
                              {20, "+1 555 0163 90 ", LightGrey},
                              {35, "\xFE ", DarkGrey},
                              {37, "Intro by Wren of Copperfern Productions ", LightGrey},
                              {77, "\0"sv, LightGrey},
                              {78, "\xFE", DarkGrey},
                              {79, "\0"sv, LightGrey},
                          }));
}

// The shades, the full and half blocks and the small square the logo is
// drawn with.
constexpr std::array<std::uint8_t, 9> Blocks = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, Square};

// Block graphics only, apart from the letters of the two tag lines.
bool IsBlockGraphic(std::uint8_t c) { return c == 0x20 || c == 0x00 || std::ranges::find(Blocks, c) != Blocks.end(); }

TEST(EndScreen, LogoUsesEveryBlockCharacter) {
    for (const std::uint8_t block : Blocks) {
        EXPECT_GT(CountCharacter(LogoRows, block), 0) << "character " << HexByte(block) << "h";
    }
}

bool IsTagRow(int row) { return row == 4 || row == 10; }

TEST(EndScreen, LogoIsBlockGraphicsWithLettersOnlyInItsTagLines) {
    std::array<int, LogoRows> letters{};
    int exclamations = 0;
    for (int row = 0; row < LogoRows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            const std::uint8_t c = Character(row, column);
            const bool tagText = IsTagRow(row) && (IsLetter(c) || c == '!');
            EXPECT_TRUE(IsBlockGraphic(c) || tagText)
                << "character " << int{c} << " at row " << row << ", column " << column;
            letters.at(static_cast<std::size_t>(row)) += IsLetter(c) ? 1 : 0;
            exclamations += c == '!' ? 1 : 0;
        }
    }
    EXPECT_EQ(exclamations, 1);
    EXPECT_GT(letters.at(4), 0);
    EXPECT_GT(letters.at(10), 0);
}

std::string RowText(int row) {
    std::string text;
    for (int column = 0; column < Columns; ++column) {
        text.push_back(static_cast<char>(Character(row, column)));
    }
    return text;
}

TEST(EndScreen, TagLinesReadAsWords) {
    EXPECT_NE(RowText(4).find("BULLETIN  BOARD  SYSTEM"), std::string::npos);
    EXPECT_NE(RowText(10).find(" OPEN ALL NIGHT! "), std::string::npos);
}

}  // namespace
