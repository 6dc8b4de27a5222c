#include "platform/display.h"

std::array<std::uint8_t, DisplayPixels> VideoMemory{};
std::array<std::uint8_t, TextPageBytes> TextPage{};
