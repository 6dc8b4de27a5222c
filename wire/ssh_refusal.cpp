#include "wire/ssh_refusal.h"

namespace {

constexpr std::string_view Version = "SSH-2.0-refused\r\n";
constexpr char Disconnect = 1;
// Before the key exchange every packet is a multiple of 8 bytes long,
// with at least 4 bytes of padding.
constexpr std::size_t Block = 8;
constexpr std::size_t LeastPadding = 4;
// The reason a client shows, cut to what it shows of one.
constexpr std::size_t LongestReason = 400;

void AppendNumber(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

void AppendText(std::string& out, std::string_view text) {
    AppendNumber(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

}  // namespace

std::string SshRefusal(std::string_view reason, std::uint32_t code) {
    if (reason.ends_with("\r\n")) {
        reason.remove_suffix(2);
    }
    std::string payload(1, Disconnect);
    AppendNumber(payload, code);
    AppendText(payload, reason.substr(0, LongestReason));
    AppendText(payload, "");  // the language tag
    const std::size_t unpadded = 4 + 1 + payload.size();
    std::size_t padding = Block - unpadded % Block;
    padding += padding < LeastPadding ? Block : 0;
    std::string packet(Version);
    AppendNumber(packet, static_cast<std::uint32_t>(1 + payload.size() + padding));
    packet += static_cast<char>(padding);
    packet += payload;
    packet.append(padding, '\0');
    return packet;
}
