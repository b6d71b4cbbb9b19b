/*
 * Maps the task allocator onto malloc, realloc and free, settling size 0 first because the C
 * library's answer to it is implementation-defined.
 */
#include "platform/com/task_memory.h"

#include <cstdlib>

namespace com {

void* CoTaskMemAlloc(std::size_t size) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void* CoTaskMemRealloc(void* block, std::size_t size) noexcept {
  if (!block) return CoTaskMemAlloc(size);
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, size);
}

void CoTaskMemFree(void* block) noexcept {
  std::free(block);
}

}  // namespace com
