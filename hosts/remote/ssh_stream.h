// A caller's SSH connection as the terminal's byte stream, through libssh.
// The handshake runs on the socket the server accepted: the key exchange
// with our host key, authentication "none" (a public show has no accounts),
// one session channel with its pty and its shell. Everything else a client
// asks for is refused: other ways of authenticating (so no client is ever
// asked for a password), exec, subsystems, environment, and the forwarding
// of ports, agents and X11. Then the channel carries the show both ways; the
// pty's size and its changes and its terminal type are the caller's.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "hosts/remote/caller_stream.h"
#include "hosts/remote/host_key.h"

enum class SshStart {
    Shell,       // a shell on a pty: the show can start
    NoTerminal,  // a shell without a pty
    NoShell,     // keys exchanged, but no shell asked for before the deadline or the caller went
    Failed,      // no key exchange before the deadline, or the caller went or spoke no SSH
};

class SshStream final : public CallerStream {
public:
    // The socket is made non-blocking and handed to libssh, which closes it
    // with the stream.
    SshStream(int socket, const HostKey& key);
    ~SshStream() override;

    SshStart Handshake(std::chrono::steady_clock::time_point deadline);
    // Ends the channel as a shell's ends, with its exit status, once what
    // is on its way has gone (within the deadline); then waits, as long, for
    // the caller to close their side, and ends the connection.
    void End(int exitStatus, std::chrono::steady_clock::time_point deadline);

    std::string Ask(std::string_view request, std::string_view until,
                    std::chrono::steady_clock::time_point deadline) override;
    void Queue(std::string_view bytes) override;

    StreamResult Read(std::span<char> into) override;
    StreamResult Write(std::string_view bytes) override;
    // Also while libssh or the socket hold more unsent than a frame's
    // worth: a slow caller's frames are then dropped, not queued.
    bool OutputHeld() const override;
    StreamResult Flush() override;
    bool InputHeld() const override;
    int ReadDescriptor() const override;
    // None while the caller's window is shut (a caller who reads nothing).
    int WriteDescriptor() const override;
    std::optional<WindowSize> ReportedSize() override;
    std::string TerminalType() const override;
    // The type of the last request refused ("exec", "subsystem",
    // "tcpip-forward"), as the client named it; empty when none was.
    std::string RefusedRequest() const;

    std::uint64_t BytesSent() const override;
    std::uint64_t BytesReceived() const override;

    struct Link;  // libssh's state and what its callbacks were told

private:
    std::unique_ptr<Link> link_;
};
