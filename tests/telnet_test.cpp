// Our telnet option parser: what it offers, how it answers each kind of
// request (and never answers twice in a row, which would loop), the
// caller's data with the commands taken out, the window size and terminal
// type, and hostile input: sub-negotiations too long, malformed, cut short
// or never agreed, and the fuzzer's corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "wire/telnet.h"

namespace {

using namespace telnet;

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int value : values) {
        out += static_cast<char>(value);
    }
    return out;
}

std::span<const std::uint8_t> AsBytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct Heard {
    std::string data;
    std::string replies;
};

Heard Feed(TelnetConnection& connection, const std::string& input) {
    Heard heard;
    connection.Receive(AsBytes(input), heard.data, heard.replies);
    return heard;
}

TEST(TelnetOpening, OffersEchoGoAheadAndBinaryAndAsksForBinarySizeAndType) {
    TelnetConnection connection(TelnetRole::Server);
    EXPECT_EQ(connection.Opening(), Bytes({Iac, Will, Echo, Iac, Will, SuppressGoAhead, Iac, Will, Binary, Iac, Do,
                                           Binary, Iac, Do, Naws, Iac, Do, Ttype}));
    EXPECT_FALSE(connection.Settled());
}

TEST(TelnetOpening, APassiveConnectionSaysNothing) {
    TelnetConnection connection(TelnetRole::Passive);
    EXPECT_EQ(connection.Opening(), "");
    EXPECT_TRUE(connection.Settled());
}

struct NegotiationCase {
    const char* what;
    bool opened;  // our opening went out first
    std::string input;
    std::string replies;
};

TEST(TelnetNegotiation, AnswersEachRequestOnceAndRefusesWhatItDoesNotDo) {
    const std::string sendType = Bytes({Iac, Sb, Ttype, TypeSend, Iac, Se});
    const std::vector<NegotiationCase> cases{
        {"an agreed size asks nothing more", true, Bytes({Iac, Will, Naws}), ""},
        {"an agreed terminal type is asked for", true, Bytes({Iac, Will, Ttype}), sendType},
        {"an option we never asked for is refused", true, Bytes({Iac, Will, 39}), Bytes({Iac, Dont, 39})},
        {"an option we do not do is refused", true, Bytes({Iac, Do, 5}), Bytes({Iac, Wont, 5})},
        {"our offer taken asks nothing more", true, Bytes({Iac, Do, Echo}), ""},
        {"our offer declined asks nothing more", true, Bytes({Iac, Dont, Echo}), ""},
        {"a refusal of what we asked asks nothing", true, Bytes({Iac, Wont, Naws}), ""},
        {"a request before ours is agreed to", false, Bytes({Iac, Do, Echo}), Bytes({Iac, Will, Echo})},
        {"an offer before ours is agreed to", false, Bytes({Iac, Will, Naws}), Bytes({Iac, Do, Naws})},
        {"an offer repeated is not answered again", true, Bytes({Iac, Will, Naws, Iac, Will, Naws, Iac, Will, Naws}),
         ""},
        {"an agreed option withdrawn is acknowledged", true, Bytes({Iac, Will, Naws, Iac, Wont, Naws}),
         Bytes({Iac, Dont, Naws})},
        {"a withdrawal of what is off is not answered", false, Bytes({Iac, Wont, Naws, Iac, Dont, Echo}), ""},
        {"a refused option asked again is refused again", true, Bytes({Iac, Do, 5, Iac, Do, 5}),
         Bytes({Iac, Wont, 5, Iac, Wont, 5})},
    };
    for (const NegotiationCase& c : cases) {
        TelnetConnection connection(TelnetRole::Server);
        if (c.opened) {
            connection.Opening();
        }
        const Heard heard = Feed(connection, c.input);
        EXPECT_EQ(heard.replies, c.replies) << c.what;
        EXPECT_EQ(heard.data, "") << c.what;
    }
}

TEST(TelnetNegotiation, AnsweredAndToldEverythingIsSettled) {
    TelnetConnection connection(TelnetRole::Server);
    connection.Opening();
    Feed(connection, Bytes({Iac, Do, Echo, Iac, Do, SuppressGoAhead, Iac, Do, Binary, Iac, Will, Binary, Iac, Will,
                            Naws, Iac, Will, Ttype}));
    EXPECT_FALSE(connection.Settled()) << "the size and the type are still to come";
    Feed(connection, Bytes({Iac, Sb, Naws, 0, 80, 0, 25, Iac, Se}));
    EXPECT_FALSE(connection.Settled()) << "the type is still to come";
    Feed(connection, Bytes({Iac, Sb, Ttype, TypeIs, 'A', 'N', 'S', 'I', Iac, Se}));
    EXPECT_TRUE(connection.Settled());
    EXPECT_TRUE(connection.CallerDoes(Binary));
    EXPECT_TRUE(connection.WeDo(Echo));
}

TEST(TelnetNegotiation, RefusalsSettleItToo) {
    TelnetConnection connection(TelnetRole::Server);
    connection.Opening();
    Feed(connection, Bytes({Iac, Dont, Echo, Iac, Dont, SuppressGoAhead, Iac, Dont, Binary, Iac, Wont, Binary, Iac,
                            Wont, Naws, Iac, Wont, Ttype}));
    EXPECT_TRUE(connection.Settled());
    EXPECT_FALSE(connection.Window().has_value());
}

struct DataCase {
    const char* what;
    std::string input;
    std::string data;
};

// The show asks DO TIMING-MARK before it hangs up; either answer counts,
// and none is answered back (the caller would answer that in turn).
TEST(TelnetTimingMark, EitherAnswerCountsAndNothingGoesBack) {
    TelnetConnection connection(TelnetRole::Server);
    Feed(connection, connection.Opening());
    EXPECT_EQ(connection.TimingMarkRequest(), Bytes({Iac, Do, TimingMark}));
    EXPECT_EQ(connection.TimingMarksAnswered(), 0);
    const Heard heard = Feed(connection, Bytes({'a', Iac, Will, TimingMark, 'b', Iac, Wont, TimingMark}));
    EXPECT_EQ(heard.data, "ab");
    EXPECT_EQ(heard.replies, "");
    EXPECT_EQ(connection.TimingMarksAnswered(), 2);
    EXPECT_FALSE(connection.CallerDoes(TimingMark));
    TelnetConnection passive(TelnetRole::Passive);
    EXPECT_EQ(passive.TimingMarkRequest(), "") << "on a board's socket the board does the talking";
}

TEST(TelnetData, TakesCommandsOutAndCarriageReturnsAsOneByte) {
    const std::vector<DataCase> cases{
        {"plain bytes pass", "abc", "abc"},
        {"CR NUL is CR", Bytes({'a', '\r', 0, 'b'}), "a\rb"},
        {"CR LF is CR", "a\r\nb", "a\rb"},
        {"a lone CR is kept", "a\rb", "a\rb"},
        {"CR CR LF is two", "\r\r\n", "\r\r"},
        {"a NUL not after CR is data", Bytes({'a', 0}), Bytes({'a', 0})},
        {"IAC IAC is FFh", Bytes({'a', Iac, Iac, 'b'}), Bytes({'a', 0xFF, 'b'})},
        {"NOP goes", Bytes({'a', Iac, Nop, 'b'}), "ab"},
        {"a negotiation goes", Bytes({'a', Iac, Will, 39, 'b'}), "ab"},
        {"a sub-negotiation goes", Bytes({'a', Iac, Sb, 39, 1, 2, 3, Iac, Se, 'b'}), "ab"},
        {"CR then a command then LF", Bytes({'\r', Iac, Nop, '\n'}), "\r\n"},
    };
    for (const DataCase& c : cases) {
        TelnetConnection connection(TelnetRole::Server);
        EXPECT_EQ(Feed(connection, c.input).data, c.data) << c.what;
    }
}

TEST(TelnetData, OurFfBytesAreDoubled) {
    std::string out;
    const std::string bytes = Bytes({'x', 0xFF, 0xFF, 'y', 0xFE});
    TelnetConnection::AppendEscaped(AsBytes(bytes), out);
    EXPECT_EQ(out, Bytes({'x', 0xFF, 0xFF, 0xFF, 0xFF, 'y', 0xFE}));
}

struct WindowCase {
    const char* what;
    bool agreed;
    std::string sub;
    std::optional<CallerWindow> window;
};

TEST(TelnetWindow, ReadsTheSizeOnlyWhenAgreedWellFormedAndWithinReason) {
    const auto naws = [](std::initializer_list<int> body) {
        std::string out = Bytes({Iac, Sb, Naws});
        out += Bytes(body);
        return out + Bytes({Iac, Se});
    };
    std::string tooLong = Bytes({Iac, Sb, Naws});
    tooLong += std::string(SubnegotiationLimit + 10, '\x01');
    tooLong += Bytes({Iac, Se});
    const std::vector<WindowCase> cases{
        {"a plain size", true, naws({0, 80, 0, 25}), CallerWindow{80, 25}},
        {"a wide one", true, naws({1, 44, 0, 50}), CallerWindow{300, 50}},
        {"FFh doubled inside", true, naws({0, Iac, Iac, 0, 40}), CallerWindow{255, 40}},
        {"too large is the most we draw", true, naws({Iac, Iac, Iac, Iac, Iac, Iac, Iac, Iac}),
         CallerWindow{MostColumns, MostRows}},
        {"zero is not known", true, naws({0, 0, 0, 0}), std::nullopt},
        {"never agreed is not read", false, naws({0, 80, 0, 25}), std::nullopt},
        {"three bytes are not a size", true, naws({0, 80, 0}), std::nullopt},
        {"five bytes are not a size", true, naws({0, 80, 0, 25, 1}), std::nullopt},
        {"longer than the buffer is dropped", true, tooLong, std::nullopt},
        {"cut by a command is dropped", true, Bytes({Iac, Sb, Naws, 0, 80, Iac, Will, 39, 0, 25, Iac, Se}),
         std::nullopt},
    };
    for (const WindowCase& c : cases) {
        TelnetConnection connection(TelnetRole::Server);
        connection.Opening();
        if (c.agreed) {
            Feed(connection, Bytes({Iac, Will, Naws}));
        }
        Feed(connection, c.sub);
        EXPECT_EQ(connection.Window(), c.window) << c.what;
    }
}

TEST(TelnetWindow, ALaterSizeReplacesTheFirst) {
    TelnetConnection connection(TelnetRole::Server);
    connection.Opening();
    Feed(connection, Bytes({Iac, Will, Naws, Iac, Sb, Naws, 0, 80, 0, 25, Iac, Se}));
    Feed(connection, Bytes({Iac, Sb, Naws, 0, 132, 0, 43, Iac, Se}));
    EXPECT_EQ(connection.Window(), (CallerWindow{132, 43}));
}

TEST(TelnetWindow, APassiveConnectionReadsWhatTheBoardAgreedTo) {
    TelnetConnection connection(TelnetRole::Passive);
    const Heard heard =
        Feed(connection, Bytes({Iac, Will, Naws, Iac, Do, Echo, Iac, Sb, Naws, 0, 100, 0, 30, Iac, Se, 'k'}));
    EXPECT_EQ(heard.replies, "");
    EXPECT_EQ(heard.data, "k");
    EXPECT_EQ(connection.Window(), (CallerWindow{100, 30}));
}

TEST(TelnetTerminalType, KeepsPrintableAsciiUpToFortyCharacters) {
    struct Case {
        const char* what;
        std::string name;
        std::string kept;
    };
    const std::vector<Case> cases{
        {"a plain name", "ANSI", "ANSI"},
        {"control bytes and escapes go", "xterm\x1b[2J\r\n", "xterm[2J"},
        {"high bytes go", "s\xE9ync", "sync"},
        {"past forty it is cut", std::string(50, 'a'), std::string(TerminalTypeLimit, 'a')},
        {"past the buffer it is dropped whole", std::string(SubnegotiationLimit, 'a'), ""},
    };
    for (const Case& c : cases) {
        TelnetConnection connection(TelnetRole::Server);
        connection.Opening();
        Feed(connection, Bytes({Iac, Will, Ttype, Iac, Sb, Ttype, TypeIs}) + c.name + Bytes({Iac, Se}));
        EXPECT_EQ(connection.TerminalType(), c.kept) << c.what;
    }
}

TEST(TelnetTerminalType, ANameNobodyAgreedToOrNotAnAnswerIsNotTaken) {
    TelnetConnection unasked(TelnetRole::Server);
    unasked.Opening();
    Feed(unasked, Bytes({Iac, Sb, Ttype, TypeIs, 'v', 't', Iac, Se}));
    EXPECT_EQ(unasked.TerminalType(), "");
    TelnetConnection notAnAnswer(TelnetRole::Server);
    notAnAnswer.Opening();
    Feed(notAnAnswer, Bytes({Iac, Will, Ttype, Iac, Sb, Ttype, TypeSend, 'v', 't', Iac, Se}));
    EXPECT_EQ(notAnAnswer.TerminalType(), "");
}

// What a connection made of one input ends up with.
struct Outcome {
    std::string data;
    std::string replies;
    std::optional<CallerWindow> window;
    std::string type;
    bool settled;
    bool operator==(const Outcome&) const = default;
};

Outcome RunPieces(const std::string& input, const std::vector<std::size_t>& cuts) {
    TelnetConnection connection(TelnetRole::Server);
    Outcome outcome{{}, connection.Opening(), {}, {}, false};
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        const std::string piece = input.substr(from, cut - from);
        connection.Receive(AsBytes(piece), outcome.data, outcome.replies);
        from = cut;
    }
    const std::string rest = input.substr(from);
    connection.Receive(AsBytes(rest), outcome.data, outcome.replies);
    outcome.window = connection.Window();
    outcome.type = connection.TerminalType();
    outcome.settled = connection.Settled();
    return outcome;
}

std::vector<std::string> CorpusInputs() {
    std::vector<std::string> inputs;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(INTRO_SOURCE_DIR) / "tests/fuzz/telnet_corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return inputs;
}

// The corpus the fuzzer grew, as a regression test: each input, whole and
// cut at random places, gives the same outcome (the parser keeps nothing
// but its state between calls), answers at most one reply per request, and
// keeps the size and the type within their bounds. Under the sanitizer
// build a read past any buffer fails here too.
TEST(TelnetHostileInput, TheFuzzCorpusGivesTheSameOutcomeHoweverItIsCut) {
    const std::vector<std::string> inputs = CorpusInputs();
    ASSERT_GE(inputs.size(), 20U);
    std::mt19937 random(19);
    for (const std::string& input : inputs) {
        const Outcome whole = RunPieces(input, {});
        for (int round = 0; round < 8; ++round) {
            std::vector<std::size_t> cuts;
            for (std::size_t at = 0; at < input.size(); at += 1 + random() % 7) {
                cuts.push_back(at);
            }
            EXPECT_EQ(RunPieces(input, cuts), whole);
        }
        // A request of three bytes is answered with at most one of three,
        // the type request with six.
        EXPECT_LE(whole.replies.size(), 18 + input.size() * 2);
        EXPECT_LE(whole.data.size(), input.size());
        EXPECT_LE(whole.type.size(), TerminalTypeLimit);
        if (whole.window) {
            EXPECT_GE(whole.window->columns, 1);
            EXPECT_LE(whole.window->columns, MostColumns);
            EXPECT_GE(whole.window->rows, 1);
            EXPECT_LE(whole.window->rows, MostRows);
        }
    }
}

}  // namespace
