/*
 * Adapts the board frame encoder to the picture encoder interface: the output of Start precedes
 * the first graphics frame, and does so again after a Reset.
 */
#include "hosts/remote/board_encoder.h"

#include <algorithm>

BoardEncoder::BoardEncoder(const EncoderSetup& setup, BoardColours colours)
    : colours_(colours), frames_(setup.cells.columns, setup.cells.rows, colours) {}

std::string BoardEncoder::Encode(const AdapterView& view) {
    if (!view.graphics) {
        return {};
    }
    std::string out;
    if (!started_) {
        out = frames_.Start();
        started_ = true;
    }
    out += frames_.Encode(view.pixels, view.palette, BoardFrameBudget);
    return out;
}

void BoardEncoder::Reset(const EncoderSetup& setup) {
    frames_ = BoardFrameEncoder(setup.cells.columns, setup.cells.rows, colours_);
    started_ = false;
}

// Each byte of ours is a CP437 character or part of an ESC [ ... final
// sequence: a cut goes after the sequence it falls in.
FrameCut BoardEncoder::CutAfter(std::string_view frame, std::size_t written) const noexcept {
    std::size_t at = 0;
    while (at < written && at < frame.size()) {
        if (frame[at] == '\x1b') {
            // Skips ESC and '[' together, as '[' (0x5B) would itself pass for a final byte. With
            // ESC[5C and written = 1, the scan passes '5', stops on 'C' and cuts at 4.
            at += 2;
            while (at < frame.size() && (frame[at] < 0x40 || frame[at] > 0x7E)) {
                ++at;
            }
        }
        ++at;
    }
    // A sequence without its final byte carries the scan one past the end, hence the limit.
    return FrameCut{std::min(at, frame.size()), std::string_view()};
}

std::unique_ptr<PictureEncoder> MakeBoardEncoder(const EncoderSetup& setup, BoardColours colours) {
    return std::make_unique<BoardEncoder>(setup, colours);
}
