// Messages and the callers' log show text from outside (options, file
// names, what a caller sent) without letting it act on the terminal:
// Printable's escapes, case by case, on random bytes, and in the real
// executable's messages.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/executable_run.h"
#include "text/printable.h"

namespace {

TEST(Printable, EscapesWhatATerminalWouldActOn) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain text, 100% (ok) ~/a_b-c.gif", "plain text, 100% (ok) ~/a_b-c.gif"},
        {"\x1b[2J", R"(\e[2J)"},
        {"a\nb\tc\rd", R"(a\nb\tc\rd)"},
        {"\a\b\v\f", R"(\a\b\v\f)"},
        {std::string("nul\0here", 8), R"(nul\x00here)"},
        {"\x01\x1f\x7f", R"(\x01\x1f\x7f)"},
        {"back\\slash", R"(back\\slash)"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xa5", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xa5"},  // é € 🔥
        {"\xc2\x9b"
         "2J",
         R"(\u009b2J)"},            // CSI as a C1 control
        {"\xc2\x85", R"(\u0085)"},  // next line
        {"abc\xe2\x80\xae"
         "fig.exe",
         R"(abc\u202efig.exe)"},                            // right-to-left override
        {"\xe2\x81\xa6x\xe2\x81\xa9", R"(\u2066x\u2069)"},  // isolates
        {"\xe2\x80\xa8", R"(\u2028)"},                      // line separator
        {"\xc3", R"(\xc3)"},                                // cut short
        {"\xc3(", R"(\xc3()"},
        {"\xc0\xaf", R"(\xc0\xaf)"},  // overlong '/'
        {"\xe0\x80\xaf", R"(\xe0\x80\xaf)"},
        {"\xed\xa0\x80", R"(\xed\xa0\x80)"},          // a surrogate
        {"\xf4\x90\x80\x80", R"(\xf4\x90\x80\x80)"},  // past U+10FFFF
        {"\xff\xfe", R"(\xff\xfe)"},
        {"\x80", R"(\x80)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Printable(c.text), c.shown) << c.shown;
    }
}

// A field of the callers' log stands between double quotes: nothing a caller
// sends as their terminal type ends it, starts a line or drives a terminal.
TEST(PrintableInQuotes, EscapesEveryByteACallerCouldUseToForgeALineAFieldOrDriveATerminal) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"xterm-256color", "xterm-256color"},        {"a\nforged line", R"(a\nforged line)"},
        {"\x1b]0;title\x07", R"(\e]0;title\a)"},     {"quote\" and \\", R"(quote\" and \\)"},
        {"ANSI\" end=\"key", R"(ANSI\" end=\"key)"}, {std::string("nul\0x", 5), R"(nul\x00x)"},
        {"\xC3\xA9\xFF", "\xC3\xA9\\xff"},           {"\xE2\x80\xAE", R"(\u202e)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrintableInQuotes(c.in), c.out) << c.out;
    }
}

// Valid UTF-8 with no C0 or C1 control, DEL, bidirectional control or line
// separator, checked by a decoder of its own.
bool SafeToShow(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7f) {
                return false;
            }
            ++i;
            continue;
        }
        const int length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
            return false;
        }
        std::uint32_t point = lead & (0xFFU >> (length + 1));
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            point = point << 6 | (next & 0x3FU);
        }
        const bool control = (point >= 0x80 && point <= 0x9F) || point == 0x61C || point == 0x200E || point == 0x200F ||
                             (point >= 0x2028 && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
        const bool overlong =
            (length == 2 && point < 0x80) || (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
        if (control || overlong || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        i += static_cast<std::size_t>(length);
    }
    return true;
}

// Oracle: whatever the bytes, what is shown is safe, and text that was
// safe already (but for backslashes) is shown as it is.
TEST(Printable, RandomBytesAlwaysComeOutSafe) {
    std::mt19937 random(17);
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 24, '\0');
        for (char& c : text) {
            // Mostly the interesting ranges: controls, UTF-8 leads and continuations.
            const unsigned pick = random() % 4;
            c = static_cast<char>(pick == 0 ? random() % 0x20 : pick == 1 ? 0x80 + random() % 0x80 : random() % 0x100);
        }
        const std::string shown = Printable(text);
        ASSERT_TRUE(SafeToShow(shown)) << shown;
        if (SafeToShow(text) && text.find('\\') == std::string::npos) {
            ASSERT_EQ(shown, text);
        }
        // In quotes, every quote is escaped: the field ends only at the
        // closing quote the log adds.
        const std::string quoted = PrintableInQuotes(text + '"');
        ASSERT_TRUE(SafeToShow(quoted)) << quoted;
        for (std::size_t quote = quoted.find('"'); quote != std::string::npos; quote = quoted.find('"', quote + 1)) {
            std::size_t backslashes = 0;
            while (backslashes < quote && quoted[quote - 1 - backslashes] == '\\') {
                ++backslashes;
            }
            ASSERT_EQ(backslashes % 2, 1U) << quoted;
        }
    }
}

// The option's value in the message is escaped: nothing there clears the
// screen or moves the cursor.
TEST(Printable, MessagesOfTheExecutableEscapeTheCommandLine) {
    const struct {
        const char* arguments;
        const char* says;
    } cases[] = {
        {"--host $'\\e[2J\\e[H'", "unknown host '\\e[2J\\e[H'"},
        {"--frames $'1\\r\\e[1A'", "bad value '1\\r\\e[1A' for --frames"},
        {"--record $'\\e]0;owned\\a.avi'", "\\e]0;owned\\a.avi"},
        {"$'--\\xc2\\x9b2J'", "unknown option '--\\u009b2J'"},
    };
    for (const auto& c : cases) {
        const ExecutableRun run =
            RunShell(std::string("bash -c \"'") + INTRO_EXECUTABLE + "' " + c.arguments + " 2>&1 >/dev/null\"");
        EXPECT_EQ(run.exitCode, 2) << c.arguments;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        ASSERT_FALSE(run.output.empty());
        EXPECT_TRUE(SafeToShow(run.output.substr(0, run.output.size() - 1))) << run.output;
        EXPECT_EQ(run.output.back(), '\n');
    }
}

}  // namespace
