#include "wire/proxy_header.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

using Status = ProxyHeader::Status;

constexpr std::array<std::uint8_t, 12> Signature{0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                                 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
constexpr std::string_view V1Start = "PROXY ";
constexpr std::size_t V1Limit = 107;
constexpr std::size_t V2Fixed = 16;

ProxyHeader Refused() { return ProxyHeader{Status::Refused, 0, {}, 0}; }

// True while what came so far could still be the start of `start`.
bool CouldStart(std::span<const std::uint8_t> received, std::span<const std::uint8_t> start) {
    const std::size_t n = std::min(received.size(), start.size());
    return std::equal(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(n), start.begin());
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at <= line.size()) {
        const std::size_t space = std::min(line.find(' ', at), line.size());
        words.push_back(line.substr(at, space - at));
        at = space + 1;
    }
    return words;
}

// An address as inet_pton takes it, written back in its usual form.
bool NormalAddress(std::string_view text, int family, std::string& out) {
    if (text.empty() || text.size() > INET6_ADDRSTRLEN) {
        return false;
    }
    const std::string copy(text);
    std::array<std::uint8_t, 16> raw{};
    if (inet_pton(family, copy.c_str(), raw.data()) != 1) {
        return false;
    }
    std::array<char, INET6_ADDRSTRLEN> written{};
    if (inet_ntop(family, raw.data(), written.data(), written.size()) == nullptr) {
        return false;
    }
    out = written.data();
    return true;
}

bool Port(std::string_view text, std::uint16_t& port) {
    if (text.empty() || text.size() > 5 || (text.size() > 1 && text[0] == '0')) {
        return false;
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value > 65535) {
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

ProxyHeader ParseV1(std::span<const std::uint8_t> received) {
    const std::size_t window = std::min(received.size(), V1Limit);
    const std::string_view text(reinterpret_cast<const char*>(received.data()), window);
    const std::size_t end = text.find("\r\n");
    if (end == std::string_view::npos) {
        return window == V1Limit ? Refused() : ProxyHeader{};
    }
    const std::vector<std::string_view> words = Words(text.substr(V1Start.size(), end - V1Start.size()));
    ProxyHeader header{Status::Proxied, end + 2, {}, 0};
    if (!words.empty() && words[0] == "UNKNOWN") {
        header.status = Status::Local;
        return header;
    }
    if (words.size() != 5 || (words[0] != "TCP4" && words[0] != "TCP6")) {
        return Refused();
    }
    const int family = words[0] == "TCP4" ? AF_INET : AF_INET6;
    std::string destination;
    std::uint16_t destinationPort = 0;
    if (!NormalAddress(words[1], family, header.address) || !NormalAddress(words[2], family, destination) ||
        !Port(words[3], header.port) || !Port(words[4], destinationPort)) {
        return Refused();
    }
    return header;
}

ProxyHeader ParseV2(std::span<const std::uint8_t> received) {
    if (received.size() < V2Fixed) {
        return {};
    }
    const std::uint8_t version = received[12] >> 4;
    const std::uint8_t command = received[12] & 0x0F;
    const std::uint8_t family = received[13];
    const std::size_t length = (std::size_t{received[14]} << 8) | received[15];
    if (version != 2 || command > 1 || V2Fixed + length > ProxyHeaderLimit) {
        return Refused();
    }
    if (received.size() < V2Fixed + length) {
        return {};
    }
    ProxyHeader header{Status::Local, V2Fixed + length, {}, 0};
    if (command == 0) {
        return header;  // LOCAL: the balancer speaking for itself
    }
    const std::span<const std::uint8_t> block = received.subspan(V2Fixed, length);
    // TCP or UDP over IPv4 (0x1_) or IPv6 (0x2_); anything else tells us no address.
    const std::uint8_t addressFamily = family >> 4;
    const std::size_t addressBytes = addressFamily == 1 ? 4 : addressFamily == 2 ? 16 : 0;
    if (addressBytes == 0 || (family & 0x0F) > 2 || (family & 0x0F) == 0) {
        return Refused();
    }
    if (block.size() < 2 * addressBytes + 4) {
        return Refused();
    }
    std::array<char, INET6_ADDRSTRLEN> written{};
    if (inet_ntop(addressFamily == 1 ? AF_INET : AF_INET6, block.data(), written.data(), written.size()) == nullptr) {
        return Refused();
    }
    header.status = Status::Proxied;
    header.address = written.data();
    const std::size_t portAt = 2 * addressBytes;
    header.port = static_cast<std::uint16_t>((block[portAt] << 8) | block[portAt + 1]);
    return header;
}

}  // namespace

ProxyHeader ParseProxyHeader(std::span<const std::uint8_t> received) {
    const std::span<const std::uint8_t> v1Start(reinterpret_cast<const std::uint8_t*>(V1Start.data()), V1Start.size());
    if (!received.empty() && received[0] == 'P') {
        if (!CouldStart(received, v1Start)) {
            return Refused();
        }
        return received.size() < V1Start.size() ? ProxyHeader{} : ParseV1(received);
    }
    if (!CouldStart(received, Signature)) {
        return Refused();
    }
    return ParseV2(received);
}
