#include "intro/logo.h"

namespace {

constexpr std::size_t LogoOrigin = 25 * 320 + 30;

}  // namespace

void DrawLogo(PixelBuffer& buffer) {
    for (int r = 0; r < LogoHeight; ++r) {
        for (int c = 0; c < LogoWidth; ++c) {
            const std::uint8_t v = LogoImage[static_cast<std::size_t>(r * LogoWidth + c)];
            if (v != 0) {
                buffer[LogoOrigin + static_cast<std::size_t>(r * 320 + c)] = v;
            }
        }
    }
}
