#pragma once
// The data of a track's meta and system events, in one growing byte array instead of one heap
// block per event. A record names its data by a handle, the offset of a length-prefixed entry;
// an event without data has no entry (kNoPayload). Replaced and removed data is left behind as
// garbage until the track compacts the arena, which moves the entries and gives their records
// new handles.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "tonebase/model/local_event.h"

namespace tonebase {

class PayloadArena {
 public:
  // Stores a copy of bytes; *handle receives its handle (kNoPayload for no bytes). False, with
  // nothing stored, when the arena would pass what a handle can address.
  bool store(std::span<const std::uint8_t> bytes, std::uint32_t* handle) {
    if (bytes.empty()) {
      *handle = kNoPayload;
      return true;
    }
    const std::size_t at = bytes_.size();
    if (bytes.size() > kMaxBytes - kHeader || at > kMaxBytes - kHeader - bytes.size()) return false;
    const auto length = static_cast<std::uint32_t>(bytes.size());
    bytes_.resize(at + kHeader + bytes.size());
    std::memcpy(bytes_.data() + at, &length, kHeader);
    std::memcpy(bytes_.data() + at + kHeader, bytes.data(), bytes.size());
    *handle = static_cast<std::uint32_t>(at);
    return true;
  }

  // The bytes of an entry; empty for kNoPayload.
  std::span<const std::uint8_t> view(std::uint32_t handle) const {
    if (handle == kNoPayload) return {};
    return {bytes_.data() + handle + kHeader, length_at(handle)};
  }
  std::size_t length(std::uint32_t handle) const {
    return handle == kNoPayload ? 0 : length_at(handle);
  }

  // The entry is no longer used by any record.
  void release(std::uint32_t handle) {
    if (handle != kNoPayload) garbage_ += kHeader + length_at(handle);
  }

  // Whether garbage is the larger part, and large enough to be worth a pass over the records.
  bool wants_compaction() const {
    return garbage_ >= kCompactAbove && 2 * garbage_ > bytes_.size();
  }

  // Moves the live entries to the front. for_each_handle(f) calls f(handle&) for the handle of
  // every record that has data, which f rewrites to the entry's new place.
  template <class ForEachHandle>
  void compact(ForEachHandle&& for_each_handle) {
    std::vector<std::uint8_t> live;
    live.reserve(bytes_.size() - garbage_);
    for_each_handle([&](std::uint32_t& handle) {
      if (handle == kNoPayload) return;
      const std::size_t n = kHeader + length_at(handle);
      const auto at = static_cast<std::uint32_t>(live.size());
      live.insert(live.end(), bytes_.begin() + handle, bytes_.begin() + handle + n);
      handle = at;
    });
    bytes_ = std::move(live);
    garbage_ = 0;
  }

  void clear() {
    bytes_ = {};
    garbage_ = 0;
  }
  void reserve(std::size_t bytes) { bytes_.reserve(bytes); }

  std::size_t memory_bytes() const { return bytes_.capacity(); }

 private:
  static constexpr std::size_t kHeader = sizeof(std::uint32_t);
  // Handles are offsets below kNoPayload.
  static constexpr std::size_t kMaxBytes = kNoPayload - 1;
  static constexpr std::size_t kCompactAbove = 64 * 1024;

  std::uint32_t length_at(std::uint32_t handle) const {
    std::uint32_t length = 0;
    std::memcpy(&length, bytes_.data() + handle, kHeader);
    return length;
  }

  std::vector<std::uint8_t> bytes_;
  std::size_t garbage_ = 0;
};

}  // namespace tonebase
