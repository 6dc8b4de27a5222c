// The PC keyboard behind the window: each key position SDL reports becomes
// the scan codes (set 1) a PC keyboard sends for the key in that place.
#pragma once

#include <SDL_scancode.h>

#include <cstdint>
#include <optional>
#include <vector>

// One key's code: make below 80h, sent when the key goes down (again on each
// typematic repeat); its break, make | 80h, when it comes up. Extended keys,
// the ones the 101-key keyboard added beside older keys, send E0h first.
struct PcScanCode {
    bool extended;
    std::uint8_t make;
};

// The key at this position as a PC keyboard codes it; nothing for positions a
// PC keyboard does not have, and for Pause, which has no break code and a
// sequence of its own (see PcKeyboardBytes).
std::optional<PcScanCode> PcScanCodeFor(SDL_Scancode position);

enum class KeyMotion { Press, Release };

// Every byte the keyboard sends, in order, when the key at this position goes
// down or comes up; empty when it sends nothing.
std::vector<std::uint8_t> PcKeyboardBytes(SDL_Scancode position, KeyMotion motion);
