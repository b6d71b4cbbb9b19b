#pragma once
// A growing array of plain objects that never move: element i stays at its address until the
// pool is cleared, however far the pool grows, so that a number and a pointer both name it.
// Elements live in segments of doubling size (the first holds kFirst), so an index is found with
// a few bit operations and the pool holds at most about twice what it uses; segments of
// kHugeTableBytes or more take memory that the kernel may back with huge pages.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "tonebase/model/huge_pages.h"

namespace tonebase {

template <class T, std::size_t kFirst = 1>
class SegmentedPool {
  static_assert(std::is_trivially_destructible_v<T>, "elements are dropped without destruction");
  static_assert(std::has_single_bit(kFirst), "the first segment's size is a power of two");

 public:
  SegmentedPool() = default;
  SegmentedPool(const SegmentedPool&) = delete;
  SegmentedPool& operator=(const SegmentedPool&) = delete;
  ~SegmentedPool() { clear(); }

  std::size_t size() const { return size_; }

  T& operator[](std::size_t i) { return *at(i); }
  const T& operator[](std::size_t i) const { return *at(i); }

  // Adds a default-initialised element at the end (members without initialisers are left
  // undetermined) and answers it; throws std::bad_alloc when no memory is left.
  T& emplace_back() {
    const std::size_t segment = SegmentOf(size_);
    if (segment == segments_.size()) {
      void* memory = Allocate(SegmentBytes(segment));
      if (!memory) throw std::bad_alloc();
      segments_.push_back(static_cast<T*>(memory));
    }
    T* element = at(size_);
    ::new (static_cast<void*>(element)) T;
    ++size_;
    return *element;
  }

  void clear() {
    for (std::size_t s = 0; s < segments_.size(); ++s)
      Free(segments_[s], SegmentBytes(s));
    segments_.clear();
    segments_.shrink_to_fit();
    size_ = 0;
  }

  // Bytes of the segments taken, used or not.
  std::size_t memory_bytes() const {
    std::size_t bytes = segments_.capacity() * sizeof(T*);
    for (std::size_t s = 0; s < segments_.size(); ++s)
      bytes += SegmentBytes(s);
    return bytes;
  }

 private:
  // Segment s holds kFirst << s elements, from index kFirst * (2^s - 1) on.
  static std::size_t SegmentOf(std::size_t i) {
    return static_cast<std::size_t>(std::bit_width(i / kFirst + 1)) - 1;
  }
  static std::size_t SegmentBytes(std::size_t s) { return (kFirst << s) * sizeof(T); }
  static void* Allocate(std::size_t bytes) {
    return bytes < kHugeTableBytes ? ::operator new(bytes, std::nothrow)
                                   : AllocateTableMemory(bytes);
  }
  static void Free(void* memory, std::size_t bytes) {
    if (bytes < kHugeTableBytes)
      ::operator delete(memory);
    else
      FreeTableMemory(memory, bytes);
  }

  T* at(std::size_t i) const {
    const std::size_t s = SegmentOf(i);
    return segments_[s] + (i - kFirst * ((std::size_t{1} << s) - 1));
  }

  std::vector<T*> segments_;
  std::size_t size_ = 0;
};

}  // namespace tonebase
