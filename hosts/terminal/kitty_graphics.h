// The display as an image of the kitty graphics protocol: the 320x200
// frame sent whole each time, with the same image and placement numbers so
// that it takes the last one's place, scaled by the terminal over a 4:3
// area of cells.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "hosts/terminal/terminal_frame.h"
#include "platform/display.h"
#include "platform/ports.h"

// How the frame's pixels travel: a PNG with the palette (the terminal
// decodes it), or the frame's red, green and blue deflated with zlib.
enum class KittyImageFormat { IndexedPng, DeflatedRgb };

// The image's bytes before they are put in base64; empty when zlib fails.
std::string KittyImageData(std::span<const std::uint8_t, DisplayPixels> pixels,
                           const std::array<DacColour, 256>& palette, KittyImageFormat format);

// The cells the picture covers: the largest area whose pixels are 4:3 on
// the screen, cells cellWidth x cellHeight pixels (0 x 0: not known, a cell
// is then taken to be twice as tall as wide), centred.
PictureArea FitKittyPicture(TerminalSize size, int cellWidth, int cellHeight);

// Appends the commands that show the image data over the area's cells (the
// cursor at the area's top-left), in chunks of at most 4096 bytes of
// base64, the terminal told to answer nothing and not to move the cursor.
void WriteKittyImage(std::string_view data, KittyImageFormat format, const PictureArea& area, std::string& out);

// Removes the image and frees its data in the terminal.
inline constexpr std::string_view KittyDeleteImage = "\x1b_Ga=d,d=I,i=1,q=2\x1b\\";
