/*
 * Answers questions about one track by channel and by filter, and changes whole channels at a
 * time. The query methods first copy channel numbers, event IDs or program-change entries into a
 * vector; the collection makers then hand that vector and the caller's keep_alive to a new
 * enumerator object. Walks take the order from list_ and look each ID up in table_ for the event
 * itself. Edits go through AddEvent, InsertChannelEvent and RemoveEvent, whose notifications can
 * run listener code, so positions and IDs are fetched again between edits.
 */
#include <algorithm>
#include <memory>
#include <utility>

#include "platform/com/safe_array.h"
#include "platform/com/variant.h"
#include "tonebase/model/enum_instruments.h"
#include "tonebase/model/enum_midi_events.h"
#include "tonebase/model/enum_prog_changes.h"
#include "tonebase/model/local_track.h"
#include "tonebase/model/midi_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

namespace {

constexpr std::uint8_t kBankSelectMsb = 0;
constexpr std::uint8_t kBankSelectLsb = 32;

}  // namespace

// --- Snapshots -----------------------------------------------------------------------------

std::vector<std::uint32_t> CLocalMIDITrack::InstrumentChannels() const {
  // One search down the list's channel summaries per channel, instead of a walk of the list.
  std::uint32_t seen = 0;
  // Bit n of seen stands for channel n. Events on channels 0 and 9 give 0x201, which the second
  // loop turns into {0, 9}: ascending, with no channel twice.
  for (unsigned channel = 0; channel < 16; ++channel)
    if (!list_.first_event_on_channel(channel).at_end()) seen |= 1u << channel;
  std::vector<std::uint32_t> channels;
  for (std::uint32_t channel = 0; channel < 16; ++channel)
    if (seen & (1u << channel)) channels.push_back(channel);
  return channels;
}

// Sorts the channel's own list in place, hence not const, and returns a copy. A channel of 16 or
// more gives an empty result instead of an error. An entry may be a marker and not an event ID, so
// test it with ProgramChangeList::IsMarker before using it as one.
std::vector<std::int32_t> CLocalMIDITrack::SortedProgChanges(unsigned channel) {
  if (channel >= 16) return {};
  SortProgChanges(channel);
  return program_changes_[channel].entries();
}

// Sorting is per channel only: the entries of channel 0 come before those of channel 1 whatever
// their times, so the joined list as a whole is not in time order.
std::vector<std::int32_t> CLocalMIDITrack::AllSortedProgChanges() {
  std::vector<std::int32_t> all;
  for (unsigned channel = 0; channel < 16; ++channel) {
    SortProgChanges(channel);
    const std::vector<std::int32_t> entries = program_changes_[channel].entries();
    all.insert(all.end(), entries.begin(), entries.end());
  }
  return all;
}

std::vector<std::uint32_t> CLocalMIDITrack::FilteredEventIds(std::int32_t channel_filter,
                                                             std::int32_t command_filter) const {
  // With both filters at -1 nothing is left out, so the IDs are taken from the list without
  // testing events one by one. Either way the result is a copy in list order.
  if (channel_filter == -1 && command_filter == -1) return list_.ids();
  std::vector<std::uint32_t> ids;
  ForEachFilteredEvent(channel_filter, command_filter,
                       [&ids](const EventList::Iterator& it) { ids.push_back(*it); });
  return ids;
}

// --- Collections ---------------------------------------------------------------------------

com::HRESULT CLocalMIDITrack::Instruments(com::IUnknown* keep_alive, com::IUnknown** out) const {
  if (!out) return com::E_POINTER;
  // detach passes the collection's reference to the caller, who must release it. The channel
  // numbers are computed here, once, and not when the client enumerates.
  com::ComPtr<com::IEnumVARIANT> collection =
      com::make<CEnumInstruments>(owner_, track_id_, InstrumentChannels(), keep_alive);
  *out = collection.detach();
  return com::S_OK;
}

com::HRESULT CLocalMIDITrack::ProgChanges(com::IUnknown* keep_alive, com::IUnknown** out) {
  if (!out) return com::E_POINTER;
  com::ComPtr<com::IEnumVARIANT> collection =
      com::make<CEnumProgChanges>(AllSortedProgChanges(), keep_alive);
  *out = collection.detach();
  return com::S_OK;
}

com::HRESULT CLocalMIDITrack::GetProgChangesTest(std::uint8_t channel, com::IUnknown* keep_alive,
                                                 com::IDispatch** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (channel >= 16) return com::E_INVALIDARG;
  // The same class as in ProgChanges, but held by its collection face, so the caller receives an
  // IDispatch, and for one channel only.
  com::ComPtr<IVARIANTCollection> collection =
      com::make<CEnumProgChanges>(SortedProgChanges(channel), keep_alive);
  *out = collection.detach();
  return com::S_OK;
}

com::HRESULT CLocalMIDITrack::EnumControllers(std::int32_t channel, std::uint8_t controller,
                                              com::IUnknown* keep_alive,
                                              com::IUnknown** out) const {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  // Compared unsigned, so that -1 is refused with the rest.
  if (static_cast<std::uint32_t>(channel) >= 16 || controller >= 128) return com::E_INVALIDARG;
  // The IDs are copied out of the track's controller records, and only after the range check,
  // because the channel and controller select the record.
  com::ComPtr<com::IEnumUnknown> collection = com::make<CEnumMIDIEvents>(
      owner_, track_id_, controllers(controller, static_cast<unsigned>(channel)).ids.to_vector(),
      keep_alive);
  *out = collection.detach();
  return com::S_OK;
}

com::HRESULT CLocalMIDITrack::EnumEvents(std::int32_t channel_filter, std::int32_t command_filter,
                                         com::IUnknown* keep_alive, com::IUnknown** out) const {
  if (!out) return com::E_POINTER;
  com::ComPtr<com::IEnumUnknown> collection = com::make<CEnumMIDIEvents>(
      owner_, track_id_, FilteredEventIds(channel_filter, command_filter), keep_alive);
  *out = collection.detach();
  return com::S_OK;
}

// --- Program changes -----------------------------------------------------------------------

com::HRESULT CLocalMIDITrack::GetProgChanges(std::uint8_t channel, com::VARIANT* out) {
  if (!out) return com::E_POINTER;
  if (channel >= 16) return com::E_INVALIDARG;
  // The array is tested before it is wrapped, so on failure the caller's VARIANT keeps its old
  // value.
  com::SafeArray array = com::SafeArray::of(SortedProgChanges(channel));
  if (!array) return com::E_OUTOFMEMORY;
  *out = com::VARIANT(std::move(array));
  return com::S_OK;
}

com::HRESULT CLocalMIDITrack::GetProgChangeID(std::uint32_t time, std::uint8_t channel,
                                              std::int32_t* previous, std::int32_t* next) {
  if (channel >= 16) return com::E_INVALIDARG;
  // The list must be in order before around looks for the neighbours of time in it.
  SortProgChanges(channel);
  if (!previous || !next) return com::E_POINTER;
  // A side with no usable entry is answered with this marker and S_OK, not with an error, so a
  // caller must check for it before treating the result as an event ID.
  const std::int32_t marker = ProgramChangeList::MarkerFor(channel);
  // Entries that no longer name a channel event of this channel are passed over.
  const auto [before, after] =
      program_changes_[channel].around(time, [this, channel](std::int32_t entry) {
        const CLocalChannelEvent* e = AsChannel(table_.find(static_cast<std::uint32_t>(entry)));
        return e && e->channel() == channel;
      });
  *previous = before.value_or(marker);
  *next = after.value_or(marker);
  return com::S_OK;
}

com::HRESULT CLocalMIDITrack::RemoveInstrument(std::uint8_t channel) {
  if (channel >= 16) return com::E_INVALIDARG;
  // The IDs are collected first because RemoveEvent changes the list that the iterator walks.
  // Every kind of channel event counts here, not just program changes.
  std::vector<std::uint32_t> doomed;
  for (EventList::Iterator it = list_.first_channel_event(); !it.at_end(); ++it) {
    const CLocalChannelEvent* e = AsChannel(table_.find(*it));
    if (e && e->channel() == channel) doomed.push_back(*it);
  }
  for (const std::uint32_t id : doomed)
    RemoveEvent(id, true);
  // Sent after the removals, and also when the channel had no events.
  if (owner_) owner_->notifier().InstrumentRemoved(track_id_, channel);
  MarkModified();
  return com::S_OK;
}

// --- Polyphony -----------------------------------------------------------------------------

std::int32_t CLocalMIDITrack::GetPolyphony(std::int32_t channel) const {
  if (channel < 0 || channel >= 16) return 0;
  // This const method refills the stored result, so the lock spans the revision check, the refill
  // and the final read.
  const std::lock_guard<std::mutex> hold(polyphony_lock_);
  if (polyphony_.revision != list_.revision()) {
    std::array<std::int32_t, 16> sounding{};
    std::array<std::int32_t, 16> most{};
    for (EventList::Iterator it = list_.first_channel_event(); !it.at_end(); ++it) {
      const CLocalChannelEvent* e = AsChannel(table_.find(*it));
      // The channel indexes the 16-element arrays below, so a larger one must be skipped.
      if (!e || e->channel() >= 16) continue;
      const unsigned c = e->channel();
      // A note-on of velocity 0 is still stored as a note-on, and counts as one.
      if (e->status() == status::kNoteOn) {
        most[c] = std::max(most[c], ++sounding[c]);
      } else if (e->status() == status::kNoteOff) {
        --sounding[c];
      }
    }
    polyphony_ = Polyphony{list_.revision(), most};
  }
  return polyphony_.most[static_cast<unsigned>(channel)];
}

// --- Vibra alert and LED -------------------------------------------------------------------

bool CLocalMIDITrack::IsVibraAlert(std::uint8_t channel) const {
  // The range check has to come first, since the channel indexes the role table; a channel out of
  // range is simply not a vibra channel.
  return channel < 16 && vibra_.complete(channel);
}

bool CLocalMIDITrack::IsLED(std::uint8_t channel) const {
  return channel < 16 && led_.complete(channel);
}

com::HRESULT CLocalMIDITrack::EnableVibraAlert(std::uint8_t channel, std::int32_t enable) {
  return EnableChannelRole(vibra_, channel, enable);
}

com::HRESULT CLocalMIDITrack::EnableLED(std::uint8_t channel, std::int32_t enable) {
  return EnableChannelRole(led_, channel, enable);
}

// Shared by the vibra and LED switches, which differ only in the role table passed. Switching on
// completes a set-up of bank select MSB, LSB and program change, keeping bank events that already
// exist; switching off removes the recorded ones.
com::HRESULT CLocalMIDITrack::EnableChannelRole(ChannelRoleTable& role, std::uint8_t channel,
                                                std::int32_t enable) {
  if (channel >= 16) return com::E_INVALIDARG;
  const bool set = role.complete(channel);
  // Only 0 and 1 can match the present state. Any other value on a complete channel runs the
  // set-up again, which keeps the bank events and replaces the program changes.
  if (enable == (set ? 1 : 0)) return com::S_OK;

  if (enable == 0) {
    // The entries are read again before each removal: a removal forgets only its own entry.
    for (const auto* entries : {&role.bank_lsb, &role.bank_msb, &role.program_change}) {
      if ((*entries)[channel] != kNoEvent) RemoveEvent((*entries)[channel], true);
    }
  } else {
    const auto control_change = [&](std::uint32_t time, std::uint8_t controller,
                                    std::uint8_t value) {
      DetachedEvent event{CLocalMIDIEvent::Channel(time, status::kControlChange), 0, {}};
      event.record.set_channel(channel);
      event.record.set_data1(controller);
      event.record.set_data2(value);
      return event;
    };

    // Holds the ID of the MSB event from here on, whether it was found or is written by AddEvent
    // below; the LSB step depends on it.
    std::uint32_t msb = role.bank_msb[channel];
    if (msb == kNoEvent) {
      // Ahead of everything but the meta and system events at time 0 (track name, tempo...).
      EventList::Iterator before = list_.first_channel_event();
      // With a tempo at 0 and a first note at 480, upper_bound gives the note's place and the MSB
      // lands between them. If a channel event already stands at 0, the MSB goes ahead of it.
      if (before.at_end() || table_.find(*before)->time_stamp() != 0)
        before = list_.upper_bound(list_.begin(), 0);
      const com::HRESULT hr = AddEvent(control_change(0, kBankSelectMsb, role.bank_msb_value),
                                       before.position(), true, true, &msb);
      if (com::failed(hr)) return hr;
    }
    if (role.bank_lsb[channel] == kNoEvent) {
      // The MSB's insert notified: a listener that removed it leaves no place for the LSB, and
      // the set-up cannot be completed.
      const CLocalMIDIEvent* msb_event = table_.find(msb);
      if (!msb_event || role.bank_msb[channel] != msb) return com::E_FAIL;
      // Directly after the MSB, at its time: normally 0, but an MSB that already stood later
      // is reused where it stands, and an LSB at 0 behind it would break the list's time order.
      const std::uint32_t time = msb_event->time_stamp();
      // One step past the MSB, so the insert falls between it and its follower, or at the end of
      // the list.
      EventList::Iterator after = list_.find(msb);
      ++after;
      const com::HRESULT hr = AddEvent(control_change(time, kBankSelectLsb, role.bank_lsb_value),
                                       after.position(), true, true);
      if (com::failed(hr)) return hr;
    }
    // The channel plays only the set-up's program from now on.
    const std::vector<std::int32_t> programs = program_changes_[channel].entries();
    for (const std::int32_t entry : programs) {
      if (!ProgramChangeList::IsMarker(entry)) RemoveEvent(static_cast<std::uint32_t>(entry), true);
    }
    // Starts as kNoEvent so that the test below can tell whether an event was really added.
    std::uint32_t program = kNoEvent;
    // Its answer may be a listener's; only a program change that was not added stops us.
    InsertChannelEvent(status::kProgramChange, channel, 0, role.program, 0, true, &program);
    if (program == kNoEvent) return com::E_FAIL;
  }
  CheckInstrumentStart(channel);

  // Without an owner there is no sequence to notify, and the change alone decides the answer.
  if (!owner_) return com::S_OK;
  bool heard_ok = true;
  if (com_object_) {
    heard_ok = com::succeeded(owner_->notifier().DataChanged());
    // The call stands left of the && so that the track's listeners are told even when the
    // sequence's notification failed.
    heard_ok = com::succeeded(com_object_->notifier().DataChanged()) && heard_ok;
  } else {
    heard_ok = com::succeeded(owner_->notifier().TrackPropertyChanged(track_id_));
  }
  // E_FAIL here reports a failed notification; the edits stay in place.
  return heard_ok ? com::S_OK : com::E_FAIL;
}

}  // namespace tonebase
