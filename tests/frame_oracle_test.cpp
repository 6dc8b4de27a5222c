// Whole frames of the real intro against the same frames composed from the
// straightforward forms, step by step in the frame order, over more than a
// full scroll cycle.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "intro/message.h"
#include "platform/bios.h"
#include "platform/display.h"
#include "platform/random.h"
#include "reference/reference.h"
#include "tests/scripted_intro.h"

namespace {

std::uint64_t Fingerprint(const PixelBuffer& frame) {
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    for (const std::uint8_t byte : frame) {
        hash = (hash ^ byte) * 1099511628211ULL;
    }
    return hash;
}

// The intro's frame, counter rules included, written out plainly.
class ReferenceIntro {
public:
    ReferenceIntro() {
        fire_->fill(0);
        RandomReset();
    }

    const PixelBuffer& NextFrame() {
        angleX_ = angleX_ + 11 > 255 ? 0 : angleX_ + 11;
        angleY_ = angleY_ + 10 > 255 ? 0 : angleY_ + 10;
        angleZ_ = angleZ_ + 6 > 255 ? 0 : angleZ_ + 6;
        for (int spark = 0; spark < 601; ++spark) {
            (*fire_)[60000 + RandomBelow(2000)] = 255;
        }
        scrollX_ = scrollX_ - 5 < -2550 ? 320 : scrollX_ - 5;
        frameCount_ = static_cast<std::int16_t>(frameCount_ + 1);
        reference::BurnFire(*fire_);
        reference::StretchFire(*fire_, *frame_);
        reference::DrawMessage(Message, scrollX_, 160, 255, BiosGetFont8x16(), *frame_);
        reference::DrawLogo(*frame_);
        reference::SmoothBand(*frame_);
        reference::RenderSword(angleX_, angleY_, angleZ_, frameCount_, *frame_);
        return *frame_;
    }

private:
    std::unique_ptr<PixelBuffer> fire_ = std::make_unique<PixelBuffer>();
    std::unique_ptr<PixelBuffer> frame_ = std::make_unique<PixelBuffer>();
    int angleX_ = 0;
    int angleY_ = 0;
    int angleZ_ = 0;
    int scrollX_ = 320;
    std::int16_t frameCount_ = 0;
};

TEST(WholeFrames, EveryFrameShownEqualsTheStraightforwardComposition) {
    constexpr int Frames = 700;
    std::vector<std::uint64_t> shown;
    intro_test::RunIntroFrames(Frames, [&](int, IntroState&) { shown.push_back(Fingerprint(VideoMemory)); });
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(Frames));

    ReferenceIntro plain;
    for (int frame = 1; frame <= Frames; ++frame) {
        ASSERT_EQ(Fingerprint(plain.NextFrame()), shown[static_cast<std::size_t>(frame - 1)]) << "frame " << frame;
    }
}

}  // namespace
