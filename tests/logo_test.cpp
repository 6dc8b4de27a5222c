// The logo's picture: which colours it uses, where each kind of pixel may
// lie, and the shape of its wings, lettering and tagline.
#include "intro/logo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int LetterColour = 139;
constexpr int TaglineColour = 249;
constexpr int GradientFirst = 192;
constexpr int GradientLast = 250;

int Pixel(int column, int row) {
    return LogoImage.at(static_cast<std::size_t>(row) * LogoWidth + static_cast<std::size_t>(column));
}

bool IsGradient(int colour) { return colour >= GradientFirst && colour <= GradientLast; }

// Inclusive on all four sides.
struct Area {
    int left;
    int top;
    int right;
    int bottom;
};

bool Contains(const Area& area, int column, int row) {
    return column >= area.left && column <= area.right && row >= area.top && row <= area.bottom;
}

constexpr Area WingArea{51, 0, 218, 65};
constexpr Area LetteringArea{0, 47, LogoWidth - 1, 67};
constexpr Area TaglineArea{86, 64, 183, 68};
constexpr int LastWingRowAboveName = 46;
constexpr int MirrorSum = WingArea.left + WingArea.right;  // column c mirrors MirrorSum - c
constexpr int CentreLeft = MirrorSum / 2;                  // last column of the left half

TEST(Logo, UsesOnlyTransparentLetteringAndGradientColours) {
    for (int row = 0; row < LogoHeight; ++row) {
        for (int column = 0; column < LogoWidth; ++column) {
            const int colour = Pixel(column, row);
            EXPECT_TRUE(colour == 0 || colour == LetterColour || IsGradient(colour))
                << "colour " << colour << " at (" << column << ", " << row << ")";
        }
    }
}

TEST(Logo, ShowsEveryStepOfTheGradient) {
    std::array<int, 256> counts{};
    for (const std::uint8_t colour : LogoImage) {
        ++counts.at(colour);
    }
    for (int colour = GradientFirst; colour <= GradientLast; ++colour) {
        EXPECT_GT(counts.at(static_cast<std::size_t>(colour)), 0) << "colour " << colour;
    }
}

TEST(Logo, LeavesALittleOverHalfTransparent) {
    int transparent = 0;
    for (const std::uint8_t colour : LogoImage) {
        transparent += colour == 0 ? 1 : 0;
    }
    const double share = static_cast<double>(transparent) / static_cast<double>(LogoImage.size());
    EXPECT_GE(share, 0.52);
    EXPECT_LE(share, 0.58);
}

// Each kind of pixel and the places where it may appear.
struct Placement {
    const char* kind;
    bool (*isKind)(int colour);
    bool (*allowedAt)(int column, int row);
};

const std::array<Placement, 3> Placements = {{
    {"gradient other than the tagline's colour",
     [](int colour) { return IsGradient(colour) && colour != TaglineColour; },
     [](int column, int row) { return Contains(WingArea, column, row); }},
    {"tagline colour", [](int colour) { return colour == TaglineColour; },
     [](int column, int row) { return Contains(WingArea, column, row) || Contains(TaglineArea, column, row); }},
    {"lettering", [](int colour) { return colour == LetterColour; },
     [](int column, int row) { return Contains(LetteringArea, column, row); }},
}};

struct Misplacement {
    int count = 0;
    int firstColumn = -1;
    int firstRow = -1;
};

// How many pixels of the kind lie where it may not, and where the first is.
Misplacement FindMisplaced(const Placement& placement) {
    Misplacement found;
    for (int row = 0; row < LogoHeight; ++row) {
        for (int column = 0; column < LogoWidth; ++column) {
            if (placement.isKind(Pixel(column, row)) && !placement.allowedAt(column, row)) {
                if (found.count++ == 0) {
                    found.firstColumn = column;
                    found.firstRow = row;
                }
            }
        }
    }
    return found;
}

TEST(Logo, KeepsEachKindOfPixelInItsPlace) {
    for (const Placement& placement : Placements) {
        const Misplacement found = FindMisplaced(placement);
        EXPECT_EQ(found.count, 0) << placement.kind << ", first at (" << found.firstColumn << ", " << found.firstRow
                                  << ")";
    }
}

bool LetteringInColumn(int column) {
    for (int row = 0; row < LogoHeight; ++row) {
        if (Pixel(column, row) == LetterColour) {
            return true;
        }
    }
    return false;
}

bool LetteringInRow(int row) {
    for (int column = 0; column < LogoWidth; ++column) {
        if (Pixel(column, row) == LetterColour) {
            return true;
        }
    }
    return false;
}

TEST(Logo, LetteringReachesEveryEdgeOfItsBand) {
    EXPECT_TRUE(LetteringInColumn(0));
    EXPECT_TRUE(LetteringInColumn(LogoWidth - 1));
    EXPECT_TRUE(LetteringInRow(LetteringArea.top));
    EXPECT_TRUE(LetteringInRow(LetteringArea.bottom));
}

// Runs of neighbouring columns holding lettering over the whole depth of
// its band: one run per capital, so nothing in the lettering's colour joins
// two capitals (such as a band behind the tagline).
int CapitalRuns() {
    int capitals = 0;
    bool inCapital = false;
    for (int column = 0; column < LogoWidth; ++column) {
        bool inked = false;
        for (int row = LetteringArea.top; row <= LetteringArea.bottom; ++row) {
            inked = inked || Pixel(column, row) == LetterColour;
        }
        capitals += inked && !inCapital ? 1 : 0;
        inCapital = inked;
    }
    return capitals;
}

TEST(Logo, LetteringSpellsSeventeenSeparateCapitals) { EXPECT_EQ(CapitalRuns(), 17); }

TEST(Logo, WingsMirrorEachOtherAboveTheName) {
    int agreeing = 0;
    int inked = 0;
    int compared = 0;
    for (int row = 0; row <= LastWingRowAboveName; ++row) {
        for (int column = WingArea.left; column <= CentreLeft; ++column) {
            const bool leftInk = Pixel(column, row) != 0;
            const bool rightInk = Pixel(MirrorSum - column, row) != 0;
            agreeing += leftInk == rightInk ? 1 : 0;
            inked += leftInk ? 1 : 0;
            ++compared;
        }
    }
    EXPECT_GE(agreeing * 5, compared * 4) << agreeing << " of " << compared << " agree";
    EXPECT_GE(inked * 3, compared) << "the left wing covers only " << inked << " pixels";
}

// The transparent columns between the innermost ink of the two halves of a
// row, or -1 when a half has no ink in that row.
int CentreGap(int row) {
    int left = CentreLeft;
    while (left >= WingArea.left && Pixel(left, row) == 0) {
        --left;
    }
    int right = CentreLeft + 1;
    while (right <= WingArea.right && Pixel(right, row) == 0) {
        ++right;
    }
    if (left < WingArea.left || right > WingArea.right) {
        return -1;
    }
    return right - left - 1;
}

TEST(Logo, WingsAlmostTouchAtTheCentre) {
    int narrowest = LogoWidth;
    for (int row = 0; row <= LastWingRowAboveName; ++row) {
        const int gap = CentreGap(row);
        if (gap >= 0) {
            EXPECT_GE(gap, 1) << "the wings touch in row " << row;
            narrowest = std::min(narrowest, gap);
        }
    }
    EXPECT_GE(narrowest, 1);
    EXPECT_LE(narrowest, 3);
}

// A transparent region enclosed by ink: its bounding box and its size.
struct Opening {
    Area bounds;
    int pixels;
};

// The transparent regions of an area that a flood fill from the area's
// border cannot reach: openings enclosed by ink.
std::vector<Opening> EnclosedOpenings(const Area& area) {
    const int width = area.right - area.left + 1;
    const int height = area.bottom - area.top + 1;
    std::vector<bool> seen(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), false);
    auto indexOf = [&](int x, int y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    };
    std::vector<std::pair<int, int>> stack;
    auto visit = [&](int x, int y) {
        if (x < 0 || x >= width || y < 0 || y >= height) {
            return;
        }
        const std::size_t index = indexOf(x, y);
        if (!seen[index] && Pixel(area.left + x, area.top + y) == 0) {
            seen[index] = true;
            stack.emplace_back(x, y);
        }
    };
    // Fills the region on the stack and returns what it covered.
    auto flood = [&]() {
        Opening region{{LogoWidth, LogoHeight, -1, -1}, 0};
        while (!stack.empty()) {
            const auto [x, y] = stack.back();
            stack.pop_back();
            region.bounds = {std::min(region.bounds.left, area.left + x), std::min(region.bounds.top, area.top + y),
                             std::max(region.bounds.right, area.left + x),
                             std::max(region.bounds.bottom, area.top + y)};
            ++region.pixels;
            visit(x + 1, y);
            visit(x - 1, y);
            visit(x, y + 1);
            visit(x, y - 1);
        }
        return region;
    };
    for (int x = 0; x < width; ++x) {
        visit(x, 0);
        visit(x, height - 1);
    }
    for (int y = 0; y < height; ++y) {
        visit(0, y);
        visit(width - 1, y);
    }
    flood();
    std::vector<Opening> openings;
    for (int y = 1; y + 1 < height; ++y) {
        for (int x = 1; x + 1 < width; ++x) {
            if (!seen[indexOf(x, y)] && Pixel(area.left + x, area.top + y) == 0) {
                visit(x, y);
                openings.push_back(flood());
            }
        }
    }
    return openings;
}

int BoxPixels(const Area& box) { return (box.right - box.left + 1) * (box.bottom - box.top + 1); }

TEST(Logo, EachWingHasTwoRectangularOpenings) {
    const std::array<Area, 2> halves = {{
        {WingArea.left, 0, CentreLeft, LastWingRowAboveName},
        {CentreLeft + 1, 0, WingArea.right, LastWingRowAboveName},
    }};
    for (const Area& half : halves) {
        const std::vector<Opening> openings = EnclosedOpenings(half);
        EXPECT_EQ(openings.size(), 2U) << "half starting at column " << half.left;
        for (const Opening& opening : openings) {
            EXPECT_EQ(opening.pixels, BoxPixels(opening.bounds))
                << "the opening at (" << opening.bounds.left << ", " << opening.bounds.top << ") is not a rectangle";
        }
    }
}

// The tagline alone below the wings' last row: the colour's pixels there.
Area TaglineInkBelowTheWings() {
    Area ink{LogoWidth, LogoHeight, -1, -1};
    for (int row = WingArea.bottom + 1; row < LogoHeight; ++row) {
        for (int column = 0; column < LogoWidth; ++column) {
            if (Pixel(column, row) == TaglineColour) {
                ink = {std::min(ink.left, column), std::min(ink.top, row), std::max(ink.right, column),
                       std::max(ink.bottom, row)};
            }
        }
    }
    return ink;
}

TEST(Logo, TaglineSpansItsColumnsCentredUnderTheWings) {
    const Area ink = TaglineInkBelowTheWings();
    EXPECT_EQ(ink.left, TaglineArea.left);
    EXPECT_EQ(ink.right, TaglineArea.right);
    EXPECT_EQ(ink.left + ink.right, MirrorSum);
    EXPECT_EQ(ink.bottom, LogoHeight - 1);
}

// The tagline reaches one row below the lettering, and nothing else does.
TEST(Logo, LastRowHoldsOnlyTheTagline) {
    int tagline = 0;
    for (int column = 0; column < LogoWidth; ++column) {
        const int colour = Pixel(column, LogoHeight - 1);
        EXPECT_TRUE(colour == 0 || colour == TaglineColour) << "colour " << colour << " at column " << column;
        tagline += colour == TaglineColour ? 1 : 0;
    }
    EXPECT_GT(tagline, 0);
}

struct StepRange {
    int lowest;
    int highest;
};

// The lowest and highest gradient step showing in a row; nothing when the
// row shows none. Where the tagline crosses the wings' last rows its colour
// is one of the gradient's own there, so it counts with them.
std::optional<StepRange> GradientInRow(int row) {
    std::optional<StepRange> range;
    for (int column = WingArea.left; column <= WingArea.right; ++column) {
        const int colour = Pixel(column, row);
        if (!IsGradient(colour)) {
            continue;
        }
        if (!range) {
            range = StepRange{colour, colour};
        }
        range->lowest = std::min(range->lowest, colour);
        range->highest = std::max(range->highest, colour);
    }
    return range;
}

struct RowSteps {
    int row;
    StepRange steps;
};

// Every row of the wings' area that shows gradient, top to bottom.
std::vector<RowSteps> GradientRowsShown() {
    std::vector<RowSteps> rows;
    for (int row = 0; row <= WingArea.bottom; ++row) {
        if (const std::optional<StepRange> range = GradientInRow(row)) {
            rows.push_back({row, *range});
        }
    }
    return rows;
}

TEST(Logo, GradientStartsAt192AndReachesItsTopNearTheBottom) {
    const std::vector<RowSteps> rows = GradientRowsShown();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().row, 0);
    EXPECT_EQ(rows.front().steps.lowest, GradientFirst);
    const auto top = std::find_if(rows.begin(), rows.end(),
                                  [](const RowSteps& shown) { return shown.steps.highest == GradientLast; });
    ASSERT_NE(top, rows.end());
    EXPECT_GE(top->row, 58);
}

// Nothing covers the wings' lower rows whole: between and around the
// capitals, and under the tagline, every one of their rows shows gradient in
// a colour the tagline does not have.
TEST(Logo, GradientShowsInEveryRowOfTheWings) {
    for (int row = 0; row <= WingArea.bottom; ++row) {
        int shown = 0;
        for (int column = WingArea.left; column <= WingArea.right; ++column) {
            const int colour = Pixel(column, row);
            shown += IsGradient(colour) && colour != TaglineColour ? 1 : 0;
        }
        EXPECT_GT(shown, 0) << "row " << row;
    }
    const std::optional<StepRange> bottom = GradientInRow(WingArea.bottom);
    ASSERT_TRUE(bottom.has_value());
    EXPECT_EQ(bottom->highest, GradientLast);
}

TEST(Logo, GradientRowsHoldAtMostTwoNeighbouringSteps) {
    for (const RowSteps& shown : GradientRowsShown()) {
        EXPECT_LE(shown.steps.highest - shown.steps.lowest, 1) << "row " << shown.row;
    }
}

TEST(Logo, GradientRisesAtMostOneStepPerRowAndNeverFalls) {
    const std::vector<RowSteps> rows = GradientRowsShown();
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const int rise = rows[i].steps.lowest - rows[i - 1].steps.lowest;
        const int rowsApart = rows[i].row - rows[i - 1].row;
        EXPECT_GE(rise, 0) << "row " << rows[i].row;
        EXPECT_LE(rise, rowsApart) << "row " << rows[i].row;
    }
}

TEST(Logo, GradientRowsAboveTheNameMixTwoNeighbouringSteps) {
    for (int row = 0; row <= LastWingRowAboveName; ++row) {
        const std::optional<StepRange> range = GradientInRow(row);
        ASSERT_TRUE(range.has_value()) << "row " << row;
        EXPECT_EQ(range->highest, range->lowest + 1) << "row " << row;
    }
}

// ---------------------------------------------------------- the PNG file ----

std::vector<std::uint8_t> ReadLogoPng() {
    const auto path = std::filesystem::path(__FILE__).parent_path().parent_path() / "intro" / "assets" / "logo.png";
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t BigEndian(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return (std::uint32_t{bytes.at(at)} << 24U) | (std::uint32_t{bytes.at(at + 1)} << 16U) |
           (std::uint32_t{bytes.at(at + 2)} << 8U) | std::uint32_t{bytes.at(at + 3)};
}

// The data of the first chunk of the given type, found by walking the chunk
// list after the 8-byte signature.
std::vector<std::uint8_t> Chunk(const std::vector<std::uint8_t>& png, const std::string& type) {
    std::size_t at = 8;
    while (at + 8 <= png.size()) {
        const std::size_t length = BigEndian(png, at);
        const std::string name(png.begin() + static_cast<long>(at + 4), png.begin() + static_cast<long>(at + 8));
        if (name == type && at + 8 + length <= png.size()) {
            return {png.begin() + static_cast<long>(at + 8), png.begin() + static_cast<long>(at + 8 + length)};
        }
        at += 12 + length;
    }
    return {};
}

// The intro's DAC palette, 6-bit components.
std::array<int, 3> DacEntry(int index) {
    const int i = index % 64;
    if (index < 64) {
        return {0, 0, 0};
    }
    if (index < 128) {
        return {0, 0, i / 2};
    }
    if (index < 192) {
        return {i, i / 2, 31 - i / 2};
    }
    return {63, 32 + i / 2, 0};
}

TEST(LogoPng, IsAn8BitPaletteImageOfTheLogoSize) {
    const std::vector<std::uint8_t> header = Chunk(ReadLogoPng(), "IHDR");
    ASSERT_EQ(header.size(), 13U);
    EXPECT_EQ(BigEndian(header, 0), static_cast<std::uint32_t>(LogoWidth));
    EXPECT_EQ(BigEndian(header, 4), static_cast<std::uint32_t>(LogoHeight));
    EXPECT_EQ(header[8], 8) << "bit depth";
    EXPECT_EQ(header[9], 3) << "colour type";
}

TEST(LogoPng, PaletteIsTheIntroDacWidenedTo8Bits) {
    const std::vector<std::uint8_t> palette = Chunk(ReadLogoPng(), "PLTE");
    ASSERT_EQ(palette.size(), 256U * 3U);
    for (int index = 0; index < 256; ++index) {
        const std::array<int, 3> dac = DacEntry(index);
        for (std::size_t c = 0; c < 3; ++c) {
            const auto expected = std::lround(dac.at(c) * 255.0 / 63.0);
            EXPECT_EQ(palette.at(static_cast<std::size_t>(index) * 3 + c), expected)
                << "entry " << index << " component " << c;
        }
    }
}

}  // namespace
