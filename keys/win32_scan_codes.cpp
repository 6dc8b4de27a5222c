#include "keys/win32_scan_codes.h"

#include "keys/scan_codes.h"

namespace {

constexpr unsigned ScanCodeShift = 16;
constexpr std::uint32_t ScanCodeMask = 0xFF;
constexpr std::uint32_t ExtendedBit = 1U << 24U;
constexpr std::uint32_t ReleasedBit = 1U << 31U;

// Windows reports Num Lock as 45h with the extended bit and Pause as 45h
// without it: the other way round from the PC, whose Num Lock is a plain 45h
// and whose Pause is a sequence of its own.
constexpr std::uint8_t NumLockOrPause = 0x45;
// Print Screen comes as E0h 37h alone; the PC wraps it in a fake Shift.
constexpr std::uint8_t PrintScreenCode = 0x37;

}  // namespace

std::vector<std::uint8_t> PcKeyboardBytesFromKeyMessage(std::uint32_t lParam) {
    const auto scan = static_cast<std::uint8_t>((lParam >> ScanCodeShift) & ScanCodeMask);
    const bool extended = (lParam & ExtendedBit) != 0;
    const KeyMotion motion = (lParam & ReleasedBit) != 0 ? KeyMotion::Release : KeyMotion::Press;
    // Codes from 80h up would read as releases: no key has one.
    if (scan == 0 || scan >= BreakBit) {
        return {};
    }
    if (scan == NumLockOrPause) {
        return extended ? ScanCodeBytes(PcScanCode{false, scan}, motion) : PcKeyboardBytes(PauseUsage, motion);
    }
    if (extended && scan == PrintScreenCode) {
        return PcKeyboardBytes(PrintScreenUsage, motion);
    }
    return ScanCodeBytes(PcScanCode{extended, scan}, motion);
}
