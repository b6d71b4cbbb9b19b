#pragma once
// Room for the big tables of a track (event records, list leaves), asked of the system in
// blocks that the kernel may back with 2 MiB pages: a random access into a table of millions of
// events then costs no page-table walk. Small requests take ordinary memory, since a huge page is
// resident as a whole once touched.

#include <cstddef>

namespace tonebase {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
// A table takes huge pages only beyond this size. A huge page is resident as a whole once
// touched, so the last, partly used one of each table costs up to 2 MiB more than the table
// holds; beyond 16 MiB that is at most an eighth, and a sequence of many middle-sized tracks
// (where it would be a quarter to a half) keeps to small pages.
inline constexpr std::size_t kHugeTableBytes = std::size_t{16} << 20;

// At least `bytes` of uninitialised memory aligned for any object; null when there is none.
// Requests of kHugePageBytes or more are rounded up to whole huge pages, aligned to them, and
// offered to the kernel for huge pages.
void* AllocateTableMemory(std::size_t bytes);
// Gives back memory from AllocateTableMemory; `bytes` is the size asked for. Null is allowed.
void FreeTableMemory(void* memory, std::size_t bytes);

}  // namespace tonebase
