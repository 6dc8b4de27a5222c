#include "sword/quad_filler.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::int16_t LastColumn = 319;
constexpr std::int16_t LastRow = 199;

// An edge is interpolated from its start corner, whichever end lies higher.
struct Edge {
    std::int16_t xa, ya, xb, yb, dx, dy;
};

Edge MakeEdge(std::int16_t xa, std::int16_t ya, std::int16_t xb, std::int16_t yb) {
    return Edge{xa, ya, xb, yb, static_cast<std::int16_t>(xb - xa), static_cast<std::int16_t>(yb - ya)};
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

bool Crosses(const Edge& edge, std::int16_t y) {
    return edge.ya != edge.yb && std::min(edge.ya, edge.yb) <= y && y <= std::max(edge.ya, edge.yb);
}

// The crossing column, truncated toward the start corner's column, in 16-bit
// arithmetic throughout.
std::int16_t CrossingColumn(const Edge& edge, std::int16_t y) {
    const auto rise = static_cast<std::int16_t>(y - edge.ya);
    const auto product = static_cast<std::int16_t>(rise * edge.dx);
    const auto offset = static_cast<std::int16_t>(product / edge.dy);
    return static_cast<std::int16_t>(edge.xa + offset);
}

}  // namespace

void FillQuad(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
              std::int16_t x3, std::int16_t y3, PixelBuffer& buffer) {
    const std::uint8_t colour = QuadColour(y0, y1, y2, y3);
    auto ymin = std::min({y0, y1, y2, y3});
    auto ymax = std::max({y0, y1, y2, y3});
    ymin = std::max<std::int16_t>(ymin, 0);
    ymax = std::min<std::int16_t>(ymax, LastRow);
    if (ymin > LastRow || ymax < 0) {
        return;
    }
    const std::array<Edge, 4> edges{MakeEdge(x3, y3, x0, y0), MakeEdge(x0, y0, x1, y1), MakeEdge(x1, y1, x2, y2),
                                    MakeEdge(x2, y2, x3, y3)};
    for (std::int16_t y = ymin; y <= ymax; ++y) {
        std::int16_t left = 320;
        std::int16_t right = -1;
        for (const Edge& edge : edges) {
            if (Crosses(edge, y)) {
                const std::int16_t x = CrossingColumn(edge, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        left = std::max<std::int16_t>(left, 0);
        right = std::min(right, LastColumn);
        if (left <= right) {
            DrawSpan(left, y, right, colour, buffer);
        }
    }
}
