// The kitty keyboard protocol's key events as the PC keyboard sends them,
// and the terminal's answers to the query that finds out whether it speaks it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keys/kitty_keyboard.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// What the PC keyboard sent for all the events, one after the other.
Bytes Sent(const std::vector<Bytes>& events) {
    Bytes sent;
    for (const Bytes& event : events) {
        EXPECT_FALSE(event.empty());
        sent.insert(sent.end(), event.begin(), event.end());
    }
    return sent;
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
    KittyKeyReader reader;
    EXPECT_EQ(Sent(reader.Take(GetParam().sequence)), GetParam().keyboard);
}

INSTANTIATE_TEST_SUITE_P(Keys, KittyKeyEventTest, testing::ValuesIn(Events),
                         [](const testing::TestParamInfo<EventCase>& param) { return std::string(param.param.name); });

// However the terminal's writes are cut into reads, the same bytes come out
// in the same order as from all of it at once.
TEST(KittyKeyReader, AStreamCutAnywhereGivesTheSameKeys) {
    std::string stream;
    Bytes whole;
    for (const EventCase& event : Events) {
        stream += event.sequence;
        whole.insert(whole.end(), event.keyboard.begin(), event.keyboard.end());
    }
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        for (std::size_t second = cut; second <= stream.size(); second += 7) {
            KittyKeyReader reader;
            Bytes got = Sent(reader.Take(std::string_view(stream).substr(0, cut)));
            const Bytes middle = Sent(reader.Take(std::string_view(stream).substr(cut, second - cut)));
            const Bytes rest = Sent(reader.Take(std::string_view(stream).substr(second)));
            got.insert(got.end(), middle.begin(), middle.end());
            got.insert(got.end(), rest.begin(), rest.end());
            ASSERT_EQ(got, whole) << "cut at " << cut << " and " << second;
        }
    }
}

// Each key going down or coming up is an event of its own, so a host can
// hand them to the PC one at a time.
TEST(KittyKeyReader, EachKeyEventIsAnEntryOfItsOwn) {
    KittyKeyReader reader;
    const std::vector<Bytes> expected{{0x2A}, {0xE0, 0x48}, {0xE0, 0xC8}, {0x10}, {0x90}, {0xAA}};
    EXPECT_EQ(reader.Take("\x1b[57441;2u\x1b[1;2A\x1b[1;2:3A\x1b[?0uq\x1b[57441;1:3u"), expected);
}

struct AnswerCase {
    const char* name;
    std::string_view answers;
    bool complete;
    bool speaksKitty;
    bool keyTyped;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class QueryRepliesTest : public testing::TestWithParam<AnswerCase> {};

// Whole, and cut into two reads at every place.
TEST_P(QueryRepliesTest, TellsWhatTheTerminalSaid) {
    const AnswerCase& c = GetParam();
    for (std::size_t cut = 0; cut <= c.answers.size(); ++cut) {
        QueryReplies replies;
        replies.Take(c.answers.substr(0, cut));
        replies.Take(c.answers.substr(cut));
        EXPECT_EQ(replies.Complete(), c.complete) << "cut at " << cut;
        EXPECT_EQ(replies.SpeaksKittyKeyboard(), c.speaksKitty) << "cut at " << cut;
        EXPECT_EQ(replies.KeyTyped(), c.keyTyped) << "cut at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, QueryRepliesTest,
    testing::Values(AnswerCase{"SpeaksTheProtocol", "\x1b[?0u\x1b[?62;22c", true, true, false},
                    AnswerCase{"SpeaksItWithFlagsOn", "\x1b[?11u\x1b[?1;2c", true, true, false},
                    AnswerCase{"AnswersOnlyWhatItIs", "\x1b[?62;22c", true, false, false},
                    AnswerCase{"NotAnsweredYet", "", false, false, false},
                    AnswerCase{"FlagsButAttributesNotYet", "\x1b[?0u", false, true, false},
                    AnswerCase{"KeyTypedBeforeTheAnswer", "x\x1b[?62c", true, false, true},
                    AnswerCase{"ArrowTypedBeforeTheAnswer", "\x1b[A\x1b[?62c", true, false, true},
                    AnswerCase{"KeyTypedAfterTheAnswer", "\x1b[?62cq", true, false, true}),
    [](const testing::TestParamInfo<AnswerCase>& param) { return std::string(param.param.name); });

}  // namespace
