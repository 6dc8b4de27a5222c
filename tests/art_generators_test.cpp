// The committed art is exactly what its generators draw: each generator is
// run into a fresh directory and its output compared byte for byte with the
// file the intro embeds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "tests/executable_run.h"

namespace {

struct Generator {
    const char* executable;
    const char* asset;  // relative to the source tree
};

void PrintTo(const Generator& generator, std::ostream* out) { *out << generator.asset; }

class ArtGenerator : public ::testing::TestWithParam<Generator> {
protected:
    void SetUp() override {
        const std::string name = std::filesystem::path(GetParam().asset).stem().string();
        directory_ =
            std::filesystem::temp_directory_path() / ("art_generator_test_" + std::to_string(getpid()) + "_" + name);
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::filesystem::path directory_;
};

TEST_P(ArtGenerator, RedrawsTheCommittedAssetByteForByte) {
    const Generator& generator = GetParam();
    const std::filesystem::path committed = std::filesystem::path(INTRO_SOURCE_DIR) / generator.asset;
    const std::filesystem::path drawn = directory_ / committed.filename();
    const std::string command = std::string("'") + generator.executable + "' '" + drawn.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const std::string expected = ReadFile(committed);
    const std::string actual = ReadFile(drawn);
    ASSERT_FALSE(expected.empty()) << committed;
    ASSERT_EQ(actual.size(), expected.size()) << drawn << " against " << committed;
    const auto differs = std::mismatch(actual.begin(), actual.end(), expected.begin()).first;
    EXPECT_EQ(differs, actual.end()) << "first difference at byte " << (differs - actual.begin());
}

INSTANTIATE_TEST_SUITE_P(Art, ArtGenerator,
                         ::testing::Values(Generator{DRAW_LOGO_EXECUTABLE, "intro/assets/logo.png"},
                                           Generator{DRAW_END_SCREEN_EXECUTABLE, "intro/assets/end_screen.bin"}));

}  // namespace
