// The terminal's picture in block symbols, cell by cell
// (hosts/terminal/terminal_frame.h), behind the encoder interface.
#pragma once

#include <memory>

#include "hosts/terminal/picture_encoder.h"
#include "hosts/terminal/terminal_frame.h"

class CellEncoder final : public PictureEncoder {
public:
    explicit CellEncoder(const EncoderSetup& setup);

    std::string Encode(const AdapterView& view) override;
    void Reset(const EncoderSetup& setup) override;
    FrameCut CutAfter(std::string_view frame, std::size_t written) const noexcept override;

private:
    FrameEncoder frames_;
};

std::unique_ptr<PictureEncoder> MakeCellEncoder(const EncoderSetup& setup);

// The first place at or after `from` where no escape sequence (CSI) or
// UTF-8 character of the bytes is cut in two.
std::size_t WholeUpTo(std::string_view bytes, std::size_t from) noexcept;
