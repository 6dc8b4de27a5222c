// The page's keyboard: KeyboardEvent.code names the physical key, and each
// name stands for one USB HID usage, so the page reaches the same PC scan
// codes as the window (see keys/scan_codes.h).
#pragma once

#include <string_view>

#include "keys/scan_codes.h"

// The usage of the key the browser calls code; 0 (no usage) for names it
// does not know.
UsbUsage UsbUsageForDomCode(std::string_view code);
