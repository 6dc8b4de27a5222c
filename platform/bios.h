// The video BIOS service (interrupt 10h) of the emulated PC.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t TextMode80x25 = 0x03;
inline constexpr std::uint8_t GraphicsMode320x200 = 0x13;

// Function 00h. Mode 13h clears VideoMemory and loads the default colour
// table; mode 03h clears the text page to blanks (20h) with attribute 07h and
// puts the cursor at the top left.
void BiosSetVideoMode(std::uint8_t mode);

// Function 02h.
void BiosSetCursorPosition(std::uint8_t page, std::uint8_t row, std::uint8_t column);

// Function 1130h with BH = 06h: the address of the adapter's 8x16 font,
// 256 glyphs of 16 bytes, bit 7 the leftmost pixel.
const std::uint8_t* BiosGetFont8x16();

struct CursorPosition {
    std::uint8_t row, column;
};

// What the adapter holds now, for the host to show.
std::uint8_t CurrentVideoMode();
CursorPosition CurrentCursorPosition();

// True once the program has switched the display mode at least once; until
// then the screen still shows whatever the shell left there.
bool VideoModeWasSet();

// Power-on state: text mode 03h with a blank page, the cursor at the top left,
// and no mode set by the program yet.
void ResetVideoBios();
