/*
 * Turns lists of note IDs and lane values into calls on the attached track. The edits of existing
 * notes look their IDs up in the channel index, copy what they find, return S_FALSE when nothing
 * would change, and only then announce the action and write. Where several events are written, a
 * failure does not stop the loop and the last failing code is returned. Copy, Cut and Paste go
 * through SaveNotes and InsertEvents, which carry events as streams. Without a track the editing
 * operations return E_UNEXPECTED.
 */
#include "components/grid/grid_editor.h"

#include <algorithm>
#include <limits>

#include "components/grid/grid_notifier.h"
#include "platform/com/memory_stream.h"
#include "platform/com/safe_array.h"
#include "platform/com/variant.h"
#include "tonebase/midi_event.h"
#include "tonebase/midi_types.h"

namespace grid {

namespace {

// Stands for "no event" in three places: the off_id of an unpaired note-on, an ID that the track
// did not supply in DrawNote, and a lane time with nothing to replace.
constexpr std::uint32_t kNoEvent = 0xFFFFFFFF;

// Takes a signed 32-bit value so that a sum outside 0..127 is clamped before it is narrowed;
// narrowed first, -1 would become 255.
std::uint8_t ClampPitch(std::int32_t pitch) {
  return static_cast<std::uint8_t>(std::clamp(pitch, 0, 127));
}

// The notes of ids that the index holds, in the order given.
std::vector<NoteItem> NotesOf(const ChannelIndex& index, std::span<const std::uint32_t> ids) {
  // Copies rather than pointers, because the track's notifications bring changes back to the index
  // while an edit is still looping. IDs that the index does not know are skipped, so the result
  // may be shorter than ids or empty.
  std::vector<NoteItem> notes;
  notes.reserve(ids.size());
  for (const std::uint32_t id : ids) {
    if (const NoteItem* note = index.FindNote(id)) notes.push_back(*note);
  }
  return notes;
}

}  // namespace

// The note must be at least one tick long. *id is written only on success, so a caller must test
// the result before using it.
com::HRESULT GridEditor::DrawNote(std::uint32_t on, std::uint32_t off, std::uint8_t pitch,
                                  std::uint8_t velocity, std::uint32_t* id) {
  if (!track_) return com::E_UNEXPECTED;
  if (off <= on || pitch > 127) return com::E_INVALIDARG;
  notifier_.EditBegins(u"Draw Note");
  com::ComPtr<tonebase::IMIDIChannelEvent> note_on;
  // Velocity is raised to at least 1 because MIDI reads a note-on with velocity 0 as a note-off.
  const com::HRESULT hr = track_->InsertNote(
      channel_, on, off, pitch, std::clamp<std::uint8_t>(velocity, 1, 127), note_on.put());
  if (com::failed(hr)) return hr;
  // If the track returns no event or no ID, kNoEvent stays in place, and NoteTouched receives it
  // as -1 after the cast to a signed value.
  std::uint32_t new_id = kNoEvent;
  if (note_on) note_on->get_EventID(&new_id);
  if (id) *id = new_id;
  notifier_.NoteTouched(static_cast<std::int32_t>(new_id));
  return com::S_OK;
}

com::HRESULT GridEditor::MoveNotes(std::span<const std::uint32_t> ids, std::int64_t delta_time,
                                   std::int32_t delta_pitch, std::u16string_view name) {
  if (!track_) return com::E_UNEXPECTED;
  const std::vector<NoteItem> notes = NotesOf(index_, ids);
  if (notes.empty() || (delta_time == 0 && delta_pitch == 0)) return com::S_FALSE;
  // The whole group stops at the edges, so a chord keeps its shape.
  std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
  std::int32_t lowest = 127;
  std::int32_t highest = 0;
  for (const NoteItem& n : notes) {
    earliest = std::min<std::int64_t>(earliest, n.on);
    lowest = std::min<std::int32_t>(lowest, n.pitch);
    highest = std::max<std::int32_t>(highest, n.pitch);
  }
  // With starts at 100 and 480, a delta of -200 becomes -100 and the notes land at 0 and 380. With
  // pitches 60, 64 and 67, a delta of +70 becomes +60 and gives 120, 124 and 127.
  delta_time = std::max(delta_time, -earliest);
  delta_pitch = std::clamp(delta_pitch, -lowest, 127 - highest);
  // The limits can use up the whole move, as when a note at tick 0 is moved left. Testing again
  // before EditBegins avoids announcing an action that changes nothing.
  if (delta_time == 0 && delta_pitch == 0) return com::S_FALSE;
  notifier_.EditBegins(name);
  com::HRESULT result = com::S_OK;
  for (const NoteItem& n : notes) {
    const std::int64_t on = n.on + delta_time;
    const std::int64_t off = n.off + delta_time;
    // Late times have no group limit: a note whose end would not fit in 32 bits stays where it is
    // and makes the result E_INVALIDARG, while the other notes still move.
    if (off > 0xFFFFFFFFll) {
      result = com::E_INVALIDARG;
      continue;
    }
    com::ComPtr<tonebase::IMIDIChannelEvent> changed;
    const com::HRESULT hr = track_->SetNote(
        n.id, channel_, static_cast<std::uint32_t>(on), static_cast<std::uint32_t>(off),
        ClampPitch(n.pitch + delta_pitch), n.velocity, changed.put());
    if (com::failed(hr)) result = hr;
  }
  return result;
}

com::HRESULT GridEditor::ResizeNotes(std::span<const std::uint32_t> ids, std::int64_t delta_time,
                                     std::uint32_t min_length) {
  if (!track_) return com::E_UNEXPECTED;
  std::vector<std::pair<NoteItem, std::uint32_t>> changes;
  for (const NoteItem& n : NotesOf(index_, ids)) {
    const std::int64_t wanted = static_cast<std::int64_t>(n.off) + delta_time;
    // For a note from 480 to 960, a delta of -600 and a min_length of 120, the wanted end 360 is
    // raised to 600. The sums are 64-bit and signed, so a wanted end below zero does not wrap; one
    // tick remains even when min_length is 0.
    const std::int64_t off = std::clamp<std::int64_t>(
        wanted, static_cast<std::int64_t>(n.on) + std::max<std::uint32_t>(1, min_length),
        0xFFFFFFFFll);
    if (off != n.off) changes.emplace_back(n, static_cast<std::uint32_t>(off));
  }
  if (changes.empty()) return com::S_FALSE;
  notifier_.EditBegins(u"Resize Notes");
  com::HRESULT result = com::S_OK;
  for (const auto& [n, off] : changes) {
    com::ComPtr<tonebase::IMIDIChannelEvent> changed;
    const com::HRESULT hr =
        track_->SetNote(n.id, channel_, n.on, off, n.pitch, n.velocity, changed.put());
    if (com::failed(hr)) result = hr;
  }
  return result;
}

com::HRESULT GridEditor::DeleteNotes(std::span<const std::uint32_t> ids, std::u16string_view name) {
  if (!track_) return com::E_UNEXPECTED;
  // The copies are complete before the first removal, so off_id can still be read for each note
  // while the track is already changing.
  const std::vector<NoteItem> notes = NotesOf(index_, ids);
  if (notes.empty()) return com::S_FALSE;
  notifier_.EditBegins(name);
  com::HRESULT result = com::S_OK;
  for (const NoteItem& n : notes) {
    // An unpaired note-on is no note for DestroyNote: it goes as a single event.
    const com::HRESULT hr =
        n.off_id == kNoEvent ? track_->DestroyEvent(n.id) : track_->DestroyNote(n.id);
    if (com::failed(hr)) result = hr;
  }
  return result;
}

com::HRESULT GridEditor::SetVelocities(
    std::span<const std::pair<std::uint32_t, std::uint8_t>> values) {
  if (!track_) return com::E_UNEXPECTED;
  std::vector<std::pair<NoteItem, std::uint8_t>> changes;
  for (const auto& [id, velocity] : values) {
    const NoteItem* note = index_.FindNote(id);
    const std::uint8_t v = std::clamp<std::uint8_t>(velocity, 1, 127);
    // Unknown IDs and notes that already have this velocity drop out here, so a drag that ends
    // where it began announces nothing.
    if (note && note->velocity != v) changes.emplace_back(*note, v);
  }
  if (changes.empty()) return com::S_FALSE;
  notifier_.EditBegins(u"Velocity");
  com::HRESULT result = com::S_OK;
  for (const auto& [n, velocity] : changes) {
    com::ComPtr<tonebase::IMIDIChannelEvent> changed;
    const com::HRESULT hr =
        track_->SetNote(n.id, channel_, n.on, n.off, n.pitch, velocity, changed.put());
    if (com::failed(hr)) result = hr;
  }
  return result;
}

// Lane::Velocity has no items of its own and would get the volume items, so both callers turn it
// away before they ask.
std::span<const ValueItem> GridEditor::LaneItems(Lane lane) const {
  return lane == Lane::PitchBend ? index_.PitchBend() : index_.Volume();
}

com::HRESULT GridEditor::SetLaneValue(Lane lane, std::uint32_t time, std::int32_t value,
                                      std::u16string_view name) {
  if (!track_) return com::E_UNEXPECTED;
  if (lane == Lane::Velocity) return com::E_INVALIDARG;
  const bool bend = lane == Lane::PitchBend;
  // Bend values have 14 bits with 8192 as the centre; controller values have 7 bits.
  value = std::clamp(value, 0, bend ? 16383 : 127);
  std::uint32_t replaced = kNoEvent;
  for (const ValueItem& item : ChannelIndex::Window(LaneItems(lane), time, time + 1)) {
    if (item.time == time) {
      // Painting the same value again ends here, before anything is announced or removed.
      if (item.value == value) return com::S_FALSE;
      replaced = item.id;
    }
  }
  if (!name.empty()) notifier_.EditBegins(name);
  if (replaced != kNoEvent) {
    // The old event goes before the new one is inserted. If the removal fails, nothing is
    // inserted.
    if (const com::HRESULT hr = track_->DestroyEvent(replaced); com::failed(hr)) return hr;
  }
  com::ComPtr<tonebase::IMIDIEvent> event;
  if (bend) {
    // A MIDI pitch bend carries its low seven bits first. The centre 8192 is sent as 0 and 64, the
    // top value 16383 as 127 and 127.
    return track_->InsertChannelEvent(tonebase::mcPitchBend, channel_, time,
                                      static_cast<std::uint8_t>(value & 0x7F),
                                      static_cast<std::uint8_t>(value >> 7), event.put());
  }
  return track_->InsertChannelEvent(tonebase::mcControlChange, channel_, time,
                                    ChannelIndex::kVolumeController,
                                    static_cast<std::uint8_t>(value), event.put());
}

com::HRESULT GridEditor::EraseLane(Lane lane, std::uint32_t from, std::uint32_t to) {
  if (!track_) return com::E_UNEXPECTED;
  if (lane == Lane::Velocity) return com::E_INVALIDARG;
  // The IDs are collected before the first removal, so the loop over the index has ended by the
  // time the track reports changes.
  std::vector<std::uint32_t> ids;
  for (const ValueItem& item : ChannelIndex::Window(LaneItems(lane), from, to + 1)) {
    if (item.time >= from && item.time <= to) ids.push_back(item.id);
  }
  if (ids.empty()) return com::S_FALSE;
  notifier_.EditBegins(u"Erase Controllers");
  com::HRESULT result = com::S_OK;
  for (const std::uint32_t id : ids) {
    if (const com::HRESULT hr = track_->DestroyEvent(id); com::failed(hr)) result = hr;
  }
  return result;
}

com::HRESULT GridEditor::SaveNotes(std::span<const std::uint32_t> ids,
                                   com::ComPtr<com::IStream>* stream) {
  if (!track_) return com::E_UNEXPECTED;
  *stream = nullptr;
  // Both ends of a note are listed so that its length is saved with it. An unpaired note-on is
  // saved alone.
  std::vector<std::uint32_t> events;
  for (const NoteItem& n : NotesOf(index_, ids)) {
    events.push_back(n.id);
    if (n.off_id != kNoEvent) events.push_back(n.off_id);
  }
  if (events.empty()) return com::S_FALSE;
  com::SafeArray array = com::SafeArray::of(events);
  com::ComPtr<com::MemoryStream> saved = com::CreateMemoryStream();
  if (!array || !saved) return com::E_OUTOFMEMORY;
  const com::VARIANT selection(std::move(array));
  if (const com::HRESULT hr = track_->SaveEvents(saved.get(), selection); com::failed(hr))
    return hr;
  *stream = std::move(saved);
  return com::S_OK;
}

com::HRESULT GridEditor::Copy(std::span<const std::uint32_t> ids, IGridClipboard& clipboard) {
  com::ComPtr<com::IStream> stream;
  const com::HRESULT saved = SaveNotes(ids, &stream);
  // Compared with S_OK instead of tested for failure: S_FALSE is a success code, yet it comes
  // without a stream. The clipboard then keeps what it had.
  if (saved != com::S_OK) return saved;
  if (const com::HRESULT hr = clipboard.PutEvents(stream.get()); com::failed(hr)) return hr;
  notifier_.ClipboardChanged();
  return com::S_OK;
}

com::HRESULT GridEditor::Cut(std::span<const std::uint32_t> ids, IGridClipboard& clipboard) {
  const com::HRESULT hr = Copy(ids, clipboard);
  // Only a complete copy leads to the deletion, so notes that did not reach the clipboard stay in
  // the track. Copy announces no edit, which leaves "Cut" as the one action.
  if (hr != com::S_OK) return hr;
  return DeleteNotes(ids, u"Cut");
}

com::HRESULT GridEditor::Paste(std::uint32_t time, IGridClipboard& clipboard) {
  if (!track_) return com::E_UNEXPECTED;
  com::ComPtr<com::IStream> stream;
  const com::HRESULT got = clipboard.GetEvents(stream.put());
  if (com::failed(got)) return got;
  if (got == com::S_FALSE || !stream) return com::S_FALSE;
  // A pitch of -1 leaves the pitches as they were copied.
  return InsertEvents(*stream, time, -1, u"Paste");
}

com::HRESULT GridEditor::InsertEvents(com::IStream& stream, std::uint32_t time, std::int32_t pitch,
                                      std::u16string_view name) {
  if (!track_) return com::E_UNEXPECTED;
  // SaveNotes leaves its stream at the end, so it has to be rewound before the track reads it.
  if (const com::HRESULT hr = stream.Seek(0, com::STREAM_SEEK_SET, nullptr); com::failed(hr))
    return hr;
  notifier_.EditBegins(name);
  // IDs left from an earlier insertion are dropped, and collecting_ is set only around
  // InsertStream. TakeArrived therefore returns what was announced during this one call.
  arrived_.clear();
  collecting_ = true;
  com::ComPtr<tonebase::IMIDIEvent> first;
  const com::HRESULT hr = track_->InsertStream(&stream, time, pitch, channel_, -1, first.put());
  collecting_ = false;
  return hr;
}

// Receives events of every kind, not just note-ons. The view therefore keeps only the IDs that
// FindNote knows when it selects what arrived.
void GridEditor::EventArrived(std::uint32_t id) {
  if (collecting_) arrived_.push_back(id);
}

}  // namespace grid
