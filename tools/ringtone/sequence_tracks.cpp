/*
 * Wraps two of the library's enumerations, one collecting a sequence's tracks and one counting a
 * channel's events. The first reports failure as a status, the second as a zero count.
 */
#include "tools/ringtone/sequence_tracks.h"

#include "platform/com/enum_unknown.h"
#include "tonebase/midi_collections.h"

namespace ringtone {

com::HRESULT TracksOf(tonebase::IMIDISequence& sequence,
                      std::vector<com::ComPtr<tonebase::IMIDITrack>>* tracks) {
  com::ComPtr<com::IUnknown> unknown;
  if (com::HRESULT hr = sequence.EnumMIDITracks(0, unknown.put()); com::failed(hr)) return hr;
  auto items = unknown.query<com::IEnumUnknown>();
  if (!items) return com::E_NOINTERFACE;
  com::ComPtr<com::IUnknown> item;
  std::uint32_t fetched = 0;
  while (items->Next(1, item.put(), &fetched) == com::S_OK && fetched == 1) {
    // Items without the track interface are skipped. Tracks are appended, so whatever the caller's
    // list already held stays.
    if (auto track = item.query<tonebase::IMIDITrack>()) tracks->push_back(std::move(track));
  }
  return com::S_OK;
}

std::int32_t ChannelEventCount(tonebase::IMIDITrack& track, std::uint8_t channel) {
  com::ComPtr<com::IUnknown> events;
  std::int32_t count = 0;
  if (com::succeeded(track.EnumEvents(channel, -1, events.put()))) {
    // The collection is asked for its count, with no walk over the events.
    if (auto collection = events.query<tonebase::IDispCollection>()) collection->get_Count(&count);
  }
  return count;
}

}  // namespace ringtone
