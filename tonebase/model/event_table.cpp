#include "tonebase/model/event_table.h"

#include <algorithm>
#include <iterator>

namespace tonebase {

EventTable::Page& EventTable::page_for(std::uint32_t page) {
  if (pages_.empty()) first_page_ = page;
  if (page < first_page_) {
    // Only a caller re-adding an old ID gets here; the directory is small, so moving it is fine.
    std::vector<std::unique_ptr<Page>> widened(first_page_ - page);
    std::move(pages_.begin(), pages_.end(), std::back_inserter(widened));
    pages_ = std::move(widened);
    first_page_ = page;
  }
  const std::size_t index = page - first_page_;
  if (index >= pages_.size()) pages_.resize(index + 1);
  std::unique_ptr<Page>& p = pages_[index];
  if (!p) {
    // The records are written as they arrive, never cleared in advance.
    p = std::make_unique_for_overwrite<Page>();
    p->filled = 0;
    p->live = 0;
  }
  return *p;
}

CLocalMIDIEvent* EventTable::insert(std::uint32_t id, const CLocalMIDIEvent& record) {
  Page& p = page_for(id >> kPageShift);
  const std::uint32_t slot = id & kSlotMask;
  for (; p.filled < slot; ++p.filled)
    p.records[p.filled].make_vacant();
  if (slot == p.filled) {
    ++p.filled;
  } else if (!p.records[slot].vacant()) {
    --p.live;
    --live_;
  }
  p.records[slot] = record;
  ++p.live;
  ++live_;
  tail_ = &p;
  tail_base_ = id - slot;
  return &p.records[slot];
}

bool EventTable::erase(std::uint32_t id) {
  CLocalMIDIEvent* r = find(id);
  if (!r) return false;
  r->make_vacant();
  --live_;
  std::unique_ptr<Page>& p = pages_[(id >> kPageShift) - first_page_];
  if (--p->live == 0) {
    if (p.get() == tail_) tail_ = nullptr;
    p.reset();
    drop_empty_front();
  }
  return true;
}

void EventTable::drop_empty_front() {
  const auto first_used =
      std::find_if(pages_.begin(), pages_.end(), [](const auto& p) { return p != nullptr; });
  first_page_ += static_cast<std::uint32_t>(first_used - pages_.begin());
  pages_.erase(pages_.begin(), first_used);
  if (pages_.empty()) first_page_ = 0;
}

void EventTable::clear() {
  tail_ = nullptr;
  pages_.clear();
  pages_.shrink_to_fit();
  first_page_ = 0;
  live_ = 0;
}

void EventTable::copy_from(const EventTable& other) {
  clear();
  pages_.resize(other.pages_.size());
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    const Page* from = other.pages_[i].get();
    if (!from) continue;
    pages_[i] = std::make_unique_for_overwrite<Page>();
    pages_[i]->filled = from->filled;
    pages_[i]->live = from->live;
    std::copy(from->records, from->records + from->filled, pages_[i]->records);
  }
  first_page_ = other.first_page_;
  live_ = other.live_;
}

std::size_t EventTable::memory_bytes() const {
  const auto held = static_cast<std::size_t>(
      std::count_if(pages_.begin(), pages_.end(), [](const auto& p) { return p != nullptr; }));
  return held * sizeof(Page) + pages_.capacity() * sizeof(pages_[0]);
}

}  // namespace tonebase
