// The video module: the part of the program that links FFmpeg's libraries,
// loaded only for a video recording. It is loaded only by an absolute path
// the program knows to be its own: derived from the command's resolved path,
// or fixed when the program was built. Never from the current directory or
// the library search path, where anyone could have put a file of that name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "recorders/video_recorder.h"

// The module's entry points, or why it could not be loaded.
struct VideoModule {
    decltype(&MakeVideoRecorder) make = nullptr;
    decltype(&VideoEncoderAvailableHere) available = nullptr;
    std::string whyNot;  // one phrase, with the dynamic loader's words naming the path tried
};

// Where the module is for the command at `command` (its resolved absolute
// path; empty when unknown): beside it, as in the build tree, when a file is
// there, else where the install put it relative to the command. For an
// unknown command, `fixed` when it is absolute; otherwise none.
std::optional<std::filesystem::path> VideoModulePath(const std::filesystem::path& command,
                                                     const std::filesystem::path& fixed);

// Loads the module at `path`; entry points null and the reason in whyNot
// when that fails or the file is not the video module.
VideoModule LoadVideoModule(const std::filesystem::path& path);

// This program's own module, loaded at the first call.
const VideoModule& TheVideoModule();
