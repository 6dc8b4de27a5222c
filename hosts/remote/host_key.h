// The SSH server's host key: read from a file the administrator names, or
// made once (Ed25519) and kept in the server's state folder. The file is a
// secret: it is refused when anyone but its owner may read or write it, is
// made with no moment where others could, and neither it nor the key is
// ever written anywhere else. Only the public key's fingerprint is shown.
#pragma once

#include <memory>
#include <string>

struct ssh_key_struct;

class HostKey {
public:
    HostKey();
    ~HostKey();
    HostKey(HostKey&&) noexcept;
    HostKey& operator=(HostKey&&) noexcept;
    HostKey(const HostKey&) = delete;
    HostKey& operator=(const HostKey&) = delete;

    bool Empty() const { return key_ == nullptr; }
    // A copy for libssh to own (a server's bind takes the key it is given).
    ssh_key_struct* Copy() const;
    // The public key's SHA-256 fingerprint as OpenSSH shows it: "SHA256:...".
    std::string Fingerprint() const;

    // The private key in path, in OpenSSH's format without a passphrase.
    static bool Load(const std::string& path, HostKey& key, std::string& whyNot);
    // The key in path, made first when there is none (its folder too, 0700).
    static bool LoadOrMake(const std::string& path, HostKey& key, std::string& whyNot);

private:
    struct Free {
        void operator()(ssh_key_struct* key) const;
    };
    std::unique_ptr<ssh_key_struct, Free> key_;
};

// Where the server keeps the key it made: $XDG_STATE_HOME/tarnwick-intro/
// (~/.local/state when that is unset or not absolute); empty when neither
// is known.
std::string DefaultHostKeyPath(const char* stateHome, const char* home);
