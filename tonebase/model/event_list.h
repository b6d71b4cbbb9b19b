#pragma once
// The time-ordered list of a track's events, by event ID. Positions are named by the event ID of
// the element, which stays valid while other elements come and go; an iterator is the fast way to
// walk and is valid until the next change. The list is a B+ tree: leaves are blocks of up to 128
// IDs with their time stamps, linked in list order, and the record notes its leaf; inner nodes
// keep the last time of every child. Inserting, removing and finding the first element of a time
// cost one leaf plus one path to the root, so no edit renumbers or moves the rest of the list.
// Appending at the end (a file read appends every event) fills the last leaf only, to 120 of its
// 128 places, so that the first edits after a read do not split every leaf they reach: the
// nodes' last times and channel summaries above the leaves appended to are brought up to date
// once, by the next change or search that reads the nodes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tonebase/model/event_table.h"
#include "tonebase/model/local_event.h"
#include "tonebase/model/segmented_pool.h"

namespace tonebase {

class EventList {
  struct Leaf;

 public:
  // A list position: the event ID of an element, or kEnd (after the last element).
  using Position = std::uint32_t;
  static constexpr Position kEnd = kNoEvent;

  class Iterator {
   public:
    std::uint32_t operator*() const { return block_->ids[index_]; }
    // The time stamp of the element, as the list keeps it beside the ID.
    std::uint32_t time() const { return block_->times[index_]; }
    Iterator& operator++();
    Iterator& operator--();
    friend bool operator==(const Iterator& a, const Iterator& b) {
      return a.leaf_ == b.leaf_ && a.index_ == b.index_;
    }
    // The position this iterator stands at (kEnd at the end).
    Position position() const { return at_end() ? kEnd : **this; }
    bool at_end() const { return leaf_ == kNoNode; }

   private:
    friend class EventList;
    Iterator(const EventList* list, std::uint32_t leaf, std::uint32_t index)
        : list_(list),
          block_(leaf == kNoNode ? nullptr : &list->leaves_[leaf]),
          leaf_(leaf),
          index_(index) {}
    const EventList* list_;
    // The leaf itself, whose address stays while it lives: a walk reads it without indexing.
    const Leaf* block_;
    std::uint32_t leaf_;
    std::uint32_t index_;
  };

  // A walker of the live list that must hear of the list's next change (or its end) before it
  // happens, to take what it needs from the list as it stands. It is told once and then
  // forgotten; it watches again if it wants to hear of the change after.
  class Watcher {
   public:
    virtual void ListChanging(const EventList& list) = 0;

   protected:
    ~Watcher() = default;
  };

  explicit EventList(const EventTable& table) : table_(&table) {}
  ~EventList();
  EventList(const EventList&) = delete;
  EventList& operator=(const EventList&) = delete;

  // Watching does not change the list, so it is allowed on a const one.
  void watch(Watcher* watcher) const { watchers_.push_back(watcher); }
  void unwatch(Watcher* watcher) const;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Grows with every change of the order and with every refresh (a channel, status or pitch
  // changed in place): a result worked out from a walk of the list holds while it is the same.
  std::uint64_t revision() const { return revision_; }

  Iterator begin() const { return Iterator(this, head_, 0); }
  Iterator end() const { return Iterator(this, kNoNode, 0); }
  // The iterator at an element; end() for kEnd or an ID that is not in the list.
  Iterator find(Position p) const;

  Position front() const { return empty() ? kEnd : *begin(); }
  Position back() const;
  // The time stamp of the last element, as the list keeps it; 0 when the list is empty.
  std::uint32_t back_time() const;

  // Inserts the element id (whose record is already in the table) before position `before`, or at
  // the end for kEnd.
  void insert_before(Position before, std::uint32_t id) { insert_at(find(before), id); }
  // insert_before for a position the caller has found already: `at` is find(before), and the
  // list has not changed since.
  void insert_at(Iterator at, std::uint32_t id);
  // insert_before(kEnd, id) for the element `record` (the table's record of id), the way a
  // read fills the list: while appends follow one another, the last leaf takes the element
  // with no lookup of the record, no descent and no search.
  void push_back(std::uint32_t id, CLocalMIDIEvent& record) {
    if (unsettled_ != kNoNode && watchers_.empty()) {
      Leaf& leaf = leaves_[tail_];
      if (leaf.count < kAppendFill) {
        leaf.ids[leaf.count] = id;
        leaf.times[leaf.count] = record.time_stamp();
        ++leaf.count;
        record.list_block_ = tail_;
        leaf.summary.add(record);
        ++size_;
        ++revision_;
        return;
      }
    }
    insert_before(kEnd, id);
  }
  // Removes the element id; false when it is not in the list.
  bool erase(std::uint32_t id);
  void clear();

  // The first element at or after `from` whose time stamp is at least t (lower) or greater than
  // t (upper), in unsigned comparison. Relies on the list being in time order.
  Iterator lower_bound(Iterator from, std::uint32_t t) const;
  Iterator upper_bound(Iterator from, std::uint32_t t) const;

  // The first channel event on the channel whose status is note-on or program change, and the
  // first channel event of any kind. Leaves and nodes keep a summary of the channels they hold,
  // so these descend the tree to the first leaf that has one instead of walking the list.
  Iterator first_instrument_event(unsigned channel) const;
  Iterator first_channel_event() const;
  // Tells the list that the channel, status or data 1 (pitch) of a record in it changed.
  void refresh(std::uint32_t id);
  // Tells the list that the channels, statuses or times of its records changed in place (a
  // time change of one event goes through erase and insert_before instead).
  void refresh_all();

  // The first channel event on the channel (any status), by the channel summaries.
  Iterator first_event_on_channel(unsigned channel) const;

  // What the ordering rule stops at among the events of one time (statuses compared without
  // channels): a note-on, a program change, a note-on of higher pitch than the given one, or
  // anything but a note-off of lower pitch.
  enum class Stop : std::uint8_t { Nothing, NoteOn, ProgramChange, HigherNoteOn, NotLowerNoteOff };
  // The first element at or after `from` whose time is greater than t, or whose time is t and
  // whom `stop` names. Leaves and nodes summarise the kinds and pitches they hold, so the search
  // passes over those that have none to stop at: a path up and down the tree and the few leaves
  // it ends in, however many events share the time.
  Iterator first_stop(Iterator from, std::uint32_t t, Stop stop, std::uint8_t pitch) const;

  // Every ID in list order.
  std::vector<std::uint32_t> ids() const;
  // The number of elements ahead of the iterator (size() at the end). O(n / 128).
  std::size_t index_of(Iterator it) const;

  // Bytes held by the list itself, not counting the records.
  std::size_t memory_bytes() const;

 private:
  static constexpr std::uint32_t kNoNode = 0xFFFFFFFF;
  static constexpr std::uint32_t kLeafCapacity = 128;
  // Appends fill a leaf this far, leaving room for the inserts that editing brings.
  static constexpr std::uint32_t kAppendFill = 120;
  static constexpr std::uint32_t kFanout = 64;

  // What a leaf, or the leaves under a node, may hold: a superset that is never missing what is
  // there. Bits and maxima may be stale after removals and changes; a search that finds nothing
  // behind them narrows them again.
  struct Summary {
    // Bit c set for a note-on or program change on channel c (instrument) or any channel event
    // on channel c.
    std::uint16_t instrument_channels = 0;
    std::uint16_t channels = 0;
    // Which kinds the ordering rule stops at (kind bits below, statuses compared without
    // channels), with the highest pitch of the note-ons and of the note-offs.
    std::uint8_t kinds = 0;
    std::uint8_t highest_on = 0;
    std::uint8_t highest_off = 0;

    static constexpr std::uint8_t kNoteOn = 1;
    static constexpr std::uint8_t kNoteOff = 2;
    static constexpr std::uint8_t kProgramChange = 4;
    // Any event that is not a note-off: meta and system events too.
    static constexpr std::uint8_t kNotNoteOff = 8;

    void add(const CLocalMIDIEvent& r);
    void merge(const Summary& other);
    // The kind bits and maxima of other (the channel bits are left as they are).
    void take_kinds(const Summary& other) {
      kinds = other.kinds;
      highest_on = other.highest_on;
      highest_off = other.highest_off;
    }
    bool operator==(const Summary&) const = default;
  };

  struct Leaf {
    std::uint32_t ids[kLeafCapacity];
    // The time stamp of each element, beside its ID: searches inside a leaf stay in one array.
    std::uint32_t times[kLeafCapacity];
    std::uint32_t count = 0;
    std::uint32_t parent = kNoNode;
    std::uint32_t previous = kNoNode;
    std::uint32_t next = kNoNode;
    mutable Summary summary;
    std::uint32_t last_time() const { return times[count - 1]; }
  };
  struct Node {
    std::uint32_t children[kFanout];
    // The time of the last element under each child: the descent by time reads this array.
    std::uint32_t last[kFanout];
    std::uint32_t count = 0;
    std::uint32_t parent = kNoNode;
    // The summaries of the leaves below, merged: a superset, as the leaves' own are.
    mutable Summary summary;
    bool leaf_children = true;
  };

  // Asks for every cache line of the leaf at once.
  static void prefetch(const Leaf& leaf);
  void summarise_leaf(Leaf& leaf) const;
  static bool may_stop(const Summary& s, Stop stop, std::uint8_t pitch);
  static bool stops(const CLocalMIDIEvent& r, Stop stop, std::uint8_t pitch);
  // first_stop under a node (a leaf when leaf is set) whose elements all come at or after the
  // first element of time t; end() when it holds no stop, after narrowing its summary.
  Iterator first_stop_under(std::uint32_t number, bool leaf, std::uint32_t t, Stop stop,
                            std::uint8_t pitch) const;
  // Adds a leaf's summary bits to the nodes above it.
  void spread_summary(std::uint32_t leaf);
  // The first element under a node (a leaf when leaf is set) that matches, in list order, by
  // the instrument or the channel summary; clears the bits that promised one where none is.
  template <class Match>
  Iterator first_under(std::uint32_t number, bool leaf, bool instrument, std::uint16_t mask,
                       const Match& match) const;
  std::uint32_t time_of(std::uint32_t id) const { return table_->find(id)->time_stamp(); }
  CLocalMIDIEvent* record(std::uint32_t id) const { return table_->find(id); }
  std::uint32_t new_leaf();
  std::uint32_t new_node(bool leaf_children);
  std::uint32_t& parent_of(std::uint32_t child, bool is_leaf);
  static std::uint32_t index_in(const Node& node, std::uint32_t child);
  // Puts child (a leaf or node, with its last time) into the tree right after `after`, a child
  // of the same level; splits full nodes on the way up.
  void insert_after(std::uint32_t after, std::uint32_t child, bool is_leaf, std::uint32_t last);
  // Takes child out of its parent, and empty nodes out of theirs.
  void remove_child(std::uint32_t child, bool is_leaf);
  // Writes a child's last time into its parent and on up while it is the last child.
  void update_last(std::uint32_t child, bool is_leaf, std::uint32_t last);
  void split(std::uint32_t leaf);
  void rebuild_last(std::uint32_t node);
  template <class Before>
  Iterator bound(Iterator from, Before before) const;
  // Brings the nodes above the leaves appended to since the last settling up to date. Settling
  // changes nothing a caller can see, so searches of a const list may do it.
  void settle() const {
    if (unsettled_ != kNoNode) const_cast<EventList*>(this)->settle_appends();
  }
  void settle_appends();
  // Tells the watchers that the list is about to change, and forgets them.
  void changing() {
    if (!watchers_.empty()) tell_watchers();
  }
  void tell_watchers();

  const EventTable* table_;
  // Leaves and nodes by number, stable while they live; the pools keep their addresses too.
  SegmentedPool<Leaf> leaves_;
  SegmentedPool<Node> nodes_;
  std::vector<std::uint32_t> free_leaves_;
  std::vector<std::uint32_t> free_nodes_;
  std::uint32_t root_ = kNoNode;  // a node; kNoNode while the list is empty
  std::uint32_t head_ = kNoNode;  // the first and last leaf
  std::uint32_t tail_ = kNoNode;
  std::size_t size_ = 0;
  std::uint64_t revision_ = 0;
  // The first leaf whose appended elements the nodes above do not know of yet; every leaf after
  // it in list order may have some too. kNoNode when the nodes are up to date.
  std::uint32_t unsettled_ = kNoNode;
  mutable std::vector<Watcher*> watchers_;
};

// Inline: every walk of the list takes this step once per element.
inline EventList::Iterator& EventList::Iterator::operator++() {
  if (++index_ >= block_->count) {
    leaf_ = block_->next;
    block_ = leaf_ == kNoNode ? nullptr : &list_->leaves_[leaf_];
    index_ = 0;
  }
  return *this;
}

}  // namespace tonebase
