// The PC keyboard behind a Win32 window. The key messages (WM_KEYDOWN,
// WM_KEYUP and their WM_SYS forms) carry the key's own set-1 scan code: bits
// 16 to 23 of lParam hold it, bit 24 says whether the E0h prefix came before
// it, and bit 31 is set when the key went up.
#pragma once

#include <cstdint>
#include <vector>

// Every byte the PC keyboard sends for the key message with this lParam, in
// order; empty when the message names no key (scan code 0).
std::vector<std::uint8_t> PcKeyboardBytesFromKeyMessage(std::uint32_t lParam);
