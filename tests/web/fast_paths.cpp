// The frame steps as compiled for the page, wasm vectors and all, checked
// byte for byte against their straightforward forms in reference/reference.h
// on many random inputs and on the edge cases of each: the checks of
// tests/fast_path_test.cpp, run by node, since GoogleTest does not build for
// wasm. Prints each failing check with its first differing byte; the exit
// code is 1 when any check fails.
//
// node fast_paths.js

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "intro/driver.h"
#include "intro/fire.h"
#include "intro/logo.h"
#include "intro/message.h"
#include "intro/smooth.h"
#include "platform/bios.h"
#include "platform/machine.h"
#include "reference/reference.h"
#include "sword/geometry.h"
#include "sword/quad_filler.h"
#include "sword/sword.h"
#include "tests/pixel_fixtures.h"
#include "video/graphics.h"

namespace {

using pixel_fixtures::FillRandom;
using pixel_fixtures::FillSparse;
using pixel_fixtures::FirstDifference;
using pixel_fixtures::Random;
using pixel_fixtures::RandomByte;
using pixel_fixtures::RandomQuad;

struct Tally {
    int checks = 0;
    int failures = 0;

    void Expect(const PixelBuffer& actual, const PixelBuffer& expected, const std::string& what) {
        ++checks;
        const int at = FirstDifference(actual, expected);
        if (at >= 0) {
            ++failures;
            std::printf("FAIL %s: byte %d is %d, the straightforward form gives %d\n", what.c_str(), at,
                        actual[static_cast<std::size_t>(at)], expected[static_cast<std::size_t>(at)]);
        }
    }
};

std::unique_ptr<PixelBuffer> actual = std::make_unique<PixelBuffer>();
std::unique_ptr<PixelBuffer> expected = std::make_unique<PixelBuffer>();

void ExpectBurnAsReference(Tally& tally, const std::string& what) {
    *expected = *actual;
    reference::BurnFire(*expected);
    BurnFire(*actual);
    tally.Expect(*actual, *expected, "BurnFire " + what);
}

void ExpectSmoothAsReference(Tally& tally, const std::string& what) {
    *expected = *actual;
    reference::SmoothBand(*expected);
    SmoothBand(*actual);
    tally.Expect(*actual, *expected, "SmoothBand " + what);
}

void CheckBurnFire(Tally& tally) {
    Random random(1);
    for (int trial = 0; trial < 40; ++trial) {
        (trial % 2 == 0 ? FillRandom : FillSparse)(*actual, random);
        ExpectBurnAsReference(tally, "random field " + std::to_string(trial));
    }
    for (const int heat : {0, 1, 3, 4, 5, 254, 255}) {
        actual->fill(static_cast<std::uint8_t>(heat));
        ExpectBurnAsReference(tally, "uniform heat " + std::to_string(heat));
    }
    for (const int hotFrom : {0, 1, 2, 3, 37, 100, 196, 197, 198, 199}) {
        actual->fill(0);
        for (std::size_t p = static_cast<std::size_t>(hotFrom) * 320; p < actual->size(); ++p) {
            (*actual)[p] = RandomByte(random);
        }
        ExpectBurnAsReference(tally, "hot from row " + std::to_string(hotFrom));
    }
    for (const int row : {0, 1, 2, 100, 197, 198, 199}) {
        for (const int column : {0, 1, 2, 160, 317, 318, 319}) {
            actual->fill(0);
            (*actual)[static_cast<std::size_t>(row * 320 + column)] = 255;
            ExpectBurnAsReference(tally, "hot pixel " + std::to_string(row) + "," + std::to_string(column));
        }
    }
}

void CheckStretchFire(Tally& tally) {
    Random random(9);
    PixelBuffer fire{};
    for (int trial = 0; trial < 10; ++trial) {
        FillRandom(fire, random);
        FillRandom(*actual, random);
        *expected = *actual;
        StretchFire(fire, *actual);
        reference::StretchFire(fire, *expected);
        tally.Expect(*actual, *expected, "StretchFire trial " + std::to_string(trial));
    }
}

void CheckSmoothBand(Tally& tally) {
    Random random(3);
    for (int trial = 0; trial < 40; ++trial) {
        (trial % 2 == 0 ? FillRandom : FillSparse)(*actual, random);
        ExpectSmoothAsReference(tally, "random frame " + std::to_string(trial));
    }
    for (const int value : {0, 1, 3, 4, 255}) {
        actual->fill(static_cast<std::uint8_t>(value));
        ExpectSmoothAsReference(tally, "uniform " + std::to_string(value));
    }
    for (const int p :
         {159 * 320 + 319, 160 * 320, 160 * 320 + 7, 160 * 320 + 8, 170 * 320 + 319, 199 * 320, 199 * 320 + 319}) {
        actual->fill(0);
        (*actual)[static_cast<std::size_t>(p)] = 255;
        ExpectSmoothAsReference(tally, "bright pixel at " + std::to_string(p));
    }
}

void CheckDrawLogo(Tally& tally) {
    Random random(8);
    for (int trial = 0; trial < 20; ++trial) {
        FillRandom(*actual, random);
        *expected = *actual;
        DrawLogo(*actual);
        reference::DrawLogo(*expected);
        tally.Expect(*actual, *expected, "DrawLogo trial " + std::to_string(trial));
    }
}

void CheckDrawMessage(Tally& tally) {
    Random random(6);
    for (int x = 320; x >= -2550; x -= 5) {
        FillRandom(*actual, random);
        *expected = *actual;
        DrawMessage(Message, static_cast<std::int16_t>(x), 160, 255, *actual);
        reference::DrawMessage(Message, x, 160, 255, BiosGetFont8x16(), *expected);
        tally.Expect(*actual, *expected, "DrawMessage at " + std::to_string(x));
    }
}

void CheckFillQuad(Tally& tally) {
    Random random(5);
    struct Reach {
        int x, y, offsetX, offsetY;
    };
    const Reach reaches[] = {{20, 20, 0, 0},   {200, 120, 0, 0}, {8, 150, 0, 0},       {150, 8, 0, 0},
                             {30, 30, 400, 0}, {30, 30, 0, 300}, {30, 30, -400, -300}, {60, 60, 0, -230}};
    for (const Reach& reach : reaches) {
        for (int trial = 0; trial < 300; ++trial) {
            const std::array<int, 8> c = RandomQuad(random, reach.x, reach.y, reach.offsetX, reach.offsetY);
            actual->fill(7);
            expected->fill(7);
            FillQuad(static_cast<std::int16_t>(c[0]), static_cast<std::int16_t>(c[1]), static_cast<std::int16_t>(c[2]),
                     static_cast<std::int16_t>(c[3]), static_cast<std::int16_t>(c[4]), static_cast<std::int16_t>(c[5]),
                     static_cast<std::int16_t>(c[6]), static_cast<std::int16_t>(c[7]), *actual);
            reference::FillQuad(c, *expected);
            std::string corners = "FillQuad";
            for (const int v : c) {
                corners += " " + std::to_string(v);
            }
            tally.Expect(*actual, *expected, corners);
        }
    }
}

// Spans of every length up to 40 and a few long ones, from several starting
// columns and in both orders of their ends, against a plain loop.
void CheckDrawSpan(Tally& tally) {
    constexpr int Row = 57;
    for (const int x1 : {0, 1, 3, 7, 8, 15, 16, 100, 279}) {
        for (int length = 1; length <= 41 && x1 + length <= 320; ++length) {
            for (const int x2 : {x1 + length - 1, 319 - x1}) {
                actual->fill(7);
                *expected = *actual;
                DrawSpan(static_cast<std::int16_t>(x1), Row, static_cast<std::int16_t>(x2), 200, *actual);
                DrawSpan(static_cast<std::int16_t>(x2), Row + 1, static_cast<std::int16_t>(x1), 201, *actual);
                for (int x = std::min(x1, x2); x <= std::max(x1, x2); ++x) {
                    (*expected)[static_cast<std::size_t>(Row * 320 + x)] = 200;
                    (*expected)[static_cast<std::size_t>((Row + 1) * 320 + x)] = 201;
                }
                tally.Expect(*actual, *expected, "DrawSpan " + std::to_string(x1) + " to " + std::to_string(x2));
            }
        }
    }
}

// The sword in each of the intro's first frames, as the driver draws it.
void CheckRenderSword(Tally& tally) {
    Random random(4);
    ResetMachine();
    IntroState state;
    StartIntro(state);
    for (int f = 0; f < 3000; ++f) {
        RenderFrame(state);
        const SwordPose pose{static_cast<Angle>(state.angleX), static_cast<Angle>(state.angleY),
                             static_cast<Angle>(state.angleZ), state.frameCount};
        const auto background = RandomByte(random);
        actual->fill(background);
        expected->fill(background);
        RenderSword(pose, *actual);
        reference::RenderSword(pose.angleX, pose.angleY, pose.angleZ, pose.frameCount, *expected);
        tally.Expect(*actual, *expected, "RenderSword frame count " + std::to_string(pose.frameCount));
    }
}

}  // namespace

int main() {
    InitTrigTables();
    Tally tally;
    CheckBurnFire(tally);
    CheckStretchFire(tally);
    CheckSmoothBand(tally);
    CheckDrawLogo(tally);
    CheckDrawMessage(tally);
    CheckDrawSpan(tally);
    CheckFillQuad(tally);
    CheckRenderSword(tally);
    std::printf("%d of %d checks of the page's fast paths against the straightforward forms failed\n", tally.failures,
                tally.checks);
    return tally.failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
