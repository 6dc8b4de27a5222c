// The board look (bbs/) behind the terminal's encoder interface: code page
// 437 blocks and shades in ANSI-BBS colours over the caller's whole screen,
// each frame at most a share of bytes a 115200 bps caller can take several
// times a second, the cells that gain most drawn first.
#pragma once

#include <memory>

#include "bbs/board_frame.h"
#include "hosts/terminal/picture_encoder.h"

// A frame's most bytes: at 11.5 KB/s a caller still sees more than five
// frames a second.
inline constexpr std::size_t BoardFrameBudget = 2000;

class BoardEncoder final : public PictureEncoder {
public:
    BoardEncoder(const EncoderSetup& setup, BoardColours colours);
    std::string Encode(const AdapterView& view) override;
    void Reset(const EncoderSetup& setup) override;
    FrameCut CutAfter(std::string_view frame, std::size_t written) const noexcept override;

private:
    BoardColours colours_;
    BoardFrameEncoder frames_;
    bool started_ = false;
};

std::unique_ptr<PictureEncoder> MakeBoardEncoder(const EncoderSetup& setup, BoardColours colours);
