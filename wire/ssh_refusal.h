// What an SSH caller who is refused before the handshake reads: a version
// line, then a disconnect message with the reason. The key exchange has not
// begun, so the packet goes in the clear, without cipher or MAC, and SSH
// clients show its reason ("Received disconnect ...: Too many ...") where a
// line of plain text would go unseen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ssh_disconnect {
constexpr std::uint32_t HostNotAllowed = 1;
constexpr std::uint32_t TooManyConnections = 12;
}  // namespace ssh_disconnect

// reason: one line of ASCII; a CR LF at its end is left out.
std::string SshRefusal(std::string_view reason, std::uint32_t code);
