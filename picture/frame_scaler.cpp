#include "picture/frame_scaler.h"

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
    columnRuns_.fill(0);
    for (const std::uint16_t column : SourceMap(area_.width, DisplayWidth)) {
        ++columnRuns_[column];
    }
    const auto [shortest, longest] = std::minmax_element(columnRuns_.begin(), columnRuns_.end());
    runsOfTwoToFour_ = *shortest >= 2 && *longest <= 4;
    sourceRows_ = SourceMap(area_.height, DisplayHeight);
}

// The target columns that show a source column are a run, the runs in
// source order. Runs of two to four (pictures 640 to 1280 wide) are written
// four pixels at a time, the next run, of two at least, starting over the
// spare ones; the last run, which has no next to cover them, exactly.
void FrameScaler::WidenRow(const std::uint8_t* sourceRow, std::span<const std::uint32_t, 256> colours,
                           std::uint32_t* targetRow) const {
    constexpr int LastColumn = DisplayWidth - 1;
    std::uint32_t* out = targetRow + area_.x;
    if (runsOfTwoToFour_) {
        for (int column = 0; column < LastColumn; ++column) {
            std::fill_n(out, 4, colours[sourceRow[column]]);
            out += columnRuns_[static_cast<std::size_t>(column)];
        }
    } else {
        for (int column = 0; column < LastColumn; ++column) {
            out = std::fill_n(out, columnRuns_[static_cast<std::size_t>(column)], colours[sourceRow[column]]);
        }
    }
    std::fill_n(out, columnRuns_[LastColumn], colours[sourceRow[LastColumn]]);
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
        const auto pictureRow = static_cast<std::size_t>(y - area_.y);
        if (y > area_.y && sourceRows_[pictureRow] == sourceRows_[pictureRow - 1]) {
            std::memcpy(row, RowAt(target, y - 1), width * sizeof(std::uint32_t));
            continue;
        }
        std::fill_n(row, static_cast<std::size_t>(area_.x), border);
        WidenRow(indices.data() + std::size_t{sourceRows_[pictureRow]} * DisplayWidth, colours, row);
        std::fill_n(row + area_.x + area_.width, rightBorder, border);
    }
}
