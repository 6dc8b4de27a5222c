// The kitty keyboard protocol, which some terminals speak: asked for, the
// terminal reports every key, modifiers included, as it goes down, repeats
// and comes up, so the terminal host can send the PC keyboard's make and
// break codes instead of standing one key in for all.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "keys/scan_codes.h"

// One key event as the protocol reports it.
struct KittyKeyEvent {
    std::uint32_t key;  // the key's number, or for the legacy forms the sequence's number
    char final;         // 'u', '~' or the letter of a legacy form (arrows, Home, End, F1..F4)
    KeyMotion motion;   // a repeat is a press again, as the PC's typematic repeat
};

// The event one whole CSI sequence (from ESC to its final byte) reports;
// nothing when it is not a key event.
std::optional<KittyKeyEvent> ParseKittyKeyEvent(std::string_view sequence);

// The position of the key on a USB keyboard (US layout for the text keys);
// nothing for keys a PC keyboard has no place for.
std::optional<UsbUsage> UsbUsageOfKittyKey(std::uint32_t key, char final);

// What the PC keyboard sends for the event: its make or break code, or
// Enter's for a key it has no code for, so every key still counts.
std::vector<std::uint8_t> PcKeyboardBytesOf(const KittyKeyEvent& event);
