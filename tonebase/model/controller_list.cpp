/*
 * Keeps IDs in blocks whose order is the list's order, and finds the place for a time through a
 * maximum tree over the blocks. Each edit changes one block's entries first, then its latest time,
 * then the tree, because the tree is built from the stored latest times. Between calls no block in
 * order_ is empty, which the iterator and the neighbour checks of moved() rely on. Emptied blocks
 * go to a free list, so a block's index stays valid for the ID map while its position changes. The
 * per-track table above this finds a list by a sorted 16-bit key and owns the lists in fixed
 * chunks.
 */
#include "tonebase/model/controller_list.h"

#include <algorithm>
#include <bit>

namespace tonebase {
namespace {

// A block splits in halves when it reaches this many entries.
constexpr std::size_t kSplitSize = 512;
// The room a block's first entry makes: a list's few entries then fit without growing.
constexpr std::size_t kFirstRoom = 8;

}  // namespace

ControllerIds::const_iterator& ControllerIds::const_iterator::operator++() {
  // Moving on after one exhausted block is enough because listed blocks are not empty. After the
  // last entry this gives (order_.size(), 0), which is what end() holds.
  if (++index_ >= list_->block_at(position_).entries.size()) {
    ++position_;
    index_ = 0;
  }
  return *this;
}

namespace {

template <class Entries>
std::uint32_t LatestOf(const Entries& entries) {
  std::uint32_t latest = 0;
  for (const auto& e : entries)
    latest = std::max(latest, e.time);
  return latest;
}

}  // namespace

std::vector<std::uint32_t> ControllerIds::to_vector() const {
  std::vector<std::uint32_t> out;
  out.reserve(size());
  for (const std::uint32_t block : order_)
    for (const Entry& e : blocks_[block].entries)
      out.push_back(e.id);
  return out;
}

bool operator==(const ControllerIds& a, const std::vector<std::uint32_t>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Without the map there is at most one block, since the first split creates the map and it is kept
// from then on, even if the list shrinks back to one block.
std::uint32_t ControllerIds::block_of(std::uint32_t id) const {
  if (mapped_) {
    const std::uint32_t* found = where_.find(id);
    return found ? *found : kNoBlock;
  }
  if (order_.empty()) return kNoBlock;
  const std::vector<Entry>& only = blocks_[order_.front()].entries;
  const bool there =
      std::any_of(only.begin(), only.end(), [id](const Entry& e) { return e.id == id; });
  return there ? order_.front() : kNoBlock;
}

std::size_t ControllerIds::first_block_reaching(std::uint32_t t) const {
  if (order_.empty()) return 0;
  if (leaves_ == 0) return block_at(0).latest >= t ? 0 : order_.size();
  // The root holds the largest time of all, so this test ensures that the descent below ends at a
  // real block. With latest times 10, 40, 25 the leaves are 10, 40, 25, 0; for t = 20 the walk
  // goes from the root to the left half (40), past 10, to leaf 1.
  if (tree_[1] < t) return order_.size();
  // The leftmost leaf that reaches t: a subtree is entered when its maximum does. Leaves past
  // the last block hold 0 and are never the leftmost for a t above 0; for 0 the first block is.
  std::size_t node = 1;
  while (node < leaves_)
    node = tree_[2 * node] >= t ? 2 * node : 2 * node + 1;
  return node - leaves_;
}

// Writes one leaf and recomputes its ancestors up to the root at index 1. With a single block
// there is no tree, and the block's own latest time is used instead.
void ControllerIds::set_leaf(std::size_t position, std::uint32_t latest) {
  if (leaves_ == 0) return;
  std::size_t node = leaves_ + position;
  tree_[node] = latest;
  for (node /= 2; node >= 1; node /= 2)
    tree_[node] = std::max(tree_[2 * node], tree_[2 * node + 1]);
}

void ControllerIds::refresh_latest(std::uint32_t block) {
  Block& b = blocks_[block];
  b.latest = LatestOf(b.entries);
  set_leaf(b.position, b.latest);
}

// Positions before from must already be right, but the tree is rebuilt whole, so every listed
// block's latest time has to be current before this is called.
void ControllerIds::renumber(std::size_t from) {
  for (std::size_t p = from; p < order_.size(); ++p)
    blocks_[order_[p]].position = p;
  if (order_.size() < 2) {
    leaves_ = 0;
    tree_.clear();
    return;
  }
  // The leaf count is rounded up to a power of two so that all leaves lie at one depth: 3 blocks
  // get 4 leaves and an array of 8, whose index 0 is unused.
  leaves_ = std::bit_ceil(order_.size());
  tree_.assign(2 * leaves_, 0);
  for (std::size_t p = 0; p < order_.size(); ++p)
    tree_[leaves_ + p] = blocks_[order_[p]].latest;
  for (std::size_t node = leaves_ - 1; node >= 1; --node)
    tree_[node] = std::max(tree_[2 * node], tree_[2 * node + 1]);
}

// May grow blocks_ and so invalidate references to blocks; callers take theirs afterwards. A
// reused slot was reset when it was freed.
std::uint32_t ControllerIds::new_block() {
  if (!free_blocks_.empty()) {
    const std::uint32_t block = free_blocks_.back();
    free_blocks_.pop_back();
    return block;
  }
  blocks_.emplace_back();
  return static_cast<std::uint32_t>(blocks_.size() - 1);
}

void ControllerIds::drop_block(std::uint32_t block) {
  // Read before the slot is reset below, which would set the position to 0.
  const std::size_t position = blocks_[block].position;
  order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(position));
  blocks_[block] = Block{};
  free_blocks_.push_back(block);
  renumber(position);
}

// The upper half becomes a new block directly after the old one, so the list order is unchanged. A
// block of 512 entries becomes two of 256.
void ControllerIds::split(std::uint32_t block) {
  const std::uint32_t upper = new_block();
  Block& low = blocks_[block];
  Block& high = blocks_[upper];
  const auto half = static_cast<std::ptrdiff_t>(low.entries.size() / 2);
  high.entries.assign(low.entries.begin() + half, low.entries.end());
  low.entries.resize(static_cast<std::size_t>(half));
  // Two blocks are more than a search should cover: the map comes into being.
  if (!mapped_) {
    for (const Entry& e : low.entries)
      where_[e.id] = block;
    mapped_ = true;
  }
  // Entries that moved to the upper block need their mapping changed; those of the lower block
  // keep theirs.
  for (const Entry& e : high.entries)
    where_[e.id] = upper;
  low.latest = LatestOf(low.entries);
  high.latest = LatestOf(high.entries);
  order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(low.position) + 1, upper);
  renumber(low.position);
}

// Among equal times the newest entry stands first: inserting 20 into 10, 20, 20, 30 puts it at
// index 1.
void ControllerIds::insert(std::uint32_t id, std::uint32_t t) {
  if (contains(id)) return;
  if (order_.empty()) {
    order_.push_back(new_block());
    renumber(0);
  }
  // The first entry not earlier than t stands in the first block that reaches t; with none,
  // the entry goes last.
  const std::size_t position = first_block_reaching(t);
  const std::uint32_t block = position < order_.size() ? order_[position] : order_.back();
  Block& b = blocks_[block];
  // A linear search is needed, as moved() can leave entries out of time order. When a block
  // reaches t, the search is certain to find an entry in it.
  const std::ptrdiff_t index =
      position < order_.size() ? std::find_if(b.entries.begin(), b.entries.end(),
                                              [t](const Entry& other) { return other.time >= t; }) -
                                     b.entries.begin()
                               : static_cast<std::ptrdiff_t>(b.entries.size());
  if (b.entries.capacity() == 0) b.entries.reserve(kFirstRoom);
  b.entries.insert(b.entries.begin() + index, Entry{id, t});
  if (mapped_) where_[id] = block;
  ++size_;
  if (b.entries.size() == 1 || t > b.latest) {
    b.latest = t;
    set_leaf(b.position, t);
  }
  // Comes last because the split can move blocks_ and leave b dangling.
  if (b.entries.size() >= kSplitSize) split(block);
}

bool ControllerIds::remove(std::uint32_t id) {
  const std::uint32_t block = block_of(id);
  if (block == kNoBlock) return false;
  if (mapped_) where_.erase(id);
  --size_;
  Block& b = blocks_[block];
  const auto at =
      std::find_if(b.entries.begin(), b.entries.end(), [id](const Entry& e) { return e.id == id; });
  const std::uint32_t t = at->time;
  b.entries.erase(at);
  // Only the loss of an entry with the latest time can lower the block's maximum, so other
  // removals skip the rescan. Another entry may share that time, in which case the maximum stays.
  if (b.entries.empty())
    drop_block(block);
  else if (t == b.latest)
    refresh_latest(block);
  return true;
}

// Blocks are freed here directly rather than through drop_block(), which would change order_
// during the loop and rebuild the tree for each one. The predicate runs while the list is half
// edited, so it must not use this list.
void ControllerIds::remove_if(const std::function<bool(std::uint32_t)>& doomed) {
  std::vector<std::uint32_t> kept_blocks;
  for (const std::uint32_t block : order_) {
    Block& b = blocks_[block];
    std::erase_if(b.entries, [&](const Entry& e) {
      if (!doomed(e.id)) return false;
      if (mapped_) where_.erase(e.id);
      --size_;
      return true;
    });
    if (b.entries.empty()) {
      b = Block{};
      free_blocks_.push_back(block);
      continue;
    }
    b.latest = LatestOf(b.entries);
    kept_blocks.push_back(block);
  }
  order_ = std::move(kept_blocks);
  renumber(0);
}

bool ControllerIds::moved(std::uint32_t id, std::uint32_t new_time) {
  const std::uint32_t block = block_of(id);
  if (block == kNoBlock) return false;
  Block& b = blocks_[block];
  const auto index =
      static_cast<std::size_t>(std::find_if(b.entries.begin(), b.entries.end(),
                                            [id](const Entry& e) { return e.id == id; }) -
                               b.entries.begin());
  const std::uint32_t old_time = b.entries[index].time;
  b.entries[index].time = new_time;
  // The maximum is kept right even if the entry ends up out of order, since later inserts search
  // by it.
  if (new_time > b.latest) {
    b.latest = new_time;
    set_leaf(b.position, new_time);
  } else if (old_time == b.latest && new_time < old_time) {
    refresh_latest(block);
  }
  // Only direct neighbours are compared, across block borders where needed, and equal times fit.
  // Between 10 and 30, a move to 30 answers true and a move to 31 false; the new time is stored
  // either way.
  bool fits = true;
  if (index > 0)
    fits = b.entries[index - 1].time <= new_time;
  else if (b.position > 0)
    fits = block_at(b.position - 1).entries.back().time <= new_time;
  if (index + 1 < b.entries.size())
    fits = fits && new_time <= b.entries[index + 1].time;
  else if (b.position + 1 < order_.size())
    fits = fits && new_time <= block_at(b.position + 1).entries.front().time;
  return fits;
}

// Entries keep their places even if the new times are out of order; the final renumber(0) serves
// to rebuild the tree.
void ControllerIds::refresh_times(const TimeOf& time_of) {
  for (const std::uint32_t block : order_) {
    Block& b = blocks_[block];
    for (Entry& e : b.entries)
      e.time = time_of(e.id);
    b.latest = LatestOf(b.entries);
  }
  renumber(0);
}

ControllerLists::ControllerLists(const ControllerLists& other) {
  *this = other;
}

// Each slot points into its own table's chunks, so the lists are copied one by one and the slots
// aimed at the copies. Building in a local first leaves this table unchanged until the copy is
// complete.
ControllerLists& ControllerLists::operator=(const ControllerLists& other) {
  if (this == &other) return *this;
  ControllerLists copy;
  copy.slots_.reserve(other.slots_.size());
  for (const Slot& slot : other.slots_) {
    ControllerList* list = copy.make_list();
    *list = *slot.list;
    copy.slots_.push_back({slot.key, list});
  }
  *this = std::move(copy);
  return *this;
}

// A new chunk is opened whenever made_ is a multiple of 8, so the ninth list is element 0 of the
// second chunk. Growing chunks_ moves only the owning pointers, not the lists.
ControllerList* ControllerLists::make_list() {
  if (made_ % kListsPerChunk == 0)
    chunks_.push_back(std::make_unique<ControllerList[]>(kListsPerChunk));
  return &chunks_.back()[made_++ % kListsPerChunk];
}

std::size_t ControllerLists::place_of(std::uint16_t key) const {
  // last_ is only a hint and may be stale after inserts or clear(), so both its range and its key
  // are checked.
  if (last_ < slots_.size() && slots_[last_].key == key) return last_;
  return static_cast<std::size_t>(
      std::partition_point(slots_.begin(), slots_.end(),
                           [key](const Slot& slot) { return slot.key < key; }) -
      slots_.begin());
}

// The returned reference stays valid while further lists are made. The channel must be below 16,
// or the key runs into the next controller: controller 7 with channel 16 gives 128, the key of
// controller 8, channel 0.
ControllerList& ControllerLists::obtain(unsigned controller, unsigned channel) {
  const std::uint16_t key = KeyOf(controller, channel);
  const std::size_t at = place_of(key);
  last_ = at;
  if (at < slots_.size() && slots_[at].key == key) return *slots_[at].list;
  slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(at), Slot{key, make_list()});
  return *slots_[at].list;
}

// Only keys change; the lists stay in place. Swapping channels 3 and 5 turns key 115 (controller
// 7, channel 3) into 117.
void ControllerLists::swap_channels(unsigned a, unsigned b) {
  for (Slot& slot : slots_) {
    const unsigned channel = slot.key % 16;
    if (channel == a)
      slot.key = KeyOf(slot.key / 16u, b);
    else if (channel == b)
      slot.key = KeyOf(slot.key / 16u, a);
  }
  // The swap can break the key order that the binary search in place_of() depends on.
  std::sort(slots_.begin(), slots_.end(),
            [](const Slot& x, const Slot& y) { return x.key < y.key; });
  last_ = 0;
}

}  // namespace tonebase
