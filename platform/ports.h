// The I/O ports of the emulated PC that the intro touches: the VGA DAC
// (3C8h index, 3C9h data) and the keyboard controller's data port (60h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>

inline constexpr std::uint16_t DacWriteIndexPort = 0x3C8;
inline constexpr std::uint16_t DacDataPort = 0x3C9;
inline constexpr std::uint16_t KeyboardDataPort = 0x60;

// One DAC entry: red, green and blue, 6 bits each (0..63).
struct DacColour {
    std::uint8_t red, green, blue;
};

// The adapter's colour table as the hardware holds it; hosts read it to turn
// palette indices into real colours.
extern std::array<DacColour, 256> DacTable;

void OutPort(std::uint16_t port, std::uint8_t value);
std::uint8_t InPort(std::uint16_t port);

// The keyboard side of port 60h: the byte the keyboard sent last stays in the
// port until the next one arrives.
void KeyboardSend(std::uint8_t code);

// Called each time the program reads port 60h, before the byte is returned.
// That read is the moment the program hands control to the machine, so the
// host shows the frame, takes its input events and keeps the pace there.
void SetKeyboardReadHandler(std::function<void()> handler);
