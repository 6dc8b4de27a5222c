// The PC keyboard behind the window: SDL names key positions by their USB HID
// usage on the keyboard page, and numbers of its own for media keys.
#pragma once

#include <SDL_scancode.h>

#include <cstdint>
#include <vector>

#include "keys/scan_codes.h"

// The USB usage of the key at this position; 0 (no usage) for positions that
// have none.
UsbUsage UsbUsageFor(SDL_Scancode position);

// Every byte the keyboard sends, in order, when the key at this position goes
// down or comes up; empty when it sends nothing.
std::vector<std::uint8_t> PcKeyboardBytes(SDL_Scancode position, KeyMotion motion);
