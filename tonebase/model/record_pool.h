#pragma once
// Storage for the fixed-size event records. A track of a million notes would otherwise pay the
// general allocator's per-block header on every record; the pool carves records out of large
// slabs and keeps freed ones on a free list for reuse. Thread-safe, because the worker of an
// asynchronous command edits tracks while the user-interface thread may load another document.
// Under AddressSanitizer records come from the general allocator, so that use-after-free of a
// record is still caught.

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

// GCC names AddressSanitizer by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define TONEBASE_POOL_BYPASSED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TONEBASE_POOL_BYPASSED 1
#endif
#endif

namespace tonebase {

template <std::size_t Size, std::size_t Align>
class RecordPool {
 public:
  // Never destroyed: a record freed by a static's destructor at exit (a sequence kept for the
  // whole run) must still find its pool, whatever the order in which statics go.
  static RecordPool& instance() {
    alignas(RecordPool) static std::byte storage[sizeof(RecordPool)];
    static RecordPool* const pool = ::new (storage) RecordPool;
    return *pool;
  }

  void* allocate() {
#ifdef TONEBASE_POOL_BYPASSED
    return ::operator new(Size);
#else
    std::lock_guard lock(mutex_);
    if (!free_) grow();
    FreeSlot* slot = free_;
    free_ = slot->next;
    return slot;
#endif
  }

  void deallocate(void* p) noexcept {
    if (!p) return;
#ifdef TONEBASE_POOL_BYPASSED
    ::operator delete(p);
#else
    std::lock_guard lock(mutex_);
    FreeSlot* slot = static_cast<FreeSlot*>(p);
    slot->next = free_;
    free_ = slot;
#endif
  }

 private:
  struct FreeSlot {
    FreeSlot* next;
  };
  static_assert(Size >= sizeof(FreeSlot), "a pooled record must be able to hold a free-list link");
  static constexpr std::size_t kSlotsPerSlab = 4096;
  static_assert(Align <= alignof(std::max_align_t), "slabs are only aligned for fundamental types");
  static constexpr std::size_t kStride = (Size + Align - 1) / Align * Align;

  void grow() {
    auto slab = std::make_unique<std::byte[]>(kStride * kSlotsPerSlab);
    for (std::size_t i = kSlotsPerSlab; i-- > 0;) {
      auto* slot = reinterpret_cast<FreeSlot*>(slab.get() + i * kStride);
      slot->next = free_;
      free_ = slot;
    }
    slabs_.push_back(std::move(slab));
  }

  std::mutex mutex_;
  FreeSlot* free_ = nullptr;
  std::vector<std::unique_ptr<std::byte[]>> slabs_;
};

}  // namespace tonebase
