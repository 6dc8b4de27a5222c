// The kitty keyboard protocol, which some terminals speak: asked for, the
// terminal reports every key, modifiers included, as it goes down, repeats
// and comes up, so the terminal host can send the PC keyboard's make and
// break codes instead of standing one key in for all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keys/scan_codes.h"

// Asks which keyboard flags are on, then for the primary device attributes:
// every terminal answers the second, one that speaks the protocol the first
// as well, before it.
inline constexpr std::string_view KittyKeyboardQuery = "\x1b[?u\x1b[c";
// Asks only for the device attributes: once they come, everything the
// terminal sent before them has been read.
inline constexpr std::string_view DeviceAttributesQuery = "\x1b[c";
// Pushes keyboard flags 1 (keys told apart), 2 (press, repeat and release
// reported) and 8 (every key, text keys too, sent as an escape sequence).
inline constexpr std::string_view KittyKeyboardPush = "\x1b[>11u";
// Pops them again: the terminal's keyboard is as it was before the push.
inline constexpr std::string_view KittyKeyboardPop = "\x1b[<u";

// The terminal's answers to KittyKeyboardQuery as they come in, in pieces
// or not.
class QueryReplies {
public:
    void Take(std::string_view bytes);

    // The device attributes have come: nothing more is to be waited for.
    bool Complete() const { return complete_; }
    // The keyboard flags came before them.
    bool SpeaksKittyKeyboard() const { return speaksKitty_; }
    // Bytes came that answer neither question: keys typed meanwhile.
    bool KeyTyped() const { return keyTyped_; }

private:
    void TakeSequence(std::string_view sequence);

    std::string partial_;  // a sequence not whole yet
    bool complete_ = false;
    bool speaksKitty_ = false;
    bool keyTyped_ = false;
};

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

// Turns what the terminal sends in the protocol's mode into what the PC
// keyboard sends, event by event in order, however the reads split them:
// one entry for each key going down or coming up.
class KittyKeyReader {
public:
    std::vector<std::vector<std::uint8_t>> Take(std::string_view bytes);

private:
    std::string partial_;  // an event not whole yet
};
