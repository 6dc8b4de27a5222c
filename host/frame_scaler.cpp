#include "host/frame_scaler.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint32_t* RowAt(const Surface32& surface, int y) {
    // Surface rows start 4-byte aligned: the pitch is a multiple of 4.
    return reinterpret_cast<std::uint32_t*>(surface.pixels + static_cast<std::ptrdiff_t>(y) * surface.pitch);
}

std::vector<std::uint16_t> SourceMap(int targetSize, int sourceSize) {
    std::vector<std::uint16_t> map(static_cast<std::size_t>(targetSize));
    for (int t = 0; t < targetSize; ++t) {
        map[static_cast<std::size_t>(t)] = static_cast<std::uint16_t>(SourceUnderCentre(t, targetSize, sourceSize));
    }
    return map;
}

}  // namespace

// The centre of target pixel t lies at (t + 1/2) / targetSize of the way
// across, in source pixel floor((t + 1/2) * sourceSize / targetSize); in whole
// numbers, so that no rounding can move a pixel that falls on a boundary.
int SourceUnderCentre(int target, int targetSize, int sourceSize) {
    return static_cast<int>((2LL * target + 1) * sourceSize / (2LL * targetSize));
}

void FrameScaler::FitTo(int width, int height) {
    if (width == width_ && height == height_) {
        return;
    }
    width_ = width;
    height_ = height;
    area_ = FitDisplayArea(width, height);
    sourceColumns_ = SourceMap(area_.width, DisplayWidth);
    sourceRows_ = SourceMap(area_.height, DisplayHeight);
}

void FrameScaler::WidenRow(const std::uint8_t* sourceRow, std::span<const std::uint32_t, 256> colours,
                           std::uint32_t* targetRow) const {
    std::uint32_t* out = targetRow + area_.x;
    for (const std::uint16_t column : sourceColumns_) {
        *out++ = colours[sourceRow[column]];
    }
}

// Each source row goes through the colour table once, into the first target
// row that shows it; the other rows that show it are copies of that row.
void FrameScaler::Draw(std::span<const std::uint8_t, DisplayPixels> indices,
                       std::span<const std::uint32_t, 256> colours, const Surface32& target) {
    FitTo(target.width, target.height);
    const std::uint32_t border = colours[0];
    const auto width = static_cast<std::size_t>(target.width);
    const auto rightBorder = static_cast<std::size_t>(target.width - area_.x - area_.width);
    const int pictureEnd = area_.y + area_.height;
    for (int y = 0; y < target.height; ++y) {
        std::uint32_t* row = RowAt(target, y);
        if (y < area_.y || y >= pictureEnd) {
            std::fill_n(row, width, border);
            continue;
        }
        const std::size_t pictureRow = static_cast<std::size_t>(y - area_.y);
        if (y > area_.y && sourceRows_[pictureRow] == sourceRows_[pictureRow - 1]) {
            std::memcpy(row, RowAt(target, y - 1), width * sizeof(std::uint32_t));
            continue;
        }
        std::fill_n(row, static_cast<std::size_t>(area_.x), border);
        WidenRow(indices.data() + std::size_t{sourceRows_[pictureRow]} * DisplayWidth, colours, row);
        std::fill_n(row + area_.x + area_.width, rightBorder, border);
    }
}
