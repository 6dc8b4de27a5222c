// The pixel encoders behind the terminal: which one each terminal gets from
// its recorded answers, the frames they write, a frame cut short anywhere
// still closing every sequence it opened, and the image taken off the
// screen before the terminal is given back.
#include <fcntl.h>
#include <sixel.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "hosts/terminal/pixel_encoders.h"
#include "hosts/terminal/probe.h"
#include "hosts/terminal/sequences.h"
#include "hosts/terminal/terminal_input.h"
#include "hosts/terminal/terminal_session.h"
#include "picture/capture.h"
#include "tests/scripted_intro.h"

namespace {

// What terminals answered sequences::Probe, recorded under Xvfb (tmux
// detached, as a terminal inside it sees it). The CTerm one is made up from
// CTerm's documented answers.
constexpr std::string_view KittyAnswers =
    "\x1b[?0u\x1bP>|kitty(0.26.5)\x1b\\\x1b_Gi=31;OK\x1b\\\x1b[6;18;9t\x1b[4;468;639t\x1b[?62;c";
// Names itself but sends no cell size, as there is no report ending in "t". The 4 among its device
// attributes is the sign for sixel.
constexpr std::string_view XtermAnswers = "\x1bP>|XTerm(379)\x1b\\\x1b[?63;1;2;4;6;9;15;16;22;28c";
// Sends no name, so the choice of sixel has to rest on the 4 in the attributes. The report
// "6;19;10" gives the cell height before the width: cells 10 wide and 19 high.
constexpr std::string_view MltermAnswers = "\x1b[6;19;10t\x1b[4;456;800t\x1b[?63;1;2;3;4;6;7;15;18;22;29c";
// Neither a kitty graphics reply nor a 4 in the attributes, so the picture falls back to character
// cells.
constexpr std::string_view TmuxAnswers = "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c";
constexpr std::string_view CtermAnswers = "\x1b[<0;1;3;4c\x1b[=67;84;101;114;109;1;316c\x1b[?1;0c";

// Runs recorded bytes through the splitter the way live input goes, and lets the probe parser see
// whole sequences but not tokens of other kinds. Empty input leaves the answers as they were
// constructed.
ProbeAnswers Replay(std::string_view bytes) {
    ProbeAnswers answers;
    InputSplitter splitter;
    const TokenSink take = [&](TokenKind kind, std::string_view sequence) {
        if (kind == TokenKind::Sequence) {
            TakeProbeAnswer(sequence, answers);
        }
    };
    splitter.Take(bytes, InputSplitter::Clock::now(), take);
    // Makes the splitter hand over what it may still hold back at the end of the input, since no
    // more bytes will come to complete it.
    splitter.Flush(take);
    return answers;
}

struct ChoiceCase {
    const char* name;
    std::string_view answers;
    TerminalPixels pixels;
    SixelLevels levels;
};

// googletest finds this overload by argument-dependent lookup. Without it a failing case would be
// shown as a dump of the struct's bytes.
void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class PixelChoiceTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(PixelChoiceTest, FollowsWhatTheTerminalAnswered) {
    const ProbeAnswers answers = Replay(GetParam().answers);
    // Replies that are present must end in device attributes. The "Nothing" case, with an empty
    // string, is the one that must stay unanswered.
    EXPECT_EQ(answers.answered, !GetParam().answers.empty()) << "the device attributes end the answers";
    EXPECT_EQ(ChoosePixels(answers), GetParam().pixels);
    EXPECT_EQ(SixelLevelsOf(answers), GetParam().levels);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, PixelChoiceTest,
    testing::Values(ChoiceCase{"Kitty", KittyAnswers, TerminalPixels::Kitty, SixelLevels::Truncated},
                    ChoiceCase{"Xterm", XtermAnswers, TerminalPixels::Sixel, SixelLevels::ThroughSixteenBits},
                    ChoiceCase{"Mlterm", MltermAnswers, TerminalPixels::Sixel, SixelLevels::Truncated},
                    ChoiceCase{"Tmux", TmuxAnswers, TerminalPixels::Cells, SixelLevels::Truncated},
                    ChoiceCase{"Cterm", CtermAnswers, TerminalPixels::Sixel, SixelLevels::Truncated},
                    ChoiceCase{"Nothing", "", TerminalPixels::Cells, SixelLevels::Truncated}),
    [](const testing::TestParamInfo<ChoiceCase>& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------

const Frame& IntroFrame() {
    // The static initialiser runs once in a process, so the tests that use this picture share one
    // run of 300 frames. They get a const reference and copy the frame before changing it.
    static const Frame frame = [] {
        Frame captured{};
        intro_test::RunIntroFrames(300, [&](int number, IntroState& /*state*/) {
            // The capture reads the adapter as it stands during this callback, so it has to happen
            // here and not after the run has returned.
            if (number == 300) {
                captured = CaptureDisplay(ViewAdapter());
            }
        });
        return captured;
    }();
    return frame;
}

std::size_t Count(std::string_view bytes, std::string_view what) {
    std::size_t count = 0;
    // Goes on one byte after each match, so overlapping matches count too: "aa" is found twice in
    // "aaa".
    for (std::size_t at = bytes.find(what); at != std::string_view::npos; at = bytes.find(what, at + 1)) {
        ++count;
    }
    return count;
}

AdapterView ViewOf(const Frame& frame) {
    // Static, so the empty text page is still there after the return, even if the view merely
    // points at it. The frame passed in comes from the caller, who keeps it alive while the view
    // is used.
    static const std::array<std::uint8_t, TextPageBytes> noText{};
    return AdapterView{true, frame.pixels, frame.palette, noText, {}};
}

// The setup carries the address of the answers, not a copy, so they must live as long as anything
// reads them through it. With nullopt as the second source, the cell size has nothing but the
// answers to come from.
EncoderSetup SetupFor(const ProbeAnswers& answers, TerminalSize cells) {
    return EncoderSetup{cells, CellPixels(answers, std::nullopt), &answers, ColourDepth::TrueColour, SymbolSet::Blocks};
}

TEST(KittyEncoder, PlacesTheImageOverTheAreaClearingOnlyAfterAReset) {
    const ProbeAnswers answers = Replay(KittyAnswers);
    KittyEncoder encoder(SetupFor(answers, {80, 24}));
    // 80x24 cells are 720x432 pixels. At 4:3 a height of 432 allows a width of 576, which is 64
    // columns, and the 16 left over put 8 on each side.
    EXPECT_EQ(encoder.Area(), (PictureArea{8, 0, 64, 24})) << "cells of 9x18";
    const std::string first = encoder.Encode(ViewOf(IntroFrame()));
    // rfind with position 0 can match at the very start and nowhere else, so this is a prefix
    // test. Column 8 counted from zero becomes 9 in the cursor sequence, which counts from one.
    EXPECT_EQ(first.rfind(
                  std::string(sequences::SyncBegin) + std::string(sequences::ResetAndClear) + "\x1b[1;9H\x1b_Ga=T", 0),
              0U);
    EXPECT_TRUE(first.ends_with("\x1b\\" + std::string(sequences::SyncEnd)));
    EXPECT_EQ(encoder.Encode(ViewOf(IntroFrame())), "") << "the same frame again";
    Frame other = IntroFrame();
    // Changes the colour of an entry the first pixel uses, so the picture differs although the
    // pixel indexes are the same. An entry no pixel uses would leave the visible picture
    // unchanged.
    other.palette[other.pixels[0]].red ^= 1U;
    const std::string second = encoder.Encode(ViewOf(other));
    EXPECT_EQ(second.rfind(std::string(sequences::SyncBegin) + "\x1b[1;9H\x1b_Ga=T", 0), 0U) << "no clear";
    // 40x30 cells are 360x540 pixels, so now the width is the limit: 360 by 270, or 15 rows. Of
    // the 15 rows left, 7 go above.
    encoder.Reset(SetupFor(answers, {40, 30}));
    EXPECT_EQ(encoder.Area(), (PictureArea{0, 7, 40, 15}));
    // The picture is the one just drawn, yet it is sent again with a clear: a reset has to forget
    // the last frame, because the old image no longer fits the new area.
    EXPECT_NE(encoder.Encode(ViewOf(other)).find(sequences::ResetAndClear), std::string::npos);
}

TEST(SixelEncoder, DrawsFromTheTopLeftWithScrollingOffAndPutsTheCursorBack) {
    const ProbeAnswers answers = Replay(MltermAnswers);
    SixelEncoder encoder(SetupFor(answers, {80, 24}));
    // All rows but the last, 23 of 19 pixels, down to whole bands: 432 at 4:3.
    EXPECT_EQ(encoder.Area().width, 576);
    EXPECT_EQ(encoder.Area().height, 432);
    // The screen is 800 pixels wide, and (800 - 576) / 2 leaves 112 on the left.
    EXPECT_EQ(encoder.Area().x, 112);
    EXPECT_EQ(encoder.Area().y, 0);
    const std::string first = encoder.Encode(ViewOf(IntroFrame()));
    // The image is declared 688 wide, the margin of 112 plus the picture's 576, because it starts
    // at the screen's left edge. The literal is split before the 7 because a hex escape takes
    // every hex digit that follows, and "\x1b7" would be read as one number.
    const std::string start = std::string(sequences::SyncBegin) + std::string(sequences::ResetAndClear) +
                              "\x1b[?80h\x1b"
                              "7\x1b[H\x1bP0;1;0q\"1;1;688;432";
    EXPECT_EQ(first.rfind(start, 0), 0U);
    EXPECT_TRUE(
        first.ends_with("\x1b\\\x1b"
                        "8" +
                        std::string(sequences::SyncEnd)));
    EXPECT_EQ(encoder.Encode(ViewOf(IntroFrame())), "");
    // Takes back the mode 80 that the first frame set, then resets the attributes and clears the
    // screen. Without the first step the terminal would keep the setting after the run.
    EXPECT_EQ(encoder.Erasure(), "\x1b[?80l\x1b[0m\x1b[2J");
}

// What a terminal would be left in by the bytes: inside a string (DCS,
// APC), inside a kitty image not finished, inside a synchronized update.
struct Left {
    bool inString = false;
    bool imageOpen = false;
    // Begins minus ends. Zero means balanced, and an end without a begin makes it negative, so a
    // closing sent once too often shows up as well.
    long updates = 0;
};

// Walks the bytes as a terminal would: strings are skipped whole, so nothing in an image's data is
// taken for an update mark, and the rest is looked at byte by byte.
Left LeftBy(std::string_view bytes) {
    Left left;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.substr(at, 3) == "\x1b_G" || bytes.substr(at, 2) == "\x1bP") {
            const bool kitty = bytes[at + 1] == '_';
            const std::size_t end = bytes.find("\x1b\\", at);
            if (end == std::string_view::npos) {
                left.inString = true;
                return left;
            }
            // The range begins after the string's own ESC and stops before the terminator's. An
            // ESC between them would end the string early in a terminal.
            EXPECT_EQ(bytes.substr(at + 1, end - at - 1).find('\x1b'), std::string_view::npos) << "ESC in a string";
            if (kitty) {
                const std::string_view control = bytes.substr(at, bytes.find(';', at) - at);
                // Each kitty string overwrites the flag. A chunk with m=1 says more will follow,
                // and the next one without it closes the image, so the last chunk decides.
                left.imageOpen = control.find("m=1") != std::string_view::npos;
            }
            at = end + 2;
            continue;
        }
        if (bytes.substr(at, sequences::SyncBegin.size()) == sequences::SyncBegin) {
            ++left.updates;
        }
        if (bytes.substr(at, sequences::SyncEnd.size()) == sequences::SyncEnd) {
            --left.updates;
        }
        ++at;
    }
    return left;
}

// Cuts one frame at each possible byte count and checks the state a terminal would be left in. It
// returns void because the ASSERT macros leave the function with a plain return.
template <typename Encoder>
void CheckEveryCut(const char* answers, const Frame& frame) {
    const ProbeAnswers replayed = Replay(answers);
    // Each cut copies and scans the whole prefix, so the work grows with the square of the frame's
    // length. A small screen keeps that bearable.
    Encoder encoder(SetupFor(replayed, {40, 12}));
    const std::string bytes = encoder.Encode(ViewOf(frame));
    ASSERT_FALSE(bytes.empty());
    for (std::size_t written = 0; written <= bytes.size(); ++written) {
        const FrameCut cut = encoder.CutAfter(bytes, written);
        // Bytes already written cannot be called back, so a cut may move forward to a better place
        // but not backward.
        ASSERT_GE(cut.end, written);
        ASSERT_LE(cut.end, bytes.size());
        ASSERT_LE(cut.end - written, 64U) << "a cut sends only a few bytes more, at " << written;
        const std::string sent = bytes.substr(0, cut.end) + std::string(cut.closing);
        const Left left = LeftBy(sent);
        ASSERT_FALSE(left.inString) << "cut at " << written;
        ASSERT_FALSE(left.imageOpen) << "cut at " << written;
        ASSERT_EQ(left.updates, 0) << "cut at " << written;
        // When nothing has gone out nothing was opened, so not even a closing may be sent.
        if (written == 0) {
            ASSERT_EQ(sent, "");
        }
    }
}

TEST(KittyEncoder, AFrameCutAnywhereClosesWhatItOpened) {
    // Passing data() drops the view's length. That works because the view was made from a literal,
    // so a terminating zero follows its last byte.
    CheckEveryCut<KittyEncoder>(KittyAnswers.data(), IntroFrame());
}

TEST(SixelEncoder, AFrameCutAnywhereClosesWhatItOpened) {
    CheckEveryCut<SixelEncoder>(MltermAnswers.data(), IntroFrame());
}

// A sixel image cut short is still one libsixel reads: as far as it came.
TEST(SixelEncoder, AnImageCutShortStillDecodes) {
    const ProbeAnswers answers = Replay(MltermAnswers);
    SixelEncoder encoder(SetupFor(answers, {40, 12}));
    const std::string bytes = encoder.Encode(ViewOf(IntroFrame()));
    const std::size_t image = bytes.find("\x1bP");
    // Starts a little way into the image and samples in steps of 997 bytes, as each cut costs a
    // full decode.
    for (std::size_t written = image + 40; written < bytes.size(); written += 997) {
        const FrameCut cut = encoder.CutAfter(bytes, written);
        std::string sent = bytes.substr(image, cut.end - image) + std::string(cut.closing);
        // Ends the data at the image's own terminator. The closing may also hold sequences that
        // follow the image, and those are not sixel data.
        sent.resize(sent.find("\x1b\\") + 2);
        unsigned char* pixels = nullptr;
        unsigned char* palette = nullptr;
        int width = 0;
        int height = 0;
        int colours = 0;
        EXPECT_TRUE(SIXEL_SUCCEEDED(sixel_decode_raw(reinterpret_cast<unsigned char*>(sent.data()),
                                                     static_cast<int>(sent.size()), &pixels, &width, &height, &palette,
                                                     &colours, nullptr)))
            << "cut at " << written;
        // Given no allocator, libsixel allocates with malloc, so plain free is the match. After a
        // failed decode the pointers may still be null, which free accepts.
        std::free(pixels);
        std::free(palette);
    }
}

// ---------------------------------------------------------------------------
// A whole terminal session over a socket pair: the terminal's recorded
// answers wait in the socket when the session asks, and what the session
// writes is read back.

class FakeTerminal {
public:
    FakeTerminal() {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_), 0);
        // Non-blocking on both sides: a full socket turns the session's write away instead of
        // hanging the test, and an empty one ends Drain.
        fcntl(ends_[0], F_SETFL, O_NONBLOCK);
        fcntl(ends_[1], F_SETFL, O_NONBLOCK);
    }
    ~FakeTerminal() {
        close(ends_[0]);
        close(ends_[1]);
    }
    FakeTerminal(const FakeTerminal&) = delete;
    FakeTerminal& operator=(const FakeTerminal&) = delete;

    int SessionEnd() const { return ends_[0]; }
    void Answer(std::string_view bytes) {
        EXPECT_EQ(write(ends_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string Drain() {
        std::string got;
        char buffer[65536];
        // Reads until the socket is empty, where read returns -1, or closed, where it returns 0.
        // The result is what has arrived so far, not necessarily a whole frame.
        for (ssize_t n = 0; (n = read(ends_[1], buffer, sizeof buffer)) > 0;) {
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

private:
    int ends_[2] = {-1, -1};
};

struct SessionCase {
    const char* name;
    std::string_view answers;
    TerminalPixels asked;
    std::string_view imageStart;  // empty: cells
    std::string_view erasure;
};

void PrintTo(const SessionCase& c, std::ostream* out) { *out << c.name; }

class PixelSessionTest : public testing::TestWithParam<SessionCase> {};

TEST_P(PixelSessionTest, DrawsTheWayChosenAndErasesItBeforeGivingBack) {
    const SessionCase& c = GetParam();
    FakeTerminal terminal;
    terminal.Answer(c.answers);
    // Declared after the terminal and before the session, so destruction runs session, stream,
    // terminal, and the descriptors are still open while the session ends.
    DescriptorStream stream(terminal.SessionEnd(), terminal.SessionEnd());
    TerminalSessionOptions options;
    options.size = TerminalSize{40, 12};
    options.patience = std::chrono::milliseconds(50);
    options.encoder = [asked = c.asked](const EncoderSetup& setup) { return MakePictureEncoder(setup, asked); };
    TerminalSession session(stream, options);
    std::string written;
    std::vector<std::uint8_t> keys;
    session.Show(ViewOf(IntroFrame()));
    // Draining makes room and Collect lets the session go on writing, so the two must alternate
    // for a frame larger than the socket. The limit of 100 rounds turns a stuck session into a
    // failure instead of a hang.
    for (int i = 0; i < 100 && session.WaitsOn().writable.size() > 0; ++i) {
        written += terminal.Drain();
        session.Collect([&](std::uint8_t key) { keys.push_back(key); });
    }
    // Collects once more, since the loop body does not run at all when the first frame went out in
    // one go.
    session.Collect([&](std::uint8_t key) { keys.push_back(key); });
    EXPECT_TRUE(keys.empty()) << "the answers are no keys";
    written += terminal.Drain();
    const std::size_t image = c.imageStart.empty() ? std::string::npos : written.find(c.imageStart);
    if (c.imageStart.empty()) {
        EXPECT_EQ(written.find("\x1b_G"
                               "a=T"),
                  std::string::npos);
        EXPECT_EQ(written.find("\x1bP0;1;0q"), std::string::npos);
        // The first two UTF-8 bytes shared by the block elements, such as e2 96 80 for the upper
        // half block.
        EXPECT_NE(written.find("\xe2\x96"), std::string::npos) << "block symbols";
    } else {
        EXPECT_NE(image, std::string::npos);
    }
    session.Restore();
    // Everything earlier was drained above, so this holds just what Restore wrote.
    const std::string after = terminal.Drain();
    const std::size_t givenBack = after.find(sequences::GiveBack);
    ASSERT_NE(givenBack, std::string::npos);
    if (!c.erasure.empty()) {
        const std::size_t erased = after.find(c.erasure);
        ASSERT_NE(erased, std::string::npos);
        EXPECT_LT(erased, givenBack);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, PixelSessionTest,
    testing::Values(SessionCase{"Kitty", KittyAnswers, TerminalPixels::Auto, "\x1b_Ga=T", "\x1b_Ga=d,d=I,i=1"},
                    SessionCase{"Xterm", XtermAnswers, TerminalPixels::Auto, "\x1bP0;1;0q", "\x1b[2J"},
                    SessionCase{"Mlterm", MltermAnswers, TerminalPixels::Auto, "\x1bP0;1;0q", "\x1b[2J"},
                    SessionCase{"TmuxFallsBackToCells", TmuxAnswers, TerminalPixels::Auto, "", ""},
                    SessionCase{"NoAnswerIsCells", "", TerminalPixels::Auto, "", ""},
                    SessionCase{"KittyForcedToCells", KittyAnswers, TerminalPixels::Cells, "", ""},
                    SessionCase{"SixelForcedOnTmux", TmuxAnswers, TerminalPixels::Sixel, "\x1bP0;1;0q", "\x1b[2J"},
                    SessionCase{"KittyForcedOnXterm", XtermAnswers, TerminalPixels::Kitty, "\x1b_Ga=T",
                                "\x1b_Ga=d,d=I,i=1"}),
    [](const testing::TestParamInfo<SessionCase>& param) { return std::string(param.param.name); });

// Over a link slower than the frames: while a frame is still going, no
// other is made (frames are left out, never queued), and the give-back
// after a key sends only a few bytes more of the frame in flight, its
// image closed, then the image erased.
TEST(PixelSession, OverASlowLinkLeavesFramesOutAndGivesBackAtOnce) {
    FakeTerminal terminal;
    terminal.Answer(MltermAnswers);
    DescriptorStream stream(terminal.SessionEnd(), terminal.SessionEnd());
    TerminalSessionOptions options;
    // With cells of 10x19 this is 2000x1520 pixels. Less the last row and down to whole bands of 6
    // that leaves 1500 rows, which at 4:3 takes the full width of 2000.
    options.size = TerminalSize{200, 80};  // a sixel image far larger than the socket holds
    options.patience = std::chrono::milliseconds(50);
    options.encoder = [](const EncoderSetup& setup) { return MakePictureEncoder(setup, TerminalPixels::Sixel); };
    TerminalSession session(stream, options);
    Frame other = IntroFrame();
    // A really different picture, so a missing second image means frames were left out and not
    // that they were equal to the last.
    other.palette[other.pixels[0]].green ^= 1U;
    session.Show(ViewOf(IntroFrame()));
    ASSERT_FALSE(session.WaitsOn().writable.empty()) << "the first frame is still going";
    for (int frame = 0; frame < 5; ++frame) {
        session.Show(ViewOf(frame % 2 == 0 ? other : IntroFrame()));
    }
    std::string written;
    std::atomic<bool> givenBack{false};
    // Reads while Restore writes, since the socket is full and the rest of the frame could not
    // leave otherwise. Until the join this thread alone touches the string, so the flag is the one
    // thing that has to be atomic.
    std::thread reader([&] {
        while (!givenBack) {
            written += terminal.Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    session.Restore();
    givenBack = true;
    reader.join();
    // The reader may see the flag before it has fetched the last bytes, so the remainder is taken
    // here, after the join.
    written += terminal.Drain();
    EXPECT_EQ(Count(written, "\x1bP0;1;0q"), 1U) << "one frame only";
    const std::size_t image = written.find("\x1bP0;1;0q");
    ASSERT_NE(image, std::string::npos);
    const std::size_t closed = written.find("\x1b\\", image);
    ASSERT_NE(closed, std::string::npos) << "the image is closed";
    SixelEncoder whole(SetupFor(Replay(MltermAnswers), {200, 80}));
    const std::string frame = whole.Encode(ViewOf(IntroFrame()));
    EXPECT_LT(closed - image, frame.size() - frame.find("\x1bP0;1;0q")) << "the frame in flight was cut";
    // This search and the next start at the image's end, so a clear or give-back sent before it
    // cannot satisfy them.
    EXPECT_NE(written.find("\x1b[2J", closed), std::string::npos) << "the image erased";
    EXPECT_NE(written.find(sequences::GiveBack, closed), std::string::npos);
}

}  // namespace
