#include "tonebase/model/event_list.h"

#include <algorithm>

namespace tonebase {

EventList::Iterator& EventList::Iterator::operator++() {
  if (++index_ >= list_->blocks_[list_->order_[rank_]].ids.size()) {
    ++rank_;
    index_ = 0;
  }
  return *this;
}

EventList::Iterator& EventList::Iterator::operator--() {
  if (index_ > 0) {
    --index_;
  } else {
    --rank_;
    index_ = list_->blocks_[list_->order_[rank_]].ids.size() - 1;
  }
  return *this;
}

EventList::Iterator EventList::find(Position p) const {
  if (p == kEnd) return end();
  const CLocalMIDIEvent* r = record(p);
  if (!r || r->list_block_ >= blocks_.size()) return end();
  const Block& block = blocks_[r->list_block_];
  const auto it = std::find(block.ids.begin(), block.ids.end(), p);
  if (it == block.ids.end()) return end();
  return Iterator(this, block.rank, static_cast<std::size_t>(it - block.ids.begin()));
}

EventList::Position EventList::back() const {
  if (empty()) return kEnd;
  return blocks_[order_.back()].ids.back();
}

std::uint32_t EventList::new_block(std::size_t rank) {
  std::uint32_t number;
  if (!free_blocks_.empty()) {
    number = free_blocks_.back();
    free_blocks_.pop_back();
  } else {
    number = static_cast<std::uint32_t>(blocks_.size());
    blocks_.emplace_back();
  }
  blocks_[number].ids.reserve(kBlockCapacity);
  blocks_[number].times.reserve(kBlockCapacity);
  order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(rank), number);
  last_time_.insert(last_time_.begin() + static_cast<std::ptrdiff_t>(rank), 0);
  renumber_from(rank);
  return number;
}

void EventList::update_last_time(std::size_t rank) {
  last_time_[rank] = blocks_[order_[rank]].times.back();
}

void EventList::renumber_from(std::size_t rank) {
  for (std::size_t r = rank; r < order_.size(); ++r)
    blocks_[order_[r]].rank = r;
}

void EventList::split(std::uint32_t number) {
  const std::size_t half = blocks_[number].ids.size() / 2;
  const std::uint32_t upper = new_block(blocks_[number].rank + 1);
  // new_block may have grown blocks_, so the block is looked up again.
  Block& lower_block = blocks_[number];
  Block& upper_block = blocks_[upper];
  upper_block.ids.assign(lower_block.ids.begin() + static_cast<std::ptrdiff_t>(half),
                         lower_block.ids.end());
  upper_block.times.assign(lower_block.times.begin() + static_cast<std::ptrdiff_t>(half),
                           lower_block.times.end());
  lower_block.ids.resize(half);
  lower_block.times.resize(half);
  for (std::uint32_t id : upper_block.ids)
    record(id)->list_block_ = upper;
  summarise_block(lower_block);
  summarise_block(upper_block);
  update_last_time(lower_block.rank);
  update_last_time(upper_block.rank);
}

void EventList::summarise(const CLocalMIDIEvent* r, std::uint16_t& instrument,
                          std::uint16_t& channels) {
  const CLocalChannelEvent* e = AsChannel(r);
  if (!e || e->channel() >= 16) return;
  const auto bit = static_cast<std::uint16_t>(1u << e->channel());
  channels |= bit;
  if (e->status() == 0x90 || e->status() == 0xC0) instrument |= bit;
}

void EventList::summarise_block(Block& block) const {
  block.instrument_channels = 0;
  block.channels = 0;
  for (std::uint32_t id : block.ids)
    summarise(record(id), block.instrument_channels, block.channels);
}

void EventList::refresh(std::uint32_t id) {
  const CLocalMIDIEvent* r = record(id);
  if (!r || r->list_block_ >= blocks_.size()) return;
  Block& block = blocks_[r->list_block_];
  summarise(r, block.instrument_channels, block.channels);
}

void EventList::refresh_all() {
  for (std::size_t rank = 0; rank < order_.size(); ++rank) {
    Block& block = blocks_[order_[rank]];
    summarise_block(block);
    for (std::size_t i = 0; i < block.ids.size(); ++i)
      block.times[i] = time_of(block.ids[i]);
    update_last_time(rank);
  }
}

EventList::Iterator EventList::first_instrument_event(unsigned channel) const {
  if (channel >= 16) return end();
  const auto bit = static_cast<std::uint16_t>(1u << channel);
  for (std::size_t rank = 0; rank < order_.size(); ++rank) {
    const Block& block = blocks_[order_[rank]];
    if (!(block.instrument_channels & bit)) continue;
    for (std::size_t i = 0; i < block.ids.size(); ++i) {
      const CLocalChannelEvent* e = AsChannel(record(block.ids[i]));
      if (e && e->channel() == channel && (e->status() == 0x90 || e->status() == 0xC0))
        return Iterator(this, rank, i);
    }
    block.instrument_channels &= static_cast<std::uint16_t>(~bit);
  }
  return end();
}

EventList::Iterator EventList::first_channel_event() const {
  for (std::size_t rank = 0; rank < order_.size(); ++rank) {
    const Block& block = blocks_[order_[rank]];
    if (!block.channels) continue;
    for (std::size_t i = 0; i < block.ids.size(); ++i) {
      if (AsChannel(record(block.ids[i]))) return Iterator(this, rank, i);
    }
    block.channels = 0;
  }
  return end();
}

void EventList::insert_before(Position before, std::uint32_t id) {
  CLocalMIDIEvent* r = record(id);
  Iterator at = find(before);
  if (at.at_end()) {
    if (order_.empty() || blocks_[order_.back()].ids.size() >= kBlockCapacity)
      new_block(order_.size());
    Block& last = blocks_[order_.back()];
    last.ids.push_back(id);
    last.times.push_back(r->time_stamp());
    r->list_block_ = order_.back();
    summarise(r, last.instrument_channels, last.channels);
    update_last_time(order_.size() - 1);
  } else {
    std::uint32_t number = order_[at.rank_];
    std::size_t index = at.index_;
    if (blocks_[number].ids.size() >= kBlockCapacity) {
      const std::size_t half = blocks_[number].ids.size() / 2;
      split(number);
      if (index >= half) {
        number = order_[at.rank_ + 1];
        index -= half;
      }
    }
    Block& block = blocks_[number];
    block.ids.insert(block.ids.begin() + static_cast<std::ptrdiff_t>(index), id);
    block.times.insert(block.times.begin() + static_cast<std::ptrdiff_t>(index), r->time_stamp());
    r->list_block_ = number;
    summarise(r, block.instrument_channels, block.channels);
    update_last_time(block.rank);
  }
  ++size_;
}

bool EventList::erase(std::uint32_t id) {
  Iterator at = find(id);
  if (at.at_end()) return false;
  const std::uint32_t number = order_[at.rank_];
  Block& block = blocks_[number];
  block.ids.erase(block.ids.begin() + static_cast<std::ptrdiff_t>(at.index_));
  block.times.erase(block.times.begin() + static_cast<std::ptrdiff_t>(at.index_));
  if (block.ids.empty()) {
    block.ids = {};
    block.times = {};
    block.instrument_channels = 0;
    block.channels = 0;
    order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(at.rank_));
    last_time_.erase(last_time_.begin() + static_cast<std::ptrdiff_t>(at.rank_));
    renumber_from(at.rank_);
    free_blocks_.push_back(number);
  } else {
    update_last_time(at.rank_);
  }
  --size_;
  return true;
}

void EventList::clear() {
  blocks_.clear();
  free_blocks_.clear();
  order_.clear();
  last_time_.clear();
  size_ = 0;
}

template <class Before>
EventList::Iterator EventList::bound(Iterator from, Before before) const {
  // before(time) is true for the elements that stand ahead of the answer; it is monotonic along
  // the list because times never decrease.
  if (from.at_end()) return end();
  std::size_t rank = from.rank_;
  // Skip whole blocks whose last element still comes before the answer.
  const auto first_rank = last_time_.begin() + static_cast<std::ptrdiff_t>(rank);
  const auto block_it = std::partition_point(first_rank, last_time_.end(), before);
  if (block_it == last_time_.end()) return end();
  rank = static_cast<std::size_t>(block_it - last_time_.begin());
  const std::vector<std::uint32_t>& times = blocks_[order_[rank]].times;
  const std::size_t start = rank == from.rank_ ? from.index_ : 0;
  const auto time_it =
      std::partition_point(times.begin() + static_cast<std::ptrdiff_t>(start), times.end(), before);
  return Iterator(this, rank, static_cast<std::size_t>(time_it - times.begin()));
}

EventList::Iterator EventList::lower_bound(Iterator from, std::uint32_t t) const {
  return bound(from, [t](std::uint32_t time) { return time < t; });
}

EventList::Iterator EventList::upper_bound(Iterator from, std::uint32_t t) const {
  return bound(from, [t](std::uint32_t time) { return time <= t; });
}

std::vector<std::uint32_t> EventList::ids() const {
  std::vector<std::uint32_t> out;
  out.reserve(size_);
  for (std::uint32_t number : order_) {
    const auto& ids = blocks_[number].ids;
    out.insert(out.end(), ids.begin(), ids.end());
  }
  return out;
}

std::size_t EventList::memory_bytes() const {
  std::size_t bytes = blocks_.capacity() * sizeof(Block) + free_blocks_.capacity() * 4 +
                      order_.capacity() * 4 + last_time_.capacity() * 4;
  for (const Block& b : blocks_)
    bytes += (b.ids.capacity() + b.times.capacity()) * 4;
  return bytes;
}

}  // namespace tonebase
