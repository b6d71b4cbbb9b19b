#pragma once
// The task allocator: memory that one side of an interface allocates and the other frees, such as
// the arrays an enumerator or a name lookup hands out. Any component may free what another one
// allocated, so every block crossing an interface comes from here. TaskMemory<T> owns such a block
// on the receiving side.

#include <cstddef>
#include <memory>

namespace com {

// A block of at least size bytes, aligned for any type, or null when it cannot be had. A request
// for 0 bytes still answers a distinct block, so that a non-null answer always means success.
void* CoTaskMemAlloc(std::size_t size) noexcept;

// Grows or shrinks block to size bytes, keeping its contents up to the smaller size. A null block
// allocates; size 0 frees the block and answers null. On failure the answer is null and block is
// left as it was, still owned by the caller.
void* CoTaskMemRealloc(void* block, std::size_t size) noexcept;

// Frees a block of this allocator; null is ignored.
void CoTaskMemFree(void* block) noexcept;

struct TaskMemoryDeleter {
  void operator()(void* block) const noexcept { CoTaskMemFree(block); }
};

// Owns a block of the task allocator, e.g. TaskMemory<DISPID[]> for an array handed out.
template <class T>
using TaskMemory = std::unique_ptr<T, TaskMemoryDeleter>;

}  // namespace com
