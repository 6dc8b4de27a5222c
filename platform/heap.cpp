#include "platform/heap.h"

#include <new>
#include <unordered_map>

namespace {

std::size_t capacityBytes = DefaultHeapBytes;
std::size_t takenBytes = 0;
// Never destroyed: a program that ends without giving its blocks back (too
// little heap, a failed run) leaves them as a DOS program leaves its memory,
// still known here rather than lost to the exit's destructors.
std::unordered_map<void*, std::size_t>& blocks = *new std::unordered_map<void*, std::size_t>();

constexpr std::align_val_t BlockAlignment{64};

}  // namespace

void HeapReset(std::size_t capacity) {
    for (const auto& [block, size] : blocks) {
        ::operator delete(block, BlockAlignment);
    }
    blocks.clear();
    takenBytes = 0;
    capacityBytes = capacity;
}

void* HeapTake(std::size_t bytes) {
    if (bytes > capacityBytes - takenBytes) {
        return nullptr;
    }
    void* block = ::operator new(bytes, BlockAlignment, std::nothrow);
    if (block != nullptr) {
        blocks.emplace(block, bytes);
        takenBytes += bytes;
    }
    return block;
}

void HeapGive(void* block) {
    const auto found = blocks.find(block);
    if (found == blocks.end()) {
        return;
    }
    takenBytes -= found->second;
    ::operator delete(block, BlockAlignment);
    blocks.erase(found);
}

std::size_t HeapFreeBytes() { return capacityBytes - takenBytes; }
