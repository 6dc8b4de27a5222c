// The VGA's mode-13h refresh, the pace every host keeps unless told
// otherwise, and the paces a host may be given.
#pragma once

// 25.175 MHz dot clock over 800 x 449 dots a frame: the one frame rate of
// the window and the terminal. Recordings keep it as the exact ratio.
inline constexpr long VgaDotClockHz = 25'175'000;
inline constexpr long VgaDotsPerFrame = 800 * 449;
inline constexpr double VgaRefreshHz = static_cast<double>(VgaDotClockHz) / static_cast<double>(VgaDotsPerFrame);

// The paces a host may be given: 0 (no waiting) or one in this range. Below
// one frame a second a key or a signal would still be seen at once, but the
// picture would stand still for good.
inline constexpr double SlowestPace = 1;
inline constexpr double FastestPace = 10000;
constexpr bool PaceAllowed(double framesPerSecond) {
    return framesPerSecond == 0 || (framesPerSecond >= SlowestPace && framesPerSecond <= FastestPace);
}
