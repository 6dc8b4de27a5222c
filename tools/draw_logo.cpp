// Draws the Tarnwickgallopade logo and writes it as an 8-bit palette PNG.
//
// The picture is 258x69 palette indices of the intro's mode 13h palette, with
// index 0 left transparent so the fire burns through. It is made of three
// layers, painted back to front:
//   1. two mirrored wings, filled with a dithered orange-to-yellow gradient;
//   2. the board's name in chunky bevelled capitals of dark violet, laid over
//      the lower part of the wings and stretched across the full width;
//   3. a small yellow tagline in a 3x5 pixel font, letter-spaced under the
//      middle of the name, over the capitals' feet and one row below them.
// Everything is computed from integer geometry, so every run writes the same
// bytes.
//
// Usage: draw_logo OUTPUT.png

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <string_view>
#include <vector>

namespace {

constexpr int LogoWidth = 258;
constexpr int LogoHeight = 69;

constexpr std::uint8_t Transparent = 0;
constexpr std::uint8_t LetterColour = 139;
constexpr std::uint8_t TaglineColour = 249;
constexpr int GradientFirst = 192;
constexpr int GradientSteps = 58;  // the gradient ends at colour 250

class Image {
public:
    void Set(int x, int y, std::uint8_t colour) {
        if (x >= 0 && x < LogoWidth && y >= 0 && y < LogoHeight) {
            pixels_[Index(x, y)] = colour;
        }
    }
    [[nodiscard]] const std::vector<std::uint8_t>& Pixels() const {
        return pixels_;
    }

private:
    static std::size_t Index(int x, int y) {
        return static_cast<std::size_t>(y) * LogoWidth + static_cast<std::size_t>(x);
    }
    std::vector<std::uint8_t> pixels_ = std::vector<std::uint8_t>(
        static_cast<std::size_t>(LogoWidth) * LogoHeight, Transparent);
};

// ---------------------------------------------------------------- wings ----

// The wings occupy rows 0..65 of columns 51..218 and mirror each other about
// the line between columns 134 and 135. A wing is described in its own
// coordinates: u runs from the outer edge (0) to the inner edge (82), so the
// left wing sits at column 51 + u and the right one at column 218 - u.
constexpr int WingLeft = 51;
constexpr int WingRight = 218;
constexpr int WingInner = 82;  // leaves a two-column gap at the centre
constexpr int WingRows = 66;

// The outer edge is a row of swept-back feathers: each feather starts further
// out than the previous one ended, then slants inwards, which makes the wing
// narrow towards its tip like a flame.
constexpr int FeatherRows = 17;
constexpr int FeatherShift = 13;  // how far each feather starts further in
constexpr int FeatherSlopeNum = 6;
constexpr int FeatherSlopeDen = 5;

int OuterEdge(int y) {
    const int feather = y / FeatherRows;
    const int within = y % FeatherRows;
    return feather * FeatherShift + within * FeatherSlopeNum / FeatherSlopeDen;
}

// The top edge sweeps down from the outer wing tip towards the centre, so
// the pair reads as two raised wings rather than one slab with a crack.
constexpr int TopFallDen = 8;  // one row down for every 8 columns inwards

int TopEdge(int u) { return u / TopFallDen; }

struct Box {
    int left;
    int top;
    int right;   // exclusive
    int bottom;  // exclusive
};

bool Contains(const Box& box, int x, int y) {
    return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
}

// Two windows cut through each wing, one in each of its upper feathers. The
// lower starts further in than the upper, keeping pace with the feathered
// edge, and both stop short of the inner edge and of the name so they stay
// closed openings.
constexpr std::array<Box, 2> WingSlots = {{
    {24, 13, 74, 18},
    {36, 29, 74, 34},
}};

bool InWing(int u, int y) {
    if (y < TopEdge(u) || y >= WingRows || u < OuterEdge(y) || u > WingInner) {
        return false;
    }
    return std::ranges::none_of(WingSlots, [&](const Box& slot) { return Contains(slot, u, y); });
}

// Ordered-dither thresholds in sixteenths of a step. Each row mixes two
// neighbouring palette steps, and since the mix changes from row to row,
// every row must hold all sixteen thresholds for its share to come out right:
// the bit-reversed column index spreads them evenly along the row, and
// starting each row of four at a different phase keeps the next step's
// pixels from lining up into columns.
int DitherThreshold(int u, int y) {
    const unsigned i = static_cast<unsigned>(u + 4 * (y % 4)) % 16U;
    return static_cast<int>(((i & 1U) << 3U) | ((i & 2U) << 1U) | ((i & 4U) >> 1U) |
                            ((i & 8U) >> 3U));
}

// The gradient climbs its steps evenly over all the wing rows, sampled at the
// middle of each row: row y stands at step (y + 0.5) * steps / rows, so the
// top row holds the first step and some of the second and the bottom row the
// last step and some of the one before.
constexpr int GradientScale = 2 * WingRows;  // the fraction's denominator

std::uint8_t GradientColour(int u, int y) {
    const int scaled = (2 * y + 1) * GradientSteps;
    const int step = scaled / GradientScale;
    const int fraction = scaled % GradientScale;  // in 1/GradientScale of a step
    // The sixteenths of the row that take the next step, rounded; at least
    // one and at most fifteen, so that every row mixes two neighbours even
    // where it stands almost on a whole step.
    const int share = std::clamp((fraction * 16 + GradientScale / 2) / GradientScale, 1, 15);
    const bool next = DitherThreshold(u, y) < share;
    return static_cast<std::uint8_t>(GradientFirst + step + (next ? 1 : 0));
}

void DrawWings(Image& image) {
    for (int y = 0; y < WingRows; ++y) {
        for (int u = 0; u <= WingInner; ++u) {
            if (InWing(u, y)) {
                const std::uint8_t colour = GradientColour(u, y);
                image.Set(WingLeft + u, y, colour);
                image.Set(WingRight - u, y, colour);
            }
        }
    }
}

// ------------------------------------------------------------- capitals ----

// The name's capitals are 21 rows tall, in rows 47..67. Strokes are four
// pixels thick (the foot bar five, to give the word a firm base), and outer
// corners are cut at 45 degrees, the chunky look of a hand-pixelled font.
constexpr int LetterTop = 47;
constexpr int LetterHeight = 21;
constexpr int Stem = 4;
constexpr int Bar = 4;
constexpr int MidTop = 8;
constexpr int MidBottom = 12;
constexpr int FootTop = 16;
constexpr int NormalWidth = 14;
constexpr int NarrowWidth = 12;
constexpr int WideWidth = 18;

class Glyph {
public:
    explicit Glyph(int width)
        : width_(width), mask_(static_cast<std::size_t>(width) * LetterHeight, false) {}

    [[nodiscard]] int Width() const { return width_; }
    [[nodiscard]] bool At(int x, int y) const { return mask_[Index(x, y)]; }

    void Fill(const Box& box) { Paint(box, true); }
    void Clear(const Box& box) { Paint(box, false); }

    // Cuts away the triangle of `size` pixels whose right-angle corner is at
    // (x, y) and whose legs run in the directions (dx, dy).
    void Cut(int x, int y, int dx, int dy, int size) {
        Triangle(x, y, dx, dy, size, false);
    }
    // Fills such a triangle; inside a counter it bevels the inner corner so a
    // cut outer corner keeps its stroke thickness.
    void Brace(int x, int y, int dx, int dy, int size) {
        Triangle(x, y, dx, dy, size, true);
    }

    // Fills a straight stroke of the given thickness from (x0, y0) to
    // (x1, y1), measured between pixel centres.
    void Stroke(int x0, int y0, int x1, int y1, int thickness) {
        for (int y = 0; y < LetterHeight; ++y) {
            for (int x = 0; x < width_; ++x) {
                if (NearSegment(x, y, x0, y0, x1, y1, thickness)) {
                    mask_[Index(x, y)] = true;
                }
            }
        }
    }

private:
    [[nodiscard]] std::size_t Index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x);
    }
    [[nodiscard]] bool Inside(int x, int y) const {
        return x >= 0 && x < width_ && y >= 0 && y < LetterHeight;
    }
    void Paint(const Box& box, bool on) {
        for (int y = box.top; y < box.bottom; ++y) {
            for (int x = box.left; x < box.right; ++x) {
                if (Inside(x, y)) {
                    mask_[Index(x, y)] = on;
                }
            }
        }
    }
    void Triangle(int x, int y, int dx, int dy, int size, bool on) {
        for (int j = 0; j < size; ++j) {
            for (int i = 0; i + j < size; ++i) {
                if (Inside(x + i * dx, y + j * dy)) {
                    mask_[Index(x + i * dx, y + j * dy)] = on;
                }
            }
        }
    }
    // Compares squared distances in integers: the pixel belongs to the stroke
    // when its centre lies within thickness/2 of the segment.
    static bool NearSegment(int x, int y, int x0, int y0, int x1, int y1, int thickness) {
        const long sx = x1 - x0;
        const long sy = y1 - y0;
        const long px = x - x0;
        const long py = y - y0;
        const long length2 = sx * sx + sy * sy;
        const long along = px * sx + py * sy;
        if (along < 0 || along > length2) {
            return false;
        }
        const long cross = px * sy - py * sx;
        return 4 * cross * cross <= static_cast<long>(thickness) * thickness * length2;
    }

    int width_;
    std::vector<bool> mask_;
};

constexpr int BottomRow = LetterHeight - 1;

Glyph LetterT() {
    Glyph g(NormalWidth);
    const int stem = (NormalWidth - Stem) / 2;
    g.Fill({0, 0, NormalWidth, Bar});
    g.Fill({stem, Bar, stem + Stem, LetterHeight});
    g.Cut(0, 0, 1, 1, 3);
    g.Cut(NormalWidth - 1, 0, -1, 1, 3);
    return g;
}

Glyph LetterA() {
    Glyph g(NormalWidth);
    const int w = NormalWidth;
    g.Fill({0, 0, w, LetterHeight});
    g.Clear({Stem, Bar, w - Stem, MidTop});
    g.Clear({Stem, MidBottom, w - Stem, LetterHeight});
    g.Cut(0, 0, 1, 1, 7);
    g.Cut(w - 1, 0, -1, 1, 7);
    g.Brace(Stem, Bar, 1, 1, 3);
    g.Brace(w - Stem - 1, Bar, -1, 1, 3);
    return g;
}

// P and R share a bowl closed by the middle bar.
void DrawBowl(Glyph& g) {
    const int w = g.Width();
    g.Fill({0, 0, Stem, LetterHeight});
    g.Fill({0, 0, w, MidBottom});
    g.Clear({Stem, Bar, w - Stem, MidTop});
    g.Cut(w - 1, 0, -1, 1, 5);
    g.Cut(w - 1, MidBottom - 1, -1, -1, 4);
    g.Brace(w - Stem - 1, Bar, -1, 1, 2);
    g.Brace(w - Stem - 1, MidTop - 1, -1, -1, 2);
}

Glyph LetterP() {
    Glyph g(NormalWidth);
    DrawBowl(g);
    g.Cut(0, BottomRow, 1, -1, 2);
    return g;
}

Glyph LetterR() {
    Glyph g(NormalWidth);
    DrawBowl(g);
    g.Stroke(6, MidBottom - 2, NormalWidth - 2, BottomRow, 5);
    g.Fill({NormalWidth - Stem, FootTop, NormalWidth, LetterHeight});
    return g;
}

Glyph LetterN() {
    Glyph g(NormalWidth);
    const int w = NormalWidth;
    g.Fill({0, 0, Stem, LetterHeight});
    g.Fill({w - Stem, 0, w, LetterHeight});
    g.Stroke(1, 0, w - 2, BottomRow, 5);
    g.Cut(0, 0, 1, 1, 2);
    g.Cut(w - 1, BottomRow, -1, -1, 2);
    return g;
}

Glyph LetterW() {
    Glyph g(WideWidth);
    const int w = WideWidth;
    const int middle = (w - Stem) / 2;
    g.Fill({0, 0, Stem, LetterHeight});
    g.Fill({w - Stem, 0, w, LetterHeight});
    g.Fill({middle, MidTop, middle + Stem, LetterHeight});
    g.Fill({0, FootTop, w, LetterHeight});
    g.Cut(middle, MidTop, 1, 1, 2);
    g.Cut(middle + Stem - 1, MidTop, -1, 1, 2);
    g.Cut(0, BottomRow, 1, -1, 5);
    g.Cut(w - 1, BottomRow, -1, -1, 5);
    g.Brace(Stem, FootTop - 1, 1, -1, 2);
    g.Brace(w - Stem - 1, FootTop - 1, -1, -1, 2);
    return g;
}

Glyph LetterI() {
    Glyph g(Stem);
    g.Fill({0, 0, Stem, LetterHeight});
    return g;
}

// C and G share an open bowl with a short lip on the upper arm.
void DrawOpenBowl(Glyph& g) {
    const int w = g.Width();
    g.Fill({0, 0, w, LetterHeight});
    g.Clear({Stem, Bar, w, FootTop});
    g.Fill({w - Stem, Bar, w, Bar + 2});
    g.Cut(0, 0, 1, 1, 6);
    g.Cut(0, BottomRow, 1, -1, 6);
    g.Brace(Stem, Bar, 1, 1, 3);
    g.Brace(Stem, FootTop - 1, 1, -1, 3);
}

Glyph LetterC() {
    Glyph g(NormalWidth);
    DrawOpenBowl(g);
    g.Fill({NormalWidth - Stem, FootTop - 2, NormalWidth, FootTop});
    return g;
}

Glyph LetterG() {
    Glyph g(NormalWidth);
    const int w = NormalWidth;
    DrawOpenBowl(g);
    g.Fill({w / 2, MidTop + 1, w, MidBottom + 1});
    g.Fill({w - Stem, MidTop + 1, w, FootTop});
    return g;
}

Glyph LetterK() {
    Glyph g(NormalWidth);
    const int w = NormalWidth;
    g.Fill({0, 0, Stem, LetterHeight});
    g.Stroke(Stem, MidTop + 2, w - 2, 0, 5);
    g.Stroke(Stem + 2, MidTop + 1, w - 2, BottomRow, 5);
    g.Fill({w - Stem, 0, w, 2});
    g.Fill({w - Stem, LetterHeight - 2, w, LetterHeight});
    return g;
}

Glyph LetterL() {
    Glyph g(NarrowWidth);
    g.Fill({0, 0, Stem, LetterHeight});
    g.Fill({0, FootTop, NarrowWidth, LetterHeight});
    g.Cut(0, BottomRow, 1, -1, 3);
    return g;
}

Glyph LetterO() {
    Glyph g(NormalWidth);
    const int w = NormalWidth;
    g.Fill({0, 0, w, LetterHeight});
    g.Clear({Stem, Bar, w - Stem, FootTop});
    g.Cut(0, 0, 1, 1, 5);
    g.Cut(w - 1, 0, -1, 1, 5);
    g.Cut(0, BottomRow, 1, -1, 5);
    g.Cut(w - 1, BottomRow, -1, -1, 5);
    g.Brace(Stem, Bar, 1, 1, 2);
    g.Brace(w - Stem - 1, Bar, -1, 1, 2);
    g.Brace(Stem, FootTop - 1, 1, -1, 2);
    g.Brace(w - Stem - 1, FootTop - 1, -1, -1, 2);
    return g;
}

Glyph LetterD() {
    Glyph g(NormalWidth);
    const int w = NormalWidth;
    g.Fill({0, 0, w, LetterHeight});
    g.Clear({Stem, Bar, w - Stem, FootTop});
    g.Cut(w - 1, 0, -1, 1, 7);
    g.Cut(w - 1, BottomRow, -1, -1, 7);
    g.Brace(w - Stem - 1, Bar, -1, 1, 3);
    g.Brace(w - Stem - 1, FootTop - 1, -1, -1, 3);
    return g;
}

Glyph LetterE() {
    Glyph g(NarrowWidth);
    const int w = NarrowWidth;
    g.Fill({0, 0, Stem, LetterHeight});
    g.Fill({0, 0, w, Bar});
    g.Fill({0, MidTop, w - 2, MidBottom});
    g.Fill({0, FootTop, w, LetterHeight});
    g.Cut(0, 0, 1, 1, 3);
    g.Cut(0, BottomRow, 1, -1, 3);
    return g;
}

Glyph LetterFor(char letter) {
    switch (letter) {
        case 'T': return LetterT();
        case 'A': return LetterA();
        case 'R': return LetterR();
        case 'N': return LetterN();
        case 'W': return LetterW();
        case 'I': return LetterI();
        case 'C': return LetterC();
        case 'K': return LetterK();
        case 'G': return LetterG();
        case 'L': return LetterL();
        case 'O': return LetterO();
        case 'P': return LetterP();
        case 'D': return LetterD();
        case 'E':
        default: return LetterE();
    }
}

constexpr std::string_view BoardName = "TARNWICKGALLOPADE";

void StampGlyph(Image& image, const Glyph& glyph, int left) {
    for (int y = 0; y < LetterHeight; ++y) {
        for (int x = 0; x < glyph.Width(); ++x) {
            if (glyph.At(x, y)) {
                image.Set(left + x, LetterTop + y, LetterColour);
            }
        }
    }
}

// Sets the name justified across the full width: the space left over after
// the capitals is shared out between the gaps, the first gaps taking any
// remainder, so the first capital starts at column 0 and the last ends at
// column 257.
void DrawBoardName(Image& image) {
    std::vector<Glyph> glyphs;
    int inked = 0;
    for (const char letter : BoardName) {
        glyphs.push_back(LetterFor(letter));
        inked += glyphs.back().Width();
    }
    const int gaps = static_cast<int>(glyphs.size()) - 1;
    const int spare = LogoWidth - inked;
    int left = 0;
    for (int i = 0; i <= gaps; ++i) {
        const auto& glyph = glyphs[static_cast<std::size_t>(i)];
        StampGlyph(image, glyph, left);
        left += glyph.Width() + spare / gaps + (i < spare % gaps ? 1 : 0);
    }
}

// -------------------------------------------------------------- tagline ----

// A 3x5 pixel font with just the characters the tagline uses; each row is
// three bits, the leftmost pixel in the highest bit.
struct SmallGlyph {
    char character;
    std::array<std::uint8_t, 5> rows;
};

constexpr std::array<SmallGlyph, 14> SmallFont = {{
    {'O', {0b111, 0b101, 0b101, 0b101, 0b111}},
    {'P', {0b110, 0b101, 0b110, 0b100, 0b100}},
    {'E', {0b111, 0b100, 0b110, 0b100, 0b111}},
    {'N', {0b110, 0b101, 0b101, 0b101, 0b101}},
    {'2', {0b110, 0b001, 0b010, 0b100, 0b111}},
    {'4', {0b101, 0b101, 0b111, 0b001, 0b001}},
    {'H', {0b101, 0b101, 0b111, 0b101, 0b101}},
    {'U', {0b101, 0b101, 0b101, 0b101, 0b111}},
    {'R', {0b110, 0b101, 0b110, 0b101, 0b101}},
    {'S', {0b011, 0b100, 0b010, 0b001, 0b110}},
    {'7', {0b111, 0b001, 0b010, 0b010, 0b010}},
    {'D', {0b110, 0b101, 0b101, 0b101, 0b110}},
    {'A', {0b010, 0b101, 0b111, 0b101, 0b101}},
    {'Y', {0b101, 0b101, 0b010, 0b010, 0b010}},
}};

// The tagline fills columns 86..183, centred under the wings: twenty
// characters two pixels apart, starting and ending with letters whose ink
// reaches the edges of their cells. Its top row is row 64, so it lies over the
// capitals' last four rows and its bottom row hangs one row below them.
constexpr std::string_view Tagline = "OPEN 24 HOURS 7 DAYS";
constexpr int SmallWidth = 3;
constexpr int SmallAdvance = 5;
constexpr int TaglineTop = 64;
constexpr int TaglineLeft = 86;
constexpr int TaglineRight = 183;
static_assert(static_cast<int>(Tagline.size()) * SmallAdvance - (SmallAdvance - SmallWidth) ==
                  TaglineRight - TaglineLeft + 1,
              "the tagline must fill its columns exactly");

const SmallGlyph* FindSmallGlyph(char character) {
    for (const SmallGlyph& glyph : SmallFont) {
        if (glyph.character == character) {
            return &glyph;
        }
    }
    return nullptr;  // a space
}

void StampSmallGlyph(Image& image, const SmallGlyph& glyph, int left) {
    for (int row = 0; row < 5; ++row) {
        const unsigned bits = glyph.rows.at(static_cast<std::size_t>(row));
        for (int x = 0; x < SmallWidth; ++x) {
            if (((bits >> static_cast<unsigned>(SmallWidth - 1 - x)) & 1U) != 0) {
                image.Set(left + x, TaglineTop + row, TaglineColour);
            }
        }
    }
}

void DrawTagline(Image& image) {
    int x = TaglineLeft;
    for (const char character : Tagline) {
        if (const SmallGlyph* glyph = FindSmallGlyph(character)) {
            StampSmallGlyph(image, *glyph, x);
        }
        x += SmallAdvance;
    }
}

// ------------------------------------------------------------------ PNG ----

// The intro's palette in 6-bit DAC steps: black, a ramp of dark blues, a
// violet-to-orange ramp and the orange-to-yellow fire ramp.
std::array<std::uint8_t, 3> DacColour(int index) {
    const int i = index % 64;
    switch (index / 64) {
        case 0: return {0, 0, 0};
        case 1: return {0, 0, static_cast<std::uint8_t>(i / 2)};
        case 2:
            return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 2),
                    static_cast<std::uint8_t>(31 - i / 2)};
        default:
            return {63, static_cast<std::uint8_t>(32 + i / 2), 0};
    }
}

// Widens a 6-bit DAC component to 8 bits, rounding to nearest.
std::uint8_t Widen(std::uint8_t component) {
    return static_cast<std::uint8_t>((component * 255 + 31) / 63);
}

std::vector<std::uint8_t> PaletteBytes() {
    std::vector<std::uint8_t> bytes;
    for (int index = 0; index < 256; ++index) {
        for (const std::uint8_t component : DacColour(index)) {
            bytes.push_back(Widen(component));
        }
    }
    return bytes;
}

bool WritePalettePng(const char* path, const Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = LogoWidth;
    png.height = LogoHeight;
    png.format = PNG_FORMAT_RGB_COLORMAP;
    png.colormap_entries = 256;
    const std::vector<std::uint8_t> palette = PaletteBytes();
    const int ok =
        png_image_write_to_file(&png, path, 0, image.Pixels().data(), LogoWidth, palette.data());
    if (ok == 0) {
        std::cerr << "draw_logo: " << path << ": " << static_cast<const char*>(png.message) << '\n';
    }
    png_image_free(&png);
    return ok != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: draw_logo OUTPUT.png\n";
        return 2;
    }
    Image image;
    DrawWings(image);
    DrawBoardName(image);
    DrawTagline(image);
    return WritePalettePng(argv[1], image) ? 0 : 1;
}
