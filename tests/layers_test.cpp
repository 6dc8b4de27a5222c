// The build's layer check, run on a copy of the sources: clean as they are,
// and failing, with the file and the include named, once a file reaches up
// or sideways.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct CheckRun {
    int exitCode = -1;
    std::string output;
};

CheckRun CheckLayers(const fs::path& root) {
    const std::string command = std::string("'") + CHECK_LAYERS_EXECUTABLE + "' '" + root.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    CheckRun run;
    std::array<char, 4096> chunk{};
    std::size_t read = 0;
    while ((read = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
        run.output.append(chunk.data(), read);
    }
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class LayerCheck : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("layers-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        for (const char* folder : {"app", "seam", "session", "posix", "windows", "keys", "picture", "recorders", "text",
                                   "wire", "bbs", "hosts", "web", "intro", "platform", "sword", "video"}) {
            fs::copy(fs::path(INTRO_SOURCE_DIR) / folder, root_ / folder, fs::copy_options::recursive);
        }
    }
    void TearDown() override { fs::remove_all(root_); }

    void AddInclude(const std::string& file, const std::string& header) {
        std::ofstream(root_ / file, std::ios::app) << "#include \"" << header << "\"\n";
    }

    fs::path root_;
};

TEST_F(LayerCheck, TheSourcesAsTheyAreKeepTheirLayers) {
    const CheckRun run = CheckLayers(root_);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "");
}

TEST_F(LayerCheck, AnIncludeThatReachesUpOrSidewaysFailsNamingFileAndHeader) {
    struct Case {
        const char* file;
        const char* header;
    };
    for (const Case& c :
         {Case{"intro/fire.cpp", "hosts/window/window.h"}, Case{"platform/heap.cpp", "video/graphics.h"},
          Case{"sword/sword.cpp", "intro/driver.h"}, Case{"posix/pace.cpp", "intro/state.h"},
          Case{"hosts/terminal/terminal.cpp", "hosts/window/window.h"},
          Case{"hosts/window/window.cpp", "session/session.h"}, Case{"picture/capture.cpp", "seam/host.h"},
          Case{"keys/scan_codes.cpp", "posix/pace.h"}, Case{"seam/host.h", "hosts/headless/headless.h"},
          Case{"text/printable.cpp", "wire/caller_log.h"}, Case{"wire/caller_log.cpp", "posix/standard_streams.h"}}) {
        SetUp();
        AddInclude(c.file, c.header);
        const CheckRun run = CheckLayers(root_);
        EXPECT_EQ(run.exitCode, 1) << c.file;
        EXPECT_NE(run.output.find(std::string(c.file) + ":"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.header), std::string::npos) << run.output;
    }
}

// A new host is its folder: the check gives it a host's rules unasked.
TEST_F(LayerCheck, ANewHostFolderHasAHostsRules) {
    struct Case {
        const char* file;
        const char* header;
        bool allowed;
    };
    for (const Case& c : {
             Case{"hosts/fresh/fresh.cpp", "seam/host.h", true},
             Case{"hosts/fresh/fresh.cpp", "keys/scan_codes.h", true},
             Case{"session/hosts.cpp", "hosts/fresh/fresh.h", true},
             Case{"hosts/fresh/fresh.cpp", "hosts/window/window.h", false},
             Case{"hosts/window/window.cpp", "hosts/fresh/fresh.h", false},
             Case{"hosts/fresh/fresh.cpp", "session/session.h", false},
             Case{"hosts/fresh/fresh.cpp", "intro/driver.h", false},
             Case{"picture/capture.cpp", "hosts/fresh/fresh.h", false},
         }) {
        SetUp();
        fs::create_directories(root_ / "hosts/fresh");
        std::ofstream(root_ / "hosts/fresh/fresh.h") << "#pragma once\n";
        std::ofstream(root_ / "hosts/fresh/fresh.cpp") << "#include \"hosts/fresh/fresh.h\"\n";
        AddInclude(c.file, c.header);
        const CheckRun run = CheckLayers(root_);
        EXPECT_EQ(run.exitCode, c.allowed ? 0 : 1) << c.file << " including " << c.header << ": " << run.output;
    }
}

}  // namespace
