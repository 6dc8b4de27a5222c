// The heap of the emulated PC: a store of fixed capacity from which blocks are
// taken and to which they are given back.
#pragma once

#include <cstddef>

// Conventional memory of a DOS machine; the intro needs 128000 bytes of it.
inline constexpr std::size_t DefaultHeapBytes = 640 * 1024;

// The most a host may give it: far beyond any PC's, and still a sane size.
inline constexpr std::size_t LargestHeapBytes = std::size_t{1} << 30U;

// Empties the heap and sets how many bytes it can hand out.
void HeapReset(std::size_t capacity);

// A block of the given size, or nullptr when the heap cannot supply it.
void* HeapTake(std::size_t bytes);
void HeapGive(void* block);

std::size_t HeapFreeBytes();
