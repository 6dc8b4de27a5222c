#include "posix/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// "dir/.name.XXXXXX" beside the final name: a rename within one folder is
// atomic.
std::string TemporaryPattern(const std::string& path) {
    const std::filesystem::path final(path);
    std::string name(1, '.');
    name += final.filename().string();
    name += ".XXXXXX";
    return (final.parent_path() / name).string();
}

// mkstemp makes the file readable by its owner only; a finished output gets
// the permissions a plain creation would give it.
void GiveUsualPermissions(int descriptor) {
    const mode_t mask = umask(0);
    umask(mask);
    static_cast<void>(fchmod(descriptor, 0666 & ~mask));
}

// The file's contents on disk, then its name in the folder.
bool SyncFolderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const int folder = open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return false;
    }
    const bool synced = fsync(folder) == 0;
    close(folder);
    return synced;
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    if (path_.empty() || path_.back() == '/') {
        error_ = "not a file name";
        return;
    }
    std::string name = TemporaryPattern(path_);
    const int descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) {
        error_ = std::strerror(errno);
        return;
    }
    RemoveAtExit();
    slot_ = TakeSlot(name);
    if (slot_ < 0) {
        error_ = "name too long";
        close(descriptor);
        unlink(name.c_str());
        return;
    }
    GiveUsualPermissions(descriptor);
    syncDescriptor_ = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    stream_ = syncDescriptor_ < 0 ? nullptr : fdopen(descriptor, "wb");
    if (stream_ == nullptr) {
        error_ = std::strerror(errno);
        close(descriptor);
        Discard();
    }
}

std::FILE* OutputFile::Release() { return std::exchange(stream_, nullptr); }

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Commit() {
    if (slot_ < 0 || syncDescriptor_ < 0) {
        return false;
    }
    bool written = true;
    if (stream_ != nullptr) {
        written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
        written = std::fclose(stream_) == 0 && written;
        stream_ = nullptr;
    }
    written = written && fsync(syncDescriptor_) == 0;
    const bool closed = close(syncDescriptor_) == 0;
    syncDescriptor_ = -1;
    if (!written || !closed || rename(TemporaryName(slot_), path_.c_str()) != 0) {
        error_ = std::strerror(errno);
        Discard();
        return false;
    }
    FreeSlot(slot_);
    slot_ = -1;
    // The name is in place; a folder that cannot be synced loses nothing
    // written, only the rename's durability across a crash.
    static_cast<void>(SyncFolderOf(path_));
    return true;
}

void OutputFile::Discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (syncDescriptor_ >= 0) {
        close(syncDescriptor_);
        syncDescriptor_ = -1;
    }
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
