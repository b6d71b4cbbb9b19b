#include "tonebase/model/event_table.h"

#include <algorithm>
#include <cstddef>

namespace tonebase {

void EventTable::insert(std::uint32_t id, std::unique_ptr<CLocalMIDIEvent> record) {
  if (slots_.empty()) base_ = id;
  if (id < base_) {
    // Only a caller re-adding an old ID gets here; rare, so moving is fine.
    const std::size_t grow = base_ - id;
    std::vector<std::unique_ptr<CLocalMIDIEvent>> widened(grow + slots_.size());
    std::move(slots_.begin(), slots_.end(), widened.begin() + static_cast<std::ptrdiff_t>(grow));
    slots_ = std::move(widened);
    base_ = id;
    front_ = 0;
  }
  const std::size_t index = id - base_;
  if (index == slots_.size()) {
    // The usual case: IDs are handed out in order.
    slots_.push_back(std::move(record));
    ++live_;
    return;
  }
  if (index > slots_.size()) slots_.resize(index + 1);
  if (!slots_[index]) ++live_;
  slots_[index] = std::move(record);
}

std::unique_ptr<CLocalMIDIEvent> EventTable::erase(std::uint32_t id) {
  if (id < base_ || id - base_ >= slots_.size()) return nullptr;
  std::unique_ptr<CLocalMIDIEvent> record = std::move(slots_[id - base_]);
  if (record) {
    --live_;
    trim_front();
  }
  return record;
}

void EventTable::clear(std::uint32_t next_id) {
  slots_.clear();
  slots_.shrink_to_fit();
  base_ = next_id;
  front_ = 0;
  live_ = 0;
}

void EventTable::trim_front() {
  if (live_ == 0) {
    base_ += static_cast<std::uint32_t>(slots_.size());
    slots_.clear();
    front_ = 0;
    return;
  }
  while (!slots_[front_])
    ++front_;
  // Dropping the empty leading slots moves the rest; do it only when they are the larger part, so
  // that the cost is amortised over the removals that emptied them.
  if (front_ >= 1024 && front_ * 2 >= slots_.size()) {
    slots_.erase(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(front_));
    base_ += static_cast<std::uint32_t>(front_);
    front_ = 0;
    if (slots_.capacity() > 2 * slots_.size()) slots_.shrink_to_fit();
  }
}

}  // namespace tonebase
