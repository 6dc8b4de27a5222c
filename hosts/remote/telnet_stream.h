// A caller's telnet connection as the terminal's byte stream: what the
// caller sends with the telnet commands taken out (our answers to their
// negotiation go back at once), what we send with every FFh doubled, and
// the window size and terminal type the caller told. As a server it
// negotiates first (Negotiate); on a board's socket it only listens, the
// board having negotiated already.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "hosts/remote/caller_stream.h"
#include "wire/telnet.h"

class TelnetStream final : public CallerStream {
public:
    // The socket is not owned; it is made non-blocking here.
    TelnetStream(int socket, TelnetRole role);

    // Our offers and requests, then the caller's answers until they are all
    // in or the deadline passes; false when the caller hung up or never
    // answered at all (no telnet client at the other end).
    bool Negotiate(std::chrono::steady_clock::time_point deadline);

    // Sends a request and gathers what comes back until `until` is among
    // it or the deadline passes (the telnet commands taken out).
    std::string Ask(std::string_view request, std::string_view until,
                    std::chrono::steady_clock::time_point deadline) override;

    // Takes all of bytes whatever is still on its way (the sign-off screen,
    // which must arrive whole), and sends what the socket takes now.
    void Queue(std::string_view bytes) override;

    // After the last bytes: a timing mark, and the caller's answer to it
    // awaited until the deadline. A caller's telnet answers once it has
    // taken in all that came before; some drop what their own terminal has
    // not shown yet when the connection closes, so the close waits for it.
    // False when no answer came (a passive connection asks nothing).
    bool AwaitCaughtUp(std::chrono::steady_clock::time_point deadline);

    StreamResult Read(std::span<char> into) override;
    StreamResult Write(std::string_view bytes) override;
    // Also while the socket holds more unsent than a frame's worth: a slow
    // caller's frames are then dropped here, not queued in the kernel.
    // (Write takes nothing, either, while the caller's side holds as much
    // unread.)
    bool OutputHeld() const override;
    StreamResult Flush() override;
    bool InputHeld() const override { return taken_ < in_.size(); }
    int ReadDescriptor() const override { return socket_; }
    int WriteDescriptor() const override;
    std::optional<WindowSize> ReportedSize() override;
    std::string TerminalType() const override { return connection_.TerminalType(); }
    void WriteFromSignal(std::string_view bytes) noexcept override;

    std::uint64_t BytesSent() const override { return bytesSent_; }
    std::uint64_t BytesReceived() const override { return bytesReceived_; }

private:
    struct Backlog {
        int unsent = 0;  // in the socket
        int unread = 0;  // at the caller's side
    };
    enum class Pulled { Done, TimedOut, Ended };
    StreamResult Pull();
    Pulled PullUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);
    Backlog MeasureBacklog() const;
    int Room() const;  // what the socket takes before our bytes ahead pass the most
    bool WaitFor(short events, std::chrono::steady_clock::time_point deadline) const;

    int socket_;
    TelnetConnection connection_;
    std::string in_;  // the caller's data, commands taken out, not read yet
    std::size_t taken_ = 0;
    std::string out_;  // on its way, FFh doubled
    std::size_t sent_ = 0;
    mutable int roomSeen_ = 0;  // 0: to be asked
    mutable int unsentSeen_ = 0;
    mutable std::int64_t widestWindow_ = 0;  // the caller's widest receive window yet
    mutable std::optional<std::chrono::steady_clock::time_point> heldByCallerSince_;
    mutable std::optional<std::chrono::steady_clock::time_point> fellBehindAt_;
    bool closed_ = false;
    std::uint64_t bytesSent_ = 0;
    std::uint64_t bytesReceived_ = 0;
};
