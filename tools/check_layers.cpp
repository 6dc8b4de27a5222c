// Fails the build when a file includes a header of a layer above its own or
// beside it. Each folder of the program is a layer and may include only the
// layers listed for it; the compiler alone cannot tell, because every header
// is reached from the same root.
//
//   check_layers SOURCE_ROOT
//
// Prints one line per offending include, "file:line: ...", and exits 1.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
    std::string_view folder;
    std::vector<std::string_view> mayInclude;  // its own folder besides
};

// A layer is a folder, or a folder inside one ("hosts/window"); a file
// belongs to the deepest layer whose folder holds it. Hosts stand side by
// side: none may include another, and only the session knows them all.
const std::array<Layer, 23> Layers{{
    {"platform", {}},
    {"video", {"platform"}},
    {"sword", {"video", "platform"}},
    {"intro", {"sword", "video", "platform"}},
    {"seam", {"picture", "platform"}},
    {"text", {}},
    {"wire", {"text"}},
    {"bbs", {"picture", "platform"}},
    {"keys", {"platform", "video"}},
    {"picture", {"platform", "video"}},
    {"posix", {"seam", "keys", "text", "platform"}},
    // The Windows forms of the POSIX plumbing, behind the same headers where
    // those name nothing of POSIX.
    {"windows", {"posix", "recorders", "seam", "picture", "text", "platform"}},
    {"recorders", {"picture", "seam", "posix", "platform"}},
    {"hosts/headless", {"seam", "posix", "platform"}},
    {"hosts/window", {"seam", "posix", "keys", "picture", "platform"}},
    {"hosts/terminal", {"seam", "posix", "keys", "picture", "platform"}},
    // Callers over the wire: the terminal over their connection, so the
    // one host built on another's stream.
    {"hosts/remote", {"hosts/terminal", "wire", "bbs", "seam", "posix", "keys", "picture", "text", "platform"}},
    // Windows's plumbing, as the other hosts have the POSIX one.
    {"hosts/win32", {"seam", "windows", "keys", "picture", "platform"}},
    {"session",
     {"hosts/headless", "hosts/window", "hosts/terminal", "hosts/remote", "wire", "bbs", "recorders", "seam", "posix",
      "keys", "picture", "intro", "platform"}},
    // The Windows program's own loop and host list.
    {"session/windows",
     {"session", "hosts/headless", "hosts/win32", "seam", "posix", "windows", "keys", "picture", "intro", "platform"}},
    {"app", {"session", "seam", "posix", "picture", "recorders", "intro", "platform"}},
    {"web", {"session", "seam", "keys", "picture", "intro", "platform"}},
    {"hosts", {}},
}};

// A folder inside hosts/ that the list above does not name is a host all
// the same, with a host's rules, so that a new host needs no line here.
constexpr std::string_view HostsFolder = "hosts/";
const std::vector<std::string_view> HostMayInclude{"seam", "posix", "keys", "picture", "platform"};

const Layer* UnlistedHost(std::string_view path) {
    static std::map<std::string, Layer, std::less<>> hosts;  // the map's keys keep the folders' names
    const std::size_t end = path.find('/', HostsFolder.size());
    if (!path.starts_with(HostsFolder) || end == std::string_view::npos) {
        return nullptr;
    }
    const std::string folder(path.substr(0, end));
    auto found = hosts.find(folder);
    if (found == hosts.end()) {
        found = hosts.emplace(folder, Layer{}).first;
        found->second = Layer{found->first, HostMayInclude};
    }
    return &found->second;
}

bool IsHost(const Layer& layer) { return layer.folder.starts_with(HostsFolder); }

// The deepest layer whose folder holds this path ("hosts/window/window.h"
// is in hosts/window); nullptr when no layer does.
const Layer* LayerHolding(std::string_view path) {
    const Layer* deepest = nullptr;
    for (const Layer& layer : Layers) {
        const bool holds =
            path.size() > layer.folder.size() && path.starts_with(layer.folder) && path[layer.folder.size()] == '/';
        if (holds && (deepest == nullptr || layer.folder.size() > deepest->folder.size())) {
            deepest = &layer;
        }
    }
    if (deepest == nullptr || !IsHost(*deepest)) {
        const Layer* host = UnlistedHost(path);
        deepest = host != nullptr ? host : deepest;
    }
    return deepest;
}

// Only the session knows the hosts, every one of them.
bool MayInclude(const Layer& layer, const Layer& included) {
    return &included == &layer ||
           std::find(layer.mayInclude.begin(), layer.mayInclude.end(), included.folder) != layer.mayInclude.end() ||
           (layer.folder == "session" && IsHost(included));
}

bool IsSource(const fs::path& path) {
    const std::string extension = path.extension().string();
    return extension == ".cpp" || extension == ".h";
}

// The number of includes of this file that reach where they may not.
int CheckFile(const fs::path& root, const fs::path& file) {
    const Layer* holder = LayerHolding(fs::relative(file, root).generic_string());
    if (holder == nullptr) {
        return 0;
    }
    const Layer& layer = *holder;
    static const std::regex ProjectInclude(R"re(^\s*#\s*include\s*"([A-Za-z_/]+/[^"/]+)")re");
    std::ifstream in(file);
    std::string line;
    int faults = 0;
    for (int number = 1; std::getline(in, line); ++number) {
        std::smatch match;
        if (!std::regex_search(line, match, ProjectInclude)) {
            continue;
        }
        const Layer* included = LayerHolding(match[1].str());
        if (included != nullptr && !MayInclude(layer, *included)) {
            std::printf("%s:%d: %s/ may not include %s/ (%s)\n", fs::relative(file, root).c_str(), number,
                        std::string(layer.folder).c_str(), std::string(included->folder).c_str(), line.c_str());
            ++faults;
        }
    }
    return faults;
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc != 2) {
        std::fputs("usage: check_layers SOURCE_ROOT\n", stderr);
        return 2;
    }
    const fs::path root = argv[1];
    int faults = 0;
    for (const Layer& layer : Layers) {
        const fs::path folder = root / layer.folder;
        if (layer.folder.find('/') != std::string_view::npos || !fs::is_directory(folder)) {
            continue;  // a folder inside another is walked with it
        }
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file() && IsSource(entry.path())) {
                faults += CheckFile(root, entry.path());
            }
        }
    }
    return faults == 0 ? 0 : 1;
} catch (const std::exception& error) {
    std::fprintf(stderr, "check_layers: %s\n", error.what());
    return 2;
}
