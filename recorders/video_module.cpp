/*
 * Finds, loads and caches the shared library that holds the video encoders. TheVideoModule
 * resolves the running command's path, VideoModulePath derives the library's path from it, and
 * LoadVideoModule opens that file and looks up its two entry points. A failure at any step ends as
 * null entry points with the reason in whyNot.
 */
#include "recorders/video_module.h"

#include <dlfcn.h>

#include <system_error>

#include "seam/program.h"

namespace {

// The command's own file, as the kernel resolved it; empty when /proc is
// not there to say.
std::filesystem::path ThisCommand() {
    std::error_code error;
    const std::filesystem::path command = std::filesystem::read_symlink("/proc/self/exe", error);
    return error || !command.is_absolute() ? std::filesystem::path() : command;
}

// Function must match the exported symbol's real type, as dlsym returns a bare address. whyNot
// keeps the first missing name's reason: a second failed lookup leaves it alone.
template <typename Function>
Function EntryPoint(void* handle, const char* name, std::string& whyNot) {
    void* address = dlsym(handle, name);
    if (address == nullptr && whyNot.empty()) {
        const char* reason = dlerror();
        whyNot = reason != nullptr ? reason : std::string(name) + " is missing";
    }
    return reinterpret_cast<Function>(address);
}

}  // namespace

std::optional<std::filesystem::path> VideoModulePath(const std::filesystem::path& command,
                                                     const std::filesystem::path& fixed) {
    if (command.empty() || !command.is_absolute()) {
        return fixed.is_absolute() ? std::optional(fixed) : std::nullopt;
    }
    const std::filesystem::path folder = command.parent_path();
    const std::filesystem::path beside = folder / VideoModuleFile;
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link beside the command is chosen,
    // and loading it then reports the failure. An error while looking counts as no file.
    if (std::filesystem::exists(std::filesystem::symlink_status(beside, error))) {
        return beside;
    }
    return (folder / VideoModuleFromCommand / VideoModuleFile).lexically_normal();
}

VideoModule LoadVideoModule(const std::filesystem::path& path) {
    VideoModule module;
    // Never closed: the recorders it makes run its code to the end.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        module.whyNot = "cannot load the video module: " + (reason != nullptr ? reason : path.string());
        return module;
    }
    module.make = EntryPoint<decltype(&MakeVideoRecorder)>(handle, "MakeVideoRecorder", module.whyNot);
    module.available =
        EntryPoint<decltype(&VideoEncoderAvailableHere)>(handle, "VideoEncoderAvailableHere", module.whyNot);
    // One entry point alone is useless, so both are cleared and the library is closed; callers
    // need to test only the pointer they use.
    if (module.make == nullptr || module.available == nullptr) {
        module.make = nullptr;
        module.available = nullptr;
        module.whyNot = path.string() + " is not the video module (" + module.whyNot + ")";
        dlclose(handle);
    }
    return module;
}

const VideoModule& TheVideoModule() {
    // The static is initialised once, even with several threads calling, so a failed load is
    // remembered too and not tried again.
    static const VideoModule module = [] {
        const std::optional<std::filesystem::path> path = VideoModulePath(ThisCommand(), VideoModuleFixedPath);
        if (!path) {
            VideoModule unknown;
            unknown.whyNot = "recording videos is unavailable: the program cannot tell where its files are";
            return unknown;
        }
        return LoadVideoModule(*path);
    }();
    return module;
}
