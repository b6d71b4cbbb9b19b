/*
 * Keeps a track's event IDs in time order in a B+ tree whose leaves carry copies of the time
 * stamps. A change warns the watchers, edits a leaf, then carries the leaf's last time and summary
 * up through its parents; searches come down again by last time or by summary bits. Appends put
 * that upward work off and note the first affected leaf in unsettled_, so whatever reads the nodes
 * has to settle first. Summaries go stale when elements leave, and searches that find nothing
 * narrow them. Each record names its leaf in list_block_, so code that moves IDs between leaves
 * must rewrite it.
 */
#include "tonebase/model/event_list.h"

#include <algorithm>
#include <cstring>

namespace tonebase {

// The end iterator has index 0 and no leaf, so stepping back from it takes the second branch and
// starts from the tail. Stepping back from the first element, or in an empty list, is not allowed:
// there is no leaf to land on.
EventList::Iterator& EventList::Iterator::operator--() {
  if (index_ > 0) {
    --index_;
  } else {
    leaf_ = leaf_ == kNoNode ? list_->tail_ : block_->previous;
    block_ = &list_->leaves_[leaf_];
    index_ = block_->count - 1;
  }
  return *this;
}

// Watchers hear of the list's end through the same call as any change, while the leaves can still
// be read.
EventList::~EventList() {
  changing();
}

// Takes out one registration, the earliest; a watcher that is not registered, for instance because
// it has already been told, is ignored.
void EventList::unwatch(Watcher* watcher) const {
  const auto it = std::find(watchers_.begin(), watchers_.end(), watcher);
  if (it != watchers_.end()) watchers_.erase(it);
}

void EventList::tell_watchers() {
  // A watcher told may watch again at once; it hears of the change after this one.
  std::vector<Watcher*> told;
  // The swap empties watchers_ before the first call, so a watcher that registers again from its
  // callback lands in the new vector and does not disturb this loop.
  told.swap(watchers_);
  for (Watcher* watcher : told)
    watcher->ListChanging(*this);
}

void EventList::prefetch(const Leaf& leaf) {
  // A search in a leaf reads its count and then, one after the other, lines that depend on what
  // the line before held; asked for at once, the lines of a leaf that is not in the cache arrive
  // together, which on a big track saves several trips to memory per edit.
  const char* const start = reinterpret_cast<const char*>(&leaf);
  for (std::size_t offset = 0; offset < sizeof(Leaf); offset += 64)
    __builtin_prefetch(start + offset);
  // A leaf may start in the middle of a cache line and then reach one line further than the loop
  // does. With 1048 bytes starting 48 into a line, the loop's last request, at offset 1024, hits
  // the line before the one that holds byte 1047.
  __builtin_prefetch(start + sizeof(Leaf) - 1);
}

EventList::Iterator EventList::find(Position p) const {
  if (p == kEnd) return end();
  const CLocalMIDIEvent* r = record(p);
  // list_block_ is not reset when an element is erased or the list cleared, so it may lie past the
  // pool or name a leaf without this ID. The range check here and the search of the leaf's IDs
  // together turn such a leftover into end().
  if (!r || r->list_block_ >= leaves_.size()) return end();
  const Leaf& leaf = leaves_[r->list_block_];
  prefetch(leaf);
  const auto it = std::find(leaf.ids, leaf.ids + leaf.count, p);
  if (it == leaf.ids + leaf.count) return end();
  return Iterator(this, r->list_block_, static_cast<std::uint32_t>(it - leaf.ids));
}

EventList::Position EventList::back() const {
  if (empty()) return kEnd;
  const Leaf& last = leaves_[tail_];
  return last.ids[last.count - 1];
}

std::uint32_t EventList::back_time() const {
  return empty() ? 0 : leaves_[tail_].last_time();
}

// Reuses a freed leaf before growing the pool, so all header fields must be set again here. The ID
// and time arrays keep old contents; count 0 is what marks them as unused, and last_time() must
// not be called until an element is in.
std::uint32_t EventList::new_leaf() {
  std::uint32_t number;
  if (!free_leaves_.empty()) {
    number = free_leaves_.back();
    free_leaves_.pop_back();
  } else {
    number = static_cast<std::uint32_t>(leaves_.size());
    leaves_.emplace_back();
  }
  Leaf& leaf = leaves_[number];
  leaf.count = 0;
  leaf.parent = leaf.previous = leaf.next = kNoNode;
  leaf.summary = {};
  return number;
}

std::uint32_t EventList::new_node(bool leaf_children) {
  std::uint32_t number;
  if (!free_nodes_.empty()) {
    number = free_nodes_.back();
    free_nodes_.pop_back();
  } else {
    number = static_cast<std::uint32_t>(nodes_.size());
    nodes_.emplace_back();
  }
  Node& node = nodes_[number];
  node.count = 0;
  node.parent = kNoNode;
  node.summary = {};
  node.leaf_children = leaf_children;
  return number;
}

std::uint32_t& EventList::parent_of(std::uint32_t child, bool is_leaf) {
  return is_leaf ? leaves_[child].parent : nodes_[child].parent;
}

// Needs a child that really is in the node, and so a count of at least 1: the shortcut reads the
// last slot unconditionally.
std::uint32_t EventList::index_in(const Node& node, std::uint32_t child) {
  // Appending, the most frequent change by far, always works on the last child.
  if (node.children[node.count - 1] == child) return node.count - 1;
  return static_cast<std::uint32_t>(std::find(node.children, node.children + node.count, child) -
                                    node.children);
}

// The child's last time is passed in because an appended leaf is linked here while still empty,
// when its last_time() would read in front of the array.
void EventList::insert_after(std::uint32_t after, std::uint32_t child, bool is_leaf,
                             std::uint32_t last) {
  const std::uint32_t parent = parent_of(after, is_leaf);
  if (parent == kNoNode) {
    // `after` is the root: the tree grows a level.
    const std::uint32_t root = new_node(is_leaf);
    Node& node = nodes_[root];
    node.children[0] = after;
    // When a node split made the tree grow, `after` has already been cut to its lower half, so its
    // last entry is the right one for the new root.
    node.last[0] =
        is_leaf ? leaves_[after].last_time() : nodes_[after].last[nodes_[after].count - 1];
    node.children[1] = child;
    node.last[1] = last;
    node.count = 2;
    node.summary = is_leaf ? leaves_[after].summary : nodes_[after].summary;
    node.summary.merge(is_leaf ? leaves_[child].summary : nodes_[child].summary);
    parent_of(after, is_leaf) = root;
    parent_of(child, is_leaf) = root;
    root_ = root;
    return;
  }
  std::uint32_t at = index_in(nodes_[parent], after) + 1;
  std::uint32_t target = parent;
  // Halving before the recursion matters: the level above reads the lower node's count and last
  // times. The recursion may itself split the grandparent, and ends at a node with room or at a
  // new root.
  if (nodes_[parent].count == kFanout) {
    // Split the full node in halves; the upper half becomes a new sibling after it.
    const std::uint32_t sibling = new_node(nodes_[parent].leaf_children);
    Node& lower = nodes_[parent];
    Node& upper = nodes_[sibling];
    constexpr std::uint32_t kHalf = kFanout / 2;
    std::memcpy(upper.children, lower.children + kHalf, kHalf * sizeof(std::uint32_t));
    std::memcpy(upper.last, lower.last + kHalf, kHalf * sizeof(std::uint32_t));
    upper.count = kHalf;
    lower.count = kHalf;
    // The lower half's summary covers the upper half too: a superset is allowed.
    upper.summary = lower.summary;
    // The moved children must point to the sibling before anything climbs through their parent
    // numbers again.
    for (std::uint32_t i = 0; i < kHalf; ++i)
      parent_of(upper.children[i], is_leaf) = sibling;
    const std::uint32_t lower_last = lower.last[kHalf - 1];
    insert_after(parent, sibling, false, upper.last[kHalf - 1]);
    // Once the sibling stands behind it, the lower node is no longer a last child, so this writes
    // one entry and stops instead of carrying the smaller time to the ancestors.
    update_last(parent, false, lower_last);
    // Keeps the child in the same node as `after`. With a fanout of 64, position 32 still goes to
    // the end of the lower half, since `after` is at 31 there; position 40 becomes position 8 of
    // the sibling.
    if (at > kHalf) {
      target = sibling;
      at -= kHalf;
    }
  }
  Node& node = nodes_[target];
  std::memmove(node.children + at + 1, node.children + at,
               (node.count - at) * sizeof(std::uint32_t));
  std::memmove(node.last + at + 1, node.last + at, (node.count - at) * sizeof(std::uint32_t));
  node.children[at] = child;
  node.last[at] = last;
  ++node.count;
  parent_of(child, is_leaf) = target;
  // Only a new last child alters what the ancestors hold for this node; further left, its time is
  // covered by a later sibling's.
  if (at == node.count - 1) update_last(target, false, last);
}

// Nodes are not merged with their neighbours: a sparse node stays until its last child goes, and
// is then taken out of its own parent by the recursion. The child's parent number must still be
// valid, so the caller recycles the child only afterwards.
void EventList::remove_child(std::uint32_t child, bool is_leaf) {
  const std::uint32_t parent = parent_of(child, is_leaf);
  Node& node = nodes_[parent];
  const std::uint32_t at = index_in(node, child);
  std::memmove(node.children + at, node.children + at + 1,
               (node.count - at - 1) * sizeof(std::uint32_t));
  std::memmove(node.last + at, node.last + at + 1, (node.count - at - 1) * sizeof(std::uint32_t));
  --node.count;
  if (node.count == 0) {
    if (parent == root_) {
      root_ = kNoNode;
    } else {
      remove_child(parent, false);
    }
    free_nodes_.push_back(parent);
    return;
  }
  // After the decrement, at equals count only if the last child was removed; the new last child's
  // time then has to replace the old one further up.
  if (at == node.count) update_last(parent, false, node.last[node.count - 1]);
  // A root with one inner child hands the root over: the tree loses a level.
  if (parent == root_ && node.count == 1 && !node.leaf_children) {
    root_ = node.children[0];
    nodes_[root_].parent = kNoNode;
    free_nodes_.push_back(parent);
  }
}

void EventList::update_last(std::uint32_t child, bool is_leaf, std::uint32_t last) {
  std::uint32_t parent = parent_of(child, is_leaf);
  while (parent != kNoNode) {
    Node& node = nodes_[parent];
    const std::uint32_t at = index_in(node, child);
    node.last[at] = last;
    // The ancestors keep only the time of this node's last child, so a change to an earlier child
    // ends here.
    if (at != node.count - 1) return;
    child = parent;
    parent = node.parent;
  }
}

// Moves the upper half of a full leaf to a new leaf right after it: 128 elements become 64 and 64.
// The nodes must be settled beforehand, because the new leaf copies a summary that its ancestors
// are taken to cover already.
void EventList::split(std::uint32_t number) {
  const std::uint32_t upper = new_leaf();
  Leaf& lower_leaf = leaves_[number];
  Leaf& upper_leaf = leaves_[upper];
  const std::uint32_t half = lower_leaf.count / 2;
  upper_leaf.count = lower_leaf.count - half;
  std::memcpy(upper_leaf.ids, lower_leaf.ids + half, upper_leaf.count * sizeof(std::uint32_t));
  std::memcpy(upper_leaf.times, lower_leaf.times + half, upper_leaf.count * sizeof(std::uint32_t));
  lower_leaf.count = half;
  // find() goes straight to the leaf a record names, so a moved element whose record kept the old
  // number would no longer be found.
  for (std::uint32_t i = 0; i < upper_leaf.count; ++i)
    record(upper_leaf.ids[i])->list_block_ = upper;
  upper_leaf.previous = number;
  upper_leaf.next = lower_leaf.next;
  if (lower_leaf.next != kNoNode) {
    leaves_[lower_leaf.next].previous = upper;
  } else {
    tail_ = upper;
  }
  lower_leaf.next = upper;
  // Each half keeps the summary of the whole: a superset, which the searches narrow when they
  // find nothing behind a bit. Reading every record of the leaf again would cost a split on a
  // big track as much as a hundred edits.
  upper_leaf.summary = lower_leaf.summary;
  // The new leaf goes in first, with the old last time of the whole; the lower leaf is then not a
  // last child, and its smaller time stays within their parent.
  insert_after(number, upper, true, upper_leaf.last_time());
  update_last(number, true, lower_leaf.last_time());
}

// Only widens the summary. An event without a channel counts solely as something other than a
// note-off, which is enough for the NotLowerNoteOff search to stop at it.
void EventList::Summary::add(const CLocalMIDIEvent& r) {
  if (!r.is_channel()) {
    kinds |= kNotNoteOff;
    return;
  }
  const std::int32_t s = r.status();
  if (s == 0x80) {
    kinds |= kNoteOff;
    highest_off = std::max(highest_off, r.data1());
  } else {
    kinds |= kNotNoteOff;
    if (s == 0x90) {
      kinds |= kNoteOn;
      highest_on = std::max(highest_on, r.data1());
    } else if (s == 0xC0) {
      kinds |= kProgramChange;
    }
  }
  // The channel masks have 16 bits, so a higher channel leaves no bit, though its kind and pitch
  // have been noted above.
  if (r.channel() >= 16) return;
  const auto bit = static_cast<std::uint16_t>(1u << r.channel());
  channels |= bit;
  if (s == 0x90 || s == 0xC0) instrument_channels |= bit;
}

void EventList::Summary::merge(const Summary& other) {
  instrument_channels |= other.instrument_channels;
  channels |= other.channels;
  kinds |= other.kinds;
  highest_on = std::max(highest_on, other.highest_on);
  highest_off = std::max(highest_off, other.highest_off);
}

void EventList::spread_summary(std::uint32_t number) {
  const Leaf& leaf = leaves_[number];
  for (std::uint32_t parent = leaf.parent; parent != kNoNode; parent = nodes_[parent].parent) {
    Node& node = nodes_[parent];
    Summary merged = node.summary;
    merged.merge(leaf.summary);
    // A settled node's ancestors already cover all that it covers, so if the leaf adds nothing
    // here it adds nothing higher up, and the climb can end early.
    if (merged == node.summary) return;
    node.summary = merged;
  }
}

// Starts from nothing, so unlike add() alone it also drops bits and pitches whose events are gone.
// The price is a read of every record in the leaf.
void EventList::summarise_leaf(Leaf& leaf) const {
  leaf.summary = {};
  for (std::uint32_t i = 0; i < leaf.count; ++i)
    leaf.summary.add(*record(leaf.ids[i]));
}

void EventList::settle_appends() {
  // In list order: a later leaf's last time is the one its shared ancestors keep.
  for (std::uint32_t number = unsettled_; number != kNoNode; number = leaves_[number].next) {
    update_last(number, true, leaves_[number].last_time());
    spread_summary(number);
  }
  unsettled_ = kNoNode;
}

// Adds the record's present values and leaves the former ones in place: a note-on changed from
// pitch 70 to 60 leaves highest_on at 70 or more until a search narrows it. The revision grows
// even when the ID is unknown.
void EventList::refresh(std::uint32_t id) {
  ++revision_;
  const CLocalMIDIEvent* r = record(id);
  if (!r || r->list_block_ >= leaves_.size()) return;
  settle();
  leaves_[r->list_block_].summary.add(*r);
  spread_summary(r->list_block_);
}

// Works from the bottom up: an inner child is rebuilt before its last time and summary are read,
// so the results do not depend on what the nodes held before.
void EventList::rebuild_last(std::uint32_t number) {
  Node& node = nodes_[number];
  node.summary = {};
  for (std::uint32_t i = 0; i < node.count; ++i) {
    if (node.leaf_children) {
      const Leaf& leaf = leaves_[node.children[i]];
      node.last[i] = leaf.last_time();
      node.summary.merge(leaf.summary);
    } else {
      rebuild_last(node.children[i]);
      const Node& child = nodes_[node.children[i]];
      node.last[i] = child.last[child.count - 1];
      node.summary.merge(child.summary);
    }
  }
}

// Copies the times again but does not sort, so the changed times must still be in list order. It
// reaches the leaves by their links, appended ones included, which is why nothing is left
// unsettled afterwards.
void EventList::refresh_all() {
  ++revision_;
  for (std::uint32_t number = head_; number != kNoNode; number = leaves_[number].next) {
    Leaf& leaf = leaves_[number];
    summarise_leaf(leaf);
    for (std::uint32_t i = 0; i < leaf.count; ++i)
      leaf.times[i] = time_of(leaf.ids[i]);
  }
  if (root_ != kNoNode) rebuild_last(root_);
  unsettled_ = kNoNode;
}

// A set bit is only a hint, so every leaf reached is checked against the records with match. If
// that fails, the mask's bits are cleared in the leaf, and in a node once all its children have
// failed, so that the next search turns back higher up.
template <class Match>
EventList::Iterator EventList::first_under(std::uint32_t number, bool leaf, bool instrument,
                                           std::uint16_t mask, const Match& match) const {
  if (leaf) {
    const Leaf& l = leaves_[number];
    std::uint16_t& bits = instrument ? l.summary.instrument_channels : l.summary.channels;
    if (!(bits & mask)) return end();
    for (std::uint32_t i = 0; i < l.count; ++i) {
      if (match(record(l.ids[i]))) return Iterator(this, number, i);
    }
    bits &= static_cast<std::uint16_t>(~mask);
    return end();
  }
  const Node& node = nodes_[number];
  std::uint16_t& bits = instrument ? node.summary.instrument_channels : node.summary.channels;
  if (!(bits & mask)) return end();
  for (std::uint32_t i = 0; i < node.count; ++i) {
    const Iterator found =
        first_under(node.children[i], node.leaf_children, instrument, mask, match);
    if (!found.at_end()) return found;
  }
  bits &= static_cast<std::uint16_t>(~mask);
  return end();
}

EventList::Iterator EventList::first_instrument_event(unsigned channel) const {
  // The channel must be below 16 to have a bit in the mask: channel 9 gives 0x0200, while 16 would
  // be cut to 0 in 16 bits.
  if (channel >= 16 || root_ == kNoNode) return end();
  // Without settling, a channel that occurs only in recently appended leaves would have no bit in
  // the nodes, and the search would turn back at the root.
  settle();
  const auto bit = static_cast<std::uint16_t>(1u << channel);
  return first_under(root_, false, true, bit, [channel](const CLocalMIDIEvent* r) {
    const CLocalChannelEvent* e = AsChannel(r);
    return e && e->channel() == channel && (e->status() == 0x90 || e->status() == 0xC0);
  });
}

EventList::Iterator EventList::first_event_on_channel(unsigned channel) const {
  if (channel >= 16 || root_ == kNoNode) return end();
  settle();
  const auto bit = static_cast<std::uint16_t>(1u << channel);
  return first_under(root_, false, false, bit, [channel](const CLocalMIDIEvent* r) {
    const CLocalChannelEvent* e = AsChannel(r);
    return e && e->channel() == channel;
  });
}

EventList::Iterator EventList::first_channel_event() const {
  if (root_ == kNoNode) return end();
  settle();
  return first_under(root_, false, false, 0xFFFF,
                     [](const CLocalMIDIEvent* r) { return AsChannel(r) != nullptr; });
}

void EventList::insert_at(Iterator at, std::uint32_t id) {
  ++revision_;
  // Comes before the first edit, so that a watcher can still walk the old order. Searches it makes
  // may settle the nodes, but they move no element, so `at` stays good.
  changing();
  CLocalMIDIEvent* r = record(id);
  std::uint32_t number;
  std::uint32_t index;
  // An append leaves the elements where they are and does not split: from 120 elements on, the
  // tail is left alone and a new leaf is started after it.
  if (at.at_end()) {
    if (tail_ == kNoNode) {
      number = head_ = tail_ = new_leaf();
      root_ = new_node(true);
      Node& root = nodes_[root_];
      root.children[0] = number;
      root.count = 1;
      leaves_[number].parent = root_;
    } else if (leaves_[tail_].count >= kAppendFill) {
      number = new_leaf();
      leaves_[number].previous = tail_;
      leaves_[tail_].next = number;
      const std::uint32_t previous_tail = tail_;
      tail_ = number;
      // The new leaf has no elements yet, so the time of the record about to go in stands for its
      // last time.
      insert_after(previous_tail, number, true, r->time_stamp());
    } else {
      number = tail_;
    }
    index = leaves_[number].count;
    // The nodes learn of the appended element when they are next read.
    if (unsettled_ == kNoNode) unsettled_ = number;
  } else {
    // An insert in the middle updates the nodes at once, and a split reads them, so pending
    // appends are settled first. This also leaves unsettled_ empty for the test further down.
    settle();
    number = at.leaf_;
    index = at.index_;
    if (leaves_[number].count == kLeafCapacity) {
      const std::uint32_t half = leaves_[number].count / 2;
      split(number);
      // Follows the insert position into the half that now holds it: in a leaf of 128, index 70
      // becomes index 6 of the new leaf, and index 64 its index 0.
      if (index >= half) {
        number = leaves_[number].next;
        index -= half;
      }
    }
  }
  Leaf& leaf = leaves_[number];
  // There is room for one more, because a full leaf was split and an append takes a leaf below
  // 120. For an append the moved length is zero.
  std::memmove(leaf.ids + index + 1, leaf.ids + index,
               (leaf.count - index) * sizeof(std::uint32_t));
  std::memmove(leaf.times + index + 1, leaf.times + index,
               (leaf.count - index) * sizeof(std::uint32_t));
  leaf.ids[index] = id;
  leaf.times[index] = r->time_stamp();
  ++leaf.count;
  r->list_block_ = number;
  leaf.summary.add(*r);
  if (unsettled_ == kNoNode) {
    spread_summary(number);
    if (index == leaf.count - 1) update_last(number, true, r->time_stamp());
  }
  ++size_;
}

// The revision grows even when the ID is not found, but watchers are told only once it is certain
// that something will go. The leaf's summary is left as it is, possibly promising more than
// remains.
bool EventList::erase(std::uint32_t id) {
  ++revision_;
  Iterator at = find(id);
  if (at.at_end()) return false;
  changing();
  // The leaf may be the one unsettled_ names; were it emptied and recycled first, the later
  // settling would start from a leaf outside the list.
  settle();
  const std::uint32_t number = at.leaf_;
  Leaf& leaf = leaves_[number];
  const std::uint32_t index = at.index_;
  std::memmove(leaf.ids + index, leaf.ids + index + 1,
               (leaf.count - index - 1) * sizeof(std::uint32_t));
  std::memmove(leaf.times + index, leaf.times + index + 1,
               (leaf.count - index - 1) * sizeof(std::uint32_t));
  --leaf.count;
  // An empty leaf has no last time and may not stay in the list. It is unlinked from its
  // neighbours, taken out of the tree while its parent number still holds, and only then offered
  // for reuse.
  if (leaf.count == 0) {
    if (leaf.previous != kNoNode) {
      leaves_[leaf.previous].next = leaf.next;
    } else {
      head_ = leaf.next;
    }
    if (leaf.next != kNoNode) {
      leaves_[leaf.next].previous = leaf.previous;
    } else {
      tail_ = leaf.previous;
    }
    remove_child(number, true);
    // count is already one lower, so equality means the last element went and the leaf now ends at
    // an earlier time: removing index 4 of 5 leaves count 4.
    free_leaves_.push_back(number);
  } else if (index == leaf.count) {
    update_last(number, true, leaf.last_time());
  }
  --size_;
  return true;
}

// Watchers are told while the elements can still be read. Records keep their old leaf numbers,
// which find() copes with.
void EventList::clear() {
  ++revision_;
  changing();
  leaves_.clear();
  nodes_.clear();
  free_leaves_.clear();
  free_nodes_.clear();
  root_ = head_ = tail_ = unsettled_ = kNoNode;
  size_ = 0;
}

template <class Before>
EventList::Iterator EventList::bound(Iterator from, Before before) const {
  // before(time) is true for the elements that stand ahead of the answer; it is monotonic along
  // the list because times never decrease, so the answer is the first element of the whole list
  // that before() refuses, unless it lies in from's own leaf ahead of from.
  if (from.at_end()) return end();
  const Leaf& own = leaves_[from.leaf_];
  // The answer is in from's own leaf if that leaf's last time is refused. This case reads no node,
  // so appends can stay unsettled.
  if (!before(own.last_time())) {
    const auto time_it =
        std::partition_point(own.times + from.index_, own.times + own.count, before);
    return Iterator(this, from.leaf_, static_cast<std::uint32_t>(time_it - own.times));
  }
  settle();
  std::uint32_t number = root_;
  for (;;) {
    const Node& node = nodes_[number];
    // Picks the first child whose last time is refused, which must hold the answer. With last
    // times 10, 20, 20, 30 and t = 20, lower_bound takes the second child and upper_bound the
    // fourth.
    const auto child = std::partition_point(node.last, node.last + node.count, before);
    if (child == node.last + node.count) return end();
    number = node.children[child - node.last];
    if (node.leaf_children) break;
  }
  const Leaf& leaf = leaves_[number];
  prefetch(leaf);
  const auto time_it = std::partition_point(leaf.times, leaf.times + leaf.count, before);
  return Iterator(this, number, static_cast<std::uint32_t>(time_it - leaf.times));
}

EventList::Iterator EventList::lower_bound(Iterator from, std::uint32_t t) const {
  return bound(from, [t](std::uint32_t time) { return time < t; });
}

EventList::Iterator EventList::upper_bound(Iterator from, std::uint32_t t) const {
  return bound(from, [t](std::uint32_t time) { return time <= t; });
}

// Answers from the summary alone: false proves that no such element is there, true only that it is
// worth looking. With highest_on 64, a search above pitch 60 goes on and one above 64 does not.
bool EventList::may_stop(const Summary& s, Stop stop, std::uint8_t pitch) {
  switch (stop) {
    case Stop::NoteOn:
      return (s.kinds & Summary::kNoteOn) != 0;
    case Stop::ProgramChange:
      return (s.kinds & Summary::kProgramChange) != 0;
    case Stop::HigherNoteOn:
      return (s.kinds & Summary::kNoteOn) && s.highest_on > pitch;
    case Stop::NotLowerNoteOff:
      return (s.kinds & Summary::kNotNoteOff) ||
             ((s.kinds & Summary::kNoteOff) && s.highest_off >= pitch);
    case Stop::Nothing:
      break;
  }
  return false;
}

// The exact test on one record. Events without a channel get -1, which matches no status and so
// stops only the search for anything but a lower note-off.
bool EventList::stops(const CLocalMIDIEvent& r, Stop stop, std::uint8_t pitch) {
  const std::int32_t s = r.is_channel() ? r.status() : -1;
  switch (stop) {
    case Stop::NoteOn:
      return s == 0x90;
    case Stop::ProgramChange:
      return s == 0xC0;
    case Stop::HigherNoteOn:
      return s == 0x90 && r.data1() > pitch;
    case Stop::NotLowerNoteOff:
      return s != 0x80 || r.data1() >= pitch;
    case Stop::Nothing:
      break;
  }
  return false;
}

EventList::Iterator EventList::first_stop_under(std::uint32_t number, bool leaf, std::uint32_t t,
                                                Stop stop, std::uint8_t pitch) const {
  // Despite its name, true for times up to t, so a partition point by it is the first element
  // after t.
  const auto later = [t](std::uint32_t time) { return time <= t; };
  if (leaf) {
    const Leaf& l = leaves_[number];
    if (!may_stop(l.summary, stop, pitch)) {
      if (l.last_time() <= t) return end();
      const auto at = std::partition_point(l.times, l.times + l.count, later);
      return Iterator(this, number, static_cast<std::uint32_t>(at - l.times));
    }
    prefetch(l);
    Summary seen;
    for (std::uint32_t i = 0; i < l.count; ++i) {
      if (l.times[i] > t) return Iterator(this, number, i);
      const CLocalMIDIEvent& r = *record(l.ids[i]);
      if (stops(r, stop, pitch)) return Iterator(this, number, i);
      seen.add(r);
    }
    // The summary promised a stop that is not there (it outlived a removal or a change).
    l.summary.take_kinds(seen);
    return end();
  }
  const Node& node = nodes_[number];
  if (!may_stop(node.summary, stop, pitch)) {
    if (node.last[node.count - 1] <= t) return end();
    // Only the first element after t can answer: found by time alone.
    const auto child = std::partition_point(node.last, node.last + node.count, later);
    // The whole subtree has no stop, so the descent goes on with Stop::Nothing, for which may_stop
    // is false at every level, and looks at one child per level.
    return first_stop_under(node.children[child - node.last], node.leaf_children, t, Stop::Nothing,
                            pitch);
  }
  for (std::uint32_t i = 0; i < node.count; ++i) {
    const Iterator found = first_stop_under(node.children[i], node.leaf_children, t, stop, pitch);
    if (!found.at_end()) return found;
  }
  // The children searched in vain may have narrowed their own summaries, so merging them again
  // gives this node a tighter one that still covers them all.
  Summary seen;
  for (std::uint32_t i = 0; i < node.count; ++i)
    seen.merge(node.leaf_children ? leaves_[node.children[i]].summary
                                  : nodes_[node.children[i]].summary);
  node.summary.take_kinds(seen);
  return end();
}

EventList::Iterator EventList::first_stop(Iterator from, std::uint32_t t, Stop stop,
                                          std::uint8_t pitch) const {
  // Skips the elements before t first; from here on a time is either t or later, as
  // first_stop_under requires of the subtrees it is given.
  from = lower_bound(from, t);
  if (from.at_end()) return end();
  if (stop == Stop::Nothing) return upper_bound(from, t);
  // The rest of from's own leaf, which the summaries cannot tell apart from its first part.
  const Leaf& own = leaves_[from.leaf_];
  if (may_stop(own.summary, stop, pitch)) {
    for (std::uint32_t i = from.index_; i < own.count; ++i) {
      if (own.times[i] > t || stops(*record(own.ids[i]), stop, pitch))
        return Iterator(this, from.leaf_, i);
    }
  } else if (own.last_time() > t) {
    return upper_bound(from, t);
  }
  // Then the subtrees after it, level by level up to the root.
  settle();
  std::uint32_t child = from.leaf_;
  for (std::uint32_t parent = own.parent; parent != kNoNode;) {
    const Node& node = nodes_[parent];
    // Only children to the right of the one just left are searched, as those to the left come
    // earlier in the list. Coming from child 5, the search tries 6 onwards, then climbs and does
    // the same beside the parent.
    for (std::uint32_t i = index_in(node, child) + 1; i < node.count; ++i) {
      const Iterator found = first_stop_under(node.children[i], node.leaf_children, t, stop, pitch);
      if (!found.at_end()) return found;
    }
    child = parent;
    parent = node.parent;
  }
  return end();
}

std::vector<std::uint32_t> EventList::ids() const {
  std::vector<std::uint32_t> out;
  out.reserve(size_);
  for (std::uint32_t number = head_; number != kNoNode; number = leaves_[number].next) {
    const Leaf& leaf = leaves_[number];
    out.insert(out.end(), leaf.ids, leaf.ids + leaf.count);
  }
  return out;
}

// Adds up the counts of the leaves ahead: with 120 elements in each of the first two, index 3 in
// the third gives 243. The iterator must be current, since the walk ends only on meeting its leaf.
std::size_t EventList::index_of(Iterator it) const {
  if (it.at_end()) return size_;
  std::size_t index = it.index_;
  for (std::uint32_t number = head_; number != it.leaf_; number = leaves_[number].next)
    index += leaves_[number].count;
  return index;
}

// The free lists count by capacity, the memory they hold, not by the numbers now in them; the
// watcher list is not included.
std::size_t EventList::memory_bytes() const {
  return leaves_.memory_bytes() + nodes_.memory_bytes() +
         (free_leaves_.capacity() + free_nodes_.capacity()) * sizeof(std::uint32_t);
}

}  // namespace tonebase
