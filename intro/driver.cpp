#include "intro/driver.h"

#include <algorithm>

#include "intro/end_screen.h"
#include "intro/fire.h"
#include "intro/logo.h"
#include "intro/message.h"
#include "intro/smooth.h"
#include "platform/bios.h"
#include "platform/display.h"
#include "platform/heap.h"
#include "platform/ports.h"
#include "platform/process.h"
#include "sword/geometry.h"
#include "sword/sword.h"
#include "video/palette.h"

namespace {

constexpr int ExitOutOfMemory = 203;
constexpr std::int32_t ScrollStart = IntroState{}.scrollX;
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

// The angles go back to 0 when they pass 255 rather than wrapping modulo 256,
// so each has a period of its own (24, 26 and 43 frames).
void AdvanceAngle(std::int32_t& angle, std::int32_t step) {
    angle += step;
    if (angle > 255) {
        angle = 0;
    }
}

void AdvanceScroll(IntroState& state) {
    state.scrollX -= 5;
    state.frameCount = static_cast<std::int16_t>(state.frameCount + 1);
    if (state.scrollX < ScrollEnd) {
        state.scrollX = ScrollStart;
    }
}

}  // namespace

void StartIntro(IntroState& state) {
    InitTrigTables();
    state = IntroState{};
    state.fireBuffer = TakePixelBuffer();
    state.frameBuffer = TakePixelBuffer();
    ClearBuffer(0, *state.fireBuffer);
    ClearBuffer(0, *state.frameBuffer);
    SetMode13h();
    WritePalette();
}

SwordPose PoseOf(const IntroState& state) {
    return SwordPose{static_cast<Angle>(state.angleX), static_cast<Angle>(state.angleY),
                     static_cast<Angle>(state.angleZ), state.frameCount};
}

void RenderFrame(IntroState& state) {
    PixelBuffer& fire = *state.fireBuffer;
    PixelBuffer& frame = *state.frameBuffer;
    AdvanceAngle(state.angleX, 11);
    AdvanceAngle(state.angleY, 10);
    AdvanceAngle(state.angleZ, 6);
    SeedSparks(fire);
    AdvanceScroll(state);
    BurnFire(fire);
    StretchFire(fire, frame);
    DrawMessage(Message, static_cast<std::int16_t>(state.scrollX), MessageTop, MessageColour, frame);
    DrawLogo(frame);
    SmoothBand(frame);
    RenderSword(PoseOf(state), frame);
    ShowBuffer(frame, VideoMemory);
}

// The port holds the last code the keyboard sent: below 80h it was a key
// going down. The key itself is never taken from the keyboard buffer.
bool KeyWentDown() { return InPort(KeyboardDataPort) < 0x80; }

void ExitIntro(IntroState& state) {
    HeapGive(state.fireBuffer);
    HeapGive(state.frameBuffer);
    state.fireBuffer = nullptr;
    state.frameBuffer = nullptr;
    BiosSetVideoMode(TextMode80x25);
    std::copy(EndScreen.begin(), EndScreen.end(), TextPage.begin());
    BiosSetCursorPosition(0, 15, 0);
    ExitProgram(0);
}

void RunIntro() {
    IntroState state;
    StartIntro(state);
    do {
        RenderFrame(state);
    } while (!KeyWentDown());
    ExitIntro(state);
}
