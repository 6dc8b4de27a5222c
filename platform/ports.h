// The I/O ports of the emulated PC that the intro touches: the VGA DAC
// (3C8h index, 3C9h data) and the keyboard controller's data port (60h).
#pragma once

#include <array>
#include <cstddef>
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

// The keyboard side of port 60h. The keyboard queues the bytes it sends, in
// order, in a buffer of KeyboardBufferBytes; once it is full, what comes next
// is lost. Each read of the port takes the next byte; with none waiting the
// port keeps the last one taken. So a key pressed and released between two
// reads still shows its press at the first and its release at the second.
inline constexpr std::size_t KeyboardBufferBytes = 16;
void KeyboardSend(std::uint8_t code);

// Bytes sent and not yet read.
std::size_t KeyboardBytesWaiting();

// An empty buffer, the port holding this byte (the machine's power-on).
void ResetKeyboard(std::uint8_t held);

// Called each time the program reads port 60h, before the byte is returned.
// That read is the moment the program hands control to the machine, so the
// host shows the frame, takes its input events and keeps the pace there.
void SetKeyboardReadHandler(std::function<void()> handler);
