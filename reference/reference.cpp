#include "reference/reference.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "intro/logo.h"
#include "sword/geometry.h"
#include "sword/sword.h"

namespace reference {

namespace {

std::uint8_t& Pixel(PixelBuffer& buffer, int x, int y) { return buffer[static_cast<std::size_t>(y * 320 + x)]; }

}  // namespace

// The fire step computed from a copy of the field: new heat from the pixel
// itself and the pixels at +318, +640 and +321 in the flat buffer.
void BurnFire(PixelBuffer& fire) {
    const PixelBuffer old = fire;
    for (std::size_t p = 0; p < 198 * 320; ++p) {
        const int sum = old[p] + old[p + 318] + old[p + 640] + old[p + 321];
        const int average = sum / 4;
        fire[p] = static_cast<std::uint8_t>(average > 0 ? average - 1 : 0);
    }
}

void StretchFire(const PixelBuffer& fire, PixelBuffer& frame) {
    for (std::size_t i = 0; i < 200; ++i) {
        for (std::size_t column = 0; column < 320; ++column) {
            frame[i * 320 + column] = fire[(i / 4) * 320 + 43201 + column];
        }
    }
}

// The band softened pixel by pixel, in place and in ascending order.
void SmoothBand(PixelBuffer& frame) {
    for (std::size_t p = 160 * 320; p < 199 * 320; ++p) {
        frame[p] = static_cast<std::uint8_t>((frame[p - 320] + frame[p - 1] + frame[p + 320] + frame[p + 1]) / 4);
    }
}

void DrawLogo(PixelBuffer& frame) {
    for (int r = 0; r < LogoHeight; ++r) {
        for (int c = 0; c < LogoWidth; ++c) {
            const std::uint8_t v = LogoImage[static_cast<std::size_t>(r * LogoWidth + c)];
            if (v != 0) {
                Pixel(frame, 30 + c, 25 + r) = v;
            }
        }
    }
}

// Every set font pixel of every character as a doubled pixel, kept only when
// both halves lie on the screen.
void DrawMessage(std::string_view text, int x, int y, std::uint8_t colour, const std::uint8_t* font,
                        PixelBuffer& frame) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int cx = static_cast<std::int16_t>(x + 16 * static_cast<int>(i));
        if (cx < -14 || cx > 318) {
            continue;
        }
        const auto ch = static_cast<std::uint8_t>(text[i]);
        for (int r = 0; r < 16; ++r) {
            for (int c = 0; c < 8; ++c) {
                const int px = cx + 2 * c;
                const int py = y + r;
                const bool set = (font[ch * 16 + r] >> (7 - c)) & 1;
                if (set && px >= 0 && px + 1 <= 319 && py >= 0 && py <= 199) {
                    Pixel(frame, px, py) = colour;
                    Pixel(frame, px + 1, py) = colour;
                }
            }
        }
    }
}

// One span per row from the leftmost to the rightmost edge crossing, each
// crossing found by its own division.
void FillQuad(const std::array<int, 8>& corners, PixelBuffer& frame) {
    const int xs[4] = {corners[0], corners[2], corners[4], corners[6]};
    const int ys[4] = {corners[1], corners[3], corners[5], corners[7]};
    const int colour = std::clamp(static_cast<std::int16_t>(ys[0] + ys[1] + ys[2] + ys[3] - 10) / 4, 0, 255);
    const int top = std::max(0, *std::min_element(ys, ys + 4));
    const int bottom = std::min(199, *std::max_element(ys, ys + 4));
    constexpr int starts[4] = {3, 0, 1, 2};
    for (int y = top; y <= bottom; ++y) {
        int left = 320;
        int right = -1;
        for (int start : starts) {
            const int end = (start + 1) % 4;
            const int ya = ys[start];
            const int yb = ys[end];
            if (ya == yb || y < std::min(ya, yb) || y > std::max(ya, yb)) {
                continue;
            }
            const auto product = static_cast<std::int16_t>((y - ya) * (xs[end] - xs[start]));
            const int x = static_cast<std::int16_t>(xs[start] + product / (yb - ya));
            left = std::min(left, x);
            right = std::max(right, x);
        }
        left = std::max(left, 0);
        right = std::min(right, 319);
        for (int x = left; x <= right; ++x) {
            Pixel(frame, x, y) = static_cast<std::uint8_t>(colour);
        }
    }
}

namespace {

struct Turned {
    std::int16_t x, y, z;
};

Turned Turn(const MeshPoint& corner, int angleX, int angleY, int angleZ) {
    Turned t{static_cast<std::int16_t>(corner.x), static_cast<std::int16_t>(corner.y),
             static_cast<std::int16_t>(corner.z)};
    RotatePoint(t.x, t.y, t.z, static_cast<Angle>(angleX), static_cast<Angle>(angleY), static_cast<Angle>(angleZ));
    return t;
}

}  // namespace

// Depth keys, a stable sort from the largest key down, and the quads drawn
// from the end of that order, each corner turned and projected anew.
void RenderSword(int angleX, int angleY, int angleZ, std::int16_t frameCount, PixelBuffer& frame) {
    std::array<int, 68> depth{};
    std::vector<int> order(68);
    for (int f = 0; f < 68; ++f) {
        order[static_cast<std::size_t>(f)] = f;
        for (const MeshPoint& corner : SwordMesh[static_cast<std::size_t>(f)].corners) {
            depth[static_cast<std::size_t>(f)] += Turn(corner, angleX, angleY, angleZ).z;
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return depth[static_cast<std::size_t>(a)] > depth[static_cast<std::size_t>(b)];
    });
    const double theta = frameCount * std::numbers::pi / 180.0;
    const int dx = static_cast<int>(std::lround(30.0 * std::cos(theta))) + 160;
    const int dy = static_cast<int>(std::lround(30.0 * std::sin(theta))) + 100;
    for (std::size_t k = order.size(); k-- > 0;) {
        const int face = order[k];
        std::array<int, 8> corners{};
        for (int v = 0; v < 4; ++v) {
            const Turned t = Turn(SwordMesh[static_cast<std::size_t>(face)].corners[static_cast<std::size_t>(v)], angleX,
                                  angleY, angleZ);
            std::int16_t sx = 0;
            std::int16_t sy = 0;
            ProjectPoint(t.x, t.y, t.z, sx, sy);
            corners[static_cast<std::size_t>(2 * v)] = sx + dx;
            corners[static_cast<std::size_t>(2 * v + 1)] = sy + dy;
        }
        FillQuad(corners, frame);
    }
}

}  // namespace reference
