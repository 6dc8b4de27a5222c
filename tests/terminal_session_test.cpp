// The terminal over a byte stream, in this process: terminals at the other
// end of socket pairs, played by the test, each with its own size and its
// own answers, two of them at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hosts/terminal/byte_stream.h"
#include "hosts/terminal/sequences.h"
#include "hosts/terminal/terminal_frame.h"
#include "hosts/terminal/terminal_session.h"
#include "picture/capture.h"
#include "tests/terminal_model.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using terminal_test::ShownColour;
using terminal_test::TerminalModel;

constexpr std::string_view AttributesAnswer = "\x1b[?62;22c";

// A frame of flat colours in stripes, a different one for each seed.
Frame StripedFrame(int seed) {
    Frame frame{};
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        frame.pixels[i] = static_cast<std::uint8_t>((i / DisplayWidth / 10 + static_cast<std::size_t>(seed)) % 16);
    }
    for (std::size_t i = 0; i < 16; ++i) {
        frame.palette[i] = DacColour{static_cast<std::uint8_t>(i * 4), static_cast<std::uint8_t>(63 - i * 4),
                                     static_cast<std::uint8_t>((i * 7) % 64)};
    }
    return frame;
}

// A frame of noise, every cell different: the first at 160x50 is some
// 250 KB, more than a socket's buffer holds.
Frame NoisyFrame(unsigned seed) {
    std::mt19937 random(seed);
    Frame frame{};
    for (std::uint8_t& pixel : frame.pixels) {
        pixel = static_cast<std::uint8_t>(random());
    }
    for (DacColour& colour : frame.palette) {
        colour = DacColour{static_cast<std::uint8_t>(random() % 64), static_cast<std::uint8_t>(random() % 64),
                           static_cast<std::uint8_t>(random() % 64)};
    }
    return frame;
}

const std::array<std::uint8_t, TextPageBytes> BlankTextPage{};

AdapterView ViewOf(const Frame& frame) {
    return AdapterView{true, frame.pixels, frame.palette, BlankTextPage, CursorPosition{0, 0}};
}

// A socket pair, non-blocking on the intro's side, whose far end tells the
// terminal's size the way a telnet or SSH layer would.
class SocketTerminal {
public:
    explicit SocketTerminal(std::optional<WindowSize> size, int sendBuffer = 0) {
        socketpair(AF_UNIX, SOCK_STREAM, 0, ends_.data());
        fcntl(ends_[0], F_SETFL, fcntl(ends_[0], F_GETFL) | O_NONBLOCK);
        fcntl(ends_[1], F_SETFL, fcntl(ends_[1], F_GETFL) | O_NONBLOCK);
        if (sendBuffer > 0) {
            setsockopt(ends_[0], SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
            setsockopt(ends_[1], SOL_SOCKET, SO_RCVBUF, &sendBuffer, sizeof sendBuffer);
        }
        stream_.emplace(ends_[0], size);
    }
    SocketTerminal(const SocketTerminal&) = delete;
    SocketTerminal& operator=(const SocketTerminal&) = delete;
    ~SocketTerminal() {
        stream_.reset();
        close(ends_[0]);
        close(ends_[1]);
    }

    ByteStream& Stream() { return *stream_; }
    int Discards() const { return stream_->discards; }
    void Type(std::string_view bytes) const { static_cast<void>(write(ends_[1], bytes.data(), bytes.size())); }
    // All the intro wrote since the last call.
    std::string Received() {
        std::string got;
        std::array<char, 65536> piece{};
        for (ssize_t n = read(ends_[1], piece.data(), piece.size()); n > 0;
             n = read(ends_[1], piece.data(), piece.size())) {
            got.append(piece.data(), static_cast<std::size_t>(n));
        }
        all_ += got;
        return got;
    }
    const std::string& All() const { return all_; }
    // At most this many bytes of what the intro wrote.
    std::string ReceivedAtMost(std::size_t most) const {
        std::string got(most, '\0');
        const ssize_t n = read(ends_[1], got.data(), most);
        got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return got;
    }

private:
    class SizedStream final : public ByteStream {
    public:
        SizedStream(int descriptor, std::optional<WindowSize> size) : inner_(descriptor, descriptor), size_(size) {}
        StreamResult Read(std::span<char> into) override { return inner_.Read(into); }
        StreamResult Write(std::string_view bytes) override { return inner_.Write(bytes); }
        int ReadDescriptor() const override { return inner_.ReadDescriptor(); }
        int WriteDescriptor() const override { return inner_.WriteDescriptor(); }
        std::optional<WindowSize> ReportedSize() override { return size_; }
        void WriteFromSignal(std::string_view bytes) noexcept override { inner_.WriteFromSignal(bytes); }
        // As a tty's queue would be, but only counted: what is dropped stays.
        bool DiscardUnsent() override {
            ++discards;
            return true;
        }
        int discards = 0;

    private:
        DescriptorStream inner_;
        std::optional<WindowSize> size_;
    };

    std::array<int, 2> ends_{-1, -1};
    std::optional<SizedStream> stream_;
    std::string all_;
};

TerminalSessionOptions Quick() {
    TerminalSessionOptions options;
    options.patience = std::chrono::milliseconds(100);
    return options;
}

Bytes Collected(TerminalSession& session) {
    Bytes keys;
    session.Collect([&](std::uint8_t byte) { keys.push_back(byte); });
    return keys;
}

// Collects as the session's wait would, waking when the session asks to,
// until a key byte comes; nothing when none comes within a few seconds.
Bytes CollectUntilAKey(TerminalSession& session) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        const WaitSet set = session.WaitsOn();
        std::vector<pollfd> watched;
        for (const int descriptor : set.readable) {
            watched.push_back({descriptor, POLLIN, 0});
        }
        const int timeout = set.pollEvery.count() > 0 ? static_cast<int>(set.pollEvery.count()) : 100;
        if (!set.inputWaiting) {
            poll(watched.data(), watched.size(), timeout);
        }
        if (Bytes keys = Collected(session); !keys.empty()) {
            return keys;
        }
    }
    return {};
}

int Count(std::string_view text, std::string_view part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The picture cells of the model that are drawn (a background set).
PictureArea DrawnArea(const TerminalModel& model, TerminalSize size) {
    int left = size.columns;
    int right = -1;
    int top = size.rows;
    int bottom = -1;
    for (int row = 0; row < size.rows; ++row) {
        for (int column = 0; column < size.columns; ++column) {
            if (model.At(row, column).background != ShownColour{}) {
                left = std::min(left, column);
                right = std::max(right, column);
                top = std::min(top, row);
                bottom = std::max(bottom, row);
            }
        }
    }
    return PictureArea{left, top, right - left + 1, bottom - top + 1};
}

// Two terminals at once: one kitty-like with 10x22-pixel cells that reports
// every key, one that only says what it is, of other sizes. Each is asked,
// drawn, read and given back on its own, frames of the two interleaved.
TEST(TerminalSession, TwoTerminalsAtOnceEachWithItsOwnSizeAndAnswers) {
    const TerminalSize kittySize{120, 40};
    const TerminalSize plainSize{80, 24};
    SocketTerminal kitty(WindowSize{kittySize, {}});
    SocketTerminal plain(WindowSize{plainSize, {}});
    kitty.Type("\x1b[?0u\x1bP>|kitty(0.26.5)\x1b\\\x1b_Gi=31;OK\x1b\\\x1b[6;22;10t\x1b[4;880;1200t\x1b[?62;22c");
    plain.Type(AttributesAnswer);
    TerminalSession first(kitty.Stream(), Quick());
    TerminalSession second(plain.Stream(), Quick());
    TerminalModel kittyModel(kittySize);
    TerminalModel plainModel(plainSize);

    for (int frame = 0; frame < 6; ++frame) {
        const Frame picture = StripedFrame(frame);
        first.Show(ViewOf(picture));
        second.Show(ViewOf(picture));
        const std::string toKitty = kitty.Received();
        const std::string toPlain = plain.Received();
        if (frame == 0) {
            const std::string asked = std::string(sequences::TakeOver) + std::string(sequences::Probe);
            const std::string pushed = std::string(sequences::KittyKeyboardPush) +
                                       std::string(sequences::DeviceAttributesQuery);  // and whether it came
            ASSERT_TRUE(toKitty.starts_with(asked + pushed));
            ASSERT_TRUE(toPlain.starts_with(asked));
            EXPECT_EQ(toPlain.find(sequences::KittyKeyboardPush), std::string::npos);
            ASSERT_TRUE(kittyModel.Apply(std::string_view(toKitty).substr(asked.size() + pushed.size())));
            ASSERT_TRUE(plainModel.Apply(std::string_view(toPlain).substr(asked.size())));
        } else {
            ASSERT_TRUE(kittyModel.Apply(toKitty)) << frame;
            ASSERT_TRUE(plainModel.Apply(toPlain)) << frame;
        }
    }
    EXPECT_TRUE(first.Answers().kittyGraphics);
    EXPECT_EQ(first.Answers().version, "kitty(0.26.5)");
    EXPECT_EQ(first.Answers().cellPixels, (PixelSize{10, 22}));
    EXPECT_FALSE(second.Answers().kittyKeyboardFlags);
    EXPECT_TRUE(second.Answers().answered);
    // Each picture is 4:3 on its own terminal: the kitty's cells are 10x22.
    EXPECT_EQ(DrawnArea(kittyModel, kittySize), FitPicture(kittySize, {10, 22}));
    EXPECT_EQ(DrawnArea(plainModel, plainSize), FitPicture(plainSize));
    EXPECT_NE(FitPicture(kittySize, {10, 22}), FitPicture(kittySize));

    // Keys go to the session whose terminal sent them, each in its own way.
    kitty.Type("\x1b[97u\x1b[97;1:3u");
    EXPECT_EQ(Collected(first), (Bytes{0x1E, 0x9E}));
    EXPECT_EQ(Collected(second), Bytes{});
    plain.Type("q");
    EXPECT_EQ(Collected(first), Bytes{});
    EXPECT_EQ(Collected(second), (Bytes{0x1C, 0x9C}));
    EXPECT_EQ(second.TextTyped(), "q");
    EXPECT_EQ(first.TextTyped(), "");

    kitty.Type(AttributesAnswer);  // to the question asked with the pop
    first.Restore();
    second.Restore();
    const std::string kittyEnd = kitty.Received();
    const std::string plainEnd = plain.Received();
    EXPECT_TRUE(kittyEnd.ends_with(std::string(sequences::KittyKeyboardPop) +
                                   std::string(sequences::DeviceAttributesQuery) + std::string(sequences::GiveBack)));
    EXPECT_EQ(plainEnd, sequences::GiveBack);
    EXPECT_EQ(Count(kitty.All(), sequences::KittyKeyboardPush), Count(kitty.All(), sequences::KittyKeyboardPop));
}

// Stops and continues in any number, plain continues too (as after a
// SIGSTOP), push the keyboard flags once per taking and pop exactly what
// was pushed; the picture is drawn afresh after each.
TEST(TerminalSession, StopsAndContinuesPushTheFlagsOncePerTaking) {
    struct Case {
        const char* name;
        std::string_view steps;  // s: a stop, c: a continue
    };
    const Case cases[] = {
        {"two plain continues", "cc"},
        {"a stop and a continue", "sc"},
        {"a storm", "scsccsscccsc"},
        {"stopped at the end", "scs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketTerminal terminal(WindowSize{{80, 24}, {}});
        terminal.Type("\x1b[?0u\x1b[?62c");
        TerminalSession session(terminal.Stream(), Quick());
        const Frame picture = StripedFrame(1);
        session.Show(ViewOf(picture));
        ASSERT_EQ(Count(terminal.Received(), sequences::KittyKeyboardPush), 1);
        int pushed = 1;
        for (const char step : c.steps) {
            if (step == 's') {
                session.Suspend();
            } else {
                session.Resume();
                session.Show(ViewOf(picture));
            }
            const std::string out = terminal.Received();
            const int pushes = Count(out, sequences::KittyKeyboardPush);
            const int pops = Count(out, sequences::KittyKeyboardPop);
            pushed += pushes - pops;
            ASSERT_GE(pushed, 0);
            ASSERT_LE(pushed, 1);
            if (step == 'c') {
                EXPECT_NE(out.find("\x1b[2J"), std::string::npos) << "not drawn afresh";
            }
        }
        terminal.Type(AttributesAnswer);
        session.Restore();
        terminal.Received();
        EXPECT_EQ(Count(terminal.All(), sequences::KittyKeyboardPush),
                  Count(terminal.All(), sequences::KittyKeyboardPop));
        EXPECT_TRUE(terminal.All().ends_with(sequences::GiveBack));
    }
}

// In the kitty keyboard protocol's mode a terminal may still send Esc as
// the legacy byte: with nothing after it in time, it is the Esc key.
TEST(TerminalSession, AnEscAloneIsTheEscKeyInTheKittyMode) {
    SocketTerminal terminal(WindowSize{{80, 24}, {}});
    terminal.Type("\x1b[?0u\x1b[?62c");
    TerminalSession session(terminal.Stream(), Quick());
    session.Show(ViewOf(StripedFrame(0)));
    terminal.Type("\x1b");
    EXPECT_EQ(CollectUntilAKey(session), (Bytes{0x01, 0x81}));
}

// Answers whenever they come: whole, they are never keys; a piece of one
// left at the end of the wait is input, as is everything after it.
TEST(TerminalSession, AnswersAreTakenWholeAndLateOnesSwallowed) {
    struct Case {
        const char* name;
        std::string_view beforeShow;  // what the terminal sent by the time it was asked
        std::string_view later;       // and after
        Bytes keys;
        bool everyKey;
    };
    const Case cases[] = {
        {"late answer", "", "\x1b[?62;22c", {}, false},
        {"a thousand late answers", "", "\x1b[?62;22c\x1b[?62;22c\x1b[?62;22c\x1b[?62;22c", {}, false},
        {"a late flags answer does not switch", "", "\x1b[?0u", {}, false},
        {"a piece of an answer is input", "\x1b[?62;22", "", {0x1C, 0x9C}, false},
        {"the key that would complete it is a key", "\x1b[?62;22", "c", {0x1C, 0x9C, 0x1C, 0x9C}, false},
        {"a key typed before the answers", "x\x1b[?62c", "", {0x1C, 0x9C}, false},
        // Typed before the keyboard was switched over: a key, but not named.
        {"a key typed among kitty answers", "\x1b[?0ux\x1b[?62c", "", {0x1C, 0x9C}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketTerminal terminal(WindowSize{{80, 24}, {}});
        terminal.Type(c.beforeShow);
        TerminalSession session(terminal.Stream(), Quick());
        session.Show(ViewOf(StripedFrame(0)));
        terminal.Type(c.later);
        // A look reads no further than a key going down: two looks.
        Bytes keys = Collected(session);
        const Bytes more = Collected(session);
        keys.insert(keys.end(), more.begin(), more.end());
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(terminal.Received().find(sequences::KittyKeyboardPush) != std::string::npos, c.everyKey);
    }
}

// A key comes up only after it went down: a release alone (a key held
// since before the start) is nothing the PC sees; one after its press is
// its break code, once.
TEST(TerminalSession, AKeyComesUpOnlyAfterItWentDown) {
    struct Case {
        const char* name;
        std::string_view events;
        Bytes keyboard;
    };
    const Case cases[] = {
        {"release alone", "\x1b[57441;1:3u", {}},
        {"press then release", "\x1b[57441;2u\x1b[57441;1:3u", {0x2A, 0xAA}},
        {"released twice", "\x1b[97u\x1b[97;1:3u\x1b[97;1:3u", {0x1E, 0x9E}},
        {"repeat then release", "\x1b[97u\x1b[97;1:2u\x1b[97;1:3u", {0x1E, 0x1E, 0x9E}},
        {"arrow up and down", "\x1b[1;1:3A\x1b[A\x1b[1;1:3A", {0xE0, 0x48, 0xE0, 0xC8}},
    };
    for (const Case& c : cases) {
        SocketTerminal terminal(WindowSize{{80, 24}, {}});
        terminal.Type("\x1b[?0u\x1b[?62c");
        TerminalSession session(terminal.Stream(), Quick());
        session.Show(ViewOf(StripedFrame(0)));
        terminal.Type(c.events);
        Bytes keys;
        for (int look = 0; look < 4; ++look) {
            const Bytes more = Collected(session);
            keys.insert(keys.end(), more.begin(), more.end());
        }
        EXPECT_EQ(keys, c.keyboard) << c.name;
    }
}

// A flood of input: each look reads a bounded amount, and the first key
// among it still comes out at once.
TEST(TerminalSession, AFloodOfInputIsReadInBoundedPiecesAndTheFirstKeyComes) {
    SocketTerminal terminal(WindowSize{{80, 24}, {}});
    terminal.Type("\x1b[?0u\x1b[?62c");
    TerminalSession session(terminal.Stream(), Quick());
    session.Show(ViewOf(StripedFrame(0)));
    // Released keys only: no key goes down, however much comes. Each round
    // fits the socket, so no event is cut in two.
    std::string releases;
    for (int event = 0; event < 1000; ++event) {
        releases += "\x1b[97;1:3u";
    }
    for (int round = 0; round < 200; ++round) {
        terminal.Type(releases);
        for (int look = 0; look < 4; ++look) {
            EXPECT_EQ(Collected(session), Bytes{}) << "a release of a key that never went down";
        }
    }
    terminal.Type("\x1b[98u");
    bool down = false;
    for (int look = 0; look < 200 && !down; ++look) {
        for (const std::uint8_t byte : Collected(session)) {
            down = down || byte == 0x30;  // B's make code
        }
    }
    EXPECT_TRUE(down);
}

// A link that takes nothing more while the frames come: they are left
// out, never queued, and the give-back, once the far end reads again,
// closes the frame in flight at a boundary the terminal takes whole.
TEST(TerminalSession, ASlowLinkLeavesFramesOutAndTheGiveBackClosesTheFrame) {
    const TerminalSize size{160, 50};
    SocketTerminal terminal(WindowSize{size, {}}, 16384);
    terminal.Type(AttributesAnswer);
    TerminalSession session(terminal.Stream(), Quick());
    for (int frame = 0; frame < 50; ++frame) {
        session.Show(ViewOf(NoisyFrame(static_cast<unsigned>(frame))));
        session.Collect([](std::uint8_t) {});
    }
    EXPECT_FALSE(session.WaitsOn().writable.empty()) << "the link took a whole frame of 160x50";
    std::atomic<bool> done = false;
    std::string all;
    std::thread reader([&] {
        while (!done) {
            all += terminal.ReceivedAtMost(4096);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    session.Restore();
    done = true;
    reader.join();
    all += terminal.Received();
    EXPECT_EQ(Count(all, sequences::SyncBegin), 1) << "frames were queued";
    const std::string asked = std::string(sequences::TakeOver) + std::string(sequences::Probe);
    ASSERT_TRUE(all.starts_with(asked));
    ASSERT_TRUE(all.ends_with(sequences::GiveBack));
    TerminalModel model(size);
    EXPECT_TRUE(model.Apply(
        std::string_view(all).substr(asked.size(), all.size() - asked.size() - sequences::GiveBack.size())));
}

// Output the link has not sent is dropped at the give-back only when the
// link is behind and the terminal has confirmed the keyboard push (its
// device attributes, asked after the push, came): a pop must never meet a
// push that was dropped.
TEST(TerminalSession, UnsentOutputIsDroppedOnlyOnceThePushIsConfirmed) {
    struct Case {
        const char* name;
        std::string_view answers;  // before the intro asks
        bool confirmed;            // the answer to the question after the push comes
        bool behind;               // the far end reads nothing while the frames come
        int discards;
    };
    const Case cases[] = {
        {"behind, push confirmed", "\x1b[?0u\x1b[?62c", true, true, 1},
        {"behind, push not confirmed", "\x1b[?0u\x1b[?62c", false, true, 0},
        {"behind, no push", "\x1b[?62c", false, true, 1},
        {"keeping up", "\x1b[?62c", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketTerminal terminal(WindowSize{{160, 50}, {}}, 16384);
        terminal.Type(c.answers);
        TerminalSession session(terminal.Stream(), Quick());
        session.Show(ViewOf(NoisyFrame(0)));
        if (c.confirmed) {
            terminal.Type("\x1b[?62c");
        }
        for (int frame = 1; frame < 5; ++frame) {
            if (!c.behind) {
                while (!session.WaitsOn().writable.empty()) {
                    terminal.Received();
                    session.Collect([](std::uint8_t) {});
                }
            }
            session.Collect([](std::uint8_t) {});
            // Keeping up, the picture stands still: its frames are a few bytes.
            session.Show(ViewOf(NoisyFrame(c.behind ? static_cast<unsigned>(frame) : 0)));
        }
        if (!c.behind) {
            while (!session.WaitsOn().writable.empty()) {
                terminal.Received();
                session.Collect([](std::uint8_t) {});
            }
        }
        std::atomic<bool> done = false;
        std::thread reader([&] {
            while (!done) {
                terminal.ReceivedAtMost(4096);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        terminal.Type("\x1b[?62c");  // to the question asked with the pop
        session.Restore();
        done = true;
        reader.join();
        EXPECT_EQ(terminal.Discards(), c.discards);
    }
}

// The far end hanging up is the terminal gone, whatever is being done.
TEST(TerminalSession, AHungUpStreamIsTheTerminalGone) {
    std::array<int, 2> ends{};
    socketpair(AF_UNIX, SOCK_STREAM, 0, ends.data());
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    DescriptorStream stream(ends[0], ends[0]);
    TerminalSession session(stream, Quick());
    static_cast<void>(write(ends[1], AttributesAnswer.data(), AttributesAnswer.size()));
    session.Show(ViewOf(StripedFrame(0)));
    close(ends[1]);
    EXPECT_THROW(Collected(session), TerminalGone);
    close(ends[0]);
}

}  // namespace
