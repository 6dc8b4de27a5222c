/*
 * Turns a file name into a recording format and a format into a recorder. RecordingFormatFor reads
 * the extension, RecordingFormatAvailable says whether that format can be written here, and
 * MakeRecorder builds the recorder around the open file. GIF is handled in this program; the other
 * formats go through TheVideoModule, so a GIF recording does not load the module.
 */
#include "recorders/recorder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

#include "recorders/gif_recorder.h"
#include "recorders/video_module.h"
#include "recorders/video_recorder.h"

namespace {

// Gif shares the Matroska result only to complete the switch: both callers deal with Gif before
// they ask.
VideoKind KindOf(RecordingFormat format) {
    switch (format) {
        case RecordingFormat::Mp4: return VideoKind::H264Mp4;
        case RecordingFormat::WebM: return VideoKind::Vp9WebM;
        case RecordingFormat::Gif:
        case RecordingFormat::Matroska: break;
    }
    return VideoKind::LosslessMatroska;
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string LowerCase(std::string_view text) {
    std::string lower(text);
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
    // name. Cutting the folders off first keeps a dot in "clips.v1/run" from counting as an
    // extension.
    const std::string_view name = path.substr(path.find_last_of('/') + 1);
    const std::size_t dot = name.find_last_of('.');
    // ".gif" alone is a hidden file's name, not an extension.
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    const std::string extension = LowerCase(name.substr(dot));
    for (const auto& [known, format] : Extensions) {
        if (extension == known) {
            return format;
        }
    }
    return std::nullopt;
}

bool RecordingFormatAvailable(RecordingFormat format, std::string& whyNot) {
    if (format == RecordingFormat::Gif) {
        return true;
    }
    const VideoModule& module = TheVideoModule();
    if (module.available == nullptr) {
        whyNot = module.whyNot;
        return false;
    }
    return module.available(KindOf(format), whyNot);
}

// Ask RecordingFormatAvailable first: a video format without its module
// gives no recorder.
std::unique_ptr<Recorder> MakeRecorder(RecordingFormat format, std::FILE* file, double framesPerSecond) {
    if (format == RecordingFormat::Gif) {
        return std::make_unique<GifRecorder>(file, framesPerSecond);
    }
    const VideoModule& module = TheVideoModule();
    return module.make != nullptr ? std::unique_ptr<Recorder>(module.make(file, KindOf(format), framesPerSecond))
                                  : nullptr;
}
