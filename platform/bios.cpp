#include "platform/bios.h"

#include <algorithm>
#include <array>

#include "platform/display.h"
#include "platform/font.h"
#include "platform/ports.h"

namespace {

std::uint8_t videoMode = TextMode80x25;
CursorPosition cursor{0, 0};
bool modeWasSet = false;

// The first 32 entries of the adapter's power-on table for mode 13h: the
// sixteen text colours, then a ramp of sixteen greys. The rest start black.
void LoadDefaultColourTable() {
    static constexpr std::array<DacColour, 16> textColours{{
        {0, 0, 0}, {0, 0, 42}, {0, 42, 0}, {0, 42, 42}, {42, 0, 0}, {42, 0, 42}, {42, 21, 0}, {42, 42, 42},
        {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
    }};
    static constexpr std::array<std::uint8_t, 16> greys{0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    DacTable.fill(DacColour{0, 0, 0});
    std::copy(textColours.begin(), textColours.end(), DacTable.begin());
    for (std::size_t i = 0; i < greys.size(); ++i) {
        DacTable[16 + i] = DacColour{greys[i], greys[i], greys[i]};
    }
}

void ClearTextPage() {
    for (std::size_t cell = 0; cell < TextPage.size(); cell += 2) {
        TextPage[cell] = 0x20;
        TextPage[cell + 1] = 0x07;
    }
}

}  // namespace

void BiosSetVideoMode(std::uint8_t mode) {
    videoMode = mode;
    modeWasSet = true;
    cursor = CursorPosition{0, 0};
    if (mode == GraphicsMode320x200) {
        VideoMemory.fill(0);
        LoadDefaultColourTable();
    } else if (mode == TextMode80x25) {
        ClearTextPage();
    }
}

void BiosSetCursorPosition(std::uint8_t /*page*/, std::uint8_t row, std::uint8_t column) {
    cursor = CursorPosition{row, column};
}

const std::uint8_t* BiosGetFont8x16() { return AdapterFont.data(); }

std::uint8_t CurrentVideoMode() { return videoMode; }

CursorPosition CurrentCursorPosition() { return cursor; }

bool VideoModeWasSet() { return modeWasSet; }

void ResetVideoBios() {
    BiosSetVideoMode(TextMode80x25);
    modeWasSet = false;
}
