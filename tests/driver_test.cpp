#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "intro/end_screen.h"
#include "platform/bios.h"
#include "platform/display.h"
#include "tests/scripted_intro.h"

namespace {

using intro_test::RunIntroFrames;
using intro_test::RunIntroScripted;

struct Counters {
    int frameCount, angleX, angleY, angleZ, scrollX;
};

// The counters as each frame was drawn, read at that frame's key test.
std::vector<Counters> CountersOver(int frames) {
    std::vector<Counters> seen;
    RunIntroFrames(frames, [&](int, IntroState& state) {
        seen.push_back({state.frameCount, state.angleX, state.angleY, state.angleZ, state.scrollX});
    });
    return seen;
}

TEST(IntroDriver, PaletteRampsFromBlackThroughBlueAndOrangeToYellow) {
    RunIntroFrames(1);
    struct Entry {
        int index, red, green, blue;
    };
    const std::array<Entry, 14> entries{{{0, 0, 0, 0},
                                         {63, 0, 0, 0},
                                         {64, 0, 0, 0},
                                         {65, 0, 0, 0},
                                         {66, 0, 0, 1},
                                         {126, 0, 0, 31},
                                         {127, 0, 0, 31},
                                         {128, 0, 0, 31},
                                         {160, 32, 16, 15},
                                         {191, 63, 31, 0},
                                         {192, 63, 32, 0},
                                         {193, 63, 32, 0},
                                         {254, 63, 63, 0},
                                         {255, 63, 63, 0}}};
    for (const Entry& e : entries) {
        const DacColour& c = DacTable[static_cast<std::size_t>(e.index)];
        EXPECT_EQ((std::array<int, 3>{c.red, c.green, c.blue}), (std::array<int, 3>{e.red, e.green, e.blue}))
            << "entry " << e.index;
    }
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(DacTable[static_cast<std::size_t>(128 + i)].red, i);
        EXPECT_EQ(DacTable[static_cast<std::size_t>(128 + i)].blue, 31 - i / 2);
        EXPECT_EQ(DacTable[static_cast<std::size_t>(192 + i)].green, 32 + i / 2);
    }
}

TEST(IntroDriver, FirstFrameHasItsStartingCounters) {
    const auto seen = CountersOver(1);
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].frameCount, 1);
    EXPECT_EQ(seen[0].angleX, 11);
    EXPECT_EQ(seen[0].angleY, 10);
    EXPECT_EQ(seen[0].angleZ, 6);
    EXPECT_EQ(seen[0].scrollX, 315);
}

TEST(IntroDriver, AnglesGoBackToZeroAfterPassing255) {
    const auto seen = CountersOver(1200);
    struct Rule {
        int Counters::*angle;
        int step, last, period;
    };
    for (const Rule& rule : {Rule{&Counters::angleX, 11, 253, 24}, Rule{&Counters::angleY, 10, 250, 26},
                             Rule{&Counters::angleZ, 6, 252, 43}}) {
        for (std::size_t i = 1; i < seen.size(); ++i) {
            const int before = seen[i - 1].*rule.angle;
            const int now = seen[i].*rule.angle;
            EXPECT_EQ(now, before == rule.last ? 0 : before + rule.step) << "frame " << i + 1;
            EXPECT_LE(now, 255);
        }
        EXPECT_EQ(seen[static_cast<std::size_t>(rule.period) - 1].*rule.angle, 0);
    }
}

TEST(IntroDriver, ScrollRunsFrom315DownToMinus2550ThenStartsAgainAt320) {
    const auto seen = CountersOver(1200);
    EXPECT_EQ(seen[573].scrollX, -2550);  // frame 574
    EXPECT_EQ(seen[574].scrollX, 320);    // frame 575
    EXPECT_EQ(seen[575].scrollX, 315);
    EXPECT_EQ(seen[574 + 575].scrollX, 320);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].frameCount, static_cast<int>(i) + 1);
        EXPECT_GE(seen[i].scrollX, -2550);
        EXPECT_LE(seen[i].scrollX, 320);
    }
}

// The frame counter is 16 bits: frame 32768 draws with frame count -32768.
// The run jumps ahead by setting the counter at the first key test.
TEST(IntroDriver, FrameCountWrapsTo16BitNegative) {
    std::vector<int> seen;
    RunIntroFrames(3, [&](int frame, IntroState& state) {
        if (frame == 1) {
            state.frameCount = 32766;
        } else {
            seen.push_back(state.frameCount);
        }
    });
    EXPECT_EQ(seen, (std::vector<int>{32767, -32768}));
}

TEST(IntroDriver, MakeCodeEndsTheIntroRightAfterThatFrame) {
    for (int code = 0x00; code < 0x80; ++code) {
        const IntroRun run = RunIntroScripted([&](int, IntroState&) { KeyboardSend(static_cast<std::uint8_t>(code)); });
        EXPECT_EQ(run.framesShown, 1) << "make code " << code;
        EXPECT_EQ(run.exitCode, 0);
    }
}

TEST(IntroDriver, BreakCodesAndPrefixesNeverEndTheIntro) {
    // Frames 1..128 see every byte from 80h to FFh, E0h among them; only the
    // make code after them ends the run.
    const IntroRun run = RunIntroScripted(
        [](int frame, IntroState&) { KeyboardSend(frame <= 128 ? static_cast<std::uint8_t>(0x7F + frame) : 0x1C); });
    EXPECT_EQ(run.framesShown, 129);
    EXPECT_EQ(run.exitCode, 0);
}

// The keyboard queues what it sends and each read takes one byte: a tap
// (make and break before one read) ends the intro at that read, an extended
// key one read later (E0h first), and releases alone never end it.
std::vector<std::uint8_t> ReleasesFillingTheBufferThenAMake() {
    std::vector<std::uint8_t> codes(KeyboardBufferBytes, 0xAA);
    codes.push_back(0x1E);  // lost: the buffer is full
    return codes;
}

TEST(IntroDriver, KeysSentBetweenTwoReadsAreTakenOneByteARead) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> sentAtFrame2;
        int framesShown;
    };
    for (const Case& c : {Case{"a tap", {0x1E, 0x9E}, 2}, Case{"an extended tap", {0xE0, 0x1D, 0xE0, 0x9D}, 3},
                          Case{"releases of held keys, then a tap", {0xAA, 0x9D, 0x1E, 0x9E}, 4},
                          Case{"a make behind a full buffer of releases", ReleasesFillingTheBufferThenAMake(), 40}}) {
        const IntroRun run = RunIntroScripted([&](int frame, IntroState&) {
            if (frame == 2) {
                for (const std::uint8_t code : c.sentAtFrame2) {
                    KeyboardSend(code);
                }
            } else if (frame == 40) {
                KeyboardSend(0x39);
            }
        });
        EXPECT_EQ(run.framesShown, c.framesShown) << c.name;
        EXPECT_EQ(run.exitCode, 0) << c.name;
    }
}

TEST(IntroDriver, KeyHeldFromTheStartEndsAfterOneFrame) {
    const IntroRun run = RunIntroScripted([](int, IntroState&) {}, DefaultHeapBytes, 0x2A);  // left Shift held
    EXPECT_EQ(run.framesShown, 1);
    EXPECT_EQ(run.exitCode, 0);
}

TEST(IntroDriver, ExitLeavesTheSignOffScreenAndTheCursorOnRow15) {
    const IntroRun run = RunIntroFrames(3);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.output.empty());
    EXPECT_EQ(CurrentVideoMode(), TextMode80x25);
    EXPECT_TRUE(std::equal(EndScreen.begin(), EndScreen.end(), TextPage.begin()));
    for (std::size_t cell = EndScreen.size(); cell < TextPage.size(); cell += 2) {
        ASSERT_EQ(TextPage[cell], 0x20);
        ASSERT_EQ(TextPage[cell + 1], 0x07);
    }
    EXPECT_EQ(CurrentCursorPosition().row, 15);
    EXPECT_EQ(CurrentCursorPosition().column, 0);
    EXPECT_EQ(HeapFreeBytes(), DefaultHeapBytes);
}

TEST(IntroDriver, ShortHeapEndsWith203BeforeTheDisplayIsSwitched) {
    for (const std::size_t heap : {std::size_t{0}, std::size_t{64000}, std::size_t{127999}}) {
        const IntroRun run = RunIntroScripted([](int, IntroState&) {}, heap);
        EXPECT_EQ(run.exitCode, 203) << heap;
        EXPECT_EQ(run.framesShown, 0);
        EXPECT_EQ(run.output.size(), 1U);
        EXPECT_FALSE(VideoModeWasSet());
    }
    const IntroRun enough = RunIntroScripted([](int, IntroState&) { KeyboardSend(0x01); }, 128000);
    EXPECT_EQ(enough.exitCode, 0);
    EXPECT_EQ(enough.framesShown, 1);
}

TEST(IntroDriver, FrameIsShownInVideoMemoryBeforeTheKeyTest) {
    bool matched = true;
    RunIntroFrames(30, [&](int, IntroState& state) { matched = matched && VideoMemory == *state.frameBuffer; });
    EXPECT_TRUE(matched);
}

}  // namespace
