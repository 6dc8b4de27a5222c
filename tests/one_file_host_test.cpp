// A complete host in one file, as a port would write one, driven by the
// real session: the frames it is shown are the PC's, the key bytes it
// reads from its own descriptor reach the PC's keyboard in order, and every
// way out (a key, --frames, a signal, its own failure) goes through the
// session's one path, which gives the screen back once and says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/display.h"
#include "seam/host.h"
#include "session/native_run.h"
#include "session/settings.h"
#include "tests/scripted_intro.h"

namespace {

// The host: its "keyboard" is the read end of a pipe, the user at the
// other end a script that acts when a given frame is on the "screen".
class PipeHost final : public Host {
public:
    using User = std::function<void(int frame, int keyboard)>;

    explicit PipeHost(User user) : user_(std::move(user)) {
        if (pipe2(keyboard_.data(), O_NONBLOCK | O_CLOEXEC) != 0) {
            keyboard_ = {-1, -1};
        }
    }
    ~PipeHost() override {
        for (const int end : keyboard_) {
            close(end);
        }
    }

    void Show(const AdapterView& view) override {
        EXPECT_FALSE(restored_) << "shown after the screen was given back";
        std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
        for (const std::uint8_t pixel : view.pixels) {
            hash = (hash ^ pixel) * 1099511628211ULL;
        }
        shown_.push_back(hash);
        user_(static_cast<int>(shown_.size()), keyboard_[1]);
    }

    void Collect(const KeySink& keys) override {
        std::array<std::uint8_t, 64> bytes{};
        for (ssize_t got = read(keyboard_[0], bytes.data(), bytes.size()); got > 0;
             got = read(keyboard_[0], bytes.data(), bytes.size())) {
            for (ssize_t i = 0; i < got; ++i) {
                keys(bytes[static_cast<std::size_t>(i)]);
            }
        }
    }

    WaitSet WaitsOn() override { return WaitSet{{keyboard_[0]}, {}}; }

    void Restore() override {
        ++restores_;
        restored_ = true;
    }

    const std::vector<std::uint64_t>& Shown() const { return shown_; }
    int Restores() const { return restores_; }

private:
    User user_;
    std::array<int, 2> keyboard_{-1, -1};
    std::vector<std::uint64_t> shown_;
    int restores_ = 0;
    bool restored_ = false;
};

// The bytes at frame `at`; the user acts on no other frame.
PipeHost::User Types(int at, const std::vector<std::uint8_t>& bytes) {
    return [at, bytes](int frame, int keyboard) {
        if (frame == at) {
            ASSERT_EQ(write(keyboard, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        }
    };
}

// Standard output or error, while it lives, into a file it reads back.
class CapturedDescriptor {
public:
    explicit CapturedDescriptor(int descriptor)
        : descriptor_(descriptor),
          path_(std::filesystem::temp_directory_path() /
                ("one-file-host-" + std::to_string(getpid()) + "-" + std::to_string(descriptor))) {
        std::fflush(nullptr);
        saved_ = dup(descriptor_);
        const int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(file, descriptor_);
        close(file);
    }
    ~CapturedDescriptor() { Release(); }

    std::string Release() {
        if (saved_ >= 0) {
            std::fflush(nullptr);
            dup2(saved_, descriptor_);
            close(saved_);
            saved_ = -1;
            std::ifstream file(path_);
            std::stringstream text;
            text << file.rdbuf();
            captured_ = text.str();
            std::filesystem::remove(path_);
        }
        return captured_;
    }

private:
    int descriptor_;
    std::filesystem::path path_;
    int saved_ = -1;
    std::string captured_;
};

struct HostRun {
    int exitCode;
    std::vector<std::uint64_t> shown;
    int restores;
    std::string output;
    std::string errors;
};

HostRun RunWith(PipeHost::User user, std::uint64_t frames = 0) {
    PipeHost host(std::move(user));
    Settings settings;
    settings.frames = frames;
    settings.shown.framesPerSecond = 1000;  // every frame waits, briefly, on the host's descriptor
    CapturedDescriptor output(STDOUT_FILENO);
    CapturedDescriptor errors(STDERR_FILENO);
    const int code = RunIntroSession(host, settings, RunFiles{});
    return {code, host.Shown(), host.Restores(), output.Release(), errors.Release()};
}

// What the PC's display holds at each read of the port, from the intro
// run on its own.
std::vector<std::uint64_t> FramesOfTheIntro(int count) {
    std::vector<std::uint64_t> frames;
    intro_test::RunIntroFrames(count, [&](int, IntroState&) {
        std::uint64_t hash = 14695981039346656037ULL;
        for (const std::uint8_t pixel : VideoMemory) {
            hash = (hash ^ pixel) * 1099511628211ULL;
        }
        frames.push_back(hash);
    });
    return frames;
}

// A key lost on its way would leave the run to this --frames.
constexpr std::uint64_t Backstop = 30;

struct WayOut {
    const char* name;
    PipeHost::User user;
    std::uint64_t frames;  // --frames
    int framesShown;
    int exitCode;
    const char* errors;
};

TEST(OneFileHost, EveryWayOutGoesThroughTheSession) {
    const std::vector<std::uint64_t> intro = FramesOfTheIntro(static_cast<int>(Backstop));
    const WayOut ways[] = {
        {"a key held", Types(4, {0x1E}), Backstop, 4, 0, ""},
        {"a tap", Types(4, {0x1E, 0x9E}), Backstop, 4, 0, ""},
        {"an extended tap, one read later", Types(4, {0xE0, 0x48, 0xE0, 0xC8}), Backstop, 5, 0, ""},
        {"releases alone, then --frames", Types(2, {0x9E, 0xAA, 0xE0, 0xC8}), 9, 9, 0, ""},
        {"SIGTERM as a key",
         [](int frame, int) {
             if (frame == 6) {
                 raise(SIGTERM);
             }
         },
         Backstop, 6, 0, ""},
        {"the host fails",
         [](int frame, int) {
             if (frame == 3) {
                 throw HostError("the screen fell off");
             }
         },
         Backstop, 3, 1, PROGRAM_NAME ": the screen fell off\n"},
    };
    for (const WayOut& way : ways) {
        SCOPED_TRACE(way.name);
        const HostRun run = RunWith(way.user, way.frames);
        EXPECT_EQ(run.exitCode, way.exitCode);
        ASSERT_EQ(run.shown.size(), static_cast<std::size_t>(way.framesShown));
        EXPECT_TRUE(std::equal(run.shown.begin(), run.shown.end(), intro.begin()));
        EXPECT_EQ(run.restores, 1);
        EXPECT_EQ(run.errors, way.errors);
        // The sign-off screen only after the intro's own end.
        EXPECT_EQ(run.output.find("Fido Net Connection") != std::string::npos, way.exitCode == 0) << run.output;
    }
}

}  // namespace
