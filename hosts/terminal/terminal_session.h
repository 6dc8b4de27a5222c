// A terminal at the other end of a byte stream, as a host: the tty the
// program was started from (hosts/terminal/terminal.h puts its own part
// around it), or a caller over a socket, telnet or SSH. It takes the
// terminal over at the first Show (asks once what the terminal is, the
// alternate screen, the cursor hidden, the kitty keyboard flags pushed
// where the terminal has them), writes frames without ever blocking, turns
// what the terminal sends into the PC keyboard's bytes, and gives it all
// back. It holds nothing global: any number of them run side by side.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosts/terminal/byte_stream.h"
#include "hosts/terminal/picture_encoder.h"
#include "hosts/terminal/probe.h"
#include "hosts/terminal/terminal_input.h"
#include "seam/host.h"

struct TerminalSessionOptions {
    SymbolSet symbols = SymbolSet::Blocks;
    ColourDepth depth = ColourDepth::TrueColour;
    // The picture fits this many cells whatever the link says (but never
    // more than the link says the terminal has).
    std::optional<TerminalSize> size;
    EncoderMaker encoder;  // empty: block symbols in cells
    bool probe = true;     // ask the terminal what it is
    // How long the questions' answers may take: a terminal answers at once,
    // over a remote link a round trip later, on a busy machine when it is
    // given the processor. The wait ends as soon as the device attributes
    // come, which every terminal of the VT100's line answers; only one that
    // never answers waits this long, once, at the start.
    std::chrono::milliseconds patience{1000};
    bool everyKey = true;     // have a terminal that speaks the kitty keyboard protocol report every key
    bool screenModes = true;  // the alternate screen and the cursor hidden while the intro runs
};

// The stream closed or refused output as a hung-up terminal does.
class TerminalGone : public HostError {
public:
    TerminalGone() : HostError("the terminal went away") {}
};

class TerminalSession final : public Host {
public:
    // The stream must outlive the session.
    TerminalSession(ByteStream& stream, TerminalSessionOptions options);

    void Show(const AdapterView& view) override;
    void Collect(const KeySink& keys) override;
    WaitSet WaitsOn() override;
    void Restore() override;
    void RestoreFromSignal() noexcept override;
    void Suspend() override;
    void Resume() override;

    // What the terminal answered; filled at the first Show.
    const ProbeAnswers& Answers() const { return answers_; }
    // The plain text typed (printable, CR, Tab: what the next reader of the
    // terminal may get back), at most TextForTheNextReader::Capacity bytes.
    std::string_view TextTyped() const { return text_.Text(); }
    // Forgets it, once it is given on.
    void ForgetTextTyped() { text_.Clear(); }

private:
    enum class Screen : int { NotTaken, Taken, Suspended, GivenBack };
    enum class Reading { Keys, Answers, Drain };

    void TakeOver();
    void Ask();
    void PushEveryKey();
    void ReadFor(Reading reading, std::chrono::steady_clock::time_point deadline);
    void ReadWhatIsThere(std::chrono::steady_clock::time_point now);
    bool ReadOnce(std::chrono::steady_clock::time_point now);
    void TakeToken(TokenKind kind, std::string_view bytes);
    bool Follows(TokenKind kind, std::string_view bytes);
    static bool HasKeyDown(std::span<const std::uint8_t> bytes);
    bool KeyWentDown() const;
    void FollowSize();
    EncoderSetup Setup() const;
    void MoveFrameOn();
    void CloseFrame();
    void DropUnsentFrame();
    bool WaitToWriteAgain(std::chrono::steady_clock::time_point deadline) const;
    void WriteAll(std::string_view bytes);
    void GiveBackKeyboard();
    [[noreturn]] static void Fail(const char* what, const StreamResult& result);

    ByteStream& stream_;
    const TerminalSessionOptions options_;
    const TokenSink takeToken_;
    volatile std::sig_atomic_t screen_ = static_cast<int>(Screen::NotTaken);
    volatile std::sig_atomic_t pushed_ = 0;  // the kitty keyboard flags pushed and not popped
    bool everyKey_ = false;                  // the terminal reports every key in the protocol
    Reading reading_ = Reading::Keys;
    bool answered_ = false;  // the answer being read for has come
    ProbeAnswers answers_;
    InputSplitter splitter_;
    TextForTheNextReader text_;
    std::vector<std::uint8_t> keyboard_;                    // for the PC, not handed over yet
    std::vector<std::pair<std::uint32_t, char>> keysDown_;  // reported down in the protocol, not up yet
    std::unique_ptr<PictureEncoder> encoder_;
    TerminalSize cells_{0, 0};
    PixelSize cellPixels_;
    bool redraw_ = false;  // the next frame draws all afresh
    std::string frame_;    // being written
    std::size_t written_ = 0;
    bool linkBehind_ = false;    // the link refused some of the last frame
    int attributesAwaited_ = 0;  // device attributes asked after the probe, not answered yet
};
