#pragma once
// The control changes of one controller on one channel, in the order the track keeps them: each
// new one goes before the first entry whose event is not earlier, and a later time change of an
// event does not move its entry. The entries are held in blocks of a few hundred, each entry
// with its event's time as the list last heard of it; a tree over the blocks' latest times finds
// the first block that reaches a time whatever the order of the list, and a map from ID to block
// finds an entry to remove or move. Insert, removal and a time change cost O(log n) plus one
// block's entries; a block split or a block emptied renumbers the blocks, once per few hundred
// edits. A list that never needed a second block (most lists: a track's controllers are many,
// their changes few) has neither tree nor map: its one block is searched instead.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "tonebase/model/id_map.h"

namespace tonebase {

class ControllerIds {
 public:
  // The time stamp of an entry's event.
  using TimeOf = std::function<std::uint32_t(std::uint32_t)>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::uint32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::uint32_t*;
    using reference = const std::uint32_t&;

    const_iterator() = default;
    reference operator*() const { return list_->block_at(position_).entries[index_].id; }
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.position_ == b.position_ && a.index_ == b.index_;
    }

   private:
    friend class ControllerIds;
    const_iterator(const ControllerIds* list, std::size_t position, std::size_t index)
        : list_(list), position_(position), index_(index) {}
    const ControllerIds* list_ = nullptr;
    std::size_t position_ = 0;  // of the block in the list's order
    std::size_t index_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::uint32_t;

  const_iterator begin() const { return const_iterator(this, 0, 0); }
  const_iterator end() const { return const_iterator(this, order_.size(), 0); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool contains(std::uint32_t id) const { return block_of(id) != kNoBlock; }
  std::vector<std::uint32_t> to_vector() const;
  friend bool operator==(const ControllerIds& a, const std::vector<std::uint32_t>& b);

  // Puts id, whose event is at time t, before the first entry whose event is not earlier than t
  // (at the end when there is none). An ID stands in the list once: a second insert of it
  // changes nothing.
  void insert(std::uint32_t id, std::uint32_t t);
  // Takes id out; false when it is not in the list.
  bool remove(std::uint32_t id);
  // Removes every entry the predicate names.
  void remove_if(const std::function<bool(std::uint32_t)>& doomed);
  // The event of id moved to new_time; its entry stays where it stands. Answers whether the
  // entry still stands between its neighbours by time (false when id is not in the list).
  bool moved(std::uint32_t id, std::uint32_t new_time);
  // Times of the entries' events changed in place without moved(): they are taken anew.
  void refresh_times(const TimeOf& time_of);

 private:
  struct Entry {
    std::uint32_t id;
    // The time of the entry's event, as the list last heard of it.
    std::uint32_t time;
  };
  struct Block {
    std::vector<Entry> entries;
    std::uint32_t latest = 0;  // the latest of the entries' times
    std::size_t position = 0;  // in order_
  };

  static constexpr std::uint32_t kNoBlock = 0xFFFFFFFF;

  const Block& block_at(std::size_t position) const { return blocks_[order_[position]]; }
  // The block that holds id, or kNoBlock.
  std::uint32_t block_of(std::uint32_t id) const;
  // The position of the first block whose latest time is at or after t; order_.size() when none.
  std::size_t first_block_reaching(std::uint32_t t) const;
  // The block's latest time, recomputed and told to the tree.
  void refresh_latest(std::uint32_t block);
  void set_leaf(std::size_t position, std::uint32_t latest);
  // Renumbers the blocks from position on and builds the tree anew.
  void renumber(std::size_t from);
  std::uint32_t new_block();
  void drop_block(std::uint32_t block);
  void split(std::uint32_t block);

  std::vector<Block> blocks_;
  // Unused slots of blocks_.
  std::vector<std::uint32_t> free_blocks_;
  // The blocks in list order, by index into blocks_.
  std::vector<std::uint32_t> order_;
  // A maximum tree over order_ while there are two blocks or more (one block answers by its own
  // latest time): leaves at leaves_ + position hold each block's latest time, every inner node
  // the larger of its two children.
  std::vector<std::uint32_t> tree_;
  std::size_t leaves_ = 0;
  // ID -> the block that holds it, from the first split on (mapped_).
  IdMap<std::uint32_t> where_;
  bool mapped_ = false;
  std::size_t size_ = 0;
};

struct ControllerList {
  ControllerIds ids;
  // False once an event of the list changed its time so that it no longer stands in time order:
  // the list is then no longer re-sorted, and its order is the one the inserts made.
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
  ControllerList* find(unsigned controller, unsigned channel) {
    return lookup(controller, channel);
  }
  const ControllerList* find(unsigned controller, unsigned channel) const {
    return lookup(controller, channel);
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
  void clear() {
    slots_.clear();
    chunks_.clear();
    made_ = 0;
  }

 private:
  struct Slot {
    std::uint16_t key;
    ControllerList* list;  // in chunks_
  };
  // The lists are made a few at a time, in chunks that never move, so that a track's first
  // lists cost one allocation rather than one each.
  static constexpr std::size_t kListsPerChunk = 8;
  ControllerList* make_list();
  static std::uint16_t KeyOf(unsigned controller, unsigned channel) {
    return static_cast<std::uint16_t>(controller * 16 + channel);
  }
  ControllerList* lookup(unsigned controller, unsigned channel) const {
    const std::uint16_t key = KeyOf(controller, channel);
    const std::size_t at = place_of(key);
    return at < slots_.size() && slots_[at].key == key ? slots_[at].list : nullptr;
  }
  // The index of the first slot whose key is not below key. The slot of the last list obtained
  // is tried first: a file's control changes come in runs of one controller.
  std::size_t place_of(std::uint16_t key) const;

  // Sorted by key; the lists stay where they are when slots are added.
  std::vector<Slot> slots_;
  std::vector<std::unique_ptr<ControllerList[]>> chunks_;
  std::size_t made_ = 0;
  std::size_t last_ = 0;
};

}  // namespace tonebase
