// PC keyboard scan codes, set 1: a make code below 80h when a key goes down,
// the same code plus 80h when it comes up. Keys are named by their USB HID
// usage, the one numbering both SDL's key positions and the page's
// KeyboardEvent.code follow, so every host shares this one table.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

inline constexpr std::uint8_t SpaceMakeCode = 0x39;
inline constexpr std::uint8_t BreakBit = 0x80;
inline constexpr std::uint8_t ExtendedPrefix = 0xE0;

// A USB HID usage: the usage page in the upper 16 bits, the usage in the lower.
using UsbUsage = std::uint32_t;

constexpr UsbUsage DesktopUsage(std::uint16_t usage) { return 0x01'0000U | usage; }
constexpr UsbUsage KeyboardUsage(std::uint16_t usage) { return 0x07'0000U | usage; }
constexpr UsbUsage ConsumerUsage(std::uint16_t usage) { return 0x0C'0000U | usage; }

inline constexpr UsbUsage PauseUsage = KeyboardUsage(0x48);
inline constexpr UsbUsage PrintScreenUsage = KeyboardUsage(0x46);

// One key's code: make below 80h, sent when the key goes down (again on each
// typematic repeat); its break, make | 80h, when it comes up. Extended keys,
// the ones the 101-key keyboard added beside older keys, send E0h first.
struct PcScanCode {
    bool extended;
    std::uint8_t make;
};

// The key with this usage as a PC keyboard codes it; nothing for keys a PC
// keyboard does not have, and for Pause, which has no break code and a
// sequence of its own (see PcKeyboardBytes).
std::optional<PcScanCode> PcScanCodeFor(UsbUsage key);

enum class KeyMotion { Press, Release };

// The bytes of one code: E0h first for an extended key, then the make code,
// or its break when the key comes up.
std::vector<std::uint8_t> ScanCodeBytes(PcScanCode code, KeyMotion motion);

// Every byte the keyboard sends, in order, when the key goes down or comes
// up; empty when it sends nothing.
std::vector<std::uint8_t> PcKeyboardBytes(UsbUsage key, KeyMotion motion);
