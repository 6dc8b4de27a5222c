// The terminal's picture in pixels, for terminals that draw them: the
// frame as a kitty image or as a sixel image, behind the encoder
// interface, and which of those (or the block-symbol cells) a terminal
// gets from what it answered.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "hosts/terminal/kitty_graphics.h"
#include "hosts/terminal/picture_encoder.h"
#include "hosts/terminal/sixel.h"
#include "seam/host_settings.h"

// kitty's graphics when it answered the graphics query; sixel when the
// device attributes, or a CTerm terminal's own, list 4; else cells.
TerminalPixels ChoosePixels(const ProbeAnswers& answers);

// How the terminal that answered so turns sixel percentages into levels:
// xterm through 16-bit X colours, the others we know by truncating.
SixelLevels SixelLevelsOf(const ProbeAnswers& answers);

// The encoder for the way asked (Auto: chosen from the answers).
std::unique_ptr<PictureEncoder> MakePictureEncoder(const EncoderSetup& setup, TerminalPixels pixels);

// The same frame again is no bytes: the terminal shows it already.
class SameFrame {
public:
    bool Repeats(const AdapterView& view);
    void Forget() { known_ = false; }

private:
    bool known_ = false;
    std::array<std::uint8_t, DisplayPixels> pixels_{};
    std::array<DacColour, 256> palette_{};
};

// Each frame one synchronized update: the cursor to the area's top-left,
// the image in chunks, the cursor left where it was (C=1).
class KittyEncoder final : public PictureEncoder {
public:
    explicit KittyEncoder(const EncoderSetup& setup);

    std::string Encode(const AdapterView& view) override;
    void Reset(const EncoderSetup& setup) override;
    FrameCut CutAfter(std::string_view frame, std::size_t written) const noexcept override;
    std::string_view Erasure() const noexcept override { return KittyDeleteImage; }

    PictureArea Area() const { return area_; }

private:
    PictureArea area_;
    bool clear_ = true;
    SameFrame same_;
};

// Each frame one synchronized update: sixel scrolling off (the image then
// starts at the screen's top-left and never scrolls it), the cursor saved,
// the image, the cursor put back.
class SixelEncoder final : public PictureEncoder {
public:
    explicit SixelEncoder(const EncoderSetup& setup);

    std::string Encode(const AdapterView& view) override;
    void Reset(const EncoderSetup& setup) override;
    FrameCut CutAfter(std::string_view frame, std::size_t written) const noexcept override;
    // Erasing the screen takes the image with it (xterm, mlterm); sixel
    // scrolling is put back as terminals start.
    std::string_view Erasure() const noexcept override;

    DisplayArea Area() const { return writer_.Area(); }

private:
    static SixelWriter WriterFor(const EncoderSetup& setup);

    SixelWriter writer_;
    bool clear_ = true;
    SameFrame same_;
};
