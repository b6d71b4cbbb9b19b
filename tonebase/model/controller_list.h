#pragma once
// The control changes of one controller on one channel, in the order the track keeps them: each
// new one goes before the first entry whose event is not earlier, and a later time change of an
// event does not move its entry. The entries are held in blocks of a few hundred with the latest
// time of each block beside it, so that the place of a new entry is found from the block times
// (by binary search while the list is in time order) and an insert or removal moves one block's
// entries, not the whole list.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace tonebase {

class ControllerIds {
 public:
  // The time stamp of an entry's event.
  using TimeOf = std::function<std::uint32_t(std::uint32_t)>;

  struct Block {
    std::vector<std::uint32_t> ids;
    // The times of the entries' events as the list last heard of them, beside the IDs: a search
    // reads them first and checks its answer against the events.
    std::vector<std::uint32_t> times;
    // At least the latest time of the entries' events: removals and moves may leave it higher
    // than the latest, never lower.
    std::uint32_t latest = 0;
  };

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::uint32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::uint32_t*;
    using reference = const std::uint32_t&;

    const_iterator() = default;
    reference operator*() const { return (*blocks_)[block_].ids[index_]; }
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.block_ == b.block_ && a.index_ == b.index_;
    }

   private:
    friend class ControllerIds;
    const_iterator(const std::vector<Block>* blocks, std::size_t block, std::size_t index)
        : blocks_(blocks), block_(block), index_(index) {}
    const std::vector<Block>* blocks_ = nullptr;
    std::size_t block_ = 0;
    std::size_t index_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::uint32_t;

  const_iterator begin() const { return const_iterator(&blocks_, 0, 0); }
  const_iterator end() const { return const_iterator(&blocks_, blocks_.size(), 0); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::vector<std::uint32_t> to_vector() const;
  friend bool operator==(const ControllerIds& a, const std::vector<std::uint32_t>& b);

  // Puts id (whose event is at time t) before the first entry whose event is not earlier than t.
  // in_time_order says the entries are sorted by time, which allows a binary search.
  void insert(std::uint32_t id, std::uint32_t t, bool in_time_order, const TimeOf& time_of);
  // Takes id out; t is its event's time. False when it is not in the list.
  bool remove(std::uint32_t id, std::uint32_t t, bool in_time_order);
  // Removes every entry the predicate names.
  void remove_if(const std::function<bool(std::uint32_t)>& doomed);
  // In a list in time order, the event of id moves from old_time to new_time: answers whether
  // the entry still stands between its neighbours by time (false when id is not in the list).
  bool move_keeps_order(std::uint32_t id, std::uint32_t old_time, std::uint32_t new_time,
                        const TimeOf& time_of);
  // Times of the entries' events changed in place: the remembered times are taken anew.
  void refresh_latest(const TimeOf& time_of);

 private:
  struct Position {
    std::size_t block;
    std::size_t index;
  };
  // In a list in time order, the first block whose latest time is at or after t.
  std::size_t first_block_reaching(std::uint32_t t) const;
  static std::uint32_t LatestOf(const Block& block, const TimeOf& time_of);
  // In a list in time order, the index in the block of the first entry not earlier than t.
  static std::size_t SortedPlace(const Block& block, std::uint32_t t, const TimeOf& time_of);
  // Where id stands, found from its time; {blocks_.size(), 0} when it is not in the list.
  Position locate(std::uint32_t id, std::uint32_t t, bool in_time_order) const;
  void erase_at(Position at);

  std::vector<Block> blocks_;
  std::size_t size_ = 0;
};

struct ControllerList {
  ControllerIds ids;
  // False once an event of the list changed its time so that it no longer stands in time order:
  // the list is then no longer re-sorted, and the place of a new entry is found by a walk from
  // the front, which is what defines its order.
  bool in_time_order = true;
};

// The controller lists of a track by (controller, channel). A list comes into being with its
// first entry, so that a track pays only for the lists it uses: most tracks use a handful of the
// 2,048, and a load makes and drops many tracks.
class ControllerLists {
 public:
  ControllerLists() = default;
  ControllerLists(const ControllerLists& other);
  ControllerLists& operator=(const ControllerLists& other);
  ControllerLists(ControllerLists&&) noexcept = default;
  ControllerLists& operator=(ControllerLists&&) noexcept = default;

  // The list of (controller, channel), or null when it never had an entry.
  ControllerList* find(unsigned controller, unsigned channel) const {
    const std::uint16_t key = KeyOf(controller, channel);
    const std::size_t at = place_of(key);
    return at < slots_.size() && slots_[at].key == key ? slots_[at].list.get() : nullptr;
  }
  // The list of (controller, channel), made when it does not exist yet.
  ControllerList& obtain(unsigned controller, unsigned channel);
  // Calls f(list) for each list that exists, in (controller, channel) order.
  template <typename F>
  void for_each(F&& f) {
    for (Slot& slot : slots_)
      f(*slot.list);
  }
  // The lists of channels a and b change places, controller by controller.
  void swap_channels(unsigned a, unsigned b);
  void clear() { slots_.clear(); }

 private:
  struct Slot {
    std::uint16_t key;
    std::unique_ptr<ControllerList> list;
  };
  static std::uint16_t KeyOf(unsigned controller, unsigned channel) {
    return static_cast<std::uint16_t>(controller * 16 + channel);
  }
  // The index of the first slot whose key is not below key. The slot of the last list obtained
  // is tried first: a file's control changes come in runs of one controller.
  std::size_t place_of(std::uint16_t key) const;

  // Sorted by key; the lists stay where they are when slots are added.
  std::vector<Slot> slots_;
  std::size_t last_ = 0;
};

}  // namespace tonebase
