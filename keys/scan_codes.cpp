#include "keys/scan_codes.h"

#include <algorithm>
#include <array>

namespace {

struct KeyUsage {
    UsbUsage key;
    PcScanCode code;
};

constexpr UsbUsage Keyboard(std::uint16_t usage) { return KeyboardUsage(usage); }
constexpr UsbUsage Consumer(std::uint16_t usage) { return ConsumerUsage(usage); }
constexpr UsbUsage Desktop(std::uint16_t usage) { return DesktopUsage(usage); }
constexpr PcScanCode Plain(std::uint8_t make) { return {false, make}; }
constexpr PcScanCode Extended(std::uint8_t make) { return {true, make}; }

// Grouped as on the keyboard: main block row by row, function keys, the
// editing and cursor blocks, the keypad, then the keys later keyboards added
// (Windows keys, ISO and Japanese keys, F13..F24, media keys).
constexpr std::array PcKeyboard{
    KeyUsage{Keyboard(0x29), Plain(0x01)},  // escape
    KeyUsage{Keyboard(0x1E), Plain(0x02)},  // 1
    KeyUsage{Keyboard(0x1F), Plain(0x03)},  // 2
    KeyUsage{Keyboard(0x20), Plain(0x04)},  // 3
    KeyUsage{Keyboard(0x21), Plain(0x05)},  // 4
    KeyUsage{Keyboard(0x22), Plain(0x06)},  // 5
    KeyUsage{Keyboard(0x23), Plain(0x07)},  // 6
    KeyUsage{Keyboard(0x24), Plain(0x08)},  // 7
    KeyUsage{Keyboard(0x25), Plain(0x09)},  // 8
    KeyUsage{Keyboard(0x26), Plain(0x0A)},  // 9
    KeyUsage{Keyboard(0x27), Plain(0x0B)},  // 0
    KeyUsage{Keyboard(0x2D), Plain(0x0C)},  // minus
    KeyUsage{Keyboard(0x2E), Plain(0x0D)},  // equals
    KeyUsage{Keyboard(0x2A), Plain(0x0E)},  // backspace
    KeyUsage{Keyboard(0x2B), Plain(0x0F)},  // tab
    KeyUsage{Keyboard(0x14), Plain(0x10)},  // q
    KeyUsage{Keyboard(0x1A), Plain(0x11)},  // w
    KeyUsage{Keyboard(0x08), Plain(0x12)},  // e
    KeyUsage{Keyboard(0x15), Plain(0x13)},  // r
    KeyUsage{Keyboard(0x17), Plain(0x14)},  // t
    KeyUsage{Keyboard(0x1C), Plain(0x15)},  // y
    KeyUsage{Keyboard(0x18), Plain(0x16)},  // u
    KeyUsage{Keyboard(0x0C), Plain(0x17)},  // i
    KeyUsage{Keyboard(0x12), Plain(0x18)},  // o
    KeyUsage{Keyboard(0x13), Plain(0x19)},  // p
    KeyUsage{Keyboard(0x2F), Plain(0x1A)},  // leftbracket
    KeyUsage{Keyboard(0x30), Plain(0x1B)},  // rightbracket
    KeyUsage{Keyboard(0x28), Plain(0x1C)},  // return
    KeyUsage{Keyboard(0xE0), Plain(0x1D)},  // lctrl
    KeyUsage{Keyboard(0x04), Plain(0x1E)},  // a
    KeyUsage{Keyboard(0x16), Plain(0x1F)},  // s
    KeyUsage{Keyboard(0x07), Plain(0x20)},  // d
    KeyUsage{Keyboard(0x09), Plain(0x21)},  // f
    KeyUsage{Keyboard(0x0A), Plain(0x22)},  // g
    KeyUsage{Keyboard(0x0B), Plain(0x23)},  // h
    KeyUsage{Keyboard(0x0D), Plain(0x24)},  // j
    KeyUsage{Keyboard(0x0E), Plain(0x25)},  // k
    KeyUsage{Keyboard(0x0F), Plain(0x26)},  // l
    KeyUsage{Keyboard(0x33), Plain(0x27)},  // semicolon
    KeyUsage{Keyboard(0x34), Plain(0x28)},  // apostrophe
    KeyUsage{Keyboard(0x35), Plain(0x29)},  // grave
    KeyUsage{Keyboard(0xE1), Plain(0x2A)},  // lshift
    KeyUsage{Keyboard(0x31), Plain(0x2B)},  // backslash
    KeyUsage{Keyboard(0x32), Plain(0x2B)},  // the ISO keyboard's key in the same place
    KeyUsage{Keyboard(0x1D), Plain(0x2C)},  // z
    KeyUsage{Keyboard(0x1B), Plain(0x2D)},  // x
    KeyUsage{Keyboard(0x06), Plain(0x2E)},  // c
    KeyUsage{Keyboard(0x19), Plain(0x2F)},  // v
    KeyUsage{Keyboard(0x05), Plain(0x30)},  // b
    KeyUsage{Keyboard(0x11), Plain(0x31)},  // n
    KeyUsage{Keyboard(0x10), Plain(0x32)},  // m
    KeyUsage{Keyboard(0x36), Plain(0x33)},  // comma
    KeyUsage{Keyboard(0x37), Plain(0x34)},  // period
    KeyUsage{Keyboard(0x38), Plain(0x35)},  // slash
    KeyUsage{Keyboard(0xE5), Plain(0x36)},  // rshift
    KeyUsage{Keyboard(0xE2), Plain(0x38)},  // lalt
    KeyUsage{Keyboard(0x2C), Plain(0x39)},  // space
    KeyUsage{Keyboard(0x39), Plain(0x3A)},  // capslock
    KeyUsage{Keyboard(0xE4), Extended(0x1D)},  // rctrl
    KeyUsage{Keyboard(0xE6), Extended(0x38)},  // ralt

    KeyUsage{Keyboard(0x3A), Plain(0x3B)},  // f1
    KeyUsage{Keyboard(0x3B), Plain(0x3C)},  // f2
    KeyUsage{Keyboard(0x3C), Plain(0x3D)},  // f3
    KeyUsage{Keyboard(0x3D), Plain(0x3E)},  // f4
    KeyUsage{Keyboard(0x3E), Plain(0x3F)},  // f5
    KeyUsage{Keyboard(0x3F), Plain(0x40)},  // f6
    KeyUsage{Keyboard(0x40), Plain(0x41)},  // f7
    KeyUsage{Keyboard(0x41), Plain(0x42)},  // f8
    KeyUsage{Keyboard(0x42), Plain(0x43)},  // f9
    KeyUsage{Keyboard(0x43), Plain(0x44)},  // f10
    KeyUsage{Keyboard(0x44), Plain(0x57)},  // f11
    KeyUsage{Keyboard(0x45), Plain(0x58)},  // f12

    KeyUsage{Keyboard(0x46), Extended(0x37)},  // sends more around it: see PcKeyboardBytes
    KeyUsage{Keyboard(0x9A), Plain(0x54)},          // Alt with Print Screen
    KeyUsage{Keyboard(0x47), Plain(0x46)},  // scrolllock
    KeyUsage{Keyboard(0x49), Extended(0x52)},  // insert
    KeyUsage{Keyboard(0x4A), Extended(0x47)},  // home
    KeyUsage{Keyboard(0x4B), Extended(0x49)},  // pageup
    KeyUsage{Keyboard(0x4C), Extended(0x53)},  // delete
    KeyUsage{Keyboard(0x4D), Extended(0x4F)},  // end
    KeyUsage{Keyboard(0x4E), Extended(0x51)},  // pagedown
    KeyUsage{Keyboard(0x52), Extended(0x48)},  // up
    KeyUsage{Keyboard(0x50), Extended(0x4B)},  // left
    KeyUsage{Keyboard(0x51), Extended(0x50)},  // down
    KeyUsage{Keyboard(0x4F), Extended(0x4D)},  // right

    KeyUsage{Keyboard(0x53), Plain(0x45)},  // num lock
    KeyUsage{Keyboard(0x54), Extended(0x35)},  // keypad divide
    KeyUsage{Keyboard(0x55), Plain(0x37)},  // keypad multiply
    KeyUsage{Keyboard(0x56), Plain(0x4A)},  // keypad minus
    KeyUsage{Keyboard(0x5F), Plain(0x47)},  // keypad 7
    KeyUsage{Keyboard(0x60), Plain(0x48)},  // keypad 8
    KeyUsage{Keyboard(0x61), Plain(0x49)},  // keypad 9
    KeyUsage{Keyboard(0x57), Plain(0x4E)},  // keypad plus
    KeyUsage{Keyboard(0x5C), Plain(0x4B)},  // keypad 4
    KeyUsage{Keyboard(0x5D), Plain(0x4C)},  // keypad 5
    KeyUsage{Keyboard(0x5E), Plain(0x4D)},  // keypad 6
    KeyUsage{Keyboard(0x59), Plain(0x4F)},  // keypad 1
    KeyUsage{Keyboard(0x5A), Plain(0x50)},  // keypad 2
    KeyUsage{Keyboard(0x5B), Plain(0x51)},  // keypad 3
    KeyUsage{Keyboard(0x58), Extended(0x1C)},  // keypad enter
    KeyUsage{Keyboard(0x62), Plain(0x52)},  // keypad 0
    KeyUsage{Keyboard(0x63), Plain(0x53)},  // keypad period

    KeyUsage{Keyboard(0xE3), Extended(0x5B)},  // left Windows
    KeyUsage{Keyboard(0xE7), Extended(0x5C)},  // right Windows
    KeyUsage{Keyboard(0x65), Extended(0x5D)},  // application
    KeyUsage{Keyboard(0x64), Plain(0x56)},  // ISO key left of Z
    KeyUsage{Keyboard(0x67), Plain(0x59)},  // keypad equals
    KeyUsage{Keyboard(0x85), Plain(0x7E)},  // keypad comma
    KeyUsage{Keyboard(0x87), Plain(0x73)},  // Ro
    KeyUsage{Keyboard(0x88), Plain(0x70)},  // Katakana/Hiragana
    KeyUsage{Keyboard(0x89), Plain(0x7D)},  // Yen
    KeyUsage{Keyboard(0x8A), Plain(0x79)},  // Henkan
    KeyUsage{Keyboard(0x8B), Plain(0x7B)},  // Muhenkan
    KeyUsage{Keyboard(0x68), Plain(0x64)},  // f13
    KeyUsage{Keyboard(0x69), Plain(0x65)},  // f14
    KeyUsage{Keyboard(0x6A), Plain(0x66)},  // f15
    KeyUsage{Keyboard(0x6B), Plain(0x67)},  // f16
    KeyUsage{Keyboard(0x6C), Plain(0x68)},  // f17
    KeyUsage{Keyboard(0x6D), Plain(0x69)},  // f18
    KeyUsage{Keyboard(0x6E), Plain(0x6A)},  // f19
    KeyUsage{Keyboard(0x6F), Plain(0x6B)},  // f20
    KeyUsage{Keyboard(0x70), Plain(0x6C)},  // f21
    KeyUsage{Keyboard(0x71), Plain(0x6D)},  // f22
    KeyUsage{Keyboard(0x72), Plain(0x6E)},  // f23
    KeyUsage{Keyboard(0x73), Plain(0x76)},  // f24
    KeyUsage{Consumer(0x0B6), Extended(0x10)},  // previous track
    KeyUsage{Consumer(0x0B5), Extended(0x19)},  // next track
    KeyUsage{Keyboard(0x7F), Extended(0x20)},  // mute
    KeyUsage{Consumer(0x192), Extended(0x21)},  // calculator
    KeyUsage{Consumer(0x0CD), Extended(0x22)},  // play/pause
    KeyUsage{Consumer(0x0B7), Extended(0x24)},  // stop
    KeyUsage{Keyboard(0x81), Extended(0x2E)},  // volume down
    KeyUsage{Keyboard(0x80), Extended(0x30)},  // volume up
    KeyUsage{Consumer(0x223), Extended(0x32)},  // browser home
    KeyUsage{Keyboard(0x66), Extended(0x5E)},  // power
    KeyUsage{Desktop(0x82), Extended(0x5F)},  // sleep
    KeyUsage{Consumer(0x221), Extended(0x65)},  // browser search
    KeyUsage{Consumer(0x22A), Extended(0x66)},  // browser favourites
    KeyUsage{Consumer(0x227), Extended(0x67)},  // browser refresh
    KeyUsage{Consumer(0x226), Extended(0x68)},  // browser stop
    KeyUsage{Consumer(0x225), Extended(0x69)},  // browser forward
    KeyUsage{Consumer(0x224), Extended(0x6A)},  // browser back
    KeyUsage{Consumer(0x194), Extended(0x6B)},  // my computer
    KeyUsage{Consumer(0x18A), Extended(0x6C)},  // mail
    KeyUsage{Consumer(0x183), Extended(0x6D)},  // media select
};

// Pause goes down as Ctrl and Num Lock pressed and released in one burst,
// and sends nothing when it comes up.
constexpr std::array<std::uint8_t, 6> PausePress{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};

// Print Screen wraps its code in a left Shift press (and release after).
constexpr std::uint8_t FakeShift = 0x2A;

std::vector<std::uint8_t> PrintScreenBytes(KeyMotion motion) {
    if (motion == KeyMotion::Press) {
        return {ExtendedPrefix, FakeShift, ExtendedPrefix, 0x37};
    }
    return {ExtendedPrefix, 0x37 | BreakBit, ExtendedPrefix, FakeShift | BreakBit};
}

}  // namespace

std::vector<std::uint8_t> ScanCodeBytes(PcScanCode code, KeyMotion motion) {
    const auto last = static_cast<std::uint8_t>(motion == KeyMotion::Press ? code.make : code.make | BreakBit);
    if (code.extended) {
        return {ExtendedPrefix, last};
    }
    return {last};
}

std::optional<PcScanCode> PcScanCodeFor(UsbUsage key) {
    const auto* found = std::find_if(PcKeyboard.begin(), PcKeyboard.end(),
                                     [key](const KeyUsage& entry) { return entry.key == key; });
    if (found == PcKeyboard.end()) {
        return std::nullopt;
    }
    return found->code;
}

std::vector<std::uint8_t> PcKeyboardBytes(UsbUsage key, KeyMotion motion) {
    if (key == PauseUsage) {
        return motion == KeyMotion::Press ? std::vector<std::uint8_t>(PausePress.begin(), PausePress.end())
                                          : std::vector<std::uint8_t>{};
    }
    if (key == PrintScreenUsage) {
        return PrintScreenBytes(motion);
    }
    const std::optional<PcScanCode> code = PcScanCodeFor(key);
    return code ? ScanCodeBytes(*code, motion) : std::vector<std::uint8_t>{};
}
