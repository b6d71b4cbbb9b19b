#pragma once
// Memory for the event objects that walks hand out and release by the million: blocks of one
// size kept by the thread that freed them (a few thousand at most) and reused by its next
// allocation of that size, so that a walk costs no trip to the allocator per event. Under
// AddressSanitizer the blocks go straight back to the allocator, so that a use after release is
// still found.

#include <cstddef>
#include <new>

namespace tonebase {

// GCC names AddressSanitizer by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kEventObjectsRecycled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kEventObjectsRecycled = false;
#else
inline constexpr bool kEventObjectsRecycled = true;
#endif
#else
inline constexpr bool kEventObjectsRecycled = true;
#endif

template <std::size_t Size>
class RecycledBlocks {
 public:
  static void* take() {
    if constexpr (kEventObjectsRecycled) {
      if (Kept* kept = Blocks(); kept && kept->head) {
        Block* block = kept->head;
        kept->head = block->next;
        --kept->count;
        return block;
      }
    }
    return ::operator new(Size);
  }

  static void give(void* p) noexcept {
    if constexpr (kEventObjectsRecycled) {
      if (Kept* kept = Blocks(); kept && kept->count < kMaxKept) {
        auto* block = static_cast<Block*>(p);
        block->next = kept->head;
        kept->head = block;
        ++kept->count;
        return;
      }
    }
    ::operator delete(p);
  }

 private:
  static_assert(Size >= sizeof(void*), "a block must hold the link of the free list");
  static constexpr std::size_t kMaxKept = 4096;

  struct Block {
    Block* next;
  };
  struct Kept {
    Block* head = nullptr;
    std::size_t count = 0;
    ~Kept() {
      finished = true;
      while (head) {
        Block* next = head->next;
        ::operator delete(head);
        head = next;
      }
    }
  };

  // The thread's blocks, or null once its thread-local storage is going away: an object
  // released later (by a static destructor) then goes to the allocator.
  static Kept* Blocks() {
    if (finished) return nullptr;
    thread_local Kept kept;
    return &kept;
  }

  // Trivially destructible, so it can still be read after the thread's other locals are gone.
  static inline thread_local bool finished = false;
};

}  // namespace tonebase
