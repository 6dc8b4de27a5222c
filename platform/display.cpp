#include "platform/display.h"

std::array<std::uint8_t, DisplayWidth * DisplayHeight> VideoMemory{};
std::array<std::uint8_t, TextColumns * TextRows * 2> TextPage{};
