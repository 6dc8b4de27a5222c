#include "keys/kitty_keyboard.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace {

constexpr char Escape = '\x1b';
constexpr UsbUsage EnterUsage = KeyboardUsage(0x28);

bool IsCsi(std::string_view sequence) { return sequence.size() >= 3 && sequence[0] == Escape && sequence[1] == '['; }

// The parameters of a CSI sequence, between "ESC [" and the final byte.
std::string_view Parameters(std::string_view sequence) { return sequence.substr(2, sequence.size() - 3); }

// The part of text before the first separator, and text after it.
std::string_view CutAt(std::string_view& text, char separator) {
    const std::size_t at = text.find(separator);
    const std::string_view head = text.substr(0, at);
    text = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
    return head;
}

// A decimal number, or fallback when the field is empty; nothing when it
// is not a number.
std::optional<std::uint32_t> Number(std::string_view field, std::uint32_t fallback) {
    if (field.empty()) {
        return fallback;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size()) {
        return std::nullopt;
    }
    return value;
}

constexpr std::uint32_t ReleaseEvent = 3;  // 1 is a press, 2 a repeat

struct KeyPosition {
    std::uint32_t key;
    UsbUsage usage;
};

constexpr UsbUsage Keyboard(std::uint16_t usage) { return KeyboardUsage(usage); }
constexpr UsbUsage Consumer(std::uint16_t usage) { return ConsumerUsage(usage); }

// Keys reported with 'u' by their number: the text keys by the character
// they type without modifiers, on a US layout; the others by the protocol's
// own numbers (57344 on, in Unicode's private use area).
constexpr std::array NumberedKeys{
    KeyPosition{27, Keyboard(0x29)},    KeyPosition{13, Keyboard(0x28)},   KeyPosition{9, Keyboard(0x2B)},
    KeyPosition{127, Keyboard(0x2A)},   KeyPosition{8, Keyboard(0x2A)},    KeyPosition{' ', Keyboard(0x2C)},
    KeyPosition{'-', Keyboard(0x2D)},   KeyPosition{'=', Keyboard(0x2E)},  KeyPosition{'[', Keyboard(0x2F)},
    KeyPosition{']', Keyboard(0x30)},   KeyPosition{'\\', Keyboard(0x31)}, KeyPosition{';', Keyboard(0x33)},
    KeyPosition{'\'', Keyboard(0x34)},  KeyPosition{'`', Keyboard(0x35)},  KeyPosition{',', Keyboard(0x36)},
    KeyPosition{'.', Keyboard(0x37)},   KeyPosition{'/', Keyboard(0x38)},  KeyPosition{'0', Keyboard(0x27)},
    KeyPosition{57358, Keyboard(0x39)},  // caps lock
    KeyPosition{57359, Keyboard(0x47)},  // scroll lock
    KeyPosition{57360, Keyboard(0x53)},  // num lock
    KeyPosition{57361, Keyboard(0x46)},  // print screen
    KeyPosition{57362, Keyboard(0x48)},  // pause
    KeyPosition{57363, Keyboard(0x65)},  // menu
    KeyPosition{57399, Keyboard(0x62)},  // keypad 0
    KeyPosition{57409, Keyboard(0x63)},  // keypad decimal
    KeyPosition{57410, Keyboard(0x54)},  // keypad divide
    KeyPosition{57411, Keyboard(0x55)},  // keypad multiply
    KeyPosition{57412, Keyboard(0x56)},  // keypad subtract
    KeyPosition{57413, Keyboard(0x57)},  // keypad add
    KeyPosition{57414, Keyboard(0x58)},  // keypad enter
    KeyPosition{57415, Keyboard(0x67)},  // keypad equal
    KeyPosition{57416, Keyboard(0x85)},  // keypad separator
    KeyPosition{57417, Keyboard(0x5C)},  // keypad left: keypad 4
    KeyPosition{57418, Keyboard(0x5E)},  // keypad right: keypad 6
    KeyPosition{57419, Keyboard(0x60)},  // keypad up: keypad 8
    KeyPosition{57420, Keyboard(0x5A)},  // keypad down: keypad 2
    KeyPosition{57421, Keyboard(0x61)},  // keypad page up: keypad 9
    KeyPosition{57422, Keyboard(0x5B)},  // keypad page down: keypad 3
    KeyPosition{57423, Keyboard(0x5F)},  // keypad home: keypad 7
    KeyPosition{57424, Keyboard(0x59)},  // keypad end: keypad 1
    KeyPosition{57425, Keyboard(0x62)},  // keypad insert: keypad 0
    KeyPosition{57426, Keyboard(0x63)},  // keypad delete: keypad decimal
    KeyPosition{57427, Keyboard(0x5D)},  // keypad begin: keypad 5
    KeyPosition{57430, Consumer(0xCD)},  // play/pause
    KeyPosition{57432, Consumer(0xB7)},  // stop
    KeyPosition{57435, Consumer(0xB5)},  // next track
    KeyPosition{57436, Consumer(0xB6)},  // previous track
    KeyPosition{57438, Consumer(0xEA)},  // volume down
    KeyPosition{57439, Consumer(0xE9)},  // volume up
    KeyPosition{57440, Consumer(0xE2)},  // mute
    KeyPosition{57441, Keyboard(0xE1)},  // left shift
    KeyPosition{57442, Keyboard(0xE0)},  // left control
    KeyPosition{57443, Keyboard(0xE2)},  // left alt
    KeyPosition{57444, Keyboard(0xE3)},  // left super: left Windows
    KeyPosition{57447, Keyboard(0xE5)},  // right shift
    KeyPosition{57448, Keyboard(0xE4)},  // right control
    KeyPosition{57449, Keyboard(0xE6)},  // right alt
    KeyPosition{57450, Keyboard(0xE7)},  // right super: right Windows
    KeyPosition{57453, Keyboard(0xE6)},  // AltGr, which is the right Alt key
};

// Keys reported as "CSI number ~".
constexpr std::array TildeKeys{
    KeyPosition{2, Keyboard(0x49)},  KeyPosition{3, Keyboard(0x4C)},     KeyPosition{5, Keyboard(0x4B)},
    KeyPosition{6, Keyboard(0x4E)},  KeyPosition{7, Keyboard(0x4A)},     KeyPosition{8, Keyboard(0x4D)},
    KeyPosition{11, Keyboard(0x3A)}, KeyPosition{12, Keyboard(0x3B)},    KeyPosition{13, Keyboard(0x3C)},
    KeyPosition{14, Keyboard(0x3D)}, KeyPosition{15, Keyboard(0x3E)},    KeyPosition{17, Keyboard(0x3F)},
    KeyPosition{18, Keyboard(0x40)}, KeyPosition{19, Keyboard(0x41)},    KeyPosition{20, Keyboard(0x42)},
    KeyPosition{21, Keyboard(0x43)}, KeyPosition{23, Keyboard(0x44)},    KeyPosition{24, Keyboard(0x45)},
    KeyPosition{29, Keyboard(0x65)}, KeyPosition{57427, Keyboard(0x5D)},
};

// Keys reported as "CSI 1 ; modifiers letter", the letter naming the key.
constexpr std::array LetterKeys{
    KeyPosition{'A', Keyboard(0x52)}, KeyPosition{'B', Keyboard(0x51)}, KeyPosition{'C', Keyboard(0x4F)},
    KeyPosition{'D', Keyboard(0x50)}, KeyPosition{'E', Keyboard(0x5D)}, KeyPosition{'F', Keyboard(0x4D)},
    KeyPosition{'H', Keyboard(0x4A)}, KeyPosition{'P', Keyboard(0x3A)}, KeyPosition{'Q', Keyboard(0x3B)},
    KeyPosition{'R', Keyboard(0x3C)}, KeyPosition{'S', Keyboard(0x3D)},
};

template <std::size_t Size>
std::optional<UsbUsage> Find(const std::array<KeyPosition, Size>& keys, std::uint32_t key) {
    const auto* found = std::find_if(keys.begin(), keys.end(), [&](const KeyPosition& k) { return k.key == key; });
    return found == keys.end() ? std::nullopt : std::optional(found->usage);
}

// The keys whose numbers run alongside their usages.
std::optional<UsbUsage> RunOfKeys(std::uint32_t key) {
    struct Run {
        std::uint32_t first, last;
        std::uint16_t firstUsage;
    };
    constexpr std::array Runs{
        Run{'a', 'z', 0x04},      // letters
        Run{'1', '9', 0x1E},      // digits but 0
        Run{57376, 57387, 0x68},  // F13..F24
        Run{57400, 57408, 0x59},  // keypad 1..9
    };
    for (const Run& run : Runs) {
        if (key >= run.first && key <= run.last) {
            return KeyboardUsage(static_cast<std::uint16_t>(run.firstUsage + key - run.first));
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<KittyKeyEvent> ParseKittyKeyEvent(std::string_view sequence) {
    if (!IsCsi(sequence)) {
        return std::nullopt;
    }
    const char final = sequence.back();
    std::string_view parameters = Parameters(sequence);
    std::string_view keyField = CutAt(parameters, ';');
    std::string_view eventField = CutAt(parameters, ';');
    const std::optional<std::uint32_t> key = Number(CutAt(keyField, ':'), final == 'u' || final == '~' ? 0 : 1);
    const std::optional<std::uint32_t> modifiers = Number(CutAt(eventField, ':'), 1);
    const std::optional<std::uint32_t> type = Number(CutAt(eventField, ':'), 1);
    const bool keyFinal = final == 'u' || final == '~' || Find(LetterKeys, static_cast<unsigned char>(final));
    if (!keyFinal || !key || *key == 0 || !modifiers || !type) {
        return std::nullopt;
    }
    return KittyKeyEvent{*key, final, *type == ReleaseEvent ? KeyMotion::Release : KeyMotion::Press};
}

std::optional<UsbUsage> UsbUsageOfKittyKey(std::uint32_t key, char final) {
    if (final == '~') {
        return Find(TildeKeys, key);
    }
    if (final != 'u') {
        return Find(LetterKeys, static_cast<unsigned char>(final));
    }
    if (const std::optional<UsbUsage> run = RunOfKeys(key)) {
        return run;
    }
    return Find(NumberedKeys, key);
}

std::vector<std::uint8_t> PcKeyboardBytesOf(const KittyKeyEvent& event) {
    const std::optional<UsbUsage> usage = UsbUsageOfKittyKey(event.key, event.final);
    const bool onThePc = usage && (*usage == PauseUsage || PcScanCodeFor(*usage));
    return PcKeyboardBytes(onThePc ? *usage : EnterUsage, event.motion);
}
