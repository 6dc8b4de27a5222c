#include "sword/quad_filler.h"

#include <algorithm>
#include <array>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace {

constexpr std::int16_t LastColumn = 319;
constexpr std::int16_t LastRow = 199;
constexpr std::int16_t NoLeft = LastColumn + 1;
constexpr std::int16_t NoRight = -1;

// Rows are worked out in groups of eight, one row to a lane: every edge's
// crossings with a group come from a handful of vector operations with no
// branch on which rows the edge spans. Eight 16-bit lanes fill the baseline
// vector registers; wider groups mostly cover rows past the quad's bottom.
constexpr std::int32_t GroupRows = 8;
using Lanes = std::int16_t __attribute__((vector_size(GroupRows * sizeof(std::int16_t))));
using WrappingLanes = std::uint16_t __attribute__((vector_size(GroupRows * sizeof(std::uint16_t))));
using WideLanes = std::int32_t __attribute__((vector_size(GroupRows * sizeof(std::int32_t))));
using FloatLanes = float __attribute__((vector_size(GroupRows * sizeof(float))));

// An edge is interpolated from its start corner, whichever end lies higher,
// and crosses the rows from first to last. A level edge crosses none: it
// keeps first above last, and a divisor of 1 so that its unused quotients
// stay finite.
struct Edge {
    std::int16_t xa, ya, dx;
    float divisor;
    std::int16_t first, last;
};

Edge MakeEdge(std::int16_t xa, std::int16_t ya, std::int16_t xb, std::int16_t yb) {
    const auto dx = static_cast<std::int16_t>(xb - xa);
    const auto dy = static_cast<std::int16_t>(yb - ya);
    if (dy == 0) {
        return Edge{xa, ya, dx, 1.0F, 1, 0};
    }
    return Edge{xa, ya, dx, static_cast<float>(dy), std::min(ya, yb), std::max(ya, yb)};
}

// The corners' average row less 2.5, truncated and clamped to the palette.
std::uint8_t QuadColour(std::int16_t y0, std::int16_t y1, std::int16_t y2, std::int16_t y3) {
    const auto sum = static_cast<std::int16_t>(y0 + y1 + y2 + y3 - 10);
    auto colour = static_cast<std::int16_t>(sum / 4);
    if (colour > 255) {
        colour = 255;
    }
    if (colour < 0) {
        colour = 0;
    }
    return static_cast<std::uint8_t>(colour);
}

Lanes Signed(WrappingLanes lanes) { return __builtin_convertvector(lanes, Lanes); }
WrappingLanes Wrapping(Lanes lanes) { return __builtin_convertvector(lanes, WrappingLanes); }

#if defined(__wasm_simd128__)
// The quotients in wasm's vectors. Left to the compiler, the conversions from
// 16-bit lanes to floats go one lane at a time, even when written as a
// widening first; a dot product with 1 and 0 widens the even or the odd
// lanes in one instruction that it leaves as it is. Four floats are divided
// at a time, and the low half of each truncated quotient goes back to its
// lane, wrapping as the conversion to 16 bits does.
v128_t TruncatedQuotients(v128_t wideNumerators, v128_t divisors) {
    return wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_div(wasm_f32x4_convert_i32x4(wideNumerators), divisors));
}

Lanes TruncatedQuotients(Lanes product, float divisor) {
    const v128_t numerators = __builtin_bit_cast(v128_t, product);
    const v128_t divisors = wasm_f32x4_splat(divisor);
    const v128_t even = TruncatedQuotients(wasm_i32x4_dot_i16x8(numerators, wasm_i32x4_splat(1)), divisors);
    const v128_t odd = TruncatedQuotients(wasm_i32x4_dot_i16x8(numerators, wasm_i32x4_splat(1 << 16)), divisors);
    return __builtin_bit_cast(
        Lanes, wasm_i8x16_shuffle(even, odd, 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29));
}
#endif

// The crossing columns with the group's rows, each truncated toward the start
// corner's column, in 16-bit arithmetic throughout: the sums and the product
// wrap in unsigned lanes. The quotient of two 16-bit integers comes out of a
// float division exactly once truncated: the rounding error of n / d is below
// |n / d| * 2^-24, while a quotient that is not whole lies at least 1 / |d|
// from the nearest integers, and |d| * (|n / d| + 1) < 2^24. Float divisions
// run side by side where integer ones do not.
Lanes CrossingColumns(const Edge& edge, Lanes rows) {
    const WrappingLanes rise = Wrapping(rows) - static_cast<std::uint16_t>(edge.ya);
    const Lanes product = Signed(rise * static_cast<std::uint16_t>(edge.dx));
#if defined(__wasm_simd128__)
    const WrappingLanes offset = Wrapping(TruncatedQuotients(product, edge.divisor));
#else
    const FloatLanes quotient = __builtin_convertvector(product, FloatLanes) / edge.divisor;
    const auto offset = __builtin_convertvector(__builtin_convertvector(quotient, WideLanes), WrappingLanes);
#endif
    return Signed(offset + static_cast<std::uint16_t>(edge.xa));
}

// The leftmost and rightmost crossing on each row of a group, clamped to the
// screen; left above right where a row has no crossing on the screen.
struct GroupBounds {
    Lanes left, right;
};

GroupBounds CrossGroup(const std::array<Edge, 4>& edges, std::int16_t groupTop) {
    static_assert(GroupRows == 8, "one row offset for each lane");
    const Lanes rows = Lanes{0, 1, 2, 3, 4, 5, 6, 7} + groupTop;
    const Lanes zero{};
    GroupBounds bounds{zero + NoLeft, zero + NoRight};
    for (const Edge& edge : edges) {
        const Lanes x = CrossingColumns(edge, rows);
        const Lanes crosses = (rows >= edge.first) & (rows <= edge.last);
        const Lanes left = crosses ? x : zero + NoLeft;
        const Lanes right = crosses ? x : zero + NoRight;
        bounds.left = left < bounds.left ? left : bounds.left;
        bounds.right = right > bounds.right ? right : bounds.right;
    }
    bounds.left = bounds.left > 0 ? bounds.left : zero;
    bounds.right = bounds.right < LastColumn ? bounds.right : zero + LastColumn;
    return bounds;
}

void DrawGroup(const GroupBounds& bounds, std::int32_t groupTop, std::int32_t bottom, std::uint8_t colour,
               PixelBuffer& buffer) {
    const std::int32_t rows = std::min(GroupRows, bottom - groupTop + 1);
    for (std::int32_t k = 0; k < rows; ++k) {
        if (bounds.left[k] <= bounds.right[k]) {
            DrawSpan(bounds.left[k], static_cast<std::int16_t>(groupTop + k), bounds.right[k], colour, buffer);
        }
    }
}

}  // namespace

void FillQuad(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
              std::int16_t x3, std::int16_t y3, PixelBuffer& buffer) {
    const std::uint8_t colour = QuadColour(y0, y1, y2, y3);
    const std::int32_t top = std::max<std::int16_t>(std::min({y0, y1, y2, y3}), 0);
    const std::int32_t bottom = std::min<std::int16_t>(std::max({y0, y1, y2, y3}), LastRow);
    const std::array<Edge, 4> edges{MakeEdge(x3, y3, x0, y0), MakeEdge(x0, y0, x1, y1), MakeEdge(x1, y1, x2, y2),
                                    MakeEdge(x2, y2, x3, y3)};
    for (std::int32_t groupTop = top; groupTop <= bottom; groupTop += GroupRows) {
        DrawGroup(CrossGroup(edges, static_cast<std::int16_t>(groupTop)), groupTop, bottom, colour, buffer);
    }
}
