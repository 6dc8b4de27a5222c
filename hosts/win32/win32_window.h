// The window on Windows: the emulated PC's display in a Win32 window that
// GDI draws, and the real keyboard as its PC keyboard.
//
// The picture is the display through the DAC's 256 colours, scaled by the
// processor into the client area at 4:3 with whole source pixels (crisp),
// exactly as the Linux window scales it, the rest of the area in colour 0 as
// the VGA's overscan, and put on the window as a 32-bit DIB. The window can
// be resized; Alt+Enter and --fullscreen fill the monitor. The text page
// (the sign-off shown in the window when there is no console) is the
// adapter's 720 x 400 picture, stretched by StretchDIBits the same way, with
// its blinking cursor.
//
// The key messages carry the PC's scan codes (keys/win32_scan_codes.h).
// Closing the window presses Esc, so the intro leaves through its own exit
// sequence exactly as after a key. The window's messages wake the Windows
// form of the wait for the next frame by themselves: the host has nothing
// else to wait on.
#pragma once

#include <memory>
#include <string>

#include "seam/host.h"
#include "seam/host_settings.h"

// True when this process can show windows on a desktop; otherwise false with
// the reason in whyNot (a service's window station has no visible desktop).
bool Win32WindowAvailable(std::string& whyNot);

// The window host; its window opens at the first frame.
std::unique_ptr<Host> MakeWin32Window(const HostSettings& settings);
