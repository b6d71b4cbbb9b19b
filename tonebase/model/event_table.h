#pragma once
// The ID map of a track: holds its event records by value and finds any of them by event ID in
// constant time. A track hands IDs out densely from a counter that only grows, so the table is
// an array indexed by ID, kept in pages of 1024 records: a record stays where it is while the
// table grows (pointers to it stay valid until it is erased or the table cleared), a page is
// filled as IDs arrive rather than cleared in advance, and a page whose records are all gone is
// given back, so that a long editing session does not keep room for every ID it ever gave. A big
// table takes its pages in blocks of 2 MiB that the kernel may back with huge pages, since
// editing reads records at random all over it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tonebase/model/huge_pages.h"
#include "tonebase/model/local_event.h"

namespace tonebase {

class EventTable {
 public:
  EventTable() = default;
  EventTable(const EventTable&) = delete;
  EventTable& operator=(const EventTable&) = delete;

  // The record with this ID, or null.
  CLocalMIDIEvent* find(std::uint32_t id) const {
    const std::uint32_t page = id >> kPageShift;
    if (page < first_page_ || page - first_page_ >= pages_.size()) return nullptr;
    Page* p = pages_[page - first_page_].get();
    const std::uint32_t slot = id & kSlotMask;
    if (!p || slot >= p->filled || p->records[slot].vacant()) return nullptr;
    return &p->records[slot];
  }

  // Stores a copy of record under id, which the table does not hold yet, and answers where it
  // now lives. Any ID is accepted; IDs are usually given in increasing order.
  CLocalMIDIEvent* insert(std::uint32_t id, const CLocalMIDIEvent& record);
  // insert for the ID after the last one stored, the way a read fills the table: the last page
  // is kept at hand, so that such an ID costs no lookup.
  CLocalMIDIEvent* append(std::uint32_t id, const CLocalMIDIEvent& record) {
    if (tail_ && id - tail_base_ == tail_->filled && tail_->filled < kPageSlots) {
      CLocalMIDIEvent* slot = &tail_->records[tail_->filled++];
      *slot = record;
      ++tail_->live;
      ++live_;
      return slot;
    }
    return insert(id, record);
  }
  // Where append(id) would store the record without a lookup, for a reader that builds the
  // record in place; null when it would not (a new page is needed). The slot holds the record
  // only once keep_next(id) says so.
  CLocalMIDIEvent* next_slot(std::uint32_t id) const {
    if (tail_ && id - tail_base_ == tail_->filled && tail_->filled < kPageSlots)
      return &tail_->records[tail_->filled];
    return nullptr;
  }
  void keep_next() {
    ++tail_->filled;
    ++tail_->live;
    ++live_;
  }

  // Drops the record with this ID; false when there is none.
  bool erase(std::uint32_t id);

  // Drops every record.
  void clear();

  // Makes this table a copy of other.
  void copy_from(const EventTable& other);

  // Calls f(id, record) for every record, in ID order.
  template <class F>
  void for_each(F&& f) const {
    for (std::size_t i = 0; i < pages_.size(); ++i) {
      Page* p = pages_[i].get();
      if (!p) continue;
      const std::uint32_t base = (first_page_ + static_cast<std::uint32_t>(i)) << kPageShift;
      for (std::uint32_t s = 0; s < p->filled; ++s) {
        if (!p->records[s].vacant()) f(base + s, p->records[s]);
      }
    }
  }

  std::size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }

  // Bytes held by the table, records included.
  std::size_t memory_bytes() const;

 private:
  // A page holds 20 KiB of records: a short track, of which a file may hold many, takes little
  // more room than its events, and a big table takes a page per thousand events.
  static constexpr std::uint32_t kPageShift = 10;
  static constexpr std::uint32_t kPageSlots = 1u << kPageShift;
  static constexpr std::uint32_t kSlotMask = kPageSlots - 1;

  struct Page {
    // Slots at and after `filled` have never held a record and are not initialised.
    CLocalMIDIEvent records[kPageSlots];
    std::uint32_t filled;
    std::uint32_t live;
    // The block the page lies in, or kOwnMemory.
    std::uint32_t block;
  };
  static constexpr std::uint32_t kOwnMemory = 0xFFFFFFFF;
  // Pages that fit in one huge page.
  static constexpr std::uint32_t kPagesPerBlock =
      static_cast<std::uint32_t>(kHugePageBytes / sizeof(Page));
  // A table takes blocks once it holds this many pages of its own.
  static constexpr std::uint32_t kPagesBeforeBlocks =
      static_cast<std::uint32_t>(kHugeTableBytes / sizeof(Page));
  struct Block {
    void* memory = nullptr;  // null once given back
    std::uint32_t used = 0;
  };
  // Gives a page back to the table it came from.
  struct PageRelease {
    EventTable* table = nullptr;
    void operator()(Page* page) const { table->free_page(page); }
  };
  using PagePtr = std::unique_ptr<Page, PageRelease>;

  Page& page_for(std::uint32_t page);
  void drop_empty_front();
  // A page with filled and live 0; throws std::bad_alloc when memory ran out.
  PagePtr new_page();
  void free_page(Page* page);

  // Declared before the pages, which give their room back here as they go.
  std::vector<Block> blocks_;
  // Places for pages in blocks_ that no page takes.
  std::vector<Page*> free_places_;
  std::size_t held_pages_ = 0;
  std::vector<PagePtr> pages_;
  // The page append() fills, with the ID of its first slot; null when none is.
  Page* tail_ = nullptr;
  std::uint32_t tail_base_ = 0;
  std::uint32_t first_page_ = 0;
  std::size_t live_ = 0;
};

}  // namespace tonebase
