// The sequence's IMIDIAsyncCommand face, and the sequence-side bookkeeping of the commands'
// batch edits.

#include <algorithm>
#include <utility>
#include <vector>

#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

com::HRESULT CMIDISequence::Exec(std::uint32_t ulCommandID, std::uint32_t ulParam1,
                                 std::uint32_t ulParam2) {
  return command_worker_.Exec(ulCommandID, ulParam1, ulParam2);
}

com::HRESULT CMIDISequence::StartCommand(std::uint32_t ulCommandID, std::uint32_t ulParam1,
                                         std::uint32_t ulParam2) {
  return command_worker_.StartCommand(ulCommandID, ulParam1, ulParam2);
}

com::HRESULT CMIDISequence::Abort() {
  return command_worker_.Abort();
}

com::HRESULT CMIDISequence::SetProgressRange(std::int32_t, std::int32_t) {
  return com::E_NOTIMPL;
}

com::HRESULT CMIDISequence::SetAbortTimeout(std::int32_t nTimeout) {
  return command_worker_.SetAbortTimeout(nTimeout);
}

// IDispatch is answered here, before the base class sees the request, so that a caller asking for
// it gets the IMIDISequence face. All other interfaces are left to the connection point container.
void* CMIDISequence::find_interface(const com::IID& riid) {
  if (riid == com::IDispatch::iid) return static_cast<IMIDISequence*>(this);
  return ConnectionPointContainer::find_interface(riid);
}

void CMIDISequence::UnregisterTempoEvents(std::uint32_t track_id,
                                          std::span<const std::uint32_t> event_ids) {
  // The caller's ids may come in any order and are read-only, so a copy is sorted for the binary
  // search below. Both track and event must match: with track 2 and ids {7, 3}, the entries (2, 3)
  // and (2, 7) go while (1, 7) stays.
  std::vector<std::uint32_t> sorted(event_ids.begin(), event_ids.end());
  std::sort(sorted.begin(), sorted.end());
  std::erase_if(tempo_list_, [&](const EventRef& ref) {
    return ref.track_id == track_id &&
           std::binary_search(sorted.begin(), sorted.end(), ref.event_id);
  });
}

void CMIDISequence::RestoreTempoOrder() {
  // Entries that no longer resolve have no time; they keep their slots.
  std::vector<std::size_t> slots;
  // slots and live grow in step, so the k-th earliest entry can go into the k-th resolvable slot.
  // With times 480, unresolved, 0 the slots are 0 and 2, and the list becomes 0, unresolved, 480.
  std::vector<std::pair<std::uint32_t, EventRef>> live;
  for (std::size_t i = 0; i < tempo_list_.size(); ++i) {
    bool exists = false;
    const std::uint32_t time = EventTime(tempo_list_[i], &exists);
    if (!exists) continue;
    slots.push_back(i);
    live.emplace_back(time, tempo_list_[i]);
  }
  // Only times are compared; with the stable sort, tempo events at the same tick keep their
  // present order.
  const auto by_time = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (std::is_sorted(live.begin(), live.end(), by_time)) return;
  std::stable_sort(live.begin(), live.end(), by_time);
  for (std::size_t k = 0; k < slots.size(); ++k)
    tempo_list_[slots[k]] = live[k].second;
}

}  // namespace tonebase
