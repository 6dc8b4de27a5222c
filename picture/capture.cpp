/*
 * Copies the view's pixels and palette into a frame of its own, so later drawing cannot change it,
 * and writes such a frame out as a PNG.
 */
#include "picture/capture.h"

#include <algorithm>
#include <vector>

#include "picture/png_writer.h"

Frame CaptureDisplay(const AdapterView& view) {
    Frame frame{};
    std::copy(view.pixels.begin(), view.pixels.end(), frame.pixels.begin());
    frame.palette = view.palette;
    return frame;
}

bool WritePng(std::FILE* file, const Frame& frame) {
    std::array<PngColour, 256> colours{};
    std::transform(frame.palette.begin(), frame.palette.end(), colours.begin(), [](DacColour colour) {
        return PngColour{DacTo8Bit(colour.red), DacTo8Bit(colour.green), DacTo8Bit(colour.blue)};
    });
    const std::vector<std::uint8_t> png = EncodeIndexedPng(frame.pixels, DisplayWidth, DisplayHeight, colours);
    // Flushing brings out errors on bytes still buffered; the file stays open for the caller.
    return !png.empty() && std::fwrite(png.data(), 1, png.size(), file) == png.size() && std::fflush(file) == 0 &&
           std::ferror(file) == 0;
}
