// The hosts' keyboards: each key position the window or the page reports
// must send what the same key on a PC keyboard sends (scan code set 1).
#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "keys/dom_key_codes.h"
#include "keys/scan_codes.h"
#include "keys/sdl_scan_codes.h"

namespace {

struct KeyCase {
    SDL_Scancode position;
    bool extended;
    std::uint8_t make;
};

// The standard set 1 codes, written out from the PC keyboard's layout.
const KeyCase PcKeys[] = {
    {SDL_SCANCODE_A, false, 0x1E},
    {SDL_SCANCODE_B, false, 0x30},
    {SDL_SCANCODE_C, false, 0x2E},
    {SDL_SCANCODE_D, false, 0x20},
    {SDL_SCANCODE_E, false, 0x12},
    {SDL_SCANCODE_F, false, 0x21},
    {SDL_SCANCODE_G, false, 0x22},
    {SDL_SCANCODE_H, false, 0x23},
    {SDL_SCANCODE_I, false, 0x17},
    {SDL_SCANCODE_J, false, 0x24},
    {SDL_SCANCODE_K, false, 0x25},
    {SDL_SCANCODE_L, false, 0x26},
    {SDL_SCANCODE_M, false, 0x32},
    {SDL_SCANCODE_N, false, 0x31},
    {SDL_SCANCODE_O, false, 0x18},
    {SDL_SCANCODE_P, false, 0x19},
    {SDL_SCANCODE_Q, false, 0x10},
    {SDL_SCANCODE_R, false, 0x13},
    {SDL_SCANCODE_S, false, 0x1F},
    {SDL_SCANCODE_T, false, 0x14},
    {SDL_SCANCODE_U, false, 0x16},
    {SDL_SCANCODE_V, false, 0x2F},
    {SDL_SCANCODE_W, false, 0x11},
    {SDL_SCANCODE_X, false, 0x2D},
    {SDL_SCANCODE_Y, false, 0x15},
    {SDL_SCANCODE_Z, false, 0x2C},
    {SDL_SCANCODE_1, false, 0x02},
    {SDL_SCANCODE_2, false, 0x03},
    {SDL_SCANCODE_3, false, 0x04},
    {SDL_SCANCODE_4, false, 0x05},
    {SDL_SCANCODE_5, false, 0x06},
    {SDL_SCANCODE_6, false, 0x07},
    {SDL_SCANCODE_7, false, 0x08},
    {SDL_SCANCODE_8, false, 0x09},
    {SDL_SCANCODE_9, false, 0x0A},
    {SDL_SCANCODE_0, false, 0x0B},
    {SDL_SCANCODE_ESCAPE, false, 0x01},
    {SDL_SCANCODE_RETURN, false, 0x1C},
    {SDL_SCANCODE_SPACE, false, 0x39},
    {SDL_SCANCODE_BACKSPACE, false, 0x0E},
    {SDL_SCANCODE_TAB, false, 0x0F},
    {SDL_SCANCODE_MINUS, false, 0x0C},
    {SDL_SCANCODE_EQUALS, false, 0x0D},
    {SDL_SCANCODE_LEFTBRACKET, false, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, false, 0x1B},
    {SDL_SCANCODE_SEMICOLON, false, 0x27},
    {SDL_SCANCODE_APOSTROPHE, false, 0x28},
    {SDL_SCANCODE_GRAVE, false, 0x29},
    {SDL_SCANCODE_BACKSLASH, false, 0x2B},
    {SDL_SCANCODE_COMMA, false, 0x33},
    {SDL_SCANCODE_PERIOD, false, 0x34},
    {SDL_SCANCODE_SLASH, false, 0x35},
    {SDL_SCANCODE_NONUSBACKSLASH, false, 0x56},
    {SDL_SCANCODE_LSHIFT, false, 0x2A},
    {SDL_SCANCODE_RSHIFT, false, 0x36},
    {SDL_SCANCODE_LCTRL, false, 0x1D},
    {SDL_SCANCODE_RCTRL, true, 0x1D},
    {SDL_SCANCODE_LALT, false, 0x38},
    {SDL_SCANCODE_RALT, true, 0x38},
    {SDL_SCANCODE_LGUI, true, 0x5B},
    {SDL_SCANCODE_RGUI, true, 0x5C},
    {SDL_SCANCODE_APPLICATION, true, 0x5D},
    {SDL_SCANCODE_CAPSLOCK, false, 0x3A},
    {SDL_SCANCODE_NUMLOCKCLEAR, false, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, false, 0x46},
    {SDL_SCANCODE_F1, false, 0x3B},
    {SDL_SCANCODE_F2, false, 0x3C},
    {SDL_SCANCODE_F3, false, 0x3D},
    {SDL_SCANCODE_F4, false, 0x3E},
    {SDL_SCANCODE_F5, false, 0x3F},
    {SDL_SCANCODE_F6, false, 0x40},
    {SDL_SCANCODE_F7, false, 0x41},
    {SDL_SCANCODE_F8, false, 0x42},
    {SDL_SCANCODE_F9, false, 0x43},
    {SDL_SCANCODE_F10, false, 0x44},
    {SDL_SCANCODE_F11, false, 0x57},
    {SDL_SCANCODE_F12, false, 0x58},
    {SDL_SCANCODE_UP, true, 0x48},
    {SDL_SCANCODE_DOWN, true, 0x50},
    {SDL_SCANCODE_LEFT, true, 0x4B},
    {SDL_SCANCODE_RIGHT, true, 0x4D},
    {SDL_SCANCODE_INSERT, true, 0x52},
    {SDL_SCANCODE_DELETE, true, 0x53},
    {SDL_SCANCODE_HOME, true, 0x47},
    {SDL_SCANCODE_END, true, 0x4F},
    {SDL_SCANCODE_PAGEUP, true, 0x49},
    {SDL_SCANCODE_PAGEDOWN, true, 0x51},
    {SDL_SCANCODE_KP_ENTER, true, 0x1C},
    {SDL_SCANCODE_KP_DIVIDE, true, 0x35},
    {SDL_SCANCODE_KP_MULTIPLY, false, 0x37},
    {SDL_SCANCODE_KP_MINUS, false, 0x4A},
    {SDL_SCANCODE_KP_PLUS, false, 0x4E},
    {SDL_SCANCODE_KP_PERIOD, false, 0x53},
    {SDL_SCANCODE_KP_7, false, 0x47},
    {SDL_SCANCODE_KP_8, false, 0x48},
    {SDL_SCANCODE_KP_9, false, 0x49},
    {SDL_SCANCODE_KP_4, false, 0x4B},
    {SDL_SCANCODE_KP_5, false, 0x4C},
    {SDL_SCANCODE_KP_6, false, 0x4D},
    {SDL_SCANCODE_KP_1, false, 0x4F},
    {SDL_SCANCODE_KP_2, false, 0x50},
    {SDL_SCANCODE_KP_3, false, 0x51},
    {SDL_SCANCODE_KP_0, false, 0x52},
};

using Bytes = std::vector<std::uint8_t>;

TEST(ScanCodes, EachPcKeyHasItsMakeCodeAndSendsMakeThenBreak) {
    for (const KeyCase& key : PcKeys) {
        SCOPED_TRACE(SDL_GetScancodeName(key.position));
        const auto code = PcScanCodeFor(UsbUsageFor(key.position));
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(code->extended, key.extended);
        EXPECT_EQ(code->make, key.make);

        const Bytes prefix = key.extended ? Bytes{0xE0} : Bytes{};
        Bytes press = prefix;
        press.push_back(key.make);
        Bytes release = prefix;
        release.push_back(static_cast<std::uint8_t>(key.make + 0x80));
        EXPECT_EQ(PcKeyboardBytes(key.position, KeyMotion::Press), press);
        EXPECT_EQ(PcKeyboardBytes(key.position, KeyMotion::Release), release);
    }
}

TEST(ScanCodes, KeysWithSequencesOfTheirOwnSendThemWhole) {
    const struct {
        SDL_Scancode position;
        KeyMotion motion;
        Bytes bytes;
    } cases[] = {
        {SDL_SCANCODE_RCTRL, KeyMotion::Release, {0xE0, 0x9D}},
        {SDL_SCANCODE_PRINTSCREEN, KeyMotion::Press, {0xE0, 0x2A, 0xE0, 0x37}},
        {SDL_SCANCODE_PRINTSCREEN, KeyMotion::Release, {0xE0, 0xB7, 0xE0, 0xAA}},
        {SDL_SCANCODE_PAUSE, KeyMotion::Press, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
        {SDL_SCANCODE_PAUSE, KeyMotion::Release, {}},
    };
    for (const auto& key : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(key.position));
        EXPECT_EQ(PcKeyboardBytes(key.position, key.motion), key.bytes);
    }
}

TEST(ScanCodes, PositionsNoPcKeyboardHasSendNothing) {
    for (const SDL_Scancode position :
         {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_AGAIN, SDL_SCANCODE_BRIGHTNESSUP, SDL_SCANCODE_KP_HEXADECIMAL}) {
        SCOPED_TRACE(position);
        EXPECT_FALSE(PcScanCodeFor(UsbUsageFor(position)).has_value());
        EXPECT_TRUE(PcKeyboardBytes(position, KeyMotion::Press).empty());
        EXPECT_TRUE(PcKeyboardBytes(position, KeyMotion::Release).empty());
    }
}

// Over every usage of the pages the table draws on: a make code is below 80h
// (else it would read as a break) and no two keys share one, except the two
// usages for the key left of Enter (US backslash, ISO hash).
TEST(ScanCodes, MakeCodesAreBelowTheBreakBitAndBelongToOneKeyEach) {
    std::map<std::pair<bool, std::uint8_t>, UsbUsage> owners;
    int keys = 0;
    for (const UsbUsage page : {DesktopUsage(0), KeyboardUsage(0), ConsumerUsage(0)}) {
        for (UsbUsage usage = page; usage < page + 0x400; ++usage) {
            const auto code = PcScanCodeFor(usage);
            if (!code) {
                continue;
            }
            ++keys;
            SCOPED_TRACE(usage);
            EXPECT_GT(code->make, 0);
            EXPECT_LT(code->make, 0x80);
            const auto [owner, fresh] = owners.emplace(std::pair{code->extended, code->make}, usage);
            if (!fresh) {
                EXPECT_EQ(owner->second, KeyboardUsage(0x31));
                EXPECT_EQ(usage, KeyboardUsage(0x32));
            }
        }
    }
    EXPECT_GT(keys, 140);
}

// The page's names for keys, written out from the PC keyboard's layout.
TEST(DomKeyCodes, EachKeyNameSendsThePcKeysCodes) {
    const struct {
        const char* code;
        Bytes press;
    } cases[] = {
        {"KeyA", {0x1E}},
        {"KeyQ", {0x10}},
        {"KeyZ", {0x2C}},
        {"KeyM", {0x32}},
        {"Digit1", {0x02}},
        {"Digit0", {0x0B}},
        {"Escape", {0x01}},
        {"Enter", {0x1C}},
        {"Space", {0x39}},
        {"Backspace", {0x0E}},
        {"Tab", {0x0F}},
        {"Minus", {0x0C}},
        {"Equal", {0x0D}},
        {"BracketLeft", {0x1A}},
        {"BracketRight", {0x1B}},
        {"Semicolon", {0x27}},
        {"Quote", {0x28}},
        {"Backquote", {0x29}},
        {"Backslash", {0x2B}},
        {"Comma", {0x33}},
        {"Period", {0x34}},
        {"Slash", {0x35}},
        {"IntlBackslash", {0x56}},
        {"ShiftLeft", {0x2A}},
        {"ShiftRight", {0x36}},
        {"ControlLeft", {0x1D}},
        {"ControlRight", {0xE0, 0x1D}},
        {"AltLeft", {0x38}},
        {"AltRight", {0xE0, 0x38}},
        {"MetaLeft", {0xE0, 0x5B}},
        {"MetaRight", {0xE0, 0x5C}},
        {"ContextMenu", {0xE0, 0x5D}},
        {"CapsLock", {0x3A}},
        {"NumLock", {0x45}},
        {"ScrollLock", {0x46}},
        {"F1", {0x3B}},
        {"F10", {0x44}},
        {"F11", {0x57}},
        {"F12", {0x58}},
        {"ArrowUp", {0xE0, 0x48}},
        {"ArrowDown", {0xE0, 0x50}},
        {"ArrowLeft", {0xE0, 0x4B}},
        {"ArrowRight", {0xE0, 0x4D}},
        {"Insert", {0xE0, 0x52}},
        {"Delete", {0xE0, 0x53}},
        {"Home", {0xE0, 0x47}},
        {"End", {0xE0, 0x4F}},
        {"PageUp", {0xE0, 0x49}},
        {"PageDown", {0xE0, 0x51}},
        {"NumpadEnter", {0xE0, 0x1C}},
        {"NumpadDivide", {0xE0, 0x35}},
        {"NumpadMultiply", {0x37}},
        {"NumpadSubtract", {0x4A}},
        {"NumpadAdd", {0x4E}},
        {"NumpadDecimal", {0x53}},
        {"Numpad7", {0x47}},
        {"Numpad5", {0x4C}},
        {"Numpad0", {0x52}},
        {"IntlRo", {0x73}},
        {"IntlYen", {0x7D}},
        {"AudioVolumeMute", {0xE0, 0x20}},
        {"AudioVolumeUp", {0xE0, 0x30}},
        {"MediaPlayPause", {0xE0, 0x22}},
        {"BrowserBack", {0xE0, 0x6A}},
        {"LaunchApp2", {0xE0, 0x21}},
        {"Sleep", {0xE0, 0x5F}},
        {"PrintScreen", {0xE0, 0x2A, 0xE0, 0x37}},
        {"Pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
    };
    for (const auto& key : cases) {
        SCOPED_TRACE(key.code);
        EXPECT_EQ(PcKeyboardBytes(UsbUsageForDomCode(key.code), KeyMotion::Press), key.press);
        if (key.press.size() <= 2) {
            Bytes release = key.press;
            release.back() = static_cast<std::uint8_t>(release.back() | 0x80);
            EXPECT_EQ(PcKeyboardBytes(UsbUsageForDomCode(key.code), KeyMotion::Release), release);
        }
    }
}

TEST(DomKeyCodes, NamesNoPcKeyboardHasSendNothing) {
    for (const char* code : {"", "Unidentified", "Fn", "BrightnessUp", "keya", "KeyA "}) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(PcKeyboardBytes(UsbUsageForDomCode(code), KeyMotion::Press).empty());
    }
}

// The window and the page name the same physical keys alike.
TEST(DomKeyCodes, TheWindowAndThePageAgreeOnSharedKeys) {
    const struct {
        SDL_Scancode position;
        const char* code;
    } cases[] = {
        {SDL_SCANCODE_A, "KeyA"},
        {SDL_SCANCODE_RETURN, "Enter"},
        {SDL_SCANCODE_RCTRL, "ControlRight"},
        {SDL_SCANCODE_KP_ENTER, "NumpadEnter"},
        {SDL_SCANCODE_NONUSBACKSLASH, "IntlBackslash"},
        {SDL_SCANCODE_AUDIOMUTE, "AudioVolumeMute"},
        {SDL_SCANCODE_AUDIONEXT, "MediaTrackNext"},
        {SDL_SCANCODE_AC_BOOKMARKS, "BrowserFavorites"},
        {SDL_SCANCODE_SLEEP, "Sleep"},
        {SDL_SCANCODE_CALCULATOR, "LaunchApp2"},
        {SDL_SCANCODE_PAUSE, "Pause"},
    };
    for (const auto& key : cases) {
        SCOPED_TRACE(key.code);
        EXPECT_NE(UsbUsageFor(key.position), 0U);
        EXPECT_EQ(UsbUsageFor(key.position), UsbUsageForDomCode(key.code));
    }
}

}  // namespace
