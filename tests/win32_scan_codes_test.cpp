// The Win32 window's keyboard: a key message's lParam must become the bytes
// the same key sends on a PC keyboard, as the window on Linux and the page
// send them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "keys/scan_codes.h"
#include "keys/win32_scan_codes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t Extended = 1U << 24U;
constexpr std::uint32_t Released = 1U << 31U;
constexpr std::uint32_t Repeated = 1U << 30U;  // the key was down already: a typematic repeat
constexpr std::uint32_t RepeatCountOne = 1;

// What Windows puts in lParam for a key going down (released false) or up.
std::uint32_t KeyMessage(std::uint8_t scan, bool extended, bool released) {
    return RepeatCountOne | std::uint32_t{scan} << 16U | (extended ? Extended : 0) | (released ? Released : 0) |
           (released ? Repeated : 0);
}

struct MessageCase {
    const char* key;
    std::uint32_t lParam;
    Bytes sent;
};

TEST(Win32ScanCodes, KeyMessagesSendThePcKeysBytes) {
    const MessageCase cases[] = {
        {"A down", KeyMessage(0x1E, false, false), {0x1E}},
        {"A up", KeyMessage(0x1E, false, true), {0x9E}},
        {"A held (a repeat goes down again)", KeyMessage(0x1E, false, false) | Repeated, {0x1E}},
        {"Space down", KeyMessage(0x39, false, false), {0x39}},
        {"Esc up", KeyMessage(0x01, false, true), {0x81}},
        {"left Alt down (WM_SYSKEYDOWN)", KeyMessage(0x38, false, false), {0x38}},
        {"right Alt down", KeyMessage(0x38, true, false), {0xE0, 0x38}},
        {"right Ctrl up", KeyMessage(0x1D, true, true), {0xE0, 0x9D}},
        {"keypad Enter down", KeyMessage(0x1C, true, false), {0xE0, 0x1C}},
        {"Enter down", KeyMessage(0x1C, false, false), {0x1C}},
        {"up arrow down", KeyMessage(0x48, true, false), {0xE0, 0x48}},
        {"keypad 8 down", KeyMessage(0x48, false, false), {0x48}},
        {"F10 down (WM_SYSKEYDOWN)", KeyMessage(0x44, false, false), {0x44}},
        {"Num Lock down (45h extended on Windows)", KeyMessage(0x45, true, false), {0x45}},
        {"Num Lock up", KeyMessage(0x45, true, true), {0xC5}},
        {"Pause down (45h plain on Windows)", KeyMessage(0x45, false, false), {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
        {"Pause up sends nothing", KeyMessage(0x45, false, true), {}},
        {"Ctrl+Break down", KeyMessage(0x46, true, false), {0xE0, 0x46}},
        {"Scroll Lock down", KeyMessage(0x46, false, false), {0x46}},
        {"Print Screen down", KeyMessage(0x37, true, false), {0xE0, 0x2A, 0xE0, 0x37}},
        {"Print Screen up", KeyMessage(0x37, true, true), {0xE0, 0xB7, 0xE0, 0xAA}},
        {"keypad * down", KeyMessage(0x37, false, false), {0x37}},
        {"Alt+Print Screen (SysRq) down", KeyMessage(0x54, false, false), {0x54}},
        {"no scan code (a key Windows made up)", KeyMessage(0x00, false, false), {}},
        {"a code with the break bit set", KeyMessage(0x9E, false, false), {}},
    };
    for (const MessageCase& c : cases) {
        EXPECT_EQ(PcKeyboardBytesFromKeyMessage(c.lParam), c.sent) << c.key;
    }
}

// Every key the shared table knows, sent the way Windows reports it, gives
// the same bytes as the window on Linux and the page.
TEST(Win32ScanCodes, EveryKeyOfTheSharedTableAgrees) {
    int keys = 0;
    for (const std::uint32_t page : {KeyboardUsage(0), ConsumerUsage(0), DesktopUsage(0)}) {
        for (std::uint32_t usage = page; usage < page + 0x400; ++usage) {
            const std::optional<PcScanCode> code = PcScanCodeFor(usage);
            if (!code) {
                continue;
            }
            ++keys;
            // Windows's own flag for Num Lock, the one key it reports the other way round.
            const bool reportedExtended = code->make == 0x45 ? !code->extended : code->extended;
            for (const KeyMotion motion : {KeyMotion::Press, KeyMotion::Release}) {
                const std::uint32_t lParam = KeyMessage(code->make, reportedExtended, motion == KeyMotion::Release);
                EXPECT_EQ(PcKeyboardBytesFromKeyMessage(lParam), PcKeyboardBytes(usage, motion))
                    << std::hex << "usage " << usage << (motion == KeyMotion::Press ? " down" : " up");
            }
        }
    }
    EXPECT_GT(keys, 100);
}

}  // namespace
