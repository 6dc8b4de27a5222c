#include "picture/letterbox.h"

#include <algorithm>

#include "picture/capture.h"

namespace {

std::uint32_t ToArgb(DacColour colour) {
    return 0xFF000000U | static_cast<std::uint32_t>(DacTo8Bit(colour.red)) << 16U |
           static_cast<std::uint32_t>(DacTo8Bit(colour.green)) << 8U | DacTo8Bit(colour.blue);
}

}  // namespace

DisplayArea FitDisplayArea(int drawableWidth, int drawableHeight) {
    DisplayArea area{0, 0, drawableWidth, drawableHeight};
    if (drawableWidth * 3 <= drawableHeight * 4) {
        area.height = drawableWidth * 3 / 4;
    } else {
        area.width = drawableHeight * 4 / 3;
    }
    area.x = (drawableWidth - area.width) / 2;
    area.y = (drawableHeight - area.height) / 2;
    return area;
}

void ConvertToArgb(std::span<const std::uint8_t, DisplayPixels> pixels, const std::array<DacColour, 256>& dac,
                   std::span<std::uint32_t, DisplayPixels> argb) {
    std::array<std::uint32_t, 256> colours{};
    std::transform(dac.begin(), dac.end(), colours.begin(), ToArgb);
    std::transform(pixels.begin(), pixels.end(), argb.begin(),
                   [&colours](std::uint8_t index) { return colours[index]; });
}
