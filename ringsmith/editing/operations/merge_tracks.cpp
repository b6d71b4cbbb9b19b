#include "ringsmith/editing/operations/merge_tracks.h"

#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/enum_unknown.h"
#include "platform/com/memory_stream.h"
#include "platform/com/safe_array.h"
#include "platform/com/variant.h"
#include "tonebase/midi_event.h"

namespace ringsmith::editing {

namespace {

bool Selected(tonebase::MIDISTATUS status, MergeContent content) {
  return content == MergeContent::kAllEvents || status == tonebase::mcNoteOn ||
         status == tonebase::mcNoteOff;
}

// The IDs of the channel's events that content selects, in the track's order.
com::HRESULT ChannelEventIds(tonebase::IMIDITrack& track, std::uint8_t channel,
                             MergeContent content, std::vector<std::uint32_t>* ids) {
  com::ComPtr<com::IUnknown> collection;
  if (const com::HRESULT hr = track.EnumEvents(channel, -1, collection.put()); com::failed(hr))
    return hr;
  const auto events = collection ? collection.query<com::IEnumUnknown>() : nullptr;
  if (!events) return com::E_FAIL;
  bool readable = true;
  const com::HRESULT hr = com::for_each_item(*events, [&](const com::ComPtr<com::IUnknown>& item) {
    const auto event = item.query<tonebase::IMIDIEvent>();
    tonebase::MIDISTATUS status{};
    std::uint32_t id = 0;
    readable = event && com::succeeded(event->get_Status(&status)) &&
               com::succeeded(event->get_EventID(&id));
    if (readable && Selected(status, content)) ids->push_back(id);
    return readable;
  });
  if (com::failed(hr)) return hr;
  return readable ? com::S_OK : com::E_FAIL;
}

std::uint32_t TrackIdOf(tonebase::IMIDITrack& track) {
  std::uint32_t id = 0xFFFFFFFFu;
  if (com::failed(track.get_TrackID(&id))) return 0xFFFFFFFFu;
  return id;
}

}  // namespace

com::HRESULT MergeChannel(tonebase::IMIDITrack& source, std::uint8_t source_channel,
                          tonebase::IMIDITrack& target, std::uint8_t target_channel,
                          MergeContent content) {
  // Merging a channel into itself would copy its events and then remove them all.
  if (source_channel == target_channel && TrackIdOf(source) == TrackIdOf(target))
    return com::E_INVALIDARG;

  std::vector<std::uint32_t> ids;
  if (const com::HRESULT hr = ChannelEventIds(source, source_channel, content, &ids);
      com::failed(hr))
    return hr;
  // SaveEvents measures each delta from the previous event it writes, so the stream keeps the
  // events' times even where other channels' events lie between them in the track.
  const com::ComPtr<com::MemoryStream> stream = com::CreateMemoryStream();
  if (!stream) return com::E_OUTOFMEMORY;
  if (const com::HRESULT hr =
          source.SaveEvents(stream.get(), com::VARIANT(com::SafeArray::of(ids)));
      com::failed(hr))
    return hr;
  if (const com::HRESULT hr = stream->Seek(0, com::STREAM_SEEK_SET, nullptr); com::failed(hr))
    return hr;
  com::ComPtr<tonebase::IMIDIEvent> first;
  if (const com::HRESULT hr =
          target.InsertStream(stream.get(), 0xFFFFFFFFu, -1, target_channel, -1, first.put());
      com::failed(hr))
    return hr;
  // Only now are the events safe in the target: removing the channel before would lose them.
  if (com::failed(source.RemoveInstrument(source_channel))) return com::S_FALSE;
  return com::S_OK;
}

}  // namespace ringsmith::editing
