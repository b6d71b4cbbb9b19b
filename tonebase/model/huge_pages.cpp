#include "tonebase/model/huge_pages.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace tonebase {

void* AllocateTableMemory(std::size_t bytes) {
  if (bytes < kHugePageBytes) return ::operator new(bytes, std::nothrow);
  const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  void* memory = std::aligned_alloc(kHugePageBytes, rounded);
#ifdef MADV_HUGEPAGE
  // Advice only: where huge pages are off or short, the memory works with small ones.
  if (memory) madvise(memory, rounded, MADV_HUGEPAGE);
#endif
  return memory;
}

void FreeTableMemory(void* memory, std::size_t bytes) {
  if (!memory) return;
  if (bytes < kHugePageBytes)
    ::operator delete(memory);
  else
    std::free(memory);
}

}  // namespace tonebase
