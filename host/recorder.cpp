/*
 * Picks a recording format from a path's extension and makes the matching recorder: GIF gets its
 * own class, while the three video formats share one and differ by VideoKind.
 */
#include "host/recorder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

#include "host/gif_recorder.h"
#include "host/video_recorder.h"

namespace {

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    // tolower is undefined for negative values other than EOF, so a char above 7Fh goes through
    // unsigned char first.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return lower;
}

constexpr std::array<std::pair<std::string_view, RecordingFormat>, 4> Extensions{{
    {".gif", RecordingFormat::Gif},
    {".mkv", RecordingFormat::Matroska},
    {".mp4", RecordingFormat::Mp4},
    {".webm", RecordingFormat::WebM},
}};

}  // namespace

std::optional<RecordingFormat> RecordingFormatFor(std::string_view path) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // name. Cutting the directories off first keeps the dot in clips.v2/intro from counting.
    const std::string_view name = path.substr(path.find_last_of('/') + 1);
    const std::size_t dot = name.find_last_of('.');
    // ".gif" alone is a hidden file's name, not an extension.
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    // Intro.GIF gives .gif; a trailing dot gives just the dot, which matches nothing.
    const std::string extension = LowerCase(name.substr(dot));
    for (const auto& [known, format] : Extensions) {
        if (extension == known) {
            return format;
        }
    }
    return std::nullopt;
}

std::unique_ptr<Recorder> MakeRecorder(RecordingFormat format, std::FILE* file, double framesPerSecond) {
    switch (format) {
        case RecordingFormat::Gif: return std::make_unique<GifRecorder>(file, framesPerSecond);
        case RecordingFormat::Matroska:
            return std::make_unique<VideoRecorder>(file, VideoKind::LosslessMatroska, framesPerSecond);
        case RecordingFormat::Mp4: return std::make_unique<VideoRecorder>(file, VideoKind::H264Mp4, framesPerSecond);
        case RecordingFormat::WebM: return std::make_unique<VideoRecorder>(file, VideoKind::Vp9WebM, framesPerSecond);
    }
    return nullptr;
}
