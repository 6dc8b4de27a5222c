// The Windows form of posix/output_file.h: the bytes go to a temporary file
// beside the final one, flushed to disk and then moved over the final name
// in one step with MoveFileExW.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "posix/output_file.h"
#include "windows/error_text.h"

namespace {

constexpr std::size_t Slots = 4;
constexpr int NameTries = 16;

// The temporary names not yet committed; the console's control handler
// removes them from a thread of its own.
std::mutex slotsHeld;
std::array<std::wstring, Slots> temporaryNames;

int TakeSlot(const std::wstring& name) {
    const std::lock_guard<std::mutex> lock(slotsHeld);
    for (std::size_t slot = 0; slot < Slots; ++slot) {
        if (temporaryNames[slot].empty()) {
            temporaryNames[slot] = name;
            return static_cast<int>(slot);
        }
    }
    return -1;
}

std::wstring SlotName(int slot) {
    const std::lock_guard<std::mutex> lock(slotsHeld);
    return temporaryNames[static_cast<std::size_t>(slot)];
}

void FreeSlot(int slot) {
    const std::lock_guard<std::mutex> lock(slotsHeld);
    temporaryNames[static_cast<std::size_t>(slot)].clear();
}

void RemoveAtExit() {
    static const bool registered = [] { return std::atexit(RemoveUnfinishedOutputs) == 0; }();
    static_cast<void>(registered);
}

// Names on the command line come in the ANSI code page.
std::wstring Wide(const std::string& text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// "dir\.name.1a2b3c4d" beside the final name: a move within one folder
// replaces the file in one step.
std::wstring TemporaryName(const std::filesystem::path& final, std::mt19937& random) {
    std::array<wchar_t, 9> suffix{};
    swprintf(suffix.data(), suffix.size(), L"%08x", static_cast<unsigned>(random()));
    return (final.parent_path() / (L"." + final.filename().wstring() + L"." + suffix.data())).wstring();
}

HANDLE CreateTemporary(const std::filesystem::path& final, std::wstring& name) {
    std::mt19937 random(GetCurrentProcessId() ^ GetTickCount());
    for (int attempt = 0; attempt < NameTries; ++attempt) {
        name = TemporaryName(final, random);
        const HANDLE file =
            CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
            return file;
        }
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    if (path_.empty() || path_.back() == '/' || path_.back() == '\\') {
        error_ = "not a file name";
        return;
    }
    std::wstring name;
    const HANDLE file = CreateTemporary(std::filesystem::path(Wide(path_)), name);
    if (file == INVALID_HANDLE_VALUE) {
        error_ = ErrorText(GetLastError());
        return;
    }
    RemoveAtExit();
    slot_ = TakeSlot(name);
    if (slot_ < 0) {
        CloseHandle(file);
        DeleteFileW(name.c_str());
        error_ = "too many output files";
        return;
    }
    // A second handle for the flush to disk after whoever has the stream
    // closed it.
    HANDLE again = INVALID_HANDLE_VALUE;
    if (DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &again, 0, FALSE, DUPLICATE_SAME_ACCESS) != 0) {
        syncDescriptor_ = _open_osfhandle(reinterpret_cast<intptr_t>(again), _O_RDONLY);
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    stream_ = descriptor >= 0 ? _fdopen(descriptor, "wb") : nullptr;
    if (stream_ == nullptr || syncDescriptor_ < 0) {
        error_ = "cannot open the temporary file";
        if (stream_ == nullptr && descriptor >= 0) {
            _close(descriptor);
        } else if (descriptor < 0) {
            CloseHandle(file);
        }
        Discard();
    }
}

bool OutputFile::Commit() {
    if (slot_ < 0 || syncDescriptor_ < 0) {
        return false;
    }
    bool written = CloseStream();
    // The C runtime gives the handle as an integer.
    auto* const file = reinterpret_cast<HANDLE>(_get_osfhandle(syncDescriptor_));  // NOLINT(performance-no-int-to-ptr)
    written = written && FlushFileBuffers(file) != 0;
    _close(syncDescriptor_);
    syncDescriptor_ = -1;
    const std::wstring temporary = SlotName(slot_);
    if (!written ||
        MoveFileExW(temporary.c_str(), Wide(path_).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        error_ = ErrorText(GetLastError());
        Discard();
        return false;
    }
    FreeSlot(slot_);
    slot_ = -1;
    return true;
}

void OutputFile::CloseSyncDescriptor() {
    if (syncDescriptor_ >= 0) {
        _close(syncDescriptor_);
        syncDescriptor_ = -1;
    }
}

void OutputFile::RemoveTemporary() {
    if (slot_ >= 0) {
        DeleteFileW(SlotName(slot_).c_str());
        FreeSlot(slot_);
        slot_ = -1;
    }
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    const std::filesystem::path first(Wide(a));
    const std::filesystem::path second(Wide(b));
    if (std::filesystem::equivalent(first, second, error)) {
        return true;
    }
    const std::filesystem::path firstWhole =
        std::filesystem::weakly_canonical(std::filesystem::absolute(first, error), error);
    const std::filesystem::path secondWhole =
        std::filesystem::weakly_canonical(std::filesystem::absolute(second, error), error);
    // Windows's names are the same in any letter case.
    return CompareStringOrdinal(firstWhole.c_str(), -1, secondWhole.c_str(), -1, TRUE) == CSTR_EQUAL;
}

void RemoveUnfinishedOutputs() {
    const std::lock_guard<std::mutex> lock(slotsHeld);
    for (std::wstring& name : temporaryNames) {
        if (!name.empty()) {
            DeleteFileW(name.c_str());
            name.clear();
        }
    }
}
