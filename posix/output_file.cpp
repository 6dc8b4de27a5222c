#include "posix/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace {

// The temporary names, in fixed storage so a signal handler can read them
// without allocating. A slot is in use while its first byte is not zero.
constexpr std::size_t Slots = 4;
constexpr std::size_t LongestPath = 4096;
std::array<std::array<char, LongestPath>, Slots> temporaryNames{};
std::array<std::atomic<bool>, Slots> slotInUse{};

int TakeSlot(const std::string& name) {
    if (name.size() >= LongestPath) {
        return -1;
    }
    for (std::size_t slot = 0; slot < Slots; ++slot) {
        bool expected = false;
        if (slotInUse[slot].compare_exchange_strong(expected, true)) {
            std::memcpy(temporaryNames[slot].data(), name.c_str(), name.size() + 1);
            return static_cast<int>(slot);
        }
    }
    return -1;
}

void FreeSlot(int slot) {
    if (slot >= 0) {
        temporaryNames[static_cast<std::size_t>(slot)][0] = '\0';
        slotInUse[static_cast<std::size_t>(slot)] = false;
    }
}

const char* TemporaryName(int slot) { return temporaryNames[static_cast<std::size_t>(slot)].data(); }

void RemoveAtExit() {
    static const bool registered = [] { return std::atexit(RemoveUnfinishedOutputs) == 0; }();
    static_cast<void>(registered);
}

// The longest name a folder holds, and what the temporary name adds to its
// stem: two dots, a process id of up to 10 digits, a dot and mkstemp's six
// letters.
constexpr std::size_t LongestName = 255;
constexpr std::size_t LongestPidDigits = 10;
constexpr std::size_t LongestStem = LongestName - (2 + LongestPidDigits + 1 + 6);
constexpr std::size_t HashDigits = 8;
constexpr std::string_view RandomLetters = "XXXXXX";

// FNV-1a: names that share their first couple of hundred bytes still get
// different stems.
std::uint32_t NameHash(std::string_view name) {
    std::uint32_t hash = 2166136261U;
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
    }
    return hash;
}

// At most `length` bytes of the name, never ending inside a UTF-8 character.
std::string_view StartOf(std::string_view name, std::size_t length) {
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0U) == 0x80U) {
        --length;
    }
    return name.substr(0, length);
}

std::string Stem(std::string_view name) {
    if (name.size() <= LongestStem) {
        return std::string(name);
    }
    std::array<char, HashDigits> hex{};
    const std::uint32_t hash = NameHash(name);
    for (std::size_t i = 0; i < HashDigits; ++i) {
        hex[i] = "0123456789abcdef"[(hash >> (4 * (HashDigits - 1 - i))) & 0xFU];
    }
    std::string stem(StartOf(name, LongestStem - HashDigits - 1));
    stem += '~';
    stem.append(hex.data(), hex.size());
    return stem;
}

// The process id in a temporary name of ours for this stem:
// "." stem "." digits "." and six letters or digits.
std::optional<pid_t> WriterOf(std::string_view entry, std::string_view stem) {
    if (entry.size() < stem.size() + 2 || entry[0] != '.' || entry.substr(1, stem.size()) != stem ||
        entry[stem.size() + 1] != '.') {
        return std::nullopt;
    }
    const std::string_view rest = entry.substr(stem.size() + 2);
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot > LongestPidDigits || rest.size() != dot + 1 + 6) {
        return std::nullopt;
    }
    for (const char c : rest.substr(dot + 1)) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            return std::nullopt;
        }
    }
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + dot, pid);
    if (error != std::errc{} || end != rest.data() + dot || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

// A process that exists, even one we may not signal, may still be writing.
bool ProcessGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A writer holds its temporary file locked from its making to its end, so
// a lock we can take means nobody writes it, even a writer whose process id
// means something else here (another pid namespace).
bool RemoveIfStale(int folder, const char* entry) {
    const int descriptor = openat(folder, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        return false;
    }
    struct stat opened {};
    struct stat named {};
    const bool ours = fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid();
    const bool removed = ours && flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
                         fstatat(folder, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(opened, named) &&
                         unlinkat(folder, entry, 0) == 0;
    close(descriptor);
    return removed;
}

// mkstemp makes the file readable by its owner only; a finished output gets
// the permissions a plain creation would give it.
void GiveUsualPermissions(int descriptor) {
    const mode_t mask = umask(0);
    umask(mask);
    static_cast<void>(fchmod(descriptor, 0666 & ~mask));
}

std::string FolderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// The file's contents on disk, then its name in the folder.
bool SyncFolderOf(const std::string& path) {
    const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return false;
    }
    const bool synced = fsync(folder) == 0;
    close(folder);
    return synced;
}

// Where a path's symbolic links lead, as far as they lead somewhere: the
// regular file, or the name not yet taken, a replacement goes to. 0, or why
// not.
int FollowLinks(const std::string& path, std::string& followed) {
    followed = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status {};
        if (lstat(followed.c_str(), &status) != 0) {
            return errno == ENOENT ? 0 : errno;
        }
        if (!S_ISLNK(status.st_mode)) {
            return 0;
        }
        std::array<char, PATH_MAX> target{};
        const ssize_t length = readlink(followed.c_str(), target.data(), target.size() - 1);
        if (length < 0) {
            return errno;
        }
        const std::filesystem::path leadsTo(std::string(target.data(), static_cast<std::size_t>(length)));
        followed = (leadsTo.is_absolute() ? leadsTo : std::filesystem::path(FolderOf(followed)) / leadsTo).string();
    }
    return ELOOP;
}

}  // namespace

std::string TemporaryNamePattern(std::string_view name, pid_t writer) {
    std::string pattern(1, '.');
    pattern += Stem(name);
    pattern += '.';
    pattern += std::to_string(writer);
    pattern += '.';
    pattern += RandomLetters;
    return pattern;
}

int RemoveStaleTemporaries(const std::string& folder, std::string_view name) {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return 0;
    }
    const std::string stem = Stem(name);
    int removed = 0;
    while (const dirent* entry = readdir(listing)) {
        const std::optional<pid_t> writer = WriterOf(entry->d_name, stem);
        if (writer && *writer != getpid() && ProcessGone(*writer) && RemoveIfStale(dirfd(listing), entry->d_name)) {
            ++removed;
        }
    }
    closedir(listing);
    return removed;
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    if (path_.empty() || path_.back() == '/') {
        error_ = "not a file name";
        return;
    }
    struct stat status {};
    if (stat(path_.c_str(), &status) == 0) {
        if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) {
            OpenInPlace();
            return;
        }
        if (S_ISDIR(status.st_mode)) {
            error_ = std::strerror(EISDIR);
            return;
        }
        if (!S_ISREG(status.st_mode)) {
            error_ = "not a regular file, a character device or a FIFO";
            return;
        }
    } else if (errno != ENOENT) {
        error_ = std::strerror(errno);
        return;
    }
    std::string finalName;
    if (const int error = FollowLinks(path_, finalName); error != 0) {
        error_ = std::strerror(error);
        return;
    }
    OpenTemporary(finalName);
}

void OutputFile::OpenInPlace() {
    inPlace_ = true;
    const int descriptor = open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        error_ = std::strerror(errno);
        return;
    }
    stream_ = fdopen(descriptor, "wb");
    if (stream_ == nullptr) {
        error_ = std::strerror(errno);
        close(descriptor);
    }
}

void OutputFile::OpenTemporary(const std::string& finalName) {
    finalName_ = finalName;
    const std::string folder = FolderOf(finalName_);
    const std::string name = std::filesystem::path(finalName_).filename().string();
    RemoveStaleTemporaries(folder, name);
    std::string temporary = (std::filesystem::path(folder) / TemporaryNamePattern(name, getpid())).string();
    const int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        error_ = std::strerror(errno);
        return;
    }
    RemoveAtExit();
    slot_ = TakeSlot(temporary);
    if (slot_ < 0) {
        error_ = "name too long";
        close(descriptor);
        unlink(temporary.c_str());
        return;
    }
    // Held until the last descriptor of the file closes, however the
    // program ends: what tells a later run that this writer is gone.
    static_cast<void>(flock(descriptor, LOCK_EX | LOCK_NB));
    GiveUsualPermissions(descriptor);
    syncDescriptor_ = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    stream_ = syncDescriptor_ < 0 ? nullptr : fdopen(descriptor, "wb");
    if (stream_ == nullptr) {
        error_ = std::strerror(errno);
        close(descriptor);
        Discard();
    }
}

bool OutputFile::Commit() {
    if (!inPlace_ && (slot_ < 0 || syncDescriptor_ < 0)) {
        return false;
    }
    bool written = CloseStream();
    if (inPlace_) {
        error_ = written ? "" : std::strerror(errno);
        return written;
    }
    written = written && fsync(syncDescriptor_) == 0;
    const bool closed = close(syncDescriptor_) == 0;
    syncDescriptor_ = -1;
    if (!written || !closed) {
        error_ = std::strerror(errno);
        Discard();
        return false;
    }
    // What took the name during the run (a FIFO, a link, a folder) is not
    // ours to replace.
    if (struct stat status{}; lstat(finalName_.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        error_ = "no longer a regular file";
        Discard();
        return false;
    }
    if (rename(TemporaryName(slot_), finalName_.c_str()) != 0) {
        error_ = std::strerror(errno);
        Discard();
        return false;
    }
    FreeSlot(slot_);
    slot_ = -1;
    // The name is in place; a folder that cannot be synced loses nothing
    // written, only the rename's durability across a crash.
    static_cast<void>(SyncFolderOf(finalName_));
    return true;
}

void OutputFile::CloseSyncDescriptor() {
    if (syncDescriptor_ >= 0) {
        close(syncDescriptor_);
        syncDescriptor_ = -1;
    }
}

void OutputFile::RemoveTemporary() {
    if (slot_ >= 0) {
        unlink(TemporaryName(slot_));
        FreeSlot(slot_);
        slot_ = -1;
    }
}

namespace {

// The path with its links and dot steps resolved as far as it exists.
std::filesystem::path Resolved(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : resolved;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) || Resolved(a) == Resolved(b);
}

void RemoveUnfinishedOutputs() {
    for (std::size_t slot = 0; slot < Slots; ++slot) {
        if (slotInUse[slot]) {
            unlink(temporaryNames[slot].data());
        }
    }
}
