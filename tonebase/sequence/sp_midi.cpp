// The SP-MIDI side of the sequence: the priority list kept in the MIP message, the IMIDISequence
// members that read and reorder it, the MIP computation over all tracks, and the upkeep that
// keeps the list in step with the channels that carry events.

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

namespace {

// The four bytes that open a MIP message: universal real time, all devices, SP-MIDI, MIP.
constexpr std::uint8_t kMipHeader[] = {0x7F, 0x7F, 0x0B, 0x01};
constexpr std::uint8_t kEndOfExclusive = 0xF7;
// Every byte inside a system-exclusive message is a data byte of 7 bits: a MIP above this one is
// written as the most the message can say, since a byte of 0x80 or more breaks the message.
constexpr std::int32_t kLargestMip = 0x7F;

std::uint8_t MipByte(std::int32_t mip) {
  return static_cast<std::uint8_t>(std::clamp(mip, std::int32_t{0}, kLargestMip));
}

std::vector<std::uint8_t> MipData(const CMIDISequence::PriorityList& list) {
  std::vector<std::uint8_t> data(std::begin(kMipHeader), std::end(kMipHeader));
  data.reserve(data.size() + 2 * list.size() + 1);
  for (const CMIDISequence::PriorityEntry& entry : list) {
    data.push_back(entry.channel);
    data.push_back(MipByte(entry.mip));
  }
  data.push_back(kEndOfExclusive);
  return data;
}

std::int32_t PriorityOf(const CMIDISequence::PriorityList& list, std::uint8_t channel) {
  const auto it = std::find_if(list.begin(), list.end(),
                               [channel](const auto& entry) { return entry.channel == channel; });
  return it == list.end() ? -1 : static_cast<std::int32_t>(it - list.begin());
}

// The channels of entries 0 to priority: those that count towards a cumulative MIP.
std::uint16_t ChannelsUpTo(const CMIDISequence::PriorityList& list, std::int32_t priority) {
  std::uint16_t channels = 0;
  for (std::int32_t i = 0; i <= priority; ++i) {
    const std::uint8_t c = list[static_cast<std::size_t>(i)].channel;
    if (c < 16) channels |= static_cast<std::uint16_t>(1u << c);
  }
  return channels;
}

}  // namespace

// --- The list in the message ---------------------------------------------------------------

com::HRESULT CMIDISequence::GetPriorityList(PriorityList* out) const {
  const CLocalSystemEvent* message = AsSystem(Resolve(mip_));
  if (!message) return com::E_FAIL;
  const std::span<const std::uint8_t> data = ResolvedData(mip_);
  // The entries sit between the four leading bytes and the closing F7, which is not checked:
  // (length - 5) / 2 of them, truncated toward zero, so that only fewer than 4 bytes fail.
  const auto length = static_cast<std::int64_t>(data.size());
  const std::int64_t count = (length - 5) / 2;
  if (count < 0) return com::E_FAIL;
  out->clear();
  out->reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(4 + 2 * i);
    out->push_back(PriorityEntry{data[at], data[at + 1]});
  }
  return com::S_OK;
}

com::HRESULT CMIDISequence::WritePriorityList(const PriorityList& list) {
  if (!AsSystem(Resolve(mip_))) {
    CLocalMIDITrack* track = FirstTrack();
    if (!track) track = CreateTrack();
    // Ahead of everything else in the track, at time 0, where players look for it first; put
    // there directly and silently, since the data change below is what listeners hear of.
    std::uint32_t id = kNoEvent;
    const CLocalMIDIEvent message = CLocalMIDIEvent::System(0, status::kSystemExclusive);
    if (com::failed(track->AddEvent(message, {}, 0, track->head(), true, false, &id)))
      return com::E_FAIL;
    mip_ = EventRef{track->track_id(), id};
  }
  CLocalMIDITrack* track = FindTrack(mip_.track_id);
  if (!track || !AsSystem(Resolve(mip_))) return com::E_FAIL;
  std::vector<std::uint8_t> data = MipData(list);
  return track->ChangeEventProperty(mip_.event_id, [&](CLocalMIDIEvent& event) {
    if (CLocalSystemEvent* message = AsSystem(&event)) track->SetData(*message, data);
  });
}

com::HRESULT CMIDISequence::AddPriorityChannel(std::uint8_t channel) {
  PriorityList list;
  if (com::failed(GetPriorityList(&list))) return com::E_FAIL;
  if (PriorityOf(list, channel) >= 0) return com::S_FALSE;
  list.push_back(PriorityEntry{channel, 0});
  const com::HRESULT hr = WritePriorityList(list);
  return com::failed(hr) ? hr : com::S_OK;
}

com::HRESULT CMIDISequence::RemovePriorityChannel(std::uint8_t channel) {
  PriorityList list;
  if (com::failed(GetPriorityList(&list))) return com::E_FAIL;
  if (const std::int32_t at = PriorityOf(list, channel); at >= 0) list.erase(list.begin() + at);
  const com::HRESULT hr = WritePriorityList(list);
  return com::failed(hr) ? hr : com::S_OK;
}

void CMIDISequence::RefreshMIP() {
  if (IsSPMIDI() != com::S_OK) return;
  PriorityList list;
  if (com::failed(GetPriorityList(&list))) return;

  // One walk over the events answers every entry: entry k counts the channels listed up to its
  // channel's first priority, vibra-alert channels aside. The channels listed up to each
  // index, and each channel's first index, are found in one pass, since a file's message may
  // be long.
  const std::uint16_t vibra = VibraChannels();
  std::vector<std::uint16_t> listed_up_to(list.size());
  std::array<std::size_t, 256> first_index;
  first_index.fill(list.size());
  std::uint16_t listed = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::uint8_t c = list[i].channel;
    if (c < 16) listed |= static_cast<std::uint16_t>(1u << c);
    listed_up_to[i] = listed;
    if (first_index[c] == list.size()) first_index[c] = i;
  }
  std::vector<std::uint16_t> sets;
  sets.reserve(list.size());
  for (const PriorityEntry& entry : list)
    sets.push_back(listed_up_to[first_index[entry.channel]] & ~vibra);
  const std::vector<std::int32_t> mips = MaxPolyphony(sets);
  for (std::size_t k = 0; k < list.size(); ++k)
    list[k].mip = MipByte(mips[k]);

  const CLocalSystemEvent* message = AsSystem(Resolve(mip_));
  if (message && std::ranges::equal(ResolvedData(mip_), MipData(list))) return;
  WritePriorityList(list);
}

// --- The MIP computation -------------------------------------------------------------------

std::uint16_t CMIDISequence::VibraChannels() const {
  std::uint16_t channels = 0;
  for (const auto& [id, track] : tracks_)
    for (unsigned c = 0; c < 16; ++c)
      if (track->vibra_table().complete(c)) channels |= static_cast<std::uint16_t>(1u << c);
  return channels;
}

std::vector<std::int32_t> CMIDISequence::MaxPolyphony(
    const std::vector<std::uint16_t>& channel_sets) const {
  // Entries with the same channel set share one count (a list has at most 17 distinct
  // cumulative sets, however long it is); each channel knows the counts it takes part in.
  std::map<std::uint16_t, std::size_t> count_of_set;
  std::vector<std::size_t> count_of_entry;
  count_of_entry.reserve(channel_sets.size());
  for (const std::uint16_t set : channel_sets)
    count_of_entry.push_back(count_of_set.try_emplace(set, count_of_set.size()).first->second);
  std::vector<std::int32_t> running(count_of_set.size(), 0);
  std::vector<std::int32_t> maximum(count_of_set.size(), 0);
  std::array<std::vector<std::size_t>, 16> counts_of_channel;
  std::uint16_t counted = 0;
  for (const auto& [set, count] : count_of_set) {
    counted |= set;
    for (unsigned c = 0; c < 16; ++c)
      if (set & (1u << c)) counts_of_channel[c].push_back(count);
  }
  const auto answer = [&] {
    std::vector<std::int32_t> result;
    result.reserve(channel_sets.size());
    for (const std::size_t count : count_of_entry)
      result.push_back(maximum[count]);
    return result;
  };
  if (counted == 0) return answer();

  // The order of the sequence-wide event enumerator, without its event objects: by time stamp
  // across the tracks, the earlier track first on equal times, each track in its list order.
  // Each track's counted notes are taken out in its order, then neighbouring runs are merged
  // pairwise; a merge that puts the left run first on equal times keeps exactly that order, and
  // costs a few sequential passes instead of a heap step per event.
  struct Counted {
    std::uint32_t time;
    std::uint8_t channel;
    std::int8_t delta;
  };
  std::vector<std::vector<Counted>> runs;
  for (const auto& [id, track] : tracks_) {
    std::vector<Counted> run;
    for (EventList::Iterator it = track->list().begin(); !it.at_end(); ++it) {
      const CLocalChannelEvent* e = AsChannel(track->Find(*it));
      if (!e || e->channel() >= 16 || !(counted & (1u << e->channel()))) continue;
      const std::int32_t s = e->status();
      if (s == status::kNoteOn || s == status::kNoteOff)
        run.push_back(Counted{e->time_stamp(), e->channel(),
                              s == status::kNoteOn ? std::int8_t{1} : std::int8_t{-1}});
    }
    if (!run.empty()) runs.push_back(std::move(run));
  }
  while (runs.size() > 1) {
    std::vector<std::vector<Counted>> merged;
    merged.reserve((runs.size() + 1) / 2);
    for (std::size_t i = 0; i + 1 < runs.size(); i += 2) {
      std::vector<Counted> both(runs[i].size() + runs[i + 1].size());
      std::merge(runs[i].begin(), runs[i].end(), runs[i + 1].begin(), runs[i + 1].end(),
                 both.begin(), [](const Counted& a, const Counted& b) { return a.time < b.time; });
      std::vector<Counted>().swap(runs[i]);
      std::vector<Counted>().swap(runs[i + 1]);
      merged.push_back(std::move(both));
    }
    if (runs.size() % 2 == 1) merged.push_back(std::move(runs.back()));
    runs = std::move(merged);
  }
  if (runs.empty()) return answer();

  for (const Counted& event : runs.front()) {
    for (const std::size_t k : counts_of_channel[event.channel]) {
      running[k] += event.delta;
      maximum[k] = std::max(maximum[k], running[k]);
    }
  }
  return answer();
}

// --- IMIDISequenceReplay -------------------------------------------------------------------

com::HRESULT CMIDISequence::BeginReplay() {
  ++replay_holds_;
  return com::S_OK;
}

com::HRESULT CMIDISequence::EndReplay() {
  if (replay_holds_ == 0) return com::E_UNEXPECTED;
  if (--replay_holds_ > 0) return com::S_OK;
  // A replay puts events back under new IDs; the message the reference named may be among them.
  if (!mip_spot_ || mip_spot_->message != mip_ || Resolve(mip_)) return com::S_OK;
  const CLocalMIDITrack* track = FindTrack(mip_.track_id);
  if (!track) return com::S_OK;
  EventList::Iterator at = track->list().lower_bound(track->list().begin(), mip_spot_->time);
  for (std::uint32_t k = 0; k < mip_spot_->place && !at.at_end() && at.time() == mip_spot_->time;
       ++k)
    ++at;
  if (at.at_end() || at.time() != mip_spot_->time) return com::S_OK;
  const CLocalMIDIEvent* there = track->Find(*at);
  const CLocalSystemEvent* message = AsSystem(there);
  const std::span<const std::uint8_t> data =
      message ? track->DataOf(*there) : std::span<const std::uint8_t>{};
  if (!message || message->status() != status::kSystemExclusive || data.size() < 4 ||
      !std::equal(std::begin(kMipHeader), std::end(kMipHeader), data.begin()))
    return com::S_OK;
  mip_ = EventRef{mip_.track_id, *at};
  mip_spot_.reset();
  return com::S_OK;
}

void CMIDISequence::NoteEventGoing(std::uint32_t track_id, std::uint32_t event_id) {
  if (mip_ != EventRef{track_id, event_id}) return;
  const CLocalMIDITrack* track = FindTrack(track_id);
  const CLocalMIDIEvent* message = track ? track->Find(event_id) : nullptr;
  if (message) mip_spot_ = MipSpot{mip_, message->time_stamp(), track->PlaceOf(event_id)};
}

// --- IMIDISequence -------------------------------------------------------------------------

com::HRESULT CMIDISequence::GetSPPriority(std::uint8_t byChannel, std::int32_t* pnPriority) {
  if (!pnPriority) return com::E_POINTER;
  *pnPriority = -1;
  PriorityList list;
  if (com::succeeded(GetPriorityList(&list))) *pnPriority = PriorityOf(list, byChannel);
  return com::S_OK;
}

com::HRESULT CMIDISequence::GetChannelByPriority(std::int32_t nPriority, std::uint8_t* pbyChannel) {
  if (!pbyChannel) return com::E_POINTER;
  PriorityList list;
  if (com::failed(GetPriorityList(&list))) return com::E_FAIL;
  if (nPriority < 0 || static_cast<std::size_t>(nPriority) >= list.size()) return com::E_INVALIDARG;
  *pbyChannel = list[static_cast<std::size_t>(nPriority)].channel;
  return com::S_OK;
}

com::HRESULT CMIDISequence::PutSPPriority(std::uint8_t byChannel, std::int32_t nPriority) {
  // A MIP message names MIDI channels; there is no sixteenth-and-above counter to start from.
  if (byChannel >= 16) return com::E_INVALIDARG;
  PriorityList list;
  if (com::failed(GetPriorityList(&list))) {
    // No message yet: the channels in use, in channel order, become the list.
    list.clear();
    for (std::uint8_t c = 0; c < 16; ++c)
      if (channel_event_count_[c] > 0) list.push_back(PriorityEntry{c, 0});
  }
  std::uint8_t mip = 0;
  if (const std::int32_t at = PriorityOf(list, byChannel); at >= 0) {
    mip = list[static_cast<std::size_t>(at)].mip;
    list.erase(list.begin() + at);
  }
  // A negative priority takes the channel out of the list: SwapChannels passes one for a
  // channel that had no priority, whose events then arrive on the other channel.
  if (nPriority >= 0) {
    const std::size_t at = std::min(static_cast<std::size_t>(nPriority), list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), PriorityEntry{byChannel, mip});
  }
  if (const com::HRESULT hr = WritePriorityList(list); com::failed(hr)) return hr;
  dirty_ = true;
  notifier_.SequencePropertyChanged(sptPriority);
  return com::S_OK;
}

com::HRESULT CMIDISequence::GetMIP(std::uint8_t byChannel, std::int32_t bCumulative,
                                   std::int32_t* pnMIP) {
  if (!pnMIP) return com::E_FAIL;
  PriorityList list;
  if (com::failed(GetPriorityList(&list))) return com::E_FAIL;
  const std::int32_t priority = PriorityOf(list, byChannel);
  if (priority < 0) return com::E_FAIL;
  std::uint16_t channels = 0;
  if (bCumulative)
    channels = ChannelsUpTo(list, priority) & ~VibraChannels();
  else if (byChannel < 16)
    channels = static_cast<std::uint16_t>(1u << byChannel);
  *pnMIP = MaxPolyphony({channels}).front();
  return com::S_OK;
}

com::HRESULT CMIDISequence::DestroyMIPEvent() {
  com::HRESULT result = com::S_OK;
  if (IsSPMIDI() == com::S_OK) {
    CLocalMIDITrack* track = FindTrack(mip_.track_id);
    if (!track) return com::E_FAIL;
    const std::uint32_t track_id = mip_.track_id;
    result = track->RemoveEvent(mip_.event_id, true);
    // The removal notifies; a listener may have destroyed the track meanwhile.
    if (CLocalMIDITrack* still = FindTrack(track_id); still && com::succeeded(result))
      still->MarkModified();
  }
  mip_ = EventRef{};
  dirty_ = true;
  notifier_.SequencePropertyChanged(sptMIPEvent);
  return result;
}

}  // namespace tonebase
