// The Windows program records nothing: Debian's mingw-w64 brings neither
// giflib nor FFmpeg. Every --record is refused before the run starts, with
// that reason.
#include "recorders/recorder.h"

// Any name stands for a format, so that the refusal gives the reason that
// holds for all of them.
std::optional<RecordingFormat> RecordingFormatFor(std::string_view /*path*/) { return RecordingFormat::Gif; }

bool RecordingFormatAvailable(RecordingFormat /*format*/, std::string& whyNot) {
    whyNot = "the Windows program records no GIFs or videos";
    return false;
}

std::unique_ptr<Recorder> MakeRecorder(RecordingFormat /*format*/, std::FILE* /*file*/, double /*framesPerSecond*/) {
    return nullptr;
}
