#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/bios.h"
#include "platform/display.h"
#include "platform/heap.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/random.h"

namespace {

TEST(EmulatedPc, DacIndexAdvancesAfterEveryThirdDataByte) {
    ResetMachine();
    OutPort(DacWriteIndexPort, 10);
    for (const std::uint8_t value : std::array<std::uint8_t, 7>{1, 2, 3, 4, 5, 6, 70}) {
        OutPort(DacDataPort, value);
    }
    EXPECT_EQ(DacTable[10].red, 1);
    EXPECT_EQ(DacTable[10].blue, 3);
    EXPECT_EQ(DacTable[11].red, 4);
    EXPECT_EQ(DacTable[11].blue, 6);
    EXPECT_EQ(DacTable[12].red, 70 & 0x3F);  // the DAC keeps six bits
}

TEST(EmulatedPc, KeyboardPortTakesTheQueuedBytesInOrderThenKeepsTheLast) {
    ResetMachine();
    EXPECT_GE(InPort(KeyboardDataPort), 0x80);  // a release: no key is down at start
    KeyboardSend(0x1E);
    KeyboardSend(0x9E);
    EXPECT_EQ(KeyboardBytesWaiting(), 2U);
    EXPECT_EQ(InPort(KeyboardDataPort), 0x1E);
    EXPECT_EQ(InPort(KeyboardDataPort), 0x9E);
    EXPECT_EQ(InPort(KeyboardDataPort), 0x9E);
    EXPECT_EQ(KeyboardBytesWaiting(), 0U);
}

// Bytes sent while the handler runs (the host's keys, collected at the
// read) are in the port at that very read.
TEST(EmulatedPc, KeyboardBytesSentAtTheReadAreTakenByIt) {
    ResetMachine();
    SetKeyboardReadHandler([] { KeyboardSend(0x2A); });
    EXPECT_EQ(InPort(KeyboardDataPort), 0x2A);
    SetKeyboardReadHandler(nullptr);
}

// The buffer holds KeyboardBufferBytes, wrapping round as it is read; what
// comes while it is full is lost, and a reset empties it.
TEST(EmulatedPc, KeyboardBufferIsBoundedAndKeepsItsOrderAcrossTheWrap) {
    ResetMachine();
    std::vector<std::uint8_t> taken;
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i <= KeyboardBufferBytes; ++i) {
            KeyboardSend(static_cast<std::uint8_t>(round * 40 + static_cast<int>(i)));
        }
        EXPECT_EQ(KeyboardBytesWaiting(), KeyboardBufferBytes);
        for (std::size_t i = 0; i < KeyboardBufferBytes / 2 + 1; ++i) {
            taken.push_back(InPort(KeyboardDataPort));
        }
        while (KeyboardBytesWaiting() > 0) {
            taken.push_back(InPort(KeyboardDataPort));
        }
    }
    std::vector<std::uint8_t> expected;
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < KeyboardBufferBytes; ++i) {
            expected.push_back(static_cast<std::uint8_t>(round * 40 + static_cast<int>(i)));
        }
    }
    EXPECT_EQ(taken, expected);
    KeyboardSend(0x10);
    ResetKeyboard(0x9C);
    EXPECT_EQ(KeyboardBytesWaiting(), 0U);
    EXPECT_EQ(InPort(KeyboardDataPort), 0x9C);
}

TEST(EmulatedPc, TextModeClearsThePageToGreyBlanks) {
    ResetMachine();
    TextPage.fill(0x41);
    BiosSetVideoMode(TextMode80x25);
    for (std::size_t cell = 0; cell < TextPage.size(); cell += 2) {
        ASSERT_EQ(TextPage[cell], 0x20);
        ASSERT_EQ(TextPage[cell + 1], 0x07);
    }
    BiosSetCursorPosition(0, 15, 0);
    EXPECT_EQ(CurrentCursorPosition().row, 15);
    EXPECT_TRUE(VideoModeWasSet());
}

TEST(EmulatedPc, HeapRefusesWhatItCannotSupplyAndTakesBlocksBack) {
    ResetMachine(128000);
    void* first = HeapTake(64000);
    void* second = HeapTake(64000);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(HeapTake(1), nullptr);
    HeapGive(first);
    EXPECT_EQ(HeapFreeBytes(), 64000U);
    void* again = HeapTake(64000);
    EXPECT_NE(again, nullptr);
    HeapReset(127999);
    EXPECT_NE(HeapTake(64000), nullptr);
    EXPECT_EQ(HeapTake(64000), nullptr);
    ResetMachine();
}

TEST(EmulatedPc, RandomSequenceIsFixedAndUniformlyInRange) {
    RandomReset();
    std::vector<int> first;
    std::array<int, 2000> hits{};
    for (int i = 0; i < 200000; ++i) {
        const int r = RandomBelow(2000);
        ASSERT_LT(r, 2000);
        ++hits[static_cast<std::size_t>(r)];
        if (i < 16) {
            first.push_back(r);
        }
    }
    RandomReset();
    for (const int expected : first) {
        EXPECT_EQ(RandomBelow(2000), expected);
    }
    // 100 expected per value; a fair generator stays well inside these bounds.
    EXPECT_GT(*std::min_element(hits.begin(), hits.end()), 50);
    EXPECT_LT(*std::max_element(hits.begin(), hits.end()), 160);
}

}  // namespace
