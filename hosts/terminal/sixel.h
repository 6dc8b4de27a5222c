// The display as a sixel image: the DAC's colours as colour registers, the
// picture scaled as the window scales it (picture/frame_scaler.h) to a 4:3
// area of the terminal's text area, written band by band of six rows, each
// colour of a band as one run-length coded row of sixels.
//
// A later row of a band paints over an earlier one, so a colour's row may
// also set the pixels of every colour that comes after it in the band:
// the colours go most used first, and each row sets those pixels wherever
// that makes a run longer. The colours whose own pixels change most often
// across the band go first, so the busiest patterns are painted over
// rather than written out: a frame of the intro is about a seventh shorter
// than with each colour's own pixels only. The registers are numbered
// afresh each frame, one for each colour (indices of the same colour share
// one), the most used first, so that the most selected numbers are the
// shortest.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "picture/letterbox.h"
#include "platform/display.h"
#include "platform/ports.h"

// How a terminal turns a colour register's percentage into an 8-bit level:
// rounded (libsixel and most), truncated (mlterm), or truncated to 16 bits
// and their high byte kept (xterm, as X colours are 16-bit).
enum class SixelLevels { Rounded, Truncated, ThroughSixteenBits };

// The level the terminal shows for a percentage (0..100).
std::uint8_t SixelLevel(int percentage, SixelLevels levels);

// The percentage for a 6-bit DAC value whose level comes back nearest to
// the window's 8-bit level for it (DacTo8Bit): within 1 in each of the
// three ways.
int SixelPercentage(std::uint8_t dacValue, SixelLevels levels);

class SixelWriter {
public:
    // The picture fills `area` of a canvas whose top-left is the image's:
    // the rows above it and the columns left of it are sixels left unset,
    // which keep what the screen shows there.
    explicit SixelWriter(DisplayArea area, SixelLevels levels = SixelLevels::Rounded);

    // Appends the whole image, from its DCS to its ST.
    void Write(std::span<const std::uint8_t, DisplayPixels> pixels, const std::array<DacColour, 256>& palette,
               std::string& out);

    DisplayArea Area() const { return area_; }

private:
    void DefineColours(std::span<const std::uint8_t, DisplayPixels> pixels, const std::array<DacColour, 256>& palette,
                       std::string& out);
    // The band's bits per colour and picture column; the colours it uses.
    void GatherBand(std::span<const std::uint8_t, DisplayPixels> pixels, int band);
    char* WriteBand(char* out);
    char* WriteColourRow(std::size_t colour, char* out);

    DisplayArea area_;
    SixelLevels levels_;
    std::vector<std::uint16_t> sourceColumns_;  // per picture column
    std::vector<std::uint16_t> sourceRows_;     // per picture row
    std::vector<std::uint8_t> bits_;            // per register, picture column: the band's sixel
    std::vector<std::uint8_t> painted_;         // per picture column: the band's pixels done, or not ours
    std::array<std::uint32_t, 256> counts_{};
    std::array<std::uint32_t, 256> rowSums_{};   // per colour, its pixels in the band
    std::vector<std::uint8_t> order_;            // the band's registers, busiest first
    std::array<std::uint8_t, 256> registers_{};  // per palette index
    std::vector<std::uint8_t> widened_;          // one source row, per picture column
};
