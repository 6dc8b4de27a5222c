#include "intro/driver.h"

#include <algorithm>

#include "intro/end_screen.h"
#include "intro/fire.h"
#include "intro/logo.h"
#include "intro/message.h"
#include "platform/bios.h"
#include "platform/display.h"
#include "platform/heap.h"
#include "platform/ports.h"
#include "platform/process.h"
#include "sword/geometry.h"
#include "sword/sword.h"
#include "video/palette.h"

PixelBuffer* FireBuffer = nullptr;
PixelBuffer* FrameBuffer = nullptr;
std::int16_t FrameCount = 0;
std::int32_t AngleX = 0;
std::int32_t AngleY = 0;
std::int32_t AngleZ = 0;
std::int32_t ScrollX = 0;

namespace {

constexpr int ExitOutOfMemory = 203;
constexpr std::int32_t ScrollStart = 320;
constexpr std::int32_t ScrollEnd = -2550;  // still drawn; the next step wraps
constexpr std::int16_t MessageTop = 160;
constexpr std::uint8_t MessageColour = 255;

[[noreturn]] void ReportHeapShortage() {
    WriteLine("Not enough memory: the intro needs 128000 bytes free.");
    ExitProgram(ExitOutOfMemory);
}

PixelBuffer* TakePixelBuffer() {
    auto* buffer = static_cast<PixelBuffer*>(HeapTake(sizeof(PixelBuffer)));
    if (buffer == nullptr) {
        ReportHeapShortage();
    }
    return buffer;
}

// Four ramps of 64 entries: black, black to dark blue, dark blue to orange,
// orange to the brightest yellow.
void WritePalette() {
    for (int i = 0; i < 64; ++i) {
        SetDacColor(static_cast<std::uint8_t>(i), 0, 0, 0);
    }
    for (int i = 0; i < 64; ++i) {
        SetDacColor(static_cast<std::uint8_t>(64 + i), 0, 0, static_cast<std::uint8_t>(i / 2));
    }
    for (int i = 0; i < 64; ++i) {
        SetDacColor(static_cast<std::uint8_t>(128 + i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 2),
                    static_cast<std::uint8_t>(31 - i / 2));
    }
    for (int i = 0; i < 64; ++i) {
        SetDacColor(static_cast<std::uint8_t>(192 + i), 63, static_cast<std::uint8_t>(32 + i / 2), 0);
    }
}

void StartUp() {
    InitTrigTables();
    FrameCount = 0;
    ScrollX = ScrollStart;
    AngleX = 0;
    AngleY = 0;
    AngleZ = 0;
    FireBuffer = TakePixelBuffer();
    FrameBuffer = TakePixelBuffer();
    ClearBuffer(0, *FireBuffer);
    ClearBuffer(0, *FrameBuffer);
    SetMode13h();
    WritePalette();
}

// The angles go back to 0 when they pass 255 rather than wrapping modulo 256,
// so each has a period of its own (24, 26 and 43 frames).
void AdvanceAngle(std::int32_t& angle, std::int32_t step) {
    angle += step;
    if (angle > 255) {
        angle = 0;
    }
}

void AdvanceScroll() {
    ScrollX -= 5;
    FrameCount = static_cast<std::int16_t>(FrameCount + 1);
    if (ScrollX < ScrollEnd) {
        ScrollX = ScrollStart;
    }
}

void RunFrame() {
    AdvanceAngle(AngleX, 11);
    AdvanceAngle(AngleY, 10);
    AdvanceAngle(AngleZ, 6);
    SeedSparks();
    AdvanceScroll();
    BurnFire();
    StretchFire();
    DrawMessage(Message, static_cast<std::int16_t>(ScrollX), MessageTop, MessageColour, *FrameBuffer);
    DrawLogo(*FrameBuffer);
    SmoothBand();
    RenderSword();
    ShowBuffer(*FrameBuffer, VideoMemory);
}

// The port holds the last code the keyboard sent: below 80h it was a key
// going down. The key itself is never taken from the keyboard buffer.
bool KeyWentDown() { return InPort(KeyboardDataPort) < 0x80; }

[[noreturn]] void ExitToTextMode() {
    HeapGive(FireBuffer);
    HeapGive(FrameBuffer);
    FireBuffer = nullptr;
    FrameBuffer = nullptr;
    BiosSetVideoMode(TextMode80x25);
    std::copy(EndScreen.begin(), EndScreen.end(), TextPage.begin());
    BiosSetCursorPosition(0, 15, 0);
    ExitProgram(0);
}

}  // namespace

void RunIntro() {
    StartUp();
    do {
        RunFrame();
    } while (!KeyWentDown());
    ExitToTextMode();
}
