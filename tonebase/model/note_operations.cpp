// Notes: a note-on linked by its note-off ID to a note-off of the same channel and pitch. Made,
// changed and removed here as one unit, and paired when events are read from a stream.

#include <vector>

#include "platform/com/memory_stream.h"
#include "tonebase/model/event_places.h"
#include "tonebase/model/local_track.h"
#include "tonebase/model/midi_track.h"
#include "tonebase/model/note_queues.h"
#include "tonebase/model/track_encoding.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

com::ComPtr<com::IStream> CLocalMIDITrack::NoteSnapshot(std::uint32_t on_id, std::uint32_t off_id) {
  // Read back from time 0, the two events restore the note at its old time; the delta times
  // stay set so in the events. They go in time order, since a delta time cannot be negative: a
  // note-off may stand before its note-on.
  const bool off_first = Find(off_id)->time_stamp() < Find(on_id)->time_stamp();
  const std::uint32_t first = off_first ? off_id : on_id;
  const std::uint32_t second = off_first ? on_id : off_id;
  SetDeltaTime(first, Find(first)->time_stamp());
  SetDeltaTime(second, Find(second)->time_stamp() - Find(first)->time_stamp());
  com::ComPtr<com::MemoryStream> stream = com::CreateMemoryStream();
  if (!stream) return nullptr;
  if (com::failed(WriteEventTo(*stream, first, false, true)) ||
      com::failed(WriteEventTo(*stream, second, false, true)))
    return nullptr;
  const std::uint32_t places[] = {PlaceOf(first), PlaceOf(second)};
  return PlacedStream(std::move(stream), places);
}

std::int32_t CLocalMIDITrack::SetNoteFields(std::uint32_t id, CLocalChannelEvent& event,
                                            std::uint8_t channel, std::uint8_t pitch,
                                            std::uint8_t velocity) {
  std::int32_t left = -1;
  if (event.channel() != channel) {
    // The list summarises the channels of its blocks and follows the move; the sequence's
    // counts are the caller's, since their upkeep notifies. A program-change list that holds
    // the event keeps it.
    left = event.channel();
    const int listed = ProgramListOf(id, event);
    event.set_channel(channel);
    KeepListed(id, event, listed);
    list_.refresh(id);
  }
  if (event.data1() != pitch) {
    event.set_data1(pitch);
    list_.refresh(id);
  }
  event.set_data2(velocity);
  MarkModified();
  return left;
}

com::HRESULT CLocalMIDITrack::InsertNote(std::uint8_t channel, std::uint32_t on_time,
                                         std::uint32_t off_time, std::uint8_t pitch,
                                         std::uint8_t velocity, bool notify,
                                         std::uint32_t* out_note_on, bool* out_instrument_changed) {
  if (channel >= 16) return com::E_INVALIDARG;
  std::uint32_t off_id = kNoEvent, on_id = kNoEvent;
  bool off_changed = false, on_changed = false;
  com::HRESULT hr = InsertChannelEvent(status::kNoteOff, channel, off_time, pitch, velocity, false,
                                       &off_id, &off_changed);
  if (com::failed(hr)) return hr;
  hr = InsertChannelEvent(status::kNoteOn, channel, on_time, pitch, velocity, false, &on_id,
                          &on_changed);
  if (com::failed(hr)) return hr;
  CLocalChannelEvent* on = AsChannel(Find(on_id));
  if (!on) return com::E_FAIL;
  on->set_note_off_id(off_id);
  MarkModified();
  const bool changed = off_changed || on_changed;

  if (notify) AnnounceNoteAdded(on_id, channel, changed);
  if (out_note_on) *out_note_on = on_id;
  if (out_instrument_changed) *out_instrument_changed = changed;
  return com::S_OK;
}

com::HRESULT CLocalMIDITrack::SetNote(std::uint32_t note_on_id, std::uint8_t channel,
                                      std::uint32_t on_time, std::uint32_t off_time,
                                      std::uint8_t pitch, std::uint8_t velocity, bool notify) {
  CLocalChannelEvent* on = AsChannel(Find(note_on_id));
  if (!on || channel >= 16) return com::E_INVALIDARG;
  CLocalChannelEvent* off = AsChannel(Find(on->note_off_id()));
  const bool snapshot_wanted = notify && SequenceHeard();
  com::ComPtr<com::IStream> snapshot;
  // A note-on without note-off was only the note-on: the note-off made for it below is new, and
  // no part of the old state.
  const bool only_note_on = !off;
  if (only_note_on && snapshot_wanted) snapshot = Snapshot(note_on_id);
  if (!off) {
    std::uint32_t off_id = kNoEvent;
    if (com::failed(InsertChannelEvent(status::kNoteOff, channel, off_time, pitch, velocity, false,
                                       &off_id)))
      return com::E_INVALIDARG;
    // The insert may notify (SP-MIDI upkeep): both halves are found again.
    on = AsChannel(Find(note_on_id));
    off = AsChannel(Find(off_id));
    if (!on || !off) return com::E_INVALIDARG;
    on->set_note_off_id(off_id);
    MarkModified();
  }
  const std::uint32_t off_id = on->note_off_id();

  if (snapshot_wanted && !only_note_on) {
    snapshot = NoteSnapshot(note_on_id, off_id);
  } else {
    SetDeltaTime(note_on_id, on->time_stamp());
    SetDeltaTime(off_id, off->time_stamp() - on->time_stamp());
  }

  // The times first: a move goes through the list, a data change never moves an event.
  SetEventTime(note_on_id, on_time, false);
  const std::int32_t on_left = SetNoteFields(note_on_id, *on, channel, pitch, velocity);
  SetEventTime(off_id, off_time, false);
  const std::int32_t off_left = SetNoteFields(off_id, *off, channel, pitch, velocity);
  // The sequence counts channel events per channel. Its upkeep notifies, so it comes once both
  // halves are done: a listener may change or remove them.
  for (const std::int32_t left : {on_left, off_left}) {
    if (left < 0 || !owner_) continue;
    if (left < 16) owner_->AdjustChannelEventCount(static_cast<unsigned>(left), -1);
    owner_->AdjustChannelEventCount(channel, +1);
  }
  const bool changed = CheckInstrumentStart(channel);

  if (notify) {
    if (com_object_) com_object_->notifier().EventPropertyChanged(note_on_id, channel);
    if (owner_) {
      owner_->notifier().NotePropertyChanged(track_id_, note_on_id, snapshot.get());
      if (changed) owner_->notifier().TrackPropertyChanged(track_id_);
    }
  }
  return com::S_OK;
}

com::HRESULT CLocalMIDITrack::DestroyNote(std::uint32_t note_on_id, bool notify) {
  CLocalChannelEvent* on = AsChannel(Find(note_on_id));
  if (!on) return com::E_FAIL;
  const std::uint32_t off_id = on->note_off_id();
  CLocalChannelEvent* off = AsChannel(Find(off_id));
  if (!off) return com::E_FAIL;
  const std::uint8_t channel = on->channel();

  // The old state is made only for listeners of the sequence, the only ones it goes to.
  const bool snapshot_wanted = notify && SequenceHeard();
  com::ComPtr<com::IStream> snapshot;
  if (snapshot_wanted) {
    snapshot = NoteSnapshot(note_on_id, off_id);
  } else {
    SetDeltaTime(note_on_id, on->time_stamp());
    SetDeltaTime(off_id, off->time_stamp() - on->time_stamp());
  }

  if (com::failed(RemoveEvent(note_on_id, false)) || com::failed(RemoveEvent(off_id, false)))
    return com::E_FAIL;
  const bool changed = CheckInstrumentStart(channel);

  if (notify) {
    if (com_object_) {
      com_object_->notifier().EventRemoved(note_on_id, channel);
      com_object_->notifier().EventRemoved(off_id, channel);
    }
    if (owner_) {
      // Without its old state the removal could not be undone; it is not announced as a note.
      if (snapshot || !snapshot_wanted)
        owner_->notifier().NoteRemoved(track_id_, note_on_id, channel, snapshot.get());
      if (changed) owner_->notifier().TrackPropertyChanged(track_id_);
    }
  }
  return com::S_OK;
}

void CLocalMIDITrack::PairNotes(std::span<const std::uint32_t> ids) {
  std::vector<NoteKey> notes;
  notes.reserve(ids.size());
  for (const std::uint32_t id : ids) {
    const CLocalChannelEvent* e = AsChannel(Find(id));
    if (!e || (e->status() != status::kNoteOn && e->status() != status::kNoteOff)) continue;
    notes.push_back(
        {id, e->channel(), e->data1(), e->status() == status::kNoteOn && e->data2() > 0});
  }
  PairNoteKeys(*this, notes);
}

void PairNoteKeys(CLocalMIDITrack& track, std::span<const NoteKey> notes) {
  // The open note-ons of each (channel, pitch), oldest first, as a queue of indexes into notes
  // threaded through `next`.
  constexpr std::uint32_t kNone = NoteQueues::kEmpty;
  if (notes.empty() || notes.size() >= kNone) return;
  NoteQueues open;
  std::vector<std::uint32_t> next(notes.size(), kNone);
  bool paired = false;

  for (std::uint32_t i = 0; i < notes.size(); ++i) {
    const NoteKey& note = notes[i];
    if (note.channel >= 16) continue;
    if (note.on) {
      NoteQueues::Ends* queue = open.get(note.channel, note.pitch);
      if (!queue) continue;  // without room for its queue the note-on stays unpaired
      if (queue->head == kNone)
        queue->head = i;
      else
        next[queue->tail] = i;
      queue->tail = i;
      continue;
    }
    NoteQueues::Ends* queue = open.find(note.channel, note.pitch);
    if (!queue || queue->head == kNone) continue;  // a note-off with no open note stays unpaired
    if (CLocalChannelEvent* on = AsChannel(track.Find(notes[queue->head].id))) {
      on->set_note_off_id(note.id);
      paired = true;
    }
    queue->head = next[queue->head];
  }
  if (paired) track.MarkModified();
}

}  // namespace tonebase
