#include "hosts/remote/host_key.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "seam/program.h"

namespace {

// An OpenSSH private key is some hundreds of bytes; anything this long is
// not one.
constexpr std::size_t LongestKeyFile = 64 * 1024;
constexpr mode_t PrivateFile = 0600;
constexpr mode_t PrivateFolder = 0700;
constexpr mode_t OthersBits = 0077;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

std::string ModeText(mode_t mode) {
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "%04o", static_cast<unsigned>(mode & 07777));
    return text.data();
}

// The secret's bytes, wiped before they are given back to the heap.
class Secret {
public:
    Secret() = default;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { explicit_bzero(bytes_.data(), bytes_.size()); }
    std::string& Bytes() { return bytes_; }

private:
    std::string bytes_;
};

bool ReadWhole(int file, Secret& secret, std::string& whyNot) {
    std::string& bytes = secret.Bytes();
    bytes.resize(LongestKeyFile + 1);
    std::size_t length = 0;
    while (length < bytes.size()) {
        const ssize_t got = read(file, bytes.data() + length, bytes.size() - length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            whyNot = std::strerror(errno);
            return false;
        }
        if (got == 0) {
            break;
        }
        length += static_cast<std::size_t>(got);
    }
    if (length > LongestKeyFile) {
        whyNot = "it is too long to be a private key";
        return false;
    }
    bytes.resize(length);
    return true;
}

bool WriteWhole(int file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = write(file, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// Every missing folder on the way to path's own, made for its owner only.
bool MakeFolders(const std::string& path, std::string& whyNot) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), PrivateFolder) != 0 && errno != EEXIST) {
            whyNot = "cannot make the folder " + Quoted(folder) + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// A new Ed25519 key, written to a file of its own (mode 0600 from the
// start) and then linked to path, which never names a half-written key;
// false with whyNot empty when another start made one first.
bool MakeKey(const std::string& path, std::string& whyNot) {
    ssh_key made = nullptr;
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &made) != SSH_OK) {
        whyNot = "cannot make an Ed25519 key";
        return false;
    }
    char* text = nullptr;
    const int exported = ssh_pki_export_privkey_base64(made, nullptr, nullptr, nullptr, &text);
    ssh_key_free(made);
    if (exported != SSH_OK || text == nullptr) {
        whyNot = "cannot write the new key out";
        return false;
    }
    Secret secret;
    secret.Bytes() = text;
    explicit_bzero(text, std::strlen(text));
    ssh_string_free_char(text);
    std::string temporary = path + ".XXXXXX";
    const int file = mkostemp(temporary.data(), O_CLOEXEC);  // O_EXCL, mode 0600
    if (file < 0) {
        whyNot = "cannot make " + Quoted(temporary) + ": " + std::strerror(errno);
        return false;
    }
    const bool written = fchmod(file, PrivateFile) == 0 && WriteWhole(file, secret.Bytes()) && fsync(file) == 0;
    const int writeError = errno;
    close(file);
    bool linked = false;
    if (written) {
        linked = link(temporary.c_str(), path.c_str()) == 0;
        if (!linked && errno != EEXIST) {
            whyNot = "cannot keep the new key at " + Quoted(path) + ": " + std::strerror(errno);
        }
    } else {
        whyNot = "cannot write the new key: " + std::string(std::strerror(writeError));
    }
    unlink(temporary.c_str());
    return linked;
}

}  // namespace

void HostKey::Free::operator()(ssh_key_struct* key) const { ssh_key_free(key); }

HostKey::HostKey() = default;
HostKey::~HostKey() = default;
HostKey::HostKey(HostKey&&) noexcept = default;
HostKey& HostKey::operator=(HostKey&&) noexcept = default;

ssh_key_struct* HostKey::Copy() const { return key_ ? ssh_key_dup(key_.get()) : nullptr; }

std::string HostKey::Fingerprint() const {
    unsigned char* hash = nullptr;
    std::size_t length = 0;
    if (!key_ || ssh_get_publickey_hash(key_.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) {
        return "";
    }
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    ssh_clean_pubkey_hash(&hash);
    std::string fingerprint = text != nullptr ? text : "";
    ssh_string_free_char(text);
    return fingerprint;
}

bool HostKey::Load(const std::string& path, HostKey& key, std::string& whyNot) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (file < 0) {
        whyNot = "cannot open the host key " + Quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    Secret secret;
    std::string problem;
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        problem = "it is not a file";
    } else if ((status.st_mode & OthersBits) != 0) {
        problem = "its mode " + ModeText(status.st_mode) +
                  " lets others than its owner at it; a private key must be 0600 or stricter (chmod 600)";
    } else {
        ReadWhole(file, secret, problem);
    }
    close(file);
    if (!problem.empty()) {
        whyNot = "refusing the host key " + Quoted(path) + ": " + problem;
        return false;
    }
    ssh_key loaded = nullptr;
    if (ssh_pki_import_privkey_base64(secret.Bytes().c_str(), nullptr, nullptr, nullptr, &loaded) != SSH_OK ||
        ssh_key_is_private(loaded) == 0) {
        ssh_key_free(loaded);
        whyNot = "cannot use the host key " + Quoted(path) + ": it is not an OpenSSH private key without a passphrase";
        return false;
    }
    key.key_.reset(loaded);
    return true;
}

bool HostKey::LoadOrMake(const std::string& path, HostKey& key, std::string& whyNot) {
    if (access(path.c_str(), F_OK) != 0) {
        if (errno != ENOENT) {
            whyNot = "cannot reach the host key " + Quoted(path) + ": " + std::strerror(errno);
            return false;
        }
        if (!MakeFolders(path, whyNot)) {
            return false;
        }
        if (!MakeKey(path, whyNot) && !whyNot.empty()) {
            return false;
        }
    }
    return Load(path, key, whyNot);
}

std::string DefaultHostKeyPath(const char* stateHome, const char* home) {
    const std::string name = std::string("/") + ProgramName + "/ssh_host_ed25519_key";
    if (stateHome != nullptr && stateHome[0] == '/') {
        return stateHome + name;
    }
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/state" + name;
    }
    return "";
}
