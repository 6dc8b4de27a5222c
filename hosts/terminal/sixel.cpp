#include "hosts/terminal/sixel.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "picture/capture.h"
#include "picture/frame_scaler.h"

namespace {

constexpr int BandRows = 6;
constexpr char NoSixel = '?';  // 3Fh: a sixel with no pixel set

constexpr std::uint8_t LevelOf(int percentage, SixelLevels levels) {
    switch (levels) {
        case SixelLevels::Truncated: return static_cast<std::uint8_t>(percentage * 255 / 100);
        case SixelLevels::ThroughSixteenBits: return static_cast<std::uint8_t>(percentage * 65535 / 100 >> 8);
        case SixelLevels::Rounded: break;
    }
    return static_cast<std::uint8_t>((percentage * 255 + 50) / 100);
}

constexpr int Distance(int a, int b) { return a < b ? b - a : a - b; }

// For each way and each 6-bit value, the first percentage whose level is
// nearest to the window's.
constexpr std::array<std::array<std::uint8_t, 64>, 3> Percentages = [] {
    std::array<std::array<std::uint8_t, 64>, 3> table{};
    for (std::size_t way = 0; way < table.size(); ++way) {
        const auto levels = static_cast<SixelLevels>(way);
        for (std::size_t value = 0; value < 64; ++value) {
            const int wanted = DacTo8Bit(static_cast<std::uint8_t>(value));
            int best = 0;
            for (int percentage = 1; percentage <= 100; ++percentage) {
                if (Distance(LevelOf(percentage, levels), wanted) < Distance(LevelOf(best, levels), wanted)) {
                    best = percentage;
                }
            }
            table[way][value] = static_cast<std::uint8_t>(best);
        }
    }
    return table;
}();

char* WriteNumber(char* out, unsigned value) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        *out++ = digits[--count];
    }
    return out;
}

// A run of one sixel: repeated where that is no longer than "!n" and the sixel.
char* WriteRun(char* out, char sixel, int count) {
    if (count >= 4) {
        *out++ = '!';
        out = WriteNumber(out, static_cast<unsigned>(count));
        *out++ = sixel;
        return out;
    }
    for (int i = 0; i < count; ++i) {
        *out++ = sixel;
    }
    return out;
}

std::vector<std::uint16_t> SourceMap(int targetSize, int sourceSize) {
    std::vector<std::uint16_t> map(static_cast<std::size_t>(std::max(targetSize, 0)));
    for (std::size_t t = 0; t < map.size(); ++t) {
        map[t] = static_cast<std::uint16_t>(SourceUnderCentre(static_cast<int>(t), targetSize, sourceSize));
    }
    return map;
}

}  // namespace

std::uint8_t SixelLevel(int percentage, SixelLevels levels) { return LevelOf(std::clamp(percentage, 0, 100), levels); }

int SixelPercentage(std::uint8_t dacValue, SixelLevels levels) {
    return Percentages[static_cast<std::size_t>(levels)][dacValue & 63U];
}

SixelWriter::SixelWriter(DisplayArea area, SixelLevels levels)
    : area_(area),
      levels_(levels),
      sourceColumns_(SourceMap(area.width, DisplayWidth)),
      sourceRows_(SourceMap(area.height, DisplayHeight)),
      bits_(256 * static_cast<std::size_t>(std::max(area.width, 0))),
      painted_(static_cast<std::size_t>(std::max(area.width, 0))),
      widened_(static_cast<std::size_t>(std::max(area.width, 0))) {}

void SixelWriter::Write(std::span<const std::uint8_t, DisplayPixels> pixels, const std::array<DacColour, 256>& palette,
                        std::string& out) {
    // P2 = 1: pixels no sixel sets keep what is under them. The raster
    // attributes make the pixels square.
    out += "\x1bP0;1;0q\"1;1;";
    out += std::to_string(area_.x + area_.width);
    out += ';';
    out += std::to_string(area_.y + area_.height);
    DefineColours(pixels, palette, out);
    const auto width = static_cast<std::size_t>(area_.width);
    const int bands = (area_.y + area_.height + BandRows - 1) / BandRows;
    for (int band = 0; band < bands; ++band) {
        GatherBand(pixels, band);
        const auto colours = static_cast<std::size_t>(
            std::count_if(counts_.begin(), counts_.end(), [](std::uint32_t count) { return count != 0; }));
        // A colour's row is at most its select, the blank run up to the
        // picture, a sixel per column and a carriage return.
        const std::size_t start = out.size();
        out.resize(start + colours * (width + 16) + 1);
        char* end = WriteBand(out.data() + start);
        if (band + 1 < bands) {
            *end++ = '-';
        }
        out.resize(static_cast<std::size_t>(end - out.data()));
    }
    out += "\x1b\\";
}

// Indices of the same colour share a register: fewer colours in a band
// are fewer rows of sixels (the intro's palette repeats a third of the
// colours it shows).
void SixelWriter::DefineColours(std::span<const std::uint8_t, DisplayPixels> pixels,
                                const std::array<DacColour, 256>& palette, std::string& out) {
    std::array<std::uint32_t, 256> uses{};
    for (const std::uint8_t pixel : pixels) {
        ++uses[pixel];
    }
    const auto key = [&](std::size_t index) {
        const DacColour& colour = palette[index];
        return (colour.red & 63U) << 12U | (colour.green & 63U) << 6U | (colour.blue & 63U);
    };
    // The colours shown, each with its uses and its first index.
    struct Shown {
        std::uint32_t key;
        std::uint32_t uses;
        std::uint8_t index;
    };
    std::vector<Shown> shown;
    for (std::size_t index = 0; index < uses.size(); ++index) {
        if (uses[index] == 0) {
            continue;
        }
        const auto same = std::find_if(shown.begin(), shown.end(), [&](const Shown& s) { return s.key == key(index); });
        if (same != shown.end()) {
            same->uses += uses[index];
        } else {
            shown.push_back({key(index), uses[index], static_cast<std::uint8_t>(index)});
        }
    }
    std::stable_sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) { return a.uses > b.uses; });
    char buffer[32];
    for (std::size_t rank = 0; rank < shown.size(); ++rank) {
        const DacColour& colour = palette[shown[rank].index];
        char* at = buffer;
        *at++ = '#';
        at = WriteNumber(at, static_cast<unsigned>(rank));
        *at++ = ';';
        *at++ = '2';
        for (const std::uint8_t value : {colour.red, colour.green, colour.blue}) {
            *at++ = ';';
            at = WriteNumber(at, static_cast<unsigned>(SixelPercentage(value, levels_)));
        }
        out.append(buffer, at);
    }
    for (std::size_t index = 0; index < uses.size(); ++index) {
        const auto same = std::find_if(shown.begin(), shown.end(), [&](const Shown& s) { return s.key == key(index); });
        registers_[index] = static_cast<std::uint8_t>(same == shown.end() ? 0 : same - shown.begin());
    }
}

// The rows of a band that show the same source row (the picture scaled up)
// are set together.
void SixelWriter::GatherBand(std::span<const std::uint8_t, DisplayPixels> pixels, int band) {
    const auto width = static_cast<std::size_t>(area_.width);
    const bool unscaled = area_.width == DisplayWidth;
    const auto inPicture = [&](int row) {
        const int y = band * BandRows + row - area_.y;
        return y >= 0 && y < area_.height;
    };
    std::uint8_t outside = 0;
    for (int row = 0; row < BandRows; ++row) {
        outside = static_cast<std::uint8_t>(outside | (inPicture(row) ? 0U : 1U << static_cast<unsigned>(row)));
    }
    std::fill(painted_.begin(), painted_.end(), outside);
    int row = 0;
    while (row < BandRows) {
        if (!inPicture(row)) {
            ++row;
            continue;
        }
        const auto sourceRow = [&](int r) {
            return sourceRows_[static_cast<std::size_t>(band * BandRows + r - area_.y)];
        };
        const std::uint16_t source = sourceRow(row);
        std::uint8_t sixel = 0;
        while (row < BandRows && inPicture(row) && sourceRow(row) == source) {
            sixel = static_cast<std::uint8_t>(sixel | 1U << static_cast<unsigned>(row));
            ++row;
        }
        const auto pixelsSet = static_cast<std::uint32_t>(std::popcount(sixel));
        // The row's registers, scaled.
        const std::uint8_t* line = pixels.data() + std::size_t{source} * DisplayWidth;
        if (unscaled) {
            for (std::size_t x = 0; x < width; ++x) {
                widened_[x] = registers_[line[x]];
            }
        } else {
            for (std::size_t x = 0; x < width; ++x) {
                widened_[x] = registers_[line[sourceColumns_[x]]];
            }
        }
        line = widened_.data();
        std::uint8_t* bits = bits_.data();
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t colour = line[x];
            bits[std::size_t{colour} * width + x] |= sixel;
            counts_[colour] += pixelsSet;
        }
    }
}

// Each colour of the band in turn, those whose sixels change most often
// across first, from the band's left edge: "#n", its sixels, "$" back to
// the left edge.
char* SixelWriter::WriteBand(char* out) {
    order_.clear();
    for (std::size_t colour = 0; colour < counts_.size(); ++colour) {
        if (counts_[colour] != 0) {
            order_.push_back(static_cast<std::uint8_t>(colour));
        }
    }
    const auto width = static_cast<std::size_t>(area_.width);
    for (const std::uint8_t colour : order_) {
        const std::uint8_t* own = bits_.data() + std::size_t{colour} * width;
        std::uint32_t changes = 0;
        for (std::size_t x = 1; x < width; ++x) {
            changes += own[x] != own[x - 1] ? 1U : 0U;
        }
        counts_[colour] = changes;
    }
    std::sort(order_.begin(), order_.end(), [&](std::uint8_t a, std::uint8_t b) {
        return counts_[a] != counts_[b] ? counts_[a] > counts_[b] : a < b;
    });
    for (std::size_t i = 0; i < order_.size(); ++i) {
        if (i > 0) {
            *out++ = '$';
        }
        *out++ = '#';
        out = WriteNumber(out, order_[i]);
        out = WriteColourRow(order_[i], out);
        counts_[order_[i]] = 0;
    }
    return out;
}

// Run-length coded up to the colour's last column, each run as long as a
// sixel can be found that sets every pixel of the colour in it and none
// painted before (the rest of its pixels are painted over later), the
// columns left of the picture with the blanks that follow. The colour's
// bits are left cleared.
char* SixelWriter::WriteColourRow(std::size_t colour, char* out) {
    const auto width = static_cast<std::size_t>(area_.width);
    std::uint8_t* own = bits_.data() + colour * width;
    std::uint8_t* painted = painted_.data();
    std::size_t end = width;
    while (own[end - 1] == 0) {
        --end;
    }
    int blanks = area_.x;  // the columns left of the picture
    std::size_t x = 0;
    while (x < end) {
        // The longest run from x: some sixel holds every pixel of the
        // colour in it and none painted before.
        unsigned needed = 0;
        unsigned allowed = 0x3FU;
        const std::size_t from = x;
        for (; x < end; ++x) {
            const unsigned mine = own[x];
            const unsigned open = allowed & ~unsigned{painted[x]};
            if (((needed | mine) & ~open) != 0) {
                break;
            }
            needed |= mine;
            allowed = open;
            painted[x] = static_cast<std::uint8_t>(painted[x] | mine);
            own[x] = 0;
        }
        // A run that sets nothing joins the blanks before it.
        if (needed == 0) {
            blanks += static_cast<int>(x - from);
            continue;
        }
        out = WriteRun(out, NoSixel, blanks);
        blanks = 0;
        out = WriteRun(out, static_cast<char>(NoSixel + static_cast<int>(needed)), static_cast<int>(x - from));
    }
    return out;
}
