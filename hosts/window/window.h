// The window: the emulated PC's display in an SDL2 window and the real
// keyboard as its PC keyboard.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/display.h"
#include "platform/ports.h"
#include "seam/host.h"
#include "seam/host_settings.h"

inline constexpr const char* WindowTitle = "Tarnwickgallopade BBS";

// True when SDL finds a real display to open a window on; otherwise false
// with the reason in whyNot.
bool WindowHostAvailable(std::string& whyNot);

struct WindowPixels {
    int width, height;
};

// The size the window opens at in a usable display area (0 x 0: not known):
// 320 x 240 times the scale asked, or the largest whole scale below it that
// fits; where not even 320 x 240 fits, the largest 4:3 size that does.
WindowPixels StartingWindowSize(int scale, int usableWidth, int usableHeight);

// The window host; its window opens at the first frame.
std::unique_ptr<Host> MakeWindowHost(const HostSettings& settings);
