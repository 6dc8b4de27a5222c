#include "hosts/terminal/cell_encoder.h"

#include <algorithm>

#include "hosts/terminal/sequences.h"

CellEncoder::CellEncoder(const EncoderSetup& setup)
    : frames_(setup.cells, setup.depth, setup.symbols, setup.cellPixels) {}

std::string CellEncoder::Encode(const AdapterView& view) { return frames_.Encode(view.pixels, view.palette); }

void CellEncoder::Reset(const EncoderSetup& setup) { frames_.Resize(setup.cells, setup.cellPixels); }

// A frame is one synchronized update of cursor moves, colours and symbols:
// cut between two of them, it needs only the update closed.
FrameCut CellEncoder::CutAfter(std::string_view frame, std::size_t written) const noexcept {
    if (written == 0) {
        return FrameCut{0, {}};
    }
    const std::size_t end = WholeUpTo(frame, written);
    return FrameCut{end, end < frame.size() ? sequences::SyncEnd : std::string_view()};
}

std::unique_ptr<PictureEncoder> MakeCellEncoder(const EncoderSetup& setup) {
    return std::make_unique<CellEncoder>(setup);
}

std::size_t WholeUpTo(std::string_view bytes, std::size_t from) noexcept {
    std::size_t at = 0;
    while (at < from && at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead == 0x1B) {
            at += 2;  // ESC [, then parameters up to the final byte
            while (at < bytes.size() && (bytes[at] < 0x40 || bytes[at] > 0x7E)) {
                ++at;
            }
            ++at;
        } else {
            at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        }
    }
    return std::min(at, bytes.size());
}
