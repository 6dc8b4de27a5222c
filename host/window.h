// The window: the emulated PC's display in an SDL2 window and the real
// keyboard as its PC keyboard.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "host/host.h"
#include "host/pace.h"
#include "platform/display.h"
#include "platform/ports.h"

inline constexpr const char* WindowTitle = "Tarnwickgallopade BBS";

struct WindowSettings {
    int scale = 3;                           // the window starts 320 x scale wide, 240 x scale high
    bool fullscreen = false;                 // the desktop's full screen instead
    double framesPerSecond = VgaRefreshHz;   // 0: as fast as the machine allows
};

// Where the display goes in a drawable area of this many pixels: the largest
// 4:3 rectangle that fits, centred, the rest left as border.
struct DisplayArea {
    int x, y, width, height;
};
DisplayArea FitDisplayArea(int drawableWidth, int drawableHeight);

inline constexpr std::size_t DisplayPixelCount = std::size_t{DisplayWidth} * DisplayHeight;

// The colours the adapter puts out for these palette indices, as 0xAARRGGBB
// with alpha FFh.
void ConvertToArgb(std::span<const std::uint8_t, DisplayPixelCount> pixels, const std::array<DacColor, 256>& dac,
                   std::span<std::uint32_t, DisplayPixelCount> argb);

// Opens the window, or gives nullptr and says why in whyNot when SDL video
// cannot start or the window cannot be made (no display, for one).
std::unique_ptr<Host> TryOpenWindowHost(const WindowSettings& settings, std::string& whyNot);
