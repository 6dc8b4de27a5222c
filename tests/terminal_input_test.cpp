// What a terminal sends, cut into pieces and turned into the PC keyboard's
// bytes: the kitty keyboard protocol's events, plain bytes, an Esc alone,
// the probe's answers, and input that never ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/terminal/probe.h"
#include "hosts/terminal/terminal_input.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = InputSplitter::Clock;

struct Piece {
    TokenKind kind;
    std::string bytes;
    bool operator==(const Piece&) const = default;
};

void PrintTo(const Piece& piece, std::ostream* out) {
    const char* kinds[] = {"byte", "sequence", "unfinished"};
    *out << kinds[static_cast<int>(piece.kind)] << " ";
    for (const char c : piece.bytes) {
        *out << (c == '\x1b' ? std::string("ESC") : std::string(1, c));
    }
}

// The pieces of the input, taken in the given reads at one moment, then
// what is left flushed.
std::vector<Piece> PiecesOf(const std::vector<std::string_view>& reads) {
    std::vector<Piece> pieces;
    InputSplitter splitter;
    const TokenSink take = [&](TokenKind kind, std::string_view bytes) {
        pieces.push_back({kind, std::string(bytes)});
    };
    const auto now = Clock::now();
    for (const std::string_view read : reads) {
        splitter.Take(read, now, take);
    }
    splitter.Flush(take);
    return pieces;
}

// The PC keyboard's bytes for the input, answers left out, as the terminal
// session decodes it.
Bytes KeyboardOf(std::string_view input, bool everyKey) {
    Bytes keyboard;
    InputSplitter splitter;
    const TokenSink take = [&](TokenKind kind, std::string_view bytes) {
        if (kind != TokenKind::Sequence || !IsProbeAnswer(bytes)) {
            AppendKeyboardBytes(kind, bytes, everyKey, keyboard);
        }
    };
    splitter.Take(input, Clock::now(), take);
    splitter.Flush(take);
    return keyboard;
}

struct EventCase {
    const char* name;
    std::string_view sequence;
    Bytes keyboard;
};

void PrintTo(const EventCase& c, std::ostream* out) { *out << c.name; }

// Set 1 codes written out from the PC keyboard's layout.
const EventCase Events[] = {
    {"LetterDown", "\x1b[97u", {0x1E}},
    {"LetterWithShiftDown", "\x1b[97;2u", {0x1E}},
    {"LetterUp", "\x1b[97;1:3u", {0x9E}},
    {"LetterRepeatIsADownAgain", "\x1b[122;1:2u", {0x2C}},
    {"LetterWithAlternates", "\x1b[97:65u", {0x1E}},
    {"DigitZero", "\x1b[48u", {0x0B}},
    {"DigitNine", "\x1b[57u", {0x0A}},
    {"Slash", "\x1b[47u", {0x35}},
    {"Space", "\x1b[32u", {0x39}},
    {"Escape", "\x1b[27u", {0x01}},
    {"Enter", "\x1b[13u", {0x1C}},
    {"BackspaceUp", "\x1b[127;1:3u", {0x8E}},
    {"LeftShiftDown", "\x1b[57441;2u", {0x2A}},
    {"LeftShiftUp", "\x1b[57441;1:3u", {0xAA}},
    {"RightControlDown", "\x1b[57448;5u", {0xE0, 0x1D}},
    {"RightControlUp", "\x1b[57448;1:3u", {0xE0, 0x9D}},
    {"LeftAltDown", "\x1b[57443;3u", {0x38}},
    {"CapsLock", "\x1b[57358u", {0x3A}},
    {"Keypad0", "\x1b[57399u", {0x52}},
    {"Keypad7", "\x1b[57406u", {0x47}},
    {"KeypadEnter", "\x1b[57414u", {0xE0, 0x1C}},
    {"F13", "\x1b[57376u", {0x64}},
    {"PauseDown", "\x1b[57362u", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
    {"PauseUpSendsNothing", "\x1b[57362;1:3u", {}},
    {"UpArrowBare", "\x1b[A", {0xE0, 0x48}},
    {"UpArrowUp", "\x1b[1;1:3A", {0xE0, 0xC8}},
    {"LeftArrowWithControlRepeat", "\x1b[1;5:2D", {0xE0, 0x4B}},
    {"Home", "\x1b[1;1H", {0xE0, 0x47}},
    {"End", "\x1b[F", {0xE0, 0x4F}},
    {"F1", "\x1b[P", {0x3B}},
    {"F4Up", "\x1b[1;1:3S", {0xBE}},
    {"Delete", "\x1b[3~", {0xE0, 0x53}},
    {"PageDownUp", "\x1b[6;1:3~", {0xE0, 0xD1}},
    {"F5Up", "\x1b[15;1:3~", {0xBF}},
    {"F12", "\x1b[24~", {0x58}},
    {"KeyWithoutPcCodeStandsAsEnter", "\x1b[233u", {0x1C}},
    {"KeyWithoutPcCodeUp", "\x1b[233;1:3u", {0x9C}},
    {"StrayByteIsPressedAndLetGo", "q", {0x10, 0x90}},
    {"TwoEventsInOneRead", "\x1b[57441;2u\x1b[57441;1:3u", {0x2A, 0xAA}},
    {"KeyboardFlagsAnswerIsNoKey", "\x1b[?0u", {}},
    {"DeviceAttributesAreNoKey", "\x1b[?62;22c", {}},
    {"KeyNumberZeroIsNoKey", "\x1b[0u", {}},
    {"NotANumberIsNoKey", "\x1b[9=7u", {}},
    {"UnknownFinalIsNoKey", "\x1b[1;2Z", {}},
};

class KittyKeyEventTest : public testing::TestWithParam<EventCase> {};

TEST_P(KittyKeyEventTest, SendsWhatThePcKeyboardSends) {
    EXPECT_EQ(KeyboardOf(GetParam().sequence, true), GetParam().keyboard);
}

INSTANTIATE_TEST_SUITE_P(Keys, KittyKeyEventTest, testing::ValuesIn(Events),
                         [](const testing::TestParamInfo<EventCase>& param) { return std::string(param.param.name); });

// However the terminal's writes are cut into reads, the same pieces come
// out in the same order as from all of it at once.
TEST(InputSplitter, AStreamCutAnywhereGivesTheSamePieces) {
    std::string stream = "\x1bP>|kitty(0.26)\x1b\\\x1b_Gi=31;OK\x1b\\\x1b]11;rgb:0/0/0\x07\x1bOPa\x1bx";
    for (const EventCase& event : Events) {
        stream += event.sequence;
    }
    const std::vector<Piece> whole = PiecesOf({stream});
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        for (std::size_t second = cut; second <= stream.size(); second += 7) {
            const std::string_view all = stream;
            ASSERT_EQ(PiecesOf({all.substr(0, cut), all.substr(cut, second - cut), all.substr(second)}), whole)
                << "cut at " << cut << " and " << second;
        }
    }
}

TEST(InputSplitter, CutsInputIntoItsPieces) {
    struct Case {
        const char* name;
        std::string_view input;
        std::vector<Piece> pieces;
    };
    const Case cases[] = {
        {"bytes", "ab", {{TokenKind::Byte, "a"}, {TokenKind::Byte, "b"}}},
        {"csi", "\x1b[1;2A", {{TokenKind::Sequence, "\x1b[1;2A"}}},
        {"ss3", "\x1bOP", {{TokenKind::Sequence, "\x1bOP"}}},
        {"alt and a key", "\x1bx", {{TokenKind::Sequence, "\x1bx"}}},
        {"two escs", "\x1b\x1b[A", {{TokenKind::Sequence, "\x1b"}, {TokenKind::Sequence, "\x1b[A"}}},
        {"dcs", "\x1bP>|xterm(380)\x1b\\", {{TokenKind::Sequence, "\x1bP>|xterm(380)\x1b\\"}}},
        {"osc ends at bel", "\x1b]0;t\x07", {{TokenKind::Sequence, "\x1b]0;t\x07"}}},
        {"csi broken by a control", "\x1b[12\x03", {{TokenKind::Unfinished, "\x1b[12"}, {TokenKind::Byte, "\x03"}}},
        {"string broken by an esc",
         "\x1bPab\x1b[A",
         {{TokenKind::Unfinished, "\x1bPab"}, {TokenKind::Sequence, "\x1b[A"}}},
        {"esc alone at the end", "\x1b", {{TokenKind::Sequence, "\x1b"}}},
        {"sequence not finished at the end", "\x1b[?62;22", {{TokenKind::Unfinished, "\x1b[?62;22"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PiecesOf({c.input}), c.pieces) << c.name;
    }
}

// A tail waits for its rest as long as what has come says: an Esc alone is
// the Esc key once SequenceWait has passed, and not before; a sequence
// parted by the link after its Esc and introducer is whole when the rest
// comes within BegunSequenceWait, though SequenceWait has passed, and left
// unfinished that long it is given up. The time is the splitter's input, so
// no clock is waited on.
TEST(InputSplitter, ATailWaitsForItsRestAsLongAsWhatCameSays) {
    InputSplitter splitter;
    std::vector<Piece> pieces;
    const TokenSink take = [&](TokenKind kind, std::string_view bytes) {
        pieces.push_back({kind, std::string(bytes)});
    };
    const Clock::time_point start{};
    splitter.Take("\x1b", start, take);
    ASSERT_EQ(splitter.ExpiresAt(), start + InputSplitter::SequenceWait);
    splitter.Expire(start + InputSplitter::SequenceWait - std::chrono::milliseconds(1), take);
    EXPECT_TRUE(pieces.empty());
    splitter.Expire(start + InputSplitter::SequenceWait, take);
    EXPECT_EQ(pieces, (std::vector<Piece>{{TokenKind::Sequence, "\x1b"}}));
    EXPECT_FALSE(splitter.ExpiresAt());
    EXPECT_EQ(KeyboardOf("\x1b", true), (Bytes{0x01, 0x81}));  // Esc down and up

    pieces.clear();
    const auto late = InputSplitter::SequenceWait + std::chrono::milliseconds(10);
    static_assert(InputSplitter::BegunSequenceWait > InputSplitter::SequenceWait + std::chrono::milliseconds(10));
    splitter.Take("\x1b[97;1:", start, take);
    ASSERT_EQ(splitter.ExpiresAt(), start + InputSplitter::BegunSequenceWait);
    splitter.Expire(start + late, take);
    EXPECT_TRUE(pieces.empty());
    splitter.Take("3u", start + late, take);
    EXPECT_EQ(pieces, (std::vector<Piece>{{TokenKind::Sequence, "\x1b[97;1:3u"}}));
    pieces.clear();
    splitter.Take("\x1b[1;", start, take);
    splitter.Expire(start + InputSplitter::BegunSequenceWait, take);
    EXPECT_EQ(pieces, (std::vector<Piece>{{TokenKind::Unfinished, "\x1b[1;"}}));
}

// Megabytes of input, in any shape, keep no more than the longest sequence
// and give every byte back as pieces.
TEST(InputSplitter, InputThatNeverEndsKeepsOnlyWhatDecodingNeeds) {
    std::mt19937 random(12);
    const std::string shapes[] = {std::string(1 << 20, 'x'), std::string("\x1b[").append(1 << 20, '1'),
                                  std::string("\x1bP").append(1 << 20, 'a'), std::string("\x1b]").append(1 << 20, ';')};
    for (const std::string& flood : shapes) {
        InputSplitter splitter;
        std::size_t bytes = 0;
        std::size_t longest = 0;
        const TokenSink take = [&](TokenKind, std::string_view piece) {
            bytes += piece.size();
            longest = std::max(longest, piece.size());
        };
        for (std::size_t at = 0; at < flood.size(); at += 4096) {
            splitter.Take(std::string_view(flood).substr(at, 4096), Clock::now(), take);
        }
        splitter.Flush(take);
        EXPECT_EQ(bytes, flood.size());
        EXPECT_LE(longest, InputSplitter::LongestSequence);
    }
}

// Without the protocol any piece is a key tapped, Enter's; answers are no key.
TEST(KeyDecoding, WithoutTheProtocolEveryPieceIsATapOfEnter) {
    EXPECT_EQ(KeyboardOf("q", false), (Bytes{0x1C, 0x9C}));
    EXPECT_EQ(KeyboardOf("\x1b[A", false), (Bytes{0x1C, 0x9C}));
    EXPECT_EQ(KeyboardOf("\x1b[?62;22c", false), Bytes{});
    EXPECT_EQ(KeyboardOf("\x1b[?62;22", false), (Bytes{0x1C, 0x9C}));  // not whole: input
}

TEST(TextForTheNextReader, KeepsPlainTextEnterAndTabOnly) {
    struct Case {
        std::string_view typed;
        std::string_view kept;
    };
    const Case cases[] = {
        {"echo hi\r", "echo hi\r"}, {"\x04", ""},       {"\x1bhi", "i"},  // Esc h is Alt-h
        {"a\x1b[Ab", "ab"},         {"\tx\n", "\tx\n"}, {"\x03\x1a\x7f", "\x7f"}, {"\xc3\xa9", "\xc3\xa9"},
        {"\x1bP>|x\x1b\\y", "y"},
    };
    for (const Case& c : cases) {
        TextForTheNextReader text;
        InputSplitter splitter;
        const TokenSink take = [&](TokenKind kind, std::string_view bytes) { text.Take(kind, bytes); };
        splitter.Take(c.typed, Clock::now(), take);
        splitter.Flush(take);
        EXPECT_EQ(text.Text(), c.kept) << c.typed;
    }
    TextForTheNextReader text;
    for (int i = 0; i < 1000; ++i) {
        text.Take(TokenKind::Byte, "x");
    }
    EXPECT_EQ(text.Text(), std::string(TextForTheNextReader::Capacity, 'x'));
}

// ---------------------------------------------------------------------------
// The probe's answers.

struct AnswerCase {
    const char* name;
    std::string_view answer;
    AnswerKind kind;
    void (*check)(const ProbeAnswers&);
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class ProbeAnswerTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(ProbeAnswerTest, TellsWhatTheTerminalSaid) {
    ProbeAnswers answers;
    EXPECT_EQ(TakeProbeAnswer(GetParam().answer, answers), GetParam().kind);
    EXPECT_EQ(IsProbeAnswer(GetParam().answer), GetParam().kind != AnswerKind::None);
    GetParam().check(answers);
}

const AnswerCase Answers[] = {
    {"Vt220", "\x1b[?62;22c", AnswerKind::Last,
     [](const ProbeAnswers& a) {
         EXPECT_TRUE(a.answered);
         EXPECT_EQ(a.deviceAttributes, (std::vector<int>{62, 22}));
         EXPECT_FALSE(a.sixel);
     }},
    {"Sixel", "\x1b[?63;1;2;4;6;9c", AnswerKind::Last, [](const ProbeAnswers& a) { EXPECT_TRUE(a.sixel); }},
    {"SixelIsNotTheClass", "\x1b[?4;1c", AnswerKind::Last, [](const ProbeAnswers& a) { EXPECT_FALSE(a.sixel); }},
    {"Cterm", "\x1b[=67;84;101;114;109;1316c", AnswerKind::Last,
     [](const ProbeAnswers& a) {
         EXPECT_EQ(a.ctermRevision, 1316);
         EXPECT_TRUE(a.answered);
     }},
    {"NotCterm", "\x1b[=1;2c", AnswerKind::None, [](const ProbeAnswers& a) { EXPECT_FALSE(a.ctermRevision); }},
    {"CtermCapabilities", "\x1b[<0;2;3;4;6c", AnswerKind::Part,
     [](const ProbeAnswers& a) {
         EXPECT_EQ(a.ctermCapabilities, (std::vector<int>{0, 2, 3, 4, 6}));
     }},
    {"KittyKeyboard", "\x1b[?0u", AnswerKind::Part, [](const ProbeAnswers& a) { EXPECT_EQ(a.kittyKeyboardFlags, 0U); }},
    {"KittyKeyboardFlagsOn", "\x1b[?11u", AnswerKind::Part,
     [](const ProbeAnswers& a) { EXPECT_EQ(a.kittyKeyboardFlags, 11U); }},
    {"TwoFlagsIsNoAnswer", "\x1b[?62;22u", AnswerKind::None,
     [](const ProbeAnswers& a) { EXPECT_FALSE(a.kittyKeyboardFlags); }},
    {"Version", "\x1bP>|kitty(0.26.5)\x1b\\", AnswerKind::Part,
     [](const ProbeAnswers& a) { EXPECT_EQ(a.version, "kitty(0.26.5)"); }},
    {"VersionWithControls",
     "\x1bP>|a\x07"
     "b\x1b\\",
     AnswerKind::None, [](const ProbeAnswers& a) { EXPECT_EQ(a.version, ""); }},
    {"KittyGraphics", "\x1b_Gi=31;OK\x1b\\", AnswerKind::Part,
     [](const ProbeAnswers& a) { EXPECT_TRUE(a.kittyGraphics); }},
    {"KittyGraphicsRefused", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\", AnswerKind::Part,
     [](const ProbeAnswers& a) { EXPECT_FALSE(a.kittyGraphics); }},
    {"CellPixels", "\x1b[6;22;10t", AnswerKind::Part,
     [](const ProbeAnswers& a) {
         EXPECT_EQ(a.cellPixels, (PixelSize{10, 22}));
     }},
    {"TextAreaPixels", "\x1b[4;1100;1600t", AnswerKind::Part,
     [](const ProbeAnswers& a) {
         EXPECT_EQ(a.textAreaPixels, (PixelSize{1600, 1100}));
     }},
    {"OtherWindowReportIsNone", "\x1b[8;50;160t", AnswerKind::None,
     [](const ProbeAnswers& a) { EXPECT_FALSE(a.cellPixels.Known()); }},
    {"KeyIsNone", "\x1b[97u", AnswerKind::None, [](const ProbeAnswers& a) { EXPECT_FALSE(a.answered); }},
    {"ArrowIsNone", "\x1b[A", AnswerKind::None, [](const ProbeAnswers& a) { EXPECT_FALSE(a.answered); }},
    {"EmptyAttributesAreNone", "\x1b[?c", AnswerKind::None, [](const ProbeAnswers& a) { EXPECT_FALSE(a.answered); }},
};

INSTANTIATE_TEST_SUITE_P(Terminals, ProbeAnswerTest, testing::ValuesIn(Answers),
                         [](const testing::TestParamInfo<AnswerCase>& param) { return std::string(param.param.name); });

TEST(ProbeAnswers, CellPixelsFromTheAnswerElseTheLink) {
    const WindowSize link{{160, 50}, {1600, 1100}};
    ProbeAnswers answers;
    EXPECT_EQ(CellPixels(answers, std::nullopt), PixelSize{});
    EXPECT_EQ(CellPixels(answers, WindowSize{{160, 50}, {}}), PixelSize{});
    EXPECT_EQ(CellPixels(answers, link), (PixelSize{10, 22}));
    answers.textAreaPixels = {800, 500};
    EXPECT_EQ(CellPixels(answers, link), (PixelSize{5, 10}));
    answers.cellPixels = {9, 18};
    EXPECT_EQ(CellPixels(answers, link), (PixelSize{9, 18}));
}

}  // namespace
