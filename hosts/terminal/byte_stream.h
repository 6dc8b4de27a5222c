// What a terminal is reached through: the controlling tty's descriptors
// today, a socket, a telnet or an SSH channel over one tomorrow. The
// terminal's own code (hosts/terminal/terminal_session.h) reads and writes
// only through this, never blocking, and waits on the descriptors it names.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hosts/terminal/terminal_size.h"

enum class StreamStatus {
    Ok,          // bytes read or taken (possibly 0 of a write)
    WouldBlock,  // nothing now: wait on the descriptor
    Closed,      // the far end hung up
    Failed,      // error says why (an errno value)
};

struct StreamResult {
    std::size_t bytes = 0;
    StreamStatus status = StreamStatus::Ok;
    int error = 0;
};

class ByteStream {
public:
    ByteStream() = default;
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;
    virtual ~ByteStream() = default;

    // What is waiting now, at most into.size() bytes; never blocks.
    virtual StreamResult Read(std::span<char> into) = 0;
    // As much of bytes as the stream takes now; never blocks. A layer may
    // keep what it took in a buffer of its own (OutputHeld, Flush).
    virtual StreamResult Write(std::string_view bytes) = 0;
    // Output a layer took but has not passed on yet; Flush moves it on
    // without blocking.
    virtual bool OutputHeld() const { return false; }
    virtual StreamResult Flush() { return {}; }
    // Input a layer read from its descriptor and has not returned yet: read
    // again at once rather than wait on the descriptor.
    virtual bool InputHeld() const { return false; }
    // What the wait for the next frame watches: -1 for none.
    virtual int ReadDescriptor() const = 0;
    virtual int WriteDescriptor() const = 0;
    // The far end's window as its link tells it; nothing when it tells none.
    virtual std::optional<WindowSize> ReportedSize() { return std::nullopt; }
    // The far end's terminal type; empty when not told.
    virtual std::string TerminalType() const { return {}; }
    // All of bytes, best effort, from a fatal signal's handler:
    // async-signal-safe. A layer that cannot does nothing.
    virtual void WriteFromSignal(std::string_view bytes) noexcept { static_cast<void>(bytes); }
    // Drops output written but not yet sent by the link (a tty's queue);
    // false when the link cannot.
    virtual bool DiscardUnsent() { return false; }
};

// A pair of descriptors (the same one twice for a tty or a socket), not
// owned; the owner makes them non-blocking (on a file description of its
// own where another process shares the terminal: see hosts/terminal/terminal.h).
class DescriptorStream final : public ByteStream {
public:
    // sizeFromIoctl: the descriptors are a terminal, whose size TIOCGWINSZ tells.
    DescriptorStream(int input, int output, bool sizeFromIoctl = false);

    StreamResult Read(std::span<char> into) override;
    StreamResult Write(std::string_view bytes) override;
    int ReadDescriptor() const override { return input_; }
    int WriteDescriptor() const override { return output_; }
    std::optional<WindowSize> ReportedSize() override;
    void WriteFromSignal(std::string_view bytes) noexcept override;
    bool DiscardUnsent() override;

private:
    int input_;
    int output_;
    bool sizeFromIoctl_;
};
