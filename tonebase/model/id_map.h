#pragma once
// A map from 32-bit IDs to small values, kept in one flat array: a lookup reads one slot (two
// when its neighbour holds another ID), with no node to follow, and growing copies the array
// once instead of walking scattered nodes. Any 32-bit key is allowed. A reference to a value
// stays valid until the next insert of a new key or the next erase.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tonebase {

template <class Value>
class IdMap {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The value of key, or null.
  Value* find(std::uint32_t key) {
    if (size_ == 0) return nullptr;
    for (std::size_t i = home(key);; i = (i + 1) & mask_) {
      if (!used_[i]) return nullptr;
      if (slots_[i].first == key) return &slots_[i].second;
    }
  }
  const Value* find(std::uint32_t key) const { return const_cast<IdMap*>(this)->find(key); }
  bool contains(std::uint32_t key) const { return find(key) != nullptr; }

  // The value of key, made (value-initialised) when there is none.
  Value& operator[](std::uint32_t key) {
    if (Value* v = find(key)) return *v;
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    std::size_t i = home(key);
    while (used_[i])
      i = (i + 1) & mask_;
    used_[i] = 1;
    slots_[i] = {key, Value{}};
    ++size_;
    return slots_[i].second;
  }

  // Drops key; false when it is not there.
  bool erase(std::uint32_t key) {
    if (size_ == 0) return false;
    std::size_t hole = home(key);
    for (;; hole = (hole + 1) & mask_) {
      if (!used_[hole]) return false;
      if (slots_[hole].first == key) break;
    }
    // Moves later entries of the same run back over the hole, so that no lookup stops short of
    // its key: an entry may fill the hole when the hole lies between its home and where it is.
    for (std::size_t i = (hole + 1) & mask_; used_[i]; i = (i + 1) & mask_) {
      const std::size_t want = home(slots_[i].first);
      if (((i - want) & mask_) >= ((i - hole) & mask_)) {
        slots_[hole] = std::move(slots_[i]);
        hole = i;
      }
    }
    used_[hole] = 0;
    --size_;
    return true;
  }

  void clear() {
    slots_.clear();
    slots_.shrink_to_fit();
    used_.clear();
    used_.shrink_to_fit();
    mask_ = 0;
    shift_ = 64;
    size_ = 0;
  }

  void swap(IdMap& other) noexcept {
    slots_.swap(other.slots_);
    used_.swap(other.used_);
    std::swap(mask_, other.mask_);
    std::swap(shift_, other.shift_);
    std::swap(size_, other.size_);
  }

  // Calls f(key, value) for every entry, in no particular order; f must not insert or erase.
  template <class F>
  void for_each(F&& f) {
    for (std::size_t i = 0; i < slots_.size(); ++i)
      if (used_[i]) f(slots_[i].first, slots_[i].second);
  }

  std::size_t memory_bytes() const {
    return slots_.capacity() * sizeof(slots_[0]) + used_.capacity();
  }

 private:
  std::size_t home(std::uint32_t key) const {
    // Fibonacci hashing: IDs handed out in steps of any size spread over the whole array.
    return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >>
                                    shift_);
  }

  void grow() {
    std::vector<std::pair<std::uint32_t, Value>> old_slots;
    std::vector<std::uint8_t> old_used;
    old_slots.swap(slots_);
    old_used.swap(used_);
    const std::size_t capacity = old_slots.empty() ? 16 : old_slots.size() * 2;
    slots_.resize(capacity);
    used_.assign(capacity, 0);
    mask_ = capacity - 1;
    shift_ = 64;
    for (std::size_t c = capacity; c > 1; c >>= 1)
      --shift_;
    for (std::size_t j = 0; j < old_slots.size(); ++j) {
      if (!old_used[j]) continue;
      std::size_t i = home(old_slots[j].first);
      while (used_[i])
        i = (i + 1) & mask_;
      used_[i] = 1;
      slots_[i] = std::move(old_slots[j]);
    }
  }

  std::vector<std::pair<std::uint32_t, Value>> slots_;
  std::vector<std::uint8_t> used_;
  std::size_t mask_ = 0;
  // 64 less the number of bits of an index: the top bits of the product name the home slot.
  unsigned shift_ = 64;
  std::size_t size_ = 0;
};

}  // namespace tonebase
