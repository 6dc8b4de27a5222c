/*
 * Turns an SDL key position into the bytes a PC keyboard sends, in two steps: position to USB
 * usage, then usage to scan codes. Positions on the keyboard page convert by arithmetic alone,
 * while SDL's later numbers go through a short table searched from the front. Nothing here keeps
 * state, so calls may come in any order.
 */
#include "keys/sdl_scan_codes.h"

#include <algorithm>
#include <array>

namespace {

struct MediaKey {
    SDL_Scancode position;
    UsbUsage key;
};

// SDL's own numbers, past the keyboard page, for keys of the consumer and
// desktop pages.
constexpr std::array MediaKeys{
    MediaKey{SDL_SCANCODE_AUDIONEXT, ConsumerUsage(0xB5)},    MediaKey{SDL_SCANCODE_AUDIOPREV, ConsumerUsage(0xB6)},
    MediaKey{SDL_SCANCODE_AUDIOSTOP, ConsumerUsage(0xB7)},    MediaKey{SDL_SCANCODE_AUDIOPLAY, ConsumerUsage(0xCD)},
    MediaKey{SDL_SCANCODE_AUDIOMUTE, KeyboardUsage(0x7F)},    MediaKey{SDL_SCANCODE_MEDIASELECT, ConsumerUsage(0x183)},
    MediaKey{SDL_SCANCODE_MAIL, ConsumerUsage(0x18A)},        MediaKey{SDL_SCANCODE_CALCULATOR, ConsumerUsage(0x192)},
    MediaKey{SDL_SCANCODE_COMPUTER, ConsumerUsage(0x194)},    MediaKey{SDL_SCANCODE_AC_SEARCH, ConsumerUsage(0x221)},
    MediaKey{SDL_SCANCODE_AC_HOME, ConsumerUsage(0x223)},     MediaKey{SDL_SCANCODE_AC_BACK, ConsumerUsage(0x224)},
    MediaKey{SDL_SCANCODE_AC_FORWARD, ConsumerUsage(0x225)},  MediaKey{SDL_SCANCODE_AC_STOP, ConsumerUsage(0x226)},
    MediaKey{SDL_SCANCODE_AC_REFRESH, ConsumerUsage(0x227)},  MediaKey{SDL_SCANCODE_AC_BOOKMARKS, ConsumerUsage(0x22A)},
    MediaKey{SDL_SCANCODE_SLEEP, DesktopUsage(0x82)},
};

// The keyboard page ends with the right Windows key (E7h); SDL's numbers
// below it are the usages themselves.
constexpr int LastKeyboardUsage = SDL_SCANCODE_RGUI;

}  // namespace

UsbUsage UsbUsageFor(SDL_Scancode position) {
    // SDL_SCANCODE_UNKNOWN is 0 and must stay out: it would otherwise become 070000h instead of 0.
    // SDL_SCANCODE_A, 4, becomes 070004h.
    if (position > SDL_SCANCODE_UNKNOWN && position <= LastKeyboardUsage) {
        return KeyboardUsage(static_cast<std::uint16_t>(position));
    }
    const auto* found = std::find_if(MediaKeys.begin(), MediaKeys.end(),
                                     [position](const MediaKey& media) { return media.position == position; });
    return found == MediaKeys.end() ? 0 : found->key;
}

std::vector<std::uint8_t> PcKeyboardBytes(SDL_Scancode position, KeyMotion motion) {
    // The UsbUsage argument selects the overload in scan_codes.h, so this does not call itself.
    // Usage 0 matches no key there and yields no bytes.
    return PcKeyboardBytes(UsbUsageFor(position), motion);
}
