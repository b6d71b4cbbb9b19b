/*
 * Keeps the registered windows and turns them, with the sequence, into the rows of a snapshot.
 * Setting a sequence or limit only stores it; the sequence is read afresh in each Build(). There
 * ReadTracks() lists tracks and their channels, each window is matched to a track,
 * ReadSequenceData() fills its row, and channels left over get rows of their own. Window rows and
 * channel rows are then sorted separately and joined. One NameCache serves the whole build, so the
 * lookup runs at most once for a program.
 */
#include "components/selector/selector_model.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>

#include "platform/com/enum_unknown.h"
#include "platform/com/enum_variant.h"
#include "platform/com/safe_array.h"
#include "platform/com/variant.h"
#include "tonebase/midi_event.h"
#include "tonebase/midi_track.h"

namespace selector {

namespace {

// Channels count from 0 here, so 9 is the MIDI channel 10 that General MIDI gives to percussion.
constexpr std::uint8_t kPercussionChannel = 9;

struct TrackChannels {
  std::uint32_t track_id = 0;
  com::ComPtr<tonebase::IMIDITrack> track;
  std::vector<std::uint8_t> channels;  // ascending
};

// Every track of the sequence with the channels its events use, in enumeration order. A track
// that does not answer is left out: the rows show what can be read.
std::vector<TrackChannels> ReadTracks(tonebase::IMIDISequence& sequence) {
  std::vector<TrackChannels> tracks;
  com::ComPtr<com::IUnknown> object;
  if (com::failed(sequence.EnumMIDITracks(0, object.put()))) return tracks;
  const auto enumerator = object.query<com::IEnumUnknown>();
  if (!enumerator) return tracks;
  for (;;) {
    com::ComPtr<com::IUnknown> item;
    std::uint32_t fetched = 0;
    // An enumerator at its end may answer S_FALSE, which is a success code, so the count fetched
    // has to be tested as well.
    if (com::failed(enumerator->Next(1, item.put(), &fetched)) || fetched == 0) break;
    TrackChannels entry;
    entry.track = item.query<tonebase::IMIDITrack>();
    com::ComPtr<com::IUnknown> instruments_object;
    if (!entry.track || com::failed(entry.track->get_TrackID(&entry.track_id)) ||
        com::failed(entry.track->get_Instruments(instruments_object.put())))
      continue;
    const auto instruments = instruments_object.query<com::IEnumVARIANT>();
    // Without an instrument list the track is left out; with an empty one it stays, and a window
    // that names it can still be matched.
    if (!instruments) continue;
    for (;;) {
      com::VARIANT value;
      std::uint32_t got = 0;
      if (com::failed(instruments->Next(1, &value, &got)) || got == 0) break;
      com::VARIANT number;
      if (com::failed(com::change_type(value, com::VT_UI4, number))) continue;
      // Only the low byte is taken as the channel: 0x0103 gives 3, while 0x0110 gives 16, beyond
      // the sixteen MIDI channels, and is dropped.
      const std::uint32_t channel = *number.get_if<std::uint32_t>() & 0xFF;
      if (channel <= 15) entry.channels.push_back(static_cast<std::uint8_t>(channel));
    }
    tracks.push_back(std::move(entry));
  }
  return tracks;
}

bool Uses(const TrackChannels& track, std::uint8_t channel) {
  return std::find(track.channels.begin(), track.channels.end(), channel) != track.channels.end();
}

// The program changes of a channel in time order; markers of the implicit instrument and
// entries that no longer name a program change are skipped.
std::vector<ProgramChangeEntry> ReadProgramChanges(tonebase::IMIDITrack& track,
                                                   std::uint8_t channel) {
  std::vector<ProgramChangeEntry> entries;
  com::VARIANT list;
  if (com::failed(track.GetProgChanges(channel, &list))) return entries;
  const com::SafeArray* array = list.get_if<com::SafeArray>();
  if (!array || !*array) return entries;
  // The list's order is kept, and NameRow() takes the front entry as the channel's first program.
  for (const std::int32_t id : array->get()->elements<std::int32_t>()) {
    if (id < 0) continue;
    com::ComPtr<tonebase::IMIDIEvent> event;
    if (com::failed(track.GetEvent(static_cast<std::uint32_t>(id), event.put()))) continue;
    const auto change = event.query<tonebase::IMIDIChannelEvent>();
    ProgramChangeEntry entry;
    entry.event_id = id;
    if (!change || com::failed(change->get_Data1(&entry.program)) ||
        com::failed(event->get_TimeStamp(&entry.time)))
      continue;
    entries.push_back(entry);
  }
  return entries;
}

// Decimal digits are plain ASCII, so each char widens unchanged to UTF-16; 5 gives "Program 5".
std::u16string ProgramNumberText(std::uint8_t program) {
  const std::string digits = std::to_string(program);
  return u"Program " + std::u16string(digits.begin(), digits.end());
}

// Asks the host once per program for the whole build.
class NameCache {
 public:
  explicit NameCache(const SelectorModel::NameLookup& lookup) : lookup_(lookup) {}

  const std::u16string& operator()(std::uint8_t program) {
    auto found = names_.find(program);
    if (found == names_.end()) {
      // The fallback text is stored as well, so a program the host cannot name is not asked for
      // again. A missing lookup and an empty name both end in that text.
      std::optional<std::u16string> name;
      if (lookup_) name = lookup_(program);
      found = names_
                  .emplace(program,
                           name && !name->empty() ? std::move(*name) : ProgramNumberText(program))
                  .first;
    }
    return found->second;
  }

 private:
  const SelectorModel::NameLookup& lookup_;
  std::map<std::uint8_t, std::u16string> names_;
};

// The channel's name as the document windows name it: a vibra-alert channel and the
// percussion channel by what they are, any other by its first program (program 0 without a
// program change), marked when more programs follow.
void NameRow(InstrumentRow& row, NameCache& names) {
  // Named before the choice below, whose last branch takes its text from the front entry. With
  // programs called Piano and then Organ the row reads "Piano,..."; with Piano alone, "Piano".
  for (ProgramChangeEntry& entry : row.program_changes)
    entry.name = names(entry.program);
  // Tested before the percussion channel, so a vibra-alert channel 9 is not called Percussion.
  if (row.vibra) {
    row.name = u"Vibra Alert";
  } else if (row.channel == kPercussionChannel) {
    row.name = u"Percussion";
  } else if (row.program_changes.empty()) {
    row.name = names(0);
  } else {
    row.name = row.program_changes.front().name;
    if (row.program_changes.size() > 1) row.name += u",...";
  }
}

// Without a track the row still gets a name and the SP-MIDI values, which the sequence gives by
// channel; polyphony, program changes and the vibra mark come from the track and otherwise keep
// their defaults. NameRow() has to follow the track's reads because it chooses the name from them.
void ReadSequenceData(InstrumentRow& row, tonebase::IMIDISequence& sequence, bool sp_midi,
                      tonebase::IMIDITrack* track, NameCache& names) {
  if (track) {
    std::int32_t vibra = 0;
    row.vibra = com::succeeded(track->IsVibraAlert(row.channel, &vibra)) && vibra != 0;
    row.program_changes = ReadProgramChanges(*track, row.channel);
    std::int32_t polyphony = 0;
    if (com::succeeded(track->GetPolyphony(row.channel, &polyphony))) row.polyphony = polyphony;
  }
  NameRow(row, names);
  if (!sp_midi) return;
  std::int32_t priority = -1;
  if (com::succeeded(sequence.GetSPPriority(row.channel, &priority))) row.priority = priority;
  std::int32_t mip = -1;
  if (row.priority >= 0 && com::succeeded(sequence.GetMIP(row.channel, 1, &mip))) row.mip = mip;
}

}  // namespace

void SelectorModel::SetSequence(com::ComPtr<tonebase::IMIDISequence> sequence) {
  sequence_ = std::move(sequence);
}

void SelectorModel::SetPolyphonyLimit(std::int32_t limit, bool in_force) {
  limit_ = limit;
  limit_in_force_ = in_force;
}

void SelectorModel::Clear() {
  sequence_ = nullptr;
  windows_.clear();
}

com::HRESULT SelectorModel::AddWindow(WindowKey key, com::ComPtr<com::IUnknown> control) {
  if (!control) return com::E_POINTER;
  WindowControlState state;
  if (const com::HRESULT hr = ReadWindowControl(control.get(), &state); com::failed(hr)) return hr;
  // A known key is replaced in place, so its row keeps its position in registration order, and the
  // window counts as not visited again.
  if (Window* known = Find(key)) {
    known->control = std::move(control);
    known->state = state;
    known->visited = false;
    return com::S_OK;
  }
  windows_.push_back(Window{key, std::move(control), state, false});
  return com::S_OK;
}

bool SelectorModel::RemoveWindow(WindowKey key) {
  const auto found = std::find_if(windows_.begin(), windows_.end(),
                                  [key](const Window& w) { return w.key == key; });
  if (found == windows_.end()) return false;
  windows_.erase(found);
  return true;
}

bool SelectorModel::UpdateWindow(WindowKey key, bool reset) {
  Window* window = Find(key);
  if (!window) return false;
  WindowControlState state;
  // Read into a local first, so a failed read cannot leave the stored state half changed. The
  // reset below applies either way.
  if (com::succeeded(ReadWindowControl(window->control.get(), &state))) window->state = state;
  if (reset) window->visited = false;
  return true;
}

void SelectorModel::UpdateAllWindows() {
  for (const Window& window : windows_)
    UpdateWindow(window.key, false);
}

bool SelectorModel::HasWindow(WindowKey key) const {
  return Find(key) != nullptr;
}

std::optional<bool> SelectorModel::Visited(WindowKey key) const {
  const Window* window = Find(key);
  if (!window) return std::nullopt;
  return window->visited;
}

void SelectorModel::MarkVisited(WindowKey key) {
  if (Window* window = Find(key)) window->visited = true;
}

// The pointer goes into windows_ and holds only until a window is added or removed.
SelectorModel::Window* SelectorModel::Find(WindowKey key) {
  for (Window& window : windows_)
    if (window.key == key) return &window;
  return nullptr;
}

const SelectorModel::Window* SelectorModel::Find(WindowKey key) const {
  for (const Window& window : windows_)
    if (window.key == key) return &window;
  return nullptr;
}

SelectorSnapshot SelectorModel::Build(const NameLookup& lookup) const {
  SelectorSnapshot snapshot;
  snapshot.limit = limit_;
  snapshot.limit_in_force = limit_in_force_;
  NameCache names(lookup);
  std::vector<TrackChannels> tracks;
  if (sequence_) {
    // Compared with S_OK and not tested with succeeded(), because S_FALSE would pass that test
    // too.
    snapshot.sp_midi = sequence_->IsSPMIDI() == com::S_OK;
    tracks = ReadTracks(*sequence_);
  }

  // A window whose control does not name its track shows the first track that uses its
  // channel and that no other window claims for that channel.
  std::vector<std::pair<std::uint32_t, std::uint8_t>> claimed;
  // Claims of windows that name their track are gathered first, so registration order does not
  // decide. Say tracks 7 and 8 both use channel 2, window A names no track and window B, added
  // later, names track 7: A gets track 8.
  for (const Window& window : windows_)
    if (window.state.track_id) claimed.emplace_back(*window.state.track_id, window.state.channel);
  const auto resolve = [&](const Window& window) -> const TrackChannels* {
    for (const TrackChannels& track : tracks) {
      // A named track is matched by its id alone, whether or not it uses the channel.
      if (window.state.track_id
              ? track.track_id == *window.state.track_id
              : Uses(track, window.state.channel) &&
                    std::find(claimed.begin(), claimed.end(),
                              std::pair(track.track_id, window.state.channel)) == claimed.end()) {
        // Claimed at once, so a second window without a track on the same channel goes on to the
        // next one.
        if (!window.state.track_id) claimed.emplace_back(track.track_id, window.state.channel);
        return &track;
      }
    }
    return nullptr;
  };

  std::vector<InstrumentRow> window_rows;
  for (const Window& window : windows_) {
    InstrumentRow row;
    row.key = window.key;
    row.channel = window.state.channel;
    row.mute = window.state.mute;
    row.solo = window.state.solo;
    const TrackChannels* track = sequence_ ? resolve(window) : nullptr;
    // A track id the control names is kept even when the sequence has no such track, or there is
    // no sequence.
    if (window.state.track_id) {
      row.track_id = *window.state.track_id;
      row.track_known = true;
    } else if (track) {
      row.track_id = track->track_id;
      row.track_known = true;
    }
    if (sequence_) {
      ReadSequenceData(row, *sequence_, snapshot.sp_midi, track ? track->track.get() : nullptr,
                       names);
    } else {
      NameRow(row, names);
    }
    window_rows.push_back(std::move(row));
  }

  std::vector<InstrumentRow> channel_rows;
  for (const TrackChannels& track : tracks) {
    for (const std::uint8_t channel : track.channels) {
      // A window row whose track is unknown covers no channel, so that channel still gets a row
      // here.
      const bool shown =
          std::any_of(window_rows.begin(), window_rows.end(), [&](const InstrumentRow& row) {
            return row.track_known && row.track_id == track.track_id && row.channel == channel;
          });
      if (shown) continue;
      InstrumentRow row;
      row.track_id = track.track_id;
      row.track_known = true;
      row.channel = channel;
      ReadSequenceData(row, *sequence_, snapshot.sp_midi, track.track.get(), names);
      channel_rows.push_back(std::move(row));
    }
  }

  for (std::vector<InstrumentRow>* rows : {&window_rows, &channel_rows}) {
    // With a limit of 24 in force on an SP-MIDI sequence, a row with mip 32 is masked, one with 24
    // is not, and a negative mip never is.
    for (InstrumentRow& row : *rows)
      row.masked = snapshot.sp_midi && limit_in_force_ && row.mip >= 0 && row.mip > limit_;
    if (snapshot.sp_midi) {
      // Rows without a priority rank last: priorities 2, -1, 0 come out as 0, 2, -1. The sort is
      // stable, so equal ones keep their order.
      std::stable_sort(rows->begin(), rows->end(),
                       [](const InstrumentRow& a, const InstrumentRow& b) {
                         const auto rank = [](const InstrumentRow& r) {
                           return r.priority < 0 ? INT32_MAX : r.priority;
                         };
                         return rank(a) < rank(b);
                       });
    }
    for (InstrumentRow& row : *rows)
      snapshot.rows.push_back(std::move(row));
  }
  return snapshot;
}

}  // namespace selector
