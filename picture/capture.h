// Pictures of the display as the adapter shows it: the frame's palette
// indices and the DAC's colours at that moment.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "picture/adapter_view.h"
#include "platform/display.h"
#include "platform/ports.h"

struct Frame {
    std::array<std::uint8_t, DisplayPixels> pixels;
    std::array<DacColour, 256> palette;
};

// The picture the adapter shows in this view.
Frame CaptureDisplay(const AdapterView& view);

// A 6-bit DAC component as an 8-bit one: round(c x 255 / 63).
constexpr std::uint8_t DacTo8Bit(std::uint8_t component) {
    return static_cast<std::uint8_t>((component * 255 + 31) / 63);
}

// Writes the frame as a 320x200 indexed-colour PNG; false when it cannot.
bool WritePng(std::FILE* file, const Frame& frame);
