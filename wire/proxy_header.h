// The header HAProxy's PROXY protocol puts before a connection's own bytes
// (version 1, a text line; version 2, a binary block), so that behind a load
// balancer the limits and the log see the caller's address. Anything else
// where the header should be is refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct ProxyHeader {
    enum class Status {
        Incomplete,  // read more and ask again
        Refused,     // not a header we take
        Proxied,     // the caller's address is below
        Local,       // the balancer's own connection (a health check): no caller address
    };
    Status status = Status::Incomplete;
    std::size_t length = 0;  // bytes of the header, when complete: the caller's bytes follow
    std::string address;     // the caller's address as text ("192.0.2.1", "2001:db8::1")
    std::uint16_t port = 0;
};

// The longest header we read: a v1 line is at most 107 bytes; a v2 block
// with its addresses and a few TLVs fits in this too (larger ones are refused).
inline constexpr std::size_t ProxyHeaderLimit = 536;

// Reads the header from the start of what has come so far.
ProxyHeader ParseProxyHeader(std::span<const std::uint8_t> received);
