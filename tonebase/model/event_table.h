#pragma once
// The ID map of a track: owns its event records and finds any of them by event ID in constant
// time. A track hands IDs out densely from a counter that only grows, so the map is a vector
// indexed by (ID - base); the base moves up when a track is cleared or its oldest IDs are gone,
// so that a long editing session does not keep a slot for every ID it ever gave.

#include <cstdint>
#include <memory>
#include <vector>

#include "tonebase/model/local_event.h"

namespace tonebase {

class EventTable {
 public:
  // The record with this ID, or null.
  CLocalMIDIEvent* find(std::uint32_t id) const {
    if (id < base_) return nullptr;
    const std::uint64_t index = std::uint64_t{id} - base_;
    return index < slots_.size() ? slots_[index].get() : nullptr;
  }

  // Takes ownership of record under id, which the table does not hold yet. IDs below the base (of
  // events cleared before) are still accepted; the table then grows at its front.
  void insert(std::uint32_t id, std::unique_ptr<CLocalMIDIEvent> record);

  // Gives up the record with this ID (null when there is none).
  std::unique_ptr<CLocalMIDIEvent> erase(std::uint32_t id);

  // Deletes every record; the next ID inserted is expected at next_id.
  void clear(std::uint32_t next_id);

  std::size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }

  // Bytes held by the table itself, not counting the records.
  std::size_t memory_bytes() const { return slots_.capacity() * sizeof(slots_[0]); }

 private:
  void trim_front();

  std::vector<std::unique_ptr<CLocalMIDIEvent>> slots_;
  std::uint32_t base_ = 0;
  std::size_t live_ = 0;
  // Every slot before this index is empty.
  std::size_t front_ = 0;
};

}  // namespace tonebase
