#pragma once
// A map from 32-bit IDs to small values, kept in one flat array: a lookup reads one slot (two
// when its neighbour holds another ID), with no node to follow, and growing copies the array
// once instead of walking scattered nodes. Any 32-bit key is allowed. A reference to a value
// stays valid until the next insert of a new key or the next erase. The slots and their marks
// of use share one block, so that a map costs one allocation per growth: a track holds dozens
// of small maps, and a load makes them all anew.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

namespace tonebase {

template <class Value>
class IdMap {
  // Slots are copied as bytes when the map grows and are never destroyed one by one.
  static_assert(std::is_trivially_copyable_v<Value> && std::is_trivially_destructible_v<Value>);

 public:
  IdMap() = default;
  IdMap(const IdMap& other)
      : capacity_(other.capacity_), mask_(other.mask_), shift_(other.shift_), size_(other.size_) {
    if (capacity_ == 0) return;
    block_ = Allocate(capacity_);
    std::memcpy(block_.get(), other.block_.get(), BlockBytes(capacity_));
  }
  IdMap& operator=(const IdMap& other) {
    if (this != &other) {
      IdMap copy(other);
      swap(copy);
    }
    return *this;
  }
  IdMap(IdMap&& other) noexcept { swap(other); }
  IdMap& operator=(IdMap&& other) noexcept {
    IdMap gone;
    gone.swap(other);
    swap(gone);
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The value of key, or null.
  Value* find(std::uint32_t key) {
    if (size_ == 0) return nullptr;
    Slot* const entries = this->entries();
    const std::uint8_t* const marks = this->marks();
    for (std::size_t i = home(key);; i = (i + 1) & mask_) {
      if (!marks[i]) return nullptr;
      if (entries[i].key == key) return &entries[i].value;
    }
  }
  const Value* find(std::uint32_t key) const { return const_cast<IdMap*>(this)->find(key); }
  bool contains(std::uint32_t key) const { return find(key) != nullptr; }

  // The value of key, made (value-initialised) when there is none.
  Value& operator[](std::uint32_t key) {
    if (Value* v = find(key)) return *v;
    if ((size_ + 1) * 4 > capacity_ * 3) grow();
    Slot& slot = entries()[place(key)];
    slot = Slot{key, Value{}};
    ++size_;
    return slot.value;
  }

  // Drops key; false when it is not there.
  bool erase(std::uint32_t key) {
    if (size_ == 0) return false;
    Slot* const entries = this->entries();
    std::uint8_t* const marks = this->marks();
    std::size_t hole = home(key);
    for (;; hole = (hole + 1) & mask_) {
      if (!marks[hole]) return false;
      if (entries[hole].key == key) break;
    }
    // Moves later entries of the same run back over the hole, so that no lookup stops short of
    // its key: an entry may fill the hole when the hole lies between its home and where it is.
    for (std::size_t i = (hole + 1) & mask_; marks[i]; i = (i + 1) & mask_) {
      const std::size_t want = home(entries[i].key);
      if (((i - want) & mask_) >= ((i - hole) & mask_)) {
        entries[hole] = entries[i];
        hole = i;
      }
    }
    marks[hole] = 0;
    --size_;
    return true;
  }

  void clear() {
    IdMap gone;
    swap(gone);
  }

  void swap(IdMap& other) noexcept {
    block_.swap(other.block_);
    std::swap(capacity_, other.capacity_);
    std::swap(mask_, other.mask_);
    std::swap(shift_, other.shift_);
    std::swap(size_, other.size_);
  }

  // Calls f(key, value) for every entry, in no particular order; f must not insert or erase.
  template <class F>
  void for_each(F&& f) {
    Slot* const entries = this->entries();
    const std::uint8_t* const marks = this->marks();
    for (std::size_t i = 0; i < capacity_; ++i)
      if (marks[i]) f(entries[i].key, entries[i].value);
  }

  std::size_t memory_bytes() const { return BlockBytes(capacity_); }

 private:
  std::size_t home(std::uint32_t key) const {
    // Fibonacci hashing: IDs handed out in steps of any size spread over the whole array.
    return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >>
                                    shift_);
  }

  struct Slot {
    std::uint32_t key;
    Value value;
  };

  static_assert(alignof(Slot) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  // A block holds its slots first, at its start, then a byte per slot that marks it used.
  static std::size_t BlockBytes(std::size_t capacity) { return capacity * (sizeof(Slot) + 1); }
  static std::unique_ptr<std::byte[]> Allocate(std::size_t capacity) {
    return std::make_unique_for_overwrite<std::byte[]>(BlockBytes(capacity));
  }
  Slot* entries() const { return reinterpret_cast<Slot*>(block_.get()); }
  std::uint8_t* marks() const {
    return reinterpret_cast<std::uint8_t*>(block_.get() + capacity_ * sizeof(Slot));
  }
  // The free slot where key goes, marked used.
  std::size_t place(std::uint32_t key) {
    std::uint8_t* const marks = this->marks();
    std::size_t i = home(key);
    while (marks[i])
      i = (i + 1) & mask_;
    marks[i] = 1;
    return i;
  }

  void grow() {
    const std::unique_ptr<std::byte[]> old_block = std::move(block_);
    const Slot* const old_entries = reinterpret_cast<const Slot*>(old_block.get());
    const std::size_t old_capacity = capacity_;
    const std::uint8_t* const old_marks =
        reinterpret_cast<const std::uint8_t*>(old_block.get() + old_capacity * sizeof(Slot));
    capacity_ = old_capacity == 0 ? 16 : old_capacity * 2;
    block_ = Allocate(capacity_);
    std::memset(marks(), 0, capacity_);
    mask_ = capacity_ - 1;
    shift_ = 64;
    for (std::size_t c = capacity_; c > 1; c >>= 1)
      --shift_;
    Slot* const entries = this->entries();
    for (std::size_t j = 0; j < old_capacity; ++j)
      if (old_marks[j])
        std::memcpy(&entries[place(old_entries[j].key)], &old_entries[j], sizeof(Slot));
  }

  std::unique_ptr<std::byte[]> block_;
  std::size_t capacity_ = 0;
  std::size_t mask_ = 0;
  // 64 less the number of bits of an index: the top bits of the product name the home slot.
  unsigned shift_ = 64;
  std::size_t size_ = 0;
};

}  // namespace tonebase
