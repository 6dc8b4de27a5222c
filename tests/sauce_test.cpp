#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/executable_run.h"

namespace {

constexpr std::size_t RecordSize = 128;

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

std::uint32_t LittleEndian32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    }
    return value;
}

bool IsCalendarDate(const std::string& date) {
    if (date.size() != 8 || date.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const int year = std::stoi(date.substr(0, 4));
    const int month = std::stoi(date.substr(4, 2));
    const int day = std::stoi(date.substr(6, 2));
    return year >= 1980 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Checks that `file` is `dataSize` bytes of data, then 1Ah and the intro's
// SAUCE 00 record describing them, field by field.
void ExpectStampedRecord(const std::string& file, std::size_t dataSize) {
    ASSERT_EQ(file.size(), dataSize + 1 + RecordSize);
    EXPECT_EQ(file[dataSize], '\x1A');
    const std::string record = file.substr(dataSize + 1);
    EXPECT_EQ(record.substr(0, 5), "SAUCE");
    EXPECT_EQ(record.substr(5, 2), "00");
    EXPECT_EQ(record.substr(7, 35), Padded("Tarnwickgallopade BBS Intro", 35));
    EXPECT_EQ(record.substr(42, 20), Padded("Wren", 20));
    EXPECT_EQ(record.substr(62, 20), Padded("Copperfern", 20));
    EXPECT_TRUE(IsCalendarDate(record.substr(82, 8))) << record.substr(82, 8);
    EXPECT_EQ(LittleEndian32(record, 90), dataSize);
    EXPECT_EQ(record[94], 8) << "DataType: executable";
    EXPECT_EQ(record[95], 0) << "FileType";
    EXPECT_EQ(record.substr(96), std::string(32, '\0')) << "TInfo1..4, comments, flags, TInfoS";
}

TEST(SauceRecord, BuiltIntroEndsWithOneRecordDescribingIt) {
    const std::string intro = ReadFile(INTRO_EXECUTABLE);
    ASSERT_GT(intro.size(), 2 * (RecordSize + 1));
    ExpectStampedRecord(intro, intro.size() - RecordSize - 1);
    EXPECT_NE(intro.substr(intro.size() - 2 * (RecordSize + 1) + 1, 7), "SAUCE00") << "stamped twice";
    EXPECT_EQ(intro.substr(0, 4),
              "\x7F"
              "ELF");
}

TEST(SauceRecord, StampedIntroStillRuns) {
    const ExecutableRun run = RunExecutable("--version");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, std::string(PROGRAM_NAME) + " " + PROGRAM_VERSION + "\n") << run.output;
}

int Stamp(const std::filesystem::path& path) {
    const std::string command = std::string("'") + STAMP_SAUCE_EXECUTABLE + "' '" + path.string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct DataCase {
    const char* name;
    std::string data;
};

void PrintTo(const DataCase& data, std::ostream* out) { *out << data.name; }

class StampSauce : public testing::TestWithParam<DataCase> {};

// Stamping again, as each link of the intro does, replaces the record
// instead of adding a second, and keeps the data and the file's mode.
TEST_P(StampSauce, StampsOnceAndRestampsInPlace) {
    const std::string& data = GetParam().data;
    const auto path =
        std::filesystem::temp_directory_path() / ("sauce_test_" + std::to_string(getpid()) + "_" + GetParam().name);
    WriteFile(path, data);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);

    ASSERT_EQ(Stamp(path), 0);
    const std::string once = ReadFile(path);
    EXPECT_EQ(once.substr(0, data.size()), data);
    ExpectStampedRecord(once, data.size());

    ASSERT_EQ(Stamp(path), 0);
    EXPECT_EQ(ReadFile(path), once);
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms::owner_all);
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Data, StampSauce,
                         testing::Values(DataCase{"Empty", ""}, DataCase{"Text", "a program\n"},
                                         DataCase{"EndsWithEndOfFile", std::string("data\x1A", 5)},
                                         DataCase{"HoldsARecordInside",
                                                  std::string("\x1ASAUCE00") + std::string(300, 'x')}),
                         [](const testing::TestParamInfo<DataCase>& param) { return std::string(param.param.name); });

TEST(StampSauceTool, MissingFileFails) { EXPECT_NE(Stamp("/nonexistent/dir/program"), 0); }

}  // namespace
