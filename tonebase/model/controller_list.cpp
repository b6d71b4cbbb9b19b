#include "tonebase/model/controller_list.h"

#include <algorithm>

namespace tonebase {
namespace {

// A block splits in halves when it reaches this many entries.
constexpr std::size_t kSplitSize = 512;

}  // namespace

ControllerIds::const_iterator& ControllerIds::const_iterator::operator++() {
  if (++index_ >= (*blocks_)[block_].ids.size()) {
    ++block_;
    index_ = 0;
  }
  return *this;
}

std::vector<std::uint32_t> ControllerIds::to_vector() const {
  return std::vector<std::uint32_t>(begin(), end());
}

bool operator==(const ControllerIds& a, const std::vector<std::uint32_t>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::size_t ControllerIds::first_block_reaching(std::uint32_t t) const {
  // In time order the true latest times rise from block to block; the stored ones are at least
  // as high, so a block the binary search passes over holds nothing at or after t.
  return static_cast<std::size_t>(
      std::partition_point(blocks_.begin(), blocks_.end(),
                           [t](const Block& b) { return b.latest < t; }) -
      blocks_.begin());
}

void ControllerIds::insert(std::uint32_t id, std::uint32_t t, bool in_time_order,
                           const TimeOf& time_of) {
  const auto earlier = [&](std::uint32_t other) { return time_of(other) < t; };
  // The place: the first entry not earlier than t, or the end of the list. Out of time order
  // that takes a walk from the front; in order, the block found by its latest time or, when
  // that was left high by a removal or a move, one after it.
  std::size_t block = in_time_order ? first_block_reaching(t) : 0;
  std::size_t index = 0;
  for (;; ++block) {
    if (block >= blocks_.size()) {
      if (blocks_.empty()) blocks_.emplace_back();
      block = blocks_.size() - 1;
      index = blocks_[block].ids.size();
      break;
    }
    const std::vector<std::uint32_t>& ids = blocks_[block].ids;
    index = in_time_order ? SortedPlace(blocks_[block], t, time_of)
                          : static_cast<std::size_t>(
                                std::find_if_not(ids.begin(), ids.end(), earlier) - ids.begin());
    if (index < ids.size()) break;
  }
  Block& target = blocks_[block];
  target.ids.insert(target.ids.begin() + static_cast<std::ptrdiff_t>(index), id);
  target.times.insert(target.times.begin() + static_cast<std::ptrdiff_t>(index), t);
  target.latest = std::max(target.latest, t);
  ++size_;
  if (target.ids.size() >= kSplitSize) {
    Block upper;
    upper.ids.assign(target.ids.begin() + kSplitSize / 2, target.ids.end());
    upper.times.assign(target.times.begin() + kSplitSize / 2, target.times.end());
    target.ids.resize(kSplitSize / 2);
    target.times.resize(kSplitSize / 2);
    upper.latest = LatestOf(upper, time_of);
    target.latest = LatestOf(target, time_of);
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(block) + 1, std::move(upper));
  }
}

std::size_t ControllerIds::SortedPlace(const Block& block, std::uint32_t t, const TimeOf& time_of) {
  // The remembered times give the answer at once; it holds when the events beside it agree,
  // since in time order the place is the one index whose neighbours stand on either side of t.
  const std::size_t guess = static_cast<std::size_t>(
      std::lower_bound(block.times.begin(), block.times.end(), t) - block.times.begin());
  const bool after_earlier = guess == 0 || time_of(block.ids[guess - 1]) < t;
  const bool before_later = guess == block.ids.size() || time_of(block.ids[guess]) >= t;
  if (after_earlier && before_later) return guess;
  return static_cast<std::size_t>(
      std::partition_point(block.ids.begin(), block.ids.end(),
                           [&](std::uint32_t other) { return time_of(other) < t; }) -
      block.ids.begin());
}

std::uint32_t ControllerIds::LatestOf(const Block& block, const TimeOf& time_of) {
  std::uint32_t latest = 0;
  for (std::uint32_t entry : block.ids)
    latest = std::max(latest, time_of(entry));
  return latest;
}

void ControllerIds::refresh_latest(const TimeOf& time_of) {
  for (Block& block : blocks_) {
    for (std::size_t i = 0; i < block.ids.size(); ++i)
      block.times[i] = time_of(block.ids[i]);
    block.latest =
        block.times.empty() ? 0 : *std::max_element(block.times.begin(), block.times.end());
  }
}

ControllerIds::Position ControllerIds::locate(std::uint32_t id, std::uint32_t t,
                                              bool in_time_order) const {
  // Out of time order an entry can stand anywhere; in order it stands in the first block that
  // reaches its time or, among equal times, in one of the blocks after it.
  for (std::size_t b = in_time_order ? first_block_reaching(t) : 0; b < blocks_.size(); ++b) {
    const std::vector<std::uint32_t>& ids = blocks_[b].ids;
    const auto at = std::find(ids.begin(), ids.end(), id);
    if (at != ids.end()) return {b, static_cast<std::size_t>(at - ids.begin())};
  }
  return {blocks_.size(), 0};
}

void ControllerIds::erase_at(Position at) {
  std::vector<std::uint32_t>& ids = blocks_[at.block].ids;
  std::vector<std::uint32_t>& times = blocks_[at.block].times;
  ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(at.index));
  times.erase(times.begin() + static_cast<std::ptrdiff_t>(at.index));
  if (ids.empty()) blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(at.block));
  --size_;
}

bool ControllerIds::remove(std::uint32_t id, std::uint32_t t, bool in_time_order) {
  Position at = locate(id, t, in_time_order);
  // An entry of a list thought in order but not found there (its event changed without the
  // list hearing of it) is still removed.
  if (at.block == blocks_.size() && in_time_order) at = locate(id, t, false);
  if (at.block == blocks_.size()) return false;
  erase_at(at);
  return true;
}

void ControllerIds::remove_if(const std::function<bool(std::uint32_t)>& doomed) {
  for (Block& block : blocks_) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < block.ids.size(); ++i) {
      if (doomed(block.ids[i])) continue;
      block.ids[kept] = block.ids[i];
      block.times[kept] = block.times[i];
      ++kept;
    }
    size_ -= block.ids.size() - kept;
    block.ids.resize(kept);
    block.times.resize(kept);
  }
  blocks_.erase(
      std::remove_if(blocks_.begin(), blocks_.end(), [](const Block& b) { return b.ids.empty(); }),
      blocks_.end());
}

bool ControllerIds::move_keeps_order(std::uint32_t id, std::uint32_t old_time,
                                     std::uint32_t new_time, const TimeOf& time_of) {
  const Position at = locate(id, old_time, true);
  if (at.block == blocks_.size()) return false;
  Block& block = blocks_[at.block];
  block.latest = std::max(block.latest, new_time);
  block.times[at.index] = new_time;
  bool fits = true;
  if (at.index > 0) {
    fits = time_of(block.ids[at.index - 1]) <= new_time;
  } else if (at.block > 0) {
    fits = time_of(blocks_[at.block - 1].ids.back()) <= new_time;
  }
  if (at.index + 1 < block.ids.size()) {
    fits = fits && new_time <= time_of(block.ids[at.index + 1]);
  } else if (at.block + 1 < blocks_.size()) {
    fits = fits && new_time <= time_of(blocks_[at.block + 1].ids.front());
  }
  return fits;
}

ControllerLists::ControllerLists(const ControllerLists& other) {
  *this = other;
}

ControllerLists& ControllerLists::operator=(const ControllerLists& other) {
  if (this == &other) return *this;
  std::vector<Slot> copy;
  copy.reserve(other.slots_.size());
  for (const Slot& slot : other.slots_)
    copy.push_back({slot.key, std::make_unique<ControllerList>(*slot.list)});
  slots_ = std::move(copy);
  last_ = 0;
  return *this;
}

std::size_t ControllerLists::place_of(std::uint16_t key) const {
  if (last_ < slots_.size() && slots_[last_].key == key) return last_;
  return static_cast<std::size_t>(
      std::partition_point(slots_.begin(), slots_.end(),
                           [key](const Slot& slot) { return slot.key < key; }) -
      slots_.begin());
}

ControllerList& ControllerLists::obtain(unsigned controller, unsigned channel) {
  const std::uint16_t key = KeyOf(controller, channel);
  const std::size_t at = place_of(key);
  last_ = at;
  if (at < slots_.size() && slots_[at].key == key) return *slots_[at].list;
  slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(at),
                Slot{key, std::make_unique<ControllerList>()});
  return *slots_[at].list;
}

void ControllerLists::swap_channels(unsigned a, unsigned b) {
  for (Slot& slot : slots_) {
    const unsigned channel = slot.key % 16;
    if (channel == a)
      slot.key = KeyOf(slot.key / 16u, b);
    else if (channel == b)
      slot.key = KeyOf(slot.key / 16u, a);
  }
  std::sort(slots_.begin(), slots_.end(),
            [](const Slot& x, const Slot& y) { return x.key < y.key; });
  last_ = 0;
}

}  // namespace tonebase
