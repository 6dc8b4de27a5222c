// The one parser of settings, which the command line and the page's address
// both go through: its pace against std::from_chars on many random strings
// (the page's C++ library has no floating-point from_chars, so the parser
// does without it), the same verdicts from both sources, and which source
// may give which setting.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "seam/refresh.h"
#include "session/settings.h"

namespace {

using namespace std::string_view_literals;

std::optional<double> TakenPace(std::string_view value) {
    Settings settings;
    std::string problem;
    if (TakeSetting(settings, SettingSource::CommandLine, "fps", value, problem) != SettingTaken::Taken) {
        return std::nullopt;
    }
    return settings.framesPerSecond;
}

// The straightforward form: the whole text one number in std::from_chars'
// syntax, finite, and a pace the program allows.
std::optional<double> StraightPace(std::string_view value) {
    double pace = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), pace);
    if (value.empty() || error != std::errc{} || end != value.data() + value.size() || !std::isfinite(pace) ||
        !PaceAllowed(pace)) {
        return std::nullopt;
    }
    return pace;
}

TEST(Settings, APaceIsReadAsFromCharsReadsItOnRandomStrings) {
    // Digits weighted up, so that many strings are numbers near the edges.
    constexpr std::string_view Alphabet = "0123456789012345678901234567890123456789.e-E+ xinfa\t";
    std::mt19937 random(20261221);
    std::uniform_int_distribution<std::size_t> length(0, 9);
    std::uniform_int_distribution<std::size_t> pick(0, Alphabet.size());  // the end stands for a NUL
    int numbers = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string value;
        for (std::size_t n = length(random); n > 0; --n) {
            const std::size_t at = pick(random);
            value += at == Alphabet.size() ? '\0' : Alphabet[at];
        }
        const std::optional<double> straight = StraightPace(value);
        numbers += straight.has_value() ? 1 : 0;
        ASSERT_EQ(TakenPace(value), straight) << "'" << value << "'";
    }
    EXPECT_GT(numbers, 1000);  // the comparison saw accepted paces, not only refusals
}

TEST(Settings, EdgesOfThePace) {
    for (const std::string_view value : {"0", "-0", "1", "1e0", "10000", "1e4", "70.086", ".5e1", "1."}) {
        EXPECT_EQ(TakenPace(value), StraightPace(value)) << value;
        EXPECT_TRUE(TakenPace(value).has_value()) << value;
    }
    EXPECT_EQ(TakenPace("1e+2"), 100.0);
    for (const std::string_view value : {""sv, "0.999"sv, "10000.001"sv, "1e-400"sv, "1e400"sv, "inf"sv, "nan"sv,
                                         "+5"sv, " 5"sv, "5 "sv, "0x10"sv, "5\0"sv}) {
        EXPECT_FALSE(TakenPace(value).has_value()) << value;
    }
}

// What both sources take, they take alike: the same value or the same
// refusal, worded with the setting's name as each spells it.
TEST(Settings, BothSourcesGiveTheSameVerdict) {
    struct Case {
        std::string_view name;
        std::string_view value;
        bool good;
    };
    const Case cases[] = {
        {"frames", "5", true},   {"frames", "0", false}, {"frames", "5\0junk"sv, false}, {"frames", "-1", false},
        {"frames", " 5", false}, {"heap", "0", true},    {"heap", "1073741824", true},   {"heap", "1073741825", false},
        {"heap", "12k", false},  {"fps", "35", true},    {"fps", "0.5", false},          {"fps", "", false},
    };
    for (const Case& c : cases) {
        Settings fromCommandLine;
        Settings fromPage;
        std::string commandLineProblem;
        std::string pageProblem;
        const SettingTaken commandLine =
            TakeSetting(fromCommandLine, SettingSource::CommandLine, c.name, c.value, commandLineProblem);
        const SettingTaken page = TakeSetting(fromPage, SettingSource::PageAddress, c.name, c.value, pageProblem);
        const std::string shown = std::string(c.name) + "=" + std::string(c.value);
        EXPECT_EQ(commandLine, c.good ? SettingTaken::Taken : SettingTaken::BadValue) << shown;
        EXPECT_EQ(page, commandLine) << shown;
        EXPECT_EQ(fromPage.frames, fromCommandLine.frames) << shown;
        EXPECT_EQ(fromPage.heapBytes, fromCommandLine.heapBytes) << shown;
        EXPECT_EQ(fromPage.framesPerSecond, fromCommandLine.framesPerSecond) << shown;
        std::string asOption = pageProblem;
        const std::string named = " for " + std::string(c.name);
        if (const std::size_t at = asOption.find(named); at != std::string::npos) {
            asOption.replace(at, named.size(), " for --" + std::string(c.name));
        }
        EXPECT_EQ(asOption, commandLineProblem) << shown;
        EXPECT_EQ(pageProblem.empty(), c.good) << shown;
    }
}

// The page's pause is no option; the command line's hosts, files and window
// are none of the page's, which leaves them to whoever linked it.
TEST(Settings, EachSourceGivesOnlyItsOwnSettings) {
    struct Case {
        std::string_view name;
        SettingSource source;
    };
    for (const Case& c : {Case{"pause", SettingSource::CommandLine}, Case{"host", SettingSource::PageAddress},
                          Case{"record", SettingSource::PageAddress}, Case{"scale", SettingSource::PageAddress},
                          Case{"utm_source", SettingSource::PageAddress}, Case{"bogus", SettingSource::CommandLine}}) {
        Settings settings;
        std::string problem;
        EXPECT_EQ(TakeSetting(settings, c.source, c.name, "2", problem), SettingTaken::NotHere) << c.name;
        EXPECT_EQ(problem, "") << c.name;
    }
    Settings settings;
    std::string problem;
    EXPECT_EQ(TakeSetting(settings, SettingSource::PageAddress, "pause", "7", problem), SettingTaken::Taken);
    EXPECT_EQ(settings.pause, 7U);
}

}  // namespace
