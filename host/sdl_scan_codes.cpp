/*
 * Turns a key position reported by SDL into the bytes a PC keyboard sends for it. PcKeyboardBytes
 * first takes out Pause and Print Screen, whose sequences do not fit a single code, and looks up
 * other positions through PcScanCodeFor in the constant PcKeyboard table. A found code goes to
 * CodeBytes, which adds the E0h prefix and the break bit as needed. Nothing is remembered between
 * calls: a repeated press gives the same bytes again, and a position without an entry gives none.
 */
#include "host/sdl_scan_codes.h"

#include <algorithm>
#include <array>

#include "host/scan_codes.h"

namespace {

// One table row. Positions must be unique, since the lookup stops at the first match; codes may
// repeat, as 2Bh does for the backslash and the ISO key in its place.
struct KeyPosition {
    SDL_Scancode position;
    // The flag is part of the code: 1Ch is Return when plain and the keypad's Enter when extended.
    PcScanCode code;
};

// Codes sent as one byte, such as 1Dh for left Ctrl.
constexpr PcScanCode Plain(std::uint8_t make) { return {false, make}; }
// Codes sent after E0h: right Ctrl shares 1Dh with left Ctrl, and the prefix is all that tells
// them apart.
constexpr PcScanCode Extended(std::uint8_t make) { return {true, make}; }

// Grouped as on the keyboard: main block row by row, function keys, the
// editing and cursor blocks, the keypad, then the keys later keyboards added
// (Windows keys, ISO and Japanese keys, F13..F24, media keys).
constexpr std::array PcKeyboard{
    KeyPosition{SDL_SCANCODE_ESCAPE, Plain(0x01)},
    KeyPosition{SDL_SCANCODE_1, Plain(0x02)},
    KeyPosition{SDL_SCANCODE_2, Plain(0x03)},
    KeyPosition{SDL_SCANCODE_3, Plain(0x04)},
    KeyPosition{SDL_SCANCODE_4, Plain(0x05)},
    KeyPosition{SDL_SCANCODE_5, Plain(0x06)},
    KeyPosition{SDL_SCANCODE_6, Plain(0x07)},
    KeyPosition{SDL_SCANCODE_7, Plain(0x08)},
    KeyPosition{SDL_SCANCODE_8, Plain(0x09)},
    KeyPosition{SDL_SCANCODE_9, Plain(0x0A)},
    KeyPosition{SDL_SCANCODE_0, Plain(0x0B)},
    KeyPosition{SDL_SCANCODE_MINUS, Plain(0x0C)},
    KeyPosition{SDL_SCANCODE_EQUALS, Plain(0x0D)},
    KeyPosition{SDL_SCANCODE_BACKSPACE, Plain(0x0E)},
    KeyPosition{SDL_SCANCODE_TAB, Plain(0x0F)},
    KeyPosition{SDL_SCANCODE_Q, Plain(0x10)},
    KeyPosition{SDL_SCANCODE_W, Plain(0x11)},
    KeyPosition{SDL_SCANCODE_E, Plain(0x12)},
    KeyPosition{SDL_SCANCODE_R, Plain(0x13)},
    KeyPosition{SDL_SCANCODE_T, Plain(0x14)},
    KeyPosition{SDL_SCANCODE_Y, Plain(0x15)},
    KeyPosition{SDL_SCANCODE_U, Plain(0x16)},
    KeyPosition{SDL_SCANCODE_I, Plain(0x17)},
    KeyPosition{SDL_SCANCODE_O, Plain(0x18)},
    KeyPosition{SDL_SCANCODE_P, Plain(0x19)},
    KeyPosition{SDL_SCANCODE_LEFTBRACKET, Plain(0x1A)},
    KeyPosition{SDL_SCANCODE_RIGHTBRACKET, Plain(0x1B)},
    KeyPosition{SDL_SCANCODE_RETURN, Plain(0x1C)},
    KeyPosition{SDL_SCANCODE_LCTRL, Plain(0x1D)},
    KeyPosition{SDL_SCANCODE_A, Plain(0x1E)},
    KeyPosition{SDL_SCANCODE_S, Plain(0x1F)},
    KeyPosition{SDL_SCANCODE_D, Plain(0x20)},
    KeyPosition{SDL_SCANCODE_F, Plain(0x21)},
    KeyPosition{SDL_SCANCODE_G, Plain(0x22)},
    KeyPosition{SDL_SCANCODE_H, Plain(0x23)},
    KeyPosition{SDL_SCANCODE_J, Plain(0x24)},
    KeyPosition{SDL_SCANCODE_K, Plain(0x25)},
    KeyPosition{SDL_SCANCODE_L, Plain(0x26)},
    KeyPosition{SDL_SCANCODE_SEMICOLON, Plain(0x27)},
    KeyPosition{SDL_SCANCODE_APOSTROPHE, Plain(0x28)},
    KeyPosition{SDL_SCANCODE_GRAVE, Plain(0x29)},
    KeyPosition{SDL_SCANCODE_LSHIFT, Plain(0x2A)},
    KeyPosition{SDL_SCANCODE_BACKSLASH, Plain(0x2B)},
    KeyPosition{SDL_SCANCODE_NONUSHASH, Plain(0x2B)},  // the ISO keyboard's key in the same place
    KeyPosition{SDL_SCANCODE_Z, Plain(0x2C)},
    KeyPosition{SDL_SCANCODE_X, Plain(0x2D)},
    KeyPosition{SDL_SCANCODE_C, Plain(0x2E)},
    KeyPosition{SDL_SCANCODE_V, Plain(0x2F)},
    KeyPosition{SDL_SCANCODE_B, Plain(0x30)},
    KeyPosition{SDL_SCANCODE_N, Plain(0x31)},
    KeyPosition{SDL_SCANCODE_M, Plain(0x32)},
    KeyPosition{SDL_SCANCODE_COMMA, Plain(0x33)},
    KeyPosition{SDL_SCANCODE_PERIOD, Plain(0x34)},
    KeyPosition{SDL_SCANCODE_SLASH, Plain(0x35)},
    KeyPosition{SDL_SCANCODE_RSHIFT, Plain(0x36)},
    KeyPosition{SDL_SCANCODE_LALT, Plain(0x38)},
    KeyPosition{SDL_SCANCODE_SPACE, Plain(0x39)},
    KeyPosition{SDL_SCANCODE_CAPSLOCK, Plain(0x3A)},
    KeyPosition{SDL_SCANCODE_RCTRL, Extended(0x1D)},
    KeyPosition{SDL_SCANCODE_RALT, Extended(0x38)},

    KeyPosition{SDL_SCANCODE_F1, Plain(0x3B)},
    KeyPosition{SDL_SCANCODE_F2, Plain(0x3C)},
    KeyPosition{SDL_SCANCODE_F3, Plain(0x3D)},
    KeyPosition{SDL_SCANCODE_F4, Plain(0x3E)},
    KeyPosition{SDL_SCANCODE_F5, Plain(0x3F)},
    KeyPosition{SDL_SCANCODE_F6, Plain(0x40)},
    KeyPosition{SDL_SCANCODE_F7, Plain(0x41)},
    KeyPosition{SDL_SCANCODE_F8, Plain(0x42)},
    KeyPosition{SDL_SCANCODE_F9, Plain(0x43)},
    KeyPosition{SDL_SCANCODE_F10, Plain(0x44)},
    KeyPosition{SDL_SCANCODE_F11, Plain(0x57)},
    KeyPosition{SDL_SCANCODE_F12, Plain(0x58)},

    KeyPosition{SDL_SCANCODE_PRINTSCREEN, Extended(0x37)},  // sends more around it: see PcKeyboardBytes
    KeyPosition{SDL_SCANCODE_SYSREQ, Plain(0x54)},          // Alt with Print Screen
    KeyPosition{SDL_SCANCODE_SCROLLLOCK, Plain(0x46)},
    KeyPosition{SDL_SCANCODE_INSERT, Extended(0x52)},
    KeyPosition{SDL_SCANCODE_HOME, Extended(0x47)},
    KeyPosition{SDL_SCANCODE_PAGEUP, Extended(0x49)},
    KeyPosition{SDL_SCANCODE_DELETE, Extended(0x53)},
    KeyPosition{SDL_SCANCODE_END, Extended(0x4F)},
    KeyPosition{SDL_SCANCODE_PAGEDOWN, Extended(0x51)},
    KeyPosition{SDL_SCANCODE_UP, Extended(0x48)},
    KeyPosition{SDL_SCANCODE_LEFT, Extended(0x4B)},
    KeyPosition{SDL_SCANCODE_DOWN, Extended(0x50)},
    KeyPosition{SDL_SCANCODE_RIGHT, Extended(0x4D)},

    KeyPosition{SDL_SCANCODE_NUMLOCKCLEAR, Plain(0x45)},
    KeyPosition{SDL_SCANCODE_KP_DIVIDE, Extended(0x35)},
    KeyPosition{SDL_SCANCODE_KP_MULTIPLY, Plain(0x37)},
    KeyPosition{SDL_SCANCODE_KP_MINUS, Plain(0x4A)},
    KeyPosition{SDL_SCANCODE_KP_7, Plain(0x47)},
    KeyPosition{SDL_SCANCODE_KP_8, Plain(0x48)},
    KeyPosition{SDL_SCANCODE_KP_9, Plain(0x49)},
    KeyPosition{SDL_SCANCODE_KP_PLUS, Plain(0x4E)},
    KeyPosition{SDL_SCANCODE_KP_4, Plain(0x4B)},
    KeyPosition{SDL_SCANCODE_KP_5, Plain(0x4C)},
    KeyPosition{SDL_SCANCODE_KP_6, Plain(0x4D)},
    KeyPosition{SDL_SCANCODE_KP_1, Plain(0x4F)},
    KeyPosition{SDL_SCANCODE_KP_2, Plain(0x50)},
    KeyPosition{SDL_SCANCODE_KP_3, Plain(0x51)},
    KeyPosition{SDL_SCANCODE_KP_ENTER, Extended(0x1C)},
    KeyPosition{SDL_SCANCODE_KP_0, Plain(0x52)},
    KeyPosition{SDL_SCANCODE_KP_PERIOD, Plain(0x53)},

    KeyPosition{SDL_SCANCODE_LGUI, Extended(0x5B)},
    KeyPosition{SDL_SCANCODE_RGUI, Extended(0x5C)},
    KeyPosition{SDL_SCANCODE_APPLICATION, Extended(0x5D)},
    KeyPosition{SDL_SCANCODE_NONUSBACKSLASH, Plain(0x56)},
    KeyPosition{SDL_SCANCODE_KP_EQUALS, Plain(0x59)},
    KeyPosition{SDL_SCANCODE_KP_COMMA, Plain(0x7E)},
    KeyPosition{SDL_SCANCODE_INTERNATIONAL1, Plain(0x73)},  // Ro
    KeyPosition{SDL_SCANCODE_INTERNATIONAL2, Plain(0x70)},  // Katakana/Hiragana
    KeyPosition{SDL_SCANCODE_INTERNATIONAL3, Plain(0x7D)},  // Yen
    KeyPosition{SDL_SCANCODE_INTERNATIONAL4, Plain(0x79)},  // Henkan
    KeyPosition{SDL_SCANCODE_INTERNATIONAL5, Plain(0x7B)},  // Muhenkan
    KeyPosition{SDL_SCANCODE_F13, Plain(0x64)},
    KeyPosition{SDL_SCANCODE_F14, Plain(0x65)},
    KeyPosition{SDL_SCANCODE_F15, Plain(0x66)},
    KeyPosition{SDL_SCANCODE_F16, Plain(0x67)},
    KeyPosition{SDL_SCANCODE_F17, Plain(0x68)},
    KeyPosition{SDL_SCANCODE_F18, Plain(0x69)},
    KeyPosition{SDL_SCANCODE_F19, Plain(0x6A)},
    KeyPosition{SDL_SCANCODE_F20, Plain(0x6B)},
    KeyPosition{SDL_SCANCODE_F21, Plain(0x6C)},
    KeyPosition{SDL_SCANCODE_F22, Plain(0x6D)},
    KeyPosition{SDL_SCANCODE_F23, Plain(0x6E)},
    KeyPosition{SDL_SCANCODE_F24, Plain(0x76)},
    KeyPosition{SDL_SCANCODE_AUDIOPREV, Extended(0x10)},
    KeyPosition{SDL_SCANCODE_AUDIONEXT, Extended(0x19)},
    KeyPosition{SDL_SCANCODE_AUDIOMUTE, Extended(0x20)},
    KeyPosition{SDL_SCANCODE_CALCULATOR, Extended(0x21)},
    KeyPosition{SDL_SCANCODE_AUDIOPLAY, Extended(0x22)},
    KeyPosition{SDL_SCANCODE_AUDIOSTOP, Extended(0x24)},
    KeyPosition{SDL_SCANCODE_VOLUMEDOWN, Extended(0x2E)},
    KeyPosition{SDL_SCANCODE_VOLUMEUP, Extended(0x30)},
    KeyPosition{SDL_SCANCODE_AC_HOME, Extended(0x32)},
    KeyPosition{SDL_SCANCODE_POWER, Extended(0x5E)},
    KeyPosition{SDL_SCANCODE_SLEEP, Extended(0x5F)},
    KeyPosition{SDL_SCANCODE_AC_SEARCH, Extended(0x65)},
    KeyPosition{SDL_SCANCODE_AC_BOOKMARKS, Extended(0x66)},
    KeyPosition{SDL_SCANCODE_AC_REFRESH, Extended(0x67)},
    KeyPosition{SDL_SCANCODE_AC_STOP, Extended(0x68)},
    KeyPosition{SDL_SCANCODE_AC_FORWARD, Extended(0x69)},
    KeyPosition{SDL_SCANCODE_AC_BACK, Extended(0x6A)},
    KeyPosition{SDL_SCANCODE_COMPUTER, Extended(0x6B)},
    KeyPosition{SDL_SCANCODE_MAIL, Extended(0x6C)},
    KeyPosition{SDL_SCANCODE_MEDIASELECT, Extended(0x6D)},
};

// Pause goes down as Ctrl and Num Lock pressed and released in one burst,
// and sends nothing when it comes up.
constexpr std::array<std::uint8_t, 6> PausePress{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};

// Print Screen wraps its code in a left Shift press (and release after).
constexpr std::uint8_t FakeShift = 0x2A;

// The bytes for an ordinary key. A is 1Eh going down and 9Eh coming up; right Ctrl is E0h 1Dh and
// then E0h 9Dh.
std::vector<std::uint8_t> CodeBytes(PcScanCode code, KeyMotion motion) {
    // Make codes lie below 80h, so setting the bit equals adding 80h. The OR yields an int, hence
    // the cast back to a byte.
    const auto last = static_cast<std::uint8_t>(motion == KeyMotion::Press ? code.make : code.make | BreakBit);
    // The prefix goes out on release as well as on press; without it the release of right Ctrl
    // would read as that of left Ctrl.
    if (code.extended) {
        return {ExtendedPrefix, last};
    }
    return {last};
}

// Print Screen sends two prefixed codes each way, which CodeBytes cannot express, so the sequences
// are spelled out.
std::vector<std::uint8_t> PrintScreenBytes(KeyMotion motion) {
    if (motion == KeyMotion::Press) {
        // E0h 2Ah E0h 37h: the Shift goes down before the key's own code.
        return {ExtendedPrefix, FakeShift, ExtendedPrefix, 0x37};
    }
    // The reverse order, so that the Shift encloses the key: E0h B7h E0h AAh. These are constants
    // that fit a byte, so the braces take them without a cast.
    return {ExtendedPrefix, 0x37 | BreakBit, ExtendedPrefix, FakeShift | BreakBit};
}

}  // namespace

// Searches the table from the front, so its order affects only the time taken, not the result, as
// long as no position appears twice. Print Screen yields only its core code, extended 37h; the
// full sequence comes from PcKeyboardBytes alone.
std::optional<PcScanCode> PcScanCodeFor(SDL_Scancode position) {
    const auto* found = std::find_if(PcKeyboard.begin(), PcKeyboard.end(),
                                     [position](const KeyPosition& key) { return key.position == position; });
    // Pause ends here too, as it has no row in the table.
    if (found == PcKeyboard.end()) {
        return std::nullopt;
    }
    return found->code;
}

std::vector<std::uint8_t> PcKeyboardBytes(SDL_Scancode position, KeyMotion motion) {
    // Pause has no table row, so left to the lookup below it would send nothing at all.
    if (position == SDL_SCANCODE_PAUSE) {
        // The release gives an empty vector, because the burst sent on press already holds its own
        // break codes: 9Dh for 1Dh and C5h for 45h.
        return motion == KeyMotion::Press ? std::vector<std::uint8_t>(PausePress.begin(), PausePress.end())
                                          : std::vector<std::uint8_t>{};
    }
    // Print Screen does have a row, so this test must come before the lookup; otherwise a press
    // would give E0h 37h without the Shift around it.
    if (position == SDL_SCANCODE_PRINTSCREEN) {
        return PrintScreenBytes(motion);
    }
    // Keypad divide finds extended 35h and so sends E0h 35h, while the main block's slash sends
    // 35h alone.
    const std::optional<PcScanCode> code = PcScanCodeFor(position);
    // An unknown position sends nothing on press or on release, so no break code goes out without
    // its make code.
    return code ? CodeBytes(*code, motion) : std::vector<std::uint8_t>{};
}
