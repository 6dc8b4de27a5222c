// The window: the emulated PC's display in an SDL2 window and the real
// keyboard as its PC keyboard.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "seam/host.h"
#include "seam/host_settings.h"
#include "platform/display.h"
#include "platform/ports.h"

inline constexpr const char* WindowTitle = "Tarnwickgallopade BBS";

// True when SDL finds a real display to open a window on; otherwise false
// with the reason in whyNot.
bool WindowHostAvailable(std::string& whyNot);

// The window host; its window opens at the first frame.
std::unique_ptr<Host> MakeWindowHost(const HostSettings& settings);
