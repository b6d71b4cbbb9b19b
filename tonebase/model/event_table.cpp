/*
 * Splits an ID into a page number and a slot, and keeps the page directory, the counts and the
 * page memory in step. Storing runs from insert through page_for to new_page; erasing a page's
 * last record runs back through the page's deleter into free_page. Slots below filled hold a
 * record or are marked vacant, and live counts the records. tail_ points into a page that pages_
 * owns, so it is cleared before that page goes.
 */
#include "tonebase/model/event_table.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "tonebase/model/huge_pages.h"

namespace tonebase {

// Takes a free place in a block first, and opens a new block only once the table holds
// kPagesBeforeBlocks pages. If the block cannot be had, the free list stays empty and the page
// gets memory of its own.
EventTable::PagePtr EventTable::new_page() {
  static_assert(kPagesPerBlock * sizeof(Page) <= kHugePageBytes, "a block is one huge page");
  void* memory = nullptr;
  std::uint32_t block = kOwnMemory;
  if (free_places_.empty() && held_pages_ >= kPagesBeforeBlocks) {
    // An entry whose memory was given back is used again in place: pages name their block by
    // index, so entries of blocks_ must not shift.
    const auto unused = std::find_if(blocks_.begin(), blocks_.end(),
                                     [](const Block& b) { return b.memory == nullptr; });
    Block& taken = unused != blocks_.end() ? *unused : blocks_.emplace_back();
    taken.memory = AllocateTableMemory(kHugePageBytes);
    // Taken from the back, so that the block fills from its start.
    for (std::uint32_t i = kPagesPerBlock; taken.memory && i-- > 0;)
      free_places_.push_back(static_cast<Page*>(taken.memory) + i);
  }
  if (!free_places_.empty()) {
    memory = free_places_.back();
    free_places_.pop_back();
    const auto in = std::find_if(blocks_.begin(), blocks_.end(), [memory](const Block& b) {
      const auto* start = static_cast<const Page*>(b.memory);
      return start && memory >= start && memory < start + kPagesPerBlock;
    });
    block = static_cast<std::uint32_t>(in - blocks_.begin());
    ++in->used;
  } else {
    memory = AllocateTableMemory(sizeof(Page));
    if (!memory) throw std::bad_alloc();
  }
  // The records are written as they arrive, never cleared in advance.
  Page* page = ::new (memory) Page;
  page->filled = 0;
  page->live = 0;
  page->block = block;
  ++held_pages_;
  return PagePtr(page, PageRelease{this});
}

void EventTable::free_page(Page* page) {
  --held_pages_;
  if (page->block == kOwnMemory) {
    FreeTableMemory(page, sizeof(Page));
    return;
  }
  Block& block = blocks_[page->block];
  free_places_.push_back(page);
  if (--block.used > 0) return;
  // The whole block is unused: its places go with it.
  const auto* start = static_cast<const Page*>(block.memory);
  std::erase_if(free_places_,
                [start](const Page* p) { return p >= start && p < start + kPagesPerBlock; });
  FreeTableMemory(block.memory, kHugePageBytes);
  block.memory = nullptr;
}

EventTable::Page& EventTable::page_for(std::uint32_t page) {
  if (pages_.empty()) first_page_ = page;
  if (page < first_page_) {
    // Only a caller re-adding an old ID gets here; the directory is small, so moving it is fine.
    std::vector<PagePtr> widened(first_page_ - page);
    std::move(pages_.begin(), pages_.end(), std::back_inserter(widened));
    pages_ = std::move(widened);
    first_page_ = page;
  }
  // With first_page_ 5, page 8 has index 3; the directory grows to four entries, and those skipped
  // stay null until an ID falls in them.
  const std::size_t index = page - first_page_;
  if (index >= pages_.size()) pages_.resize(index + 1);
  PagePtr& p = pages_[index];
  if (!p) p = new_page();
  return *p;
}

CLocalMIDIEvent* EventTable::insert(std::uint32_t id, const CLocalMIDIEvent& record) {
  Page& p = page_for(id >> kPageShift);
  const std::uint32_t slot = id & kSlotMask;
  // Skipped slots are uninitialised, so they must be marked vacant before filled passes them. With
  // filled 3, ID 2053 (page 2, slot 5) marks slots 3 and 4, and filled ends at 6.
  for (; p.filled < slot; ++p.filled)
    p.records[p.filled].make_vacant();
  if (slot == p.filled) {
    ++p.filled;
  } else if (!p.records[slot].vacant()) {
    // The slot already holds a record: it is uncounted here, so that the increments below leave
    // the totals unchanged.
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
  PagePtr& p = pages_[(id >> kPageShift) - first_page_];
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
  // If first_page_ is 5 and two null entries lead, it becomes 7 as they go, so each remaining page
  // keeps its IDs. Null entries further in stay.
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
    // Pages come from this table's own memory, and only the filled slots are copied, since those
    // after them are uninitialised.
    pages_[i] = new_page();
    pages_[i]->filled = from->filled;
    pages_[i]->live = from->live;
    std::copy(from->records, from->records + from->filled, pages_[i]->records);
  }
  first_page_ = other.first_page_;
  live_ = other.live_;
}

std::size_t EventTable::memory_bytes() const {
  std::size_t bytes = pages_.capacity() * sizeof(pages_[0]) +
                      free_places_.capacity() * sizeof(free_places_[0]) +
                      blocks_.capacity() * sizeof(blocks_[0]);
  // Pages inside blocks are skipped here because their block is counted whole below.
  for (const PagePtr& p : pages_)
    if (p && p->block == kOwnMemory) bytes += sizeof(Page);
  for (const Block& block : blocks_)
    if (block.memory) bytes += kHugePageBytes;
  return bytes;
}

}  // namespace tonebase
