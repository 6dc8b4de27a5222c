// The options that only one host reads, as --help, the manual page and the
// completion show them and the settings parser checks them. They live apart
// from the host list so that the parser, which the page shares, needs none
// of the hosts; each host's entry in the list (session/hosts.h) points to
// its own.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

struct HostOption {
    std::string_view name;     // "--scale"
    std::string_view value;    // what --help calls its value ("N"); empty for a switch
    std::string_view help;     // one sentence for --help
    std::string_view choices;  // the words it takes, between spaces; empty when any value of the range goes
    std::uint64_t least = 0;   // a number's range, when it takes a number;
    std::uint64_t most = 0;    // most 0: not a number
};

inline constexpr std::array WindowOptions{
    HostOption{"--scale", "N", "the window starts at N times 320x240 pixels (default 3)", "", 1, 16},
    HostOption{"--fullscreen", "", "the window fills the desktop (a double click in the window toggles it)", ""},
};

// The Windows program's window reads the same options; full screen comes
// and goes there with Alt+Enter, as Windows's own programs do it.
inline constexpr std::array Win32WindowOptions{
    WindowOptions[0],
    HostOption{"--fullscreen", "", "the window fills the desktop (Alt+Enter in the window toggles it)", ""},
};

inline constexpr std::array TerminalOptions{
    HostOption{"--symbols", "SET",
               "what the terminal draws cells with: half (half blocks), blocks (halves, quadrants and eighths, the "
               "default) or sextant (blocks and sextants, for fonts that have them)",
               "half blocks sextant"},
    HostOption{"--depth", "COLOURS",
               "the colours the terminal is told: 24bit or 256 (default: 24bit where COLORTERM says truecolor or "
               "24bit, else 256)",
               "24bit 256"},
    HostOption{"--size", "COLSxROWS",
               "fit the picture to this many cells instead of the whole terminal (each 1 to 65535; never more than "
               "the terminal has)",
               "", 1, 65535},
    HostOption{"--pixels", "WAY",
               "how the terminal draws the picture: auto (the default: kitty's graphics or sixel where the terminal "
               "answers that it draws them, else cells), kitty, sixel or cells (block symbols)",
               "auto kitty sixel cells"},
};

// Every host's options, whichever host reads them.
inline constexpr std::array<std::span<const HostOption>, 2> AllHostOptions{WindowOptions, TerminalOptions};

// The option of that name ("--scale"); nullptr when no host reads it.
constexpr const HostOption* FindHostOption(std::string_view name) {
    for (const std::span<const HostOption> options : AllHostOptions) {
        for (const HostOption& option : options) {
            if (option.name == name) {
                return &option;
            }
        }
    }
    return nullptr;
}
