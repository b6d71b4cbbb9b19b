#include "tonebase/sequence/midi_sequence.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/text/ansi_code_page.h"
#include "tonebase/model/midi_track.h"

namespace tonebase {

namespace {

// The default time signature data: 4/4, 24 MIDI clocks per metronome click, 8 thirty-second
// notes per quarter note.
constexpr std::uint8_t kClocksPerClick = 24;
constexpr std::uint8_t kThirtySecondsPerQuarter = 8;

std::vector<std::uint8_t> AnsiBytes(com::BSTR text) {
  const std::string bytes = text::to_ansi(com::bstr_view(text));
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

CMIDISequence::CMIDISequence()
    : sequence_events_(*this), command_events_(*this), notifier_(sequence_events_) {
  add_connection_point(sequence_events_);
  add_connection_point(command_events_);
  ResetToDefaults();
}

CMIDISequence::~CMIDISequence() {
  // A worker that StartCommand alone left running must be gone before the tracks are.
  command_worker_.Stop();
  // Tracks go before the connection points; their COM objects hear that they are gone.
  ++tracks_destroyed_;
  tracks_.clear();
}

// --- Tracks --------------------------------------------------------------------------------

CLocalMIDITrack* CMIDISequence::CreateTrack() {
  const std::uint32_t id = next_track_id_++;
  auto track = std::make_unique<CLocalMIDITrack>(id, this);
  CLocalMIDITrack* raw = track.get();
  tracks_.emplace(id, std::move(track));
  dirty_ = true;
  return raw;
}

CLocalMIDITrack* CMIDISequence::FindTrack(std::uint32_t track_id) const {
  const auto it = tracks_.find(track_id);
  return it == tracks_.end() ? nullptr : it->second.get();
}

CLocalMIDITrack* CMIDISequence::FirstTrack() const {
  return tracks_.empty() ? nullptr : tracks_.begin()->second.get();
}

com::ComPtr<CMIDITrack> CMIDISequence::TrackObjectFor(std::uint32_t track_id) {
  CLocalMIDITrack* track = FindTrack(track_id);
  if (!track) return nullptr;
  if (CMIDITrack* existing = track->com_object()) return com::ComPtr<CMIDITrack>::share(existing);
  com::ComPtr<CMIDITrack> object = com::make<CMIDITrack>(this, track_id);
  track->set_com_object(object.get());
  return object;
}

CLocalMIDIEvent* CMIDISequence::Resolve(const EventRef& ref) const {
  const CLocalMIDITrack* track = FindTrack(ref.track_id);
  return track ? track->Find(ref.event_id) : nullptr;
}

std::span<const std::uint8_t> CMIDISequence::ResolvedData(const EventRef& ref) const {
  const CLocalMIDITrack* track = FindTrack(ref.track_id);
  const CLocalMIDIEvent* e = track ? track->Find(ref.event_id) : nullptr;
  return e ? track->DataOf(*e) : std::span<const std::uint8_t>{};
}

void CMIDISequence::ClearAll() {
  std::vector<std::uint32_t> ids;
  ids.reserve(tracks_.size());
  for (const auto& [id, track] : tracks_)
    ids.push_back(id);
  // The counters and references are forgotten below as a whole; each track's share need not be
  // taken back first, which on an SP-MIDI sequence would rewrite the message track by track.
  for (std::uint32_t id : ids) {
    RemoveTrack(id);
    notifier_.SequencePropertyChanged(sptTrackCount);
  }
  mip_ = EventRef{};
  time_signature_.reset();
  copyright_.reset();
  name_.reset();
  channel_event_count_.fill(0);
}

void CMIDISequence::ResetToDefaults() {
  ClearAll();
  current_file_.clear();
  time_division_type_ = mdtTPQ;
  ticks_per_quarter_note_ = 480;
  optimised_save_mode_ = 1;
  persist_type_ = mtZero;
  if (CreateTrack()) dirty_ = false;
}

com::HRESULT CMIDISequence::GetTrack(std::uint32_t ulTrackID, IMIDITrack** ppTrack) {
  if (!ppTrack) return com::E_POINTER;
  *ppTrack = nullptr;
  com::ComPtr<CMIDITrack> object = TrackObjectFor(ulTrackID);
  if (!object) return com::E_FAIL;
  return object.copy_to<IMIDITrack>(ppTrack);
}

com::HRESULT CMIDISequence::AddTrack(IMIDITrack** ppTrack) {
  if (!ppTrack) return com::E_POINTER;
  *ppTrack = nullptr;
  CLocalMIDITrack* track = CreateTrack();
  com::ComPtr<CMIDITrack> object = TrackObjectFor(track->track_id());
  if (!object || com::failed(object.copy_to<IMIDITrack>(ppTrack))) return com::E_FAIL;
  notifier_.InstrumentAdded(track->track_id(), 0);
  return com::S_OK;
}

com::HRESULT CMIDISequence::DestroyTrack(std::uint32_t ulTrackID) {
  const CLocalMIDITrack* track = FindTrack(ulTrackID);
  if (!track) return com::E_FAIL;
  // The track's channel events leave the sequence's counts with it, so that a channel no other
  // track uses leaves the SP-MIDI priority list as it would by losing its last event.
  std::array<std::int32_t, 16> events{};
  for (EventList::Iterator it = track->list().begin(); !it.at_end(); ++it)
    if (const CLocalChannelEvent* e = AsChannel(track->Find(*it)); e && e->channel() < 16)
      ++events[e->channel()];
  RemoveTrack(ulTrackID);
  dirty_ = true;
  for (unsigned channel = 0; channel < 16; ++channel)
    if (events[channel] > 0) AdjustChannelEventCount(channel, -events[channel]);
  notifier_.SequencePropertyChanged(sptTrackCount);
  return com::S_OK;
}

void CMIDISequence::RemoveTrack(std::uint32_t track_id) {
  const auto it = tracks_.find(track_id);
  if (it == tracks_.end()) return;
  // Out of the table first, so that nothing the destruction triggers finds a half-gone track.
  std::unique_ptr<CLocalMIDITrack> track = std::move(it->second);
  tracks_.erase(it);
  ++tracks_destroyed_;
  track.reset();
  // The track's tempo events are gone for good (IDs are never handed out again).
  UnregisterTrackTempoEvents(track_id);
}

com::HRESULT CMIDISequence::Reset() {
  ResetToDefaults();
  ClearAll();
  dirty_ = false;
  notifier_.SequencePropertyChanged(sptTrackCount);
  return com::S_OK;
}

com::HRESULT CMIDISequence::get_Duration(std::uint32_t* pulTicks) {
  if (!pulTicks) return com::E_POINTER;
  std::uint32_t duration = 0;
  for (const auto& [id, track] : tracks_) {
    std::uint32_t last = kNoEvent;
    if (com::succeeded(track->GetFinalEventID(&last)))
      duration = std::max(duration, track->Find(last)->time_stamp());
  }
  *pulTicks = duration;
  return com::S_OK;
}

com::HRESULT CMIDISequence::SwapChannels(std::uint8_t byChannelA, std::uint8_t byChannelB) {
  if (byChannelA >= 16 || byChannelB >= 16) return com::E_INVALIDARG;
  if (IsSPMIDI() == com::S_OK) {
    // Each channel's events keep their priority on the channel they move to; a channel without
    // priority passes -1, which takes the other one out of the list.
    std::int32_t priority_a = -1, priority_b = -1;
    GetSPPriority(byChannelA, &priority_a);
    GetSPPriority(byChannelB, &priority_b);
    PutSPPriority(byChannelA, priority_b);
    PutSPPriority(byChannelB, priority_a);
  }
  // Each track's exchange notifies; a listener may destroy tracks meanwhile.
  std::vector<std::uint32_t> ids;
  ids.reserve(tracks_.size());
  for (const auto& [id, track] : tracks_)
    ids.push_back(id);
  swapping_channels_ = true;
  for (const std::uint32_t id : ids) {
    if (CLocalMIDITrack* track = FindTrack(id)) track->SwapChannels(byChannelA, byChannelB);
    if (CLocalMIDITrack* track = FindTrack(id)) track->MarkModified();
  }
  swapping_channels_ = false;
  return com::S_OK;
}

// --- Properties ----------------------------------------------------------------------------

com::HRESULT CMIDISequence::get_TimeDivisionType(MIDIDIVTYPE* pType) {
  if (!pType) return com::E_POINTER;
  *pType = time_division_type_;
  return com::S_OK;
}

com::HRESULT CMIDISequence::get_TicksPerQuarterNote(std::uint32_t* pTicks) {
  if (!pTicks) return com::E_POINTER;
  *pTicks = ticks_per_quarter_note_;
  return com::S_OK;
}

com::HRESULT CMIDISequence::put_TicksPerQuarterNote(std::uint32_t ticks) {
  ticks_per_quarter_note_ = ticks;
  dirty_ = true;
  notifier_.SequencePropertyChanged(sptTPQN);
  return com::S_OK;
}

com::HRESULT CMIDISequence::get_PersistType(MIDITYPES* pType) {
  if (!pType) return com::E_POINTER;
  *pType = persist_type_;
  return com::S_OK;
}

com::HRESULT CMIDISequence::put_PersistType(MIDITYPES type) {
  persist_type_ = type;
  dirty_ = true;
  notifier_.SequencePropertyChanged(sptGlobal);
  return com::S_OK;
}

com::HRESULT CMIDISequence::get_OptimisedSaveMode(std::int32_t* pnMode) {
  if (!pnMode) return com::E_INVALIDARG;
  *pnMode = optimised_save_mode_;
  return com::S_OK;
}

com::HRESULT CMIDISequence::put_OptimisedSaveMode(std::int32_t mode) {
  optimised_save_mode_ = mode;
  return com::S_OK;
}

com::HRESULT CMIDISequence::GetChannelEventCount(std::uint8_t byChannel, std::int32_t* pnCount) {
  if (!pnCount) return com::E_POINTER;
  if (byChannel >= 16) return com::E_INVALIDARG;
  *pnCount = channel_event_count_[byChannel];
  return com::S_OK;
}

com::HRESULT CMIDISequence::IsSPMIDI() {
  return mip_.track_id != kNoEvent && mip_.event_id != kNoEvent ? com::S_OK : com::S_FALSE;
}

// --- Time signature ------------------------------------------------------------------------

com::HRESULT CMIDISequence::get_TimeSigNumerator(std::int32_t* pnNumerator) {
  if (!pnNumerator) return com::E_FAIL;
  const CLocalMetaEvent* ts = AsMeta(Resolve(time_signature_));
  const std::span<const std::uint8_t> data = ResolvedData(time_signature_);
  *pnNumerator = ts && data.size() == 4 ? data[0] : 4;
  return com::S_OK;
}

com::HRESULT CMIDISequence::get_TimeSigDenominator(std::int32_t* pnDenominator) {
  if (!pnDenominator) return com::E_FAIL;
  const CLocalMetaEvent* ts = AsMeta(Resolve(time_signature_));
  const std::span<const std::uint8_t> data = ResolvedData(time_signature_);
  if (!ts || data.size() != 4) {
    *pnDenominator = 4;
    return com::S_OK;
  }
  // The stored power of two may be anything a file held; beyond 30 it has no int value.
  const std::uint8_t power = data[1];
  *pnDenominator = power <= 30 ? std::int32_t{1} << power : 0;
  return com::S_OK;
}

com::HRESULT CMIDISequence::SetTimeSignature(std::int32_t nNumerator, std::int32_t nDenominator) {
  // The logarithm of a denominator below 1 has no power of two to store.
  if (nDenominator < 1) return com::E_INVALIDARG;
  const float ln_denominator = static_cast<float>(std::log(static_cast<double>(nDenominator)));
  const auto power = static_cast<std::uint8_t>(ln_denominator / static_cast<float>(std::log(2.0)));
  if (nNumerator <= 0) return com::E_FAIL;

  std::vector<std::uint8_t> data = {4, 2, kClocksPerClick, kThirtySecondsPerQuarter};
  const CLocalMetaEvent* existing = AsMeta(Resolve(time_signature_));
  const std::span<const std::uint8_t> old = ResolvedData(time_signature_);
  if (existing && old.size() == 4) data.assign(old.begin(), old.end());
  data[0] = static_cast<std::uint8_t>(nNumerator & 0xFF);
  data[1] = power;

  if (time_signature_) {
    if (existing) ReplaceMetaData(*time_signature_, data);
  } else if (!tracks_.empty()) {
    InsertLeadingMetaEvent(meta_type::kTimeSignature, data);
  }
  dirty_ = true;
  notifier_.SequencePropertyChanged(sptTimeSig);
  return com::S_OK;
}

void CMIDISequence::ReplaceMetaData(const EventRef& ref, const std::vector<std::uint8_t>& data) {
  CLocalMIDITrack* track = FindTrack(ref.track_id);
  if (!track) return;
  track->ChangeEventProperty(ref.event_id, [&](CLocalMIDIEvent& e) {
    if (CLocalMetaEvent* m = AsMeta(&e)) track->SetData(*m, data);
  });
}

com::HRESULT CMIDISequence::InsertLeadingMetaEvent(std::uint8_t meta_type,
                                                   const std::vector<std::uint8_t>& data) {
  CLocalMIDITrack* first = FirstTrack();
  if (!first) return com::E_FAIL;
  return first->InsertMetaEvent(meta_type, 0, data.data(), data.size(), true, true);
}

// --- Name and copyright --------------------------------------------------------------------

com::HRESULT CMIDISequence::GetTextEvent(const std::optional<EventRef>& ref, com::BSTR* out) const {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  std::u16string value;
  if (ref) {
    const CLocalMetaEvent* m = AsMeta(Resolve(*ref));
    if (!m) return com::E_FAIL;
    const std::span<const std::uint8_t> data = ResolvedData(*ref);
    std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    value = text::from_ansi(bytes.substr(0, bytes.find('\0')));
  }
  return com::Bstr(value).copy_to(out);
}

com::HRESULT CMIDISequence::PutTextEvent(const std::optional<EventRef>& ref, std::uint8_t meta_type,
                                         com::BSTR text) {
  if (tracks_.empty()) return com::E_FAIL;
  const std::vector<std::uint8_t> data = AnsiBytes(text);
  if (ref && Resolve(*ref)) {
    ReplaceMetaData(*ref, data);
    return com::S_OK;
  }
  // A reference whose event is gone is treated as no reference: the new text gets an event of
  // its own, which the insertion records.
  if (meta_type == meta_type::kTrackName)
    name_.reset();
  else
    copyright_.reset();
  if (!data.empty()) InsertLeadingMetaEvent(meta_type, data);
  return com::S_OK;
}

com::HRESULT CMIDISequence::get_SequenceName(com::BSTR* pbstrName) {
  return GetTextEvent(name_, pbstrName);
}

com::HRESULT CMIDISequence::put_SequenceName(com::BSTR bstrName) {
  return PutTextEvent(name_, meta_type::kTrackName, bstrName);
}

com::HRESULT CMIDISequence::get_CopyrightNotice(com::BSTR* pbstrNotice) {
  return GetTextEvent(copyright_, pbstrNotice);
}

com::HRESULT CMIDISequence::put_CopyrightNotice(com::BSTR bstrNotice) {
  return PutTextEvent(copyright_, meta_type::kCopyright, bstrNotice);
}

// --- Hooks of the tracks -------------------------------------------------------------------

void CMIDISequence::MoveChannelEventCounts(unsigned a, unsigned b, int from_a_to_b) {
  if (a >= 16 || b >= 16 || a == b) return;
  const std::int32_t before_a = channel_event_count_[a], before_b = channel_event_count_[b];
  channel_event_count_[a] -= from_a_to_b;
  channel_event_count_[b] += from_a_to_b;
  if (swapping_channels_ || replaying() || IsSPMIDI() != com::S_OK) return;
  // The channel that leaves goes first, so that the one that arrives takes the lowest priority
  // after the others, as a first event does.
  const std::pair<unsigned, std::int32_t> channels[] = {{a, before_a}, {b, before_b}};
  for (const auto& [channel, before] : channels)
    if (before > 0 && channel_event_count_[channel] <= 0)
      RemovePriorityChannel(static_cast<std::uint8_t>(channel));
  for (const auto& [channel, before] : channels)
    if (before <= 0 && channel_event_count_[channel] > 0)
      AddPriorityChannel(static_cast<std::uint8_t>(channel));
}

void CMIDISequence::AdjustChannelEventCount(unsigned channel, int delta) {
  if (channel >= 16) return;
  std::int32_t& count = channel_event_count_[channel];
  const std::int32_t before = count;
  // Counted first: the upkeep below notifies, and a listener that adds or removes events of the
  // channel meanwhile must find the count as it now stands.
  count += delta;
  // An SP-MIDI sequence lists exactly the channels in use: the first event of a channel joins
  // it at the lowest priority, the last one leaving takes it out. A replay puts back the
  // rewrites that the recorded edits made.
  if (!replaying() && IsSPMIDI() == com::S_OK) {
    const auto c = static_cast<std::uint8_t>(channel);
    if (before <= 0 && before + delta > 0)
      AddPriorityChannel(c);
    else if (before > 0 && before + delta <= 0)
      RemovePriorityChannel(c);
  }
}

std::uint32_t CMIDISequence::EventTime(const EventRef& ref, bool* exists) const {
  const CLocalMIDIEvent* e = Resolve(ref);
  *exists = e != nullptr;
  return e ? e->time_stamp() : 0;
}

void CMIDISequence::RegisterTempoEvent(std::uint32_t track_id, std::uint32_t event_id) {
  bool exists = false;
  const std::uint32_t time = EventTime({track_id, event_id}, &exists);
  // After every entry of its time or earlier: of tempo events at one time the one inserted last,
  // which for a file is the one that comes last in it, comes last and is the one in force. The
  // list holds only events that exist (their removal takes them out), so it is sorted by time
  // and the place is found by binary search; a file read in time order appends.
  const auto at = std::upper_bound(tempo_list_.begin(), tempo_list_.end(), time,
                                   [this](std::uint32_t t, const EventRef& entry) {
                                     bool live = false;
                                     return t < EventTime(entry, &live);
                                   });
  tempo_list_.insert(at, {track_id, event_id});
}

void CMIDISequence::UnregisterTrackTempoEvents(std::uint32_t track_id) {
  std::erase_if(tempo_list_, [track_id](const EventRef& ref) { return ref.track_id == track_id; });
}

void CMIDISequence::UnregisterTempoEvent(std::uint32_t track_id, std::uint32_t event_id) {
  const auto it = std::find(tempo_list_.begin(), tempo_list_.end(), EventRef{track_id, event_id});
  if (it != tempo_list_.end()) tempo_list_.erase(it);
}

// A reference whose event went (a crop, a removal) counts as none, so that the event an undo
// puts back, under a new ID, is the one recorded again.
bool CMIDISequence::Unrecorded(const std::optional<EventRef>& ref) const {
  return !Resolve(ref);
}

void CMIDISequence::RegisterNameEvent(std::uint32_t track_id, std::uint32_t event_id) {
  const CLocalMIDITrack* first = FirstTrack();
  if (Unrecorded(name_) && first && first->track_id() == track_id)
    name_ = EventRef{track_id, event_id};
}

void CMIDISequence::RegisterTimeSignatureEvent(std::uint32_t track_id, std::uint32_t event_id) {
  if (Unrecorded(time_signature_)) time_signature_ = EventRef{track_id, event_id};
}

void CMIDISequence::RegisterCopyrightEvent(std::uint32_t track_id, std::uint32_t event_id) {
  if (Unrecorded(copyright_)) copyright_ = EventRef{track_id, event_id};
}

}  // namespace tonebase
