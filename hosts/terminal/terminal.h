// The display drawn in the terminal the program was started from: the
// local tty's part (raw input, job control, its window's size and the
// SIGWINCH that tells of a change, the key left for the shell) around a
// TerminalSession (hosts/terminal/terminal_session.h), which is the part
// any terminal at the other end of a stream shares.
//
// The tty is standard output's; when standard output is redirected (the
// sign-off screen written to a file), the controlling terminal's, as
// /dev/tty names it. The program opens it afresh, so that not blocking on
// it is a flag of its own, never of the file the shell shares.
//
// Every key typed is read: one that speaks the kitty keyboard protocol
// reports each key going down and coming up, and the PC keyboard's make and
// break codes go for them; otherwise any byte typed is a key tapped. When
// the terminal is given back, the plain text typed (what was typed ahead
// before the intro took the terminal, and after: printable keys, Enter, Tab,
// at most 64 bytes) is put back in its input queue for whatever reads it
// next, as the PC left the key for the prompt; controls, Esc and escape
// sequences, which a shell would take as commands, are not. docs/WAYS-OUT.md
// has every way out.
#pragma once

#include <termios.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>

#include "hosts/terminal/byte_stream.h"
#include "hosts/terminal/terminal_session.h"
#include "seam/host.h"
#include "seam/host_settings.h"

// True when there is a terminal to draw on (standard output, or the
// controlling terminal when standard output is not one); otherwise false
// with the reason in whyNot.
bool TerminalHostAvailable(std::string& whyNot);

// True when the terminal can show the picture: TERM names a terminal that
// addresses the cursor (not unset, empty or dumb) and the locale's
// characters are UTF-8, as the block symbols are written; otherwise false
// with the reason in whyNot.
bool TerminalCanShowPicture(std::string& whyNot);

// The tty as a stream: its size read again only after a SIGWINCH.
class TtyStream final : public ByteStream {
public:
    explicit TtyStream(int descriptor);
    ~TtyStream() override;

    StreamResult Read(std::span<char> into) override { return stream_.Read(into); }
    StreamResult Write(std::string_view bytes) override { return stream_.Write(bytes); }
    int ReadDescriptor() const override { return stream_.ReadDescriptor(); }
    int WriteDescriptor() const override { return stream_.WriteDescriptor(); }
    std::optional<WindowSize> ReportedSize() override;
    std::string TerminalType() const override;
    void WriteFromSignal(std::string_view bytes) noexcept override { stream_.WriteFromSignal(bytes); }
    bool DiscardUnsent() override { return stream_.DiscardUnsent(); }

private:
    DescriptorStream stream_;
    std::optional<WindowSize> size_;
    struct sigaction previousHandler_ {};
};

class TerminalHost final : public Host {
public:
    // Needs TerminalHostAvailable(); throws HostError when the tty cannot be opened.
    explicit TerminalHost(const HostSettings& settings);
    ~TerminalHost() override;

    void Show(const AdapterView& view) override;
    void Collect(const KeySink& keys) override;
    WaitSet WaitsOn() override { return session_->WaitsOn(); }
    void Restore() override;
    void RestoreFromSignal() noexcept override;
    void Suspend() override;
    void Resume() override;

private:
    void TakeTty();
    void EnterRawInput() const;
    void TakeTypeAhead();
    void PutBackText() noexcept;
    void GiveTtyBack() noexcept;
    template <class Step>
    void HangUpAware(Step step);

    int descriptor_;
    std::unique_ptr<TtyStream> stream_;
    std::unique_ptr<TerminalSession> session_;
    termios settings_{};                  // the tty's as the shell had them
    volatile std::sig_atomic_t raw_ = 0;  // the tty is in raw input
    TextForTheNextReader typedAhead_;     // before the intro took the terminal
};
