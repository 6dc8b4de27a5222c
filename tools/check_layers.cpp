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

const std::array<Layer, 7> Layers{{
    {"platform", {}},
    {"video", {"platform"}},
    {"sword", {"video", "platform"}},
    {"intro", {"sword", "video", "platform"}},
    {"host", {"platform"}},
    {"app", {"host", "intro", "platform"}},
    {"web", {"host", "intro", "platform"}},
}};

const Layer* LayerNamed(std::string_view folder) {
    const auto* layer =
        std::find_if(Layers.begin(), Layers.end(), [&](const Layer& l) { return l.folder == folder; });
    return layer == Layers.end() ? nullptr : layer;
}

bool MayInclude(const Layer& layer, std::string_view folder) {
    return folder == layer.folder ||
           std::find(layer.mayInclude.begin(), layer.mayInclude.end(), folder) != layer.mayInclude.end();
}

bool IsSource(const fs::path& path) {
    const std::string extension = path.extension().string();
    return extension == ".cpp" || extension == ".h";
}

// The number of includes of this file that reach where they may not.
int CheckFile(const fs::path& root, const fs::path& file, const Layer& layer) {
    static const std::regex ProjectInclude(R"(^\s*#\s*include\s*"([A-Za-z_]+)/[^"]+")");
    std::ifstream in(file);
    std::string line;
    int faults = 0;
    for (int number = 1; std::getline(in, line); ++number) {
        std::smatch match;
        if (!std::regex_search(line, match, ProjectInclude)) {
            continue;
        }
        const std::string folder = match[1].str();
        if (LayerNamed(folder) != nullptr && !MayInclude(layer, folder)) {
            std::printf("%s:%d: %s/ may not include %s/ (%s)\n", fs::relative(file, root).c_str(), number,
                        std::string(layer.folder).c_str(), folder.c_str(), line.c_str());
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
        if (!fs::is_directory(folder)) {
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file() && IsSource(entry.path())) {
                faults += CheckFile(root, entry.path(), layer);
            }
        }
    }
    return faults == 0 ? 0 : 1;
} catch (const std::exception& error) {
    std::fprintf(stderr, "check_layers: %s\n", error.what());
    return 2;
}
