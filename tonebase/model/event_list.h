#pragma once
// The time-ordered list of a track's events, by event ID. Positions are named by the event ID of
// the element, which stays valid while other elements come and go; an iterator is the fast way to
// walk and is valid until the next change. The list is a sequence of small blocks of IDs with the
// block of each record noted in the record, so that finding an element, inserting before it and
// removing it cost a short scan of one block, and the first element of a given time is found by
// binary search instead of a walk from the head.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tonebase/model/event_table.h"
#include "tonebase/model/local_event.h"

namespace tonebase {

class EventList {
 public:
  // A list position: the event ID of an element, or kEnd (after the last element).
  using Position = std::uint32_t;
  static constexpr Position kEnd = kNoEvent;

  class Iterator {
   public:
    std::uint32_t operator*() const { return list_->blocks_[list_->order_[rank_]].ids[index_]; }
    Iterator& operator++();
    Iterator& operator--();
    friend bool operator==(const Iterator& a, const Iterator& b) {
      return a.rank_ == b.rank_ && a.index_ == b.index_;
    }
    // The position this iterator stands at (kEnd at the end).
    Position position() const { return at_end() ? kEnd : **this; }
    bool at_end() const { return rank_ >= list_->order_.size(); }

   private:
    friend class EventList;
    Iterator(const EventList* list, std::size_t rank, std::size_t index)
        : list_(list), rank_(rank), index_(index) {}
    const EventList* list_;
    std::size_t rank_;
    std::size_t index_;
  };

  explicit EventList(const EventTable& table) : table_(&table) {}
  EventList(const EventList&) = delete;
  EventList& operator=(const EventList&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  Iterator begin() const { return Iterator(this, 0, 0); }
  Iterator end() const { return Iterator(this, order_.size(), 0); }
  // The iterator at an element; end() for kEnd or an ID that is not in the list.
  Iterator find(Position p) const;

  Position front() const { return empty() ? kEnd : *begin(); }
  Position back() const;

  // Inserts the element id (whose record is already in the table) before position `before`, or at
  // the end for kEnd.
  void insert_before(Position before, std::uint32_t id);
  // Removes the element id; false when it is not in the list.
  bool erase(std::uint32_t id);
  void clear();

  // The first element at or after `from` whose time stamp is at least t (lower) or greater than
  // t (upper), in unsigned comparison. Relies on the list being in time order.
  Iterator lower_bound(Iterator from, std::uint32_t t) const;
  Iterator upper_bound(Iterator from, std::uint32_t t) const;

  // The first channel event on the channel whose status is note-on or program change, and the
  // first channel event of any kind. Each block keeps a summary of the channels it holds, so
  // these skip whole blocks instead of walking the list.
  Iterator first_instrument_event(unsigned channel) const;
  Iterator first_channel_event() const;
  // Tells the list that the channel or status of a record in it changed.
  void refresh(std::uint32_t id);
  // Tells the list that the channels, statuses or times of its records changed in place (a
  // time change of one event goes through erase and insert_before instead).
  void refresh_all();

  // Every ID in list order.
  std::vector<std::uint32_t> ids() const;

  // Bytes held by the list itself, not counting the records.
  std::size_t memory_bytes() const;

 private:
  struct Block {
    std::vector<std::uint32_t> ids;
    // The time stamp of each element, beside its ID: searches inside a block stay in one array.
    std::vector<std::uint32_t> times;
    std::size_t rank = 0;
    // Bit c set when the block may hold a note-on or program change on channel c (instrument) or
    // any channel event on channel c. Bits may be stale-set after removals and are cleared when
    // a search finds nothing behind them; they are never missing.
    mutable std::uint16_t instrument_channels = 0;
    mutable std::uint16_t channels = 0;
  };
  static void summarise(const CLocalMIDIEvent* record, std::uint16_t& instrument,
                        std::uint16_t& channels);
  void summarise_block(Block& block) const;
  static constexpr std::size_t kBlockCapacity = 128;

  std::uint32_t time_of(std::uint32_t id) const { return table_->find(id)->time_stamp(); }
  CLocalMIDIEvent* record(std::uint32_t id) const { return table_->find(id); }
  std::uint32_t new_block(std::size_t rank);
  void renumber_from(std::size_t rank);
  void update_last_time(std::size_t rank);
  void split(std::uint32_t block);
  template <class Before>
  Iterator bound(Iterator from, Before before) const;

  const EventTable* table_;
  std::vector<Block> blocks_;               // by block number, stable while the block lives
  std::vector<std::uint32_t> free_blocks_;  // numbers of blocks not in use
  std::vector<std::uint32_t> order_;        // block numbers in list order
  // The time of the last element of each block, by rank: the binary search over blocks reads
  // this one array instead of chasing each block's last record.
  std::vector<std::uint32_t> last_time_;
  std::size_t size_ = 0;
};

}  // namespace tonebase
