// What the emulated PC's adapter shows at one moment: the view every host
// and recorder reads.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/bios.h"
#include "platform/display.h"
#include "platform/ports.h"

// What the adapter shows when the intro reads the keyboard port.
struct AdapterView {
    bool graphics;  // mode 13h: pixels through the palette; otherwise the text page
    std::span<const std::uint8_t, DisplayPixels> pixels;
    const std::array<DacColour, 256>& palette;
    std::span<const std::uint8_t, TextPageBytes> textPage;
    CursorPosition cursor;
};

// What the emulated PC's display memory and adapter hold now.
AdapterView ViewAdapter();
