// The window: the emulated PC's display in an SDL2 window and the real
// keyboard as its PC keyboard.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "host/host.h"
#include "host/hosts.h"
#include "platform/display.h"
#include "platform/ports.h"

inline constexpr const char* WindowTitle = "Tarnwickgallopade BBS";

// Where the display goes in a drawable area of this many pixels: the largest
// 4:3 rectangle that fits, centred, the rest left as border.
struct DisplayArea {
    int x, y, width, height;
};
DisplayArea FitDisplayArea(int drawableWidth, int drawableHeight);


// The colours the adapter puts out for these palette indices, as 0xAARRGGBB
// with alpha FFh.
void ConvertToArgb(std::span<const std::uint8_t, DisplayPixels> pixels, const std::array<DacColour, 256>& dac,
                   std::span<std::uint32_t, DisplayPixels> argb);

// True when SDL finds a real display to open a window on; otherwise false
// with the reason in whyNot.
bool WindowHostAvailable(std::string& whyNot);

// The window host; its window opens at the first frame.
std::unique_ptr<Host> MakeWindowHost(const HostSettings& settings);
