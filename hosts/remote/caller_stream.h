// A caller's connection as the show sees it, whichever way they came in
// (telnet, SSH): the terminal's byte stream, plus what the show's ending and
// its log line need of the link.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "hosts/terminal/byte_stream.h"

class CallerStream : public ByteStream {
public:
    // Sends a request and gathers what comes back until `until` is among
    // it or the deadline passes.
    virtual std::string Ask(std::string_view request, std::string_view until,
                            std::chrono::steady_clock::time_point deadline) = 0;
    // Takes all of bytes whatever is still on its way (the sign-off screen,
    // which must arrive whole), and sends what the link takes now.
    virtual void Queue(std::string_view bytes) = 0;

    virtual std::uint64_t BytesSent() const = 0;
    virtual std::uint64_t BytesReceived() const = 0;
};
