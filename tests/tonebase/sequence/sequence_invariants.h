/*
 * Walks each track's event list once to work out what its indexes ought to hold, then compares
 * that with what the track keeps, adding a line for each mismatch instead of stopping at the
 * first. The expected program and controller sets start empty for each track. Channel counts and
 * tempo events add up over all tracks, so they are compared with the sequence's own figures after
 * the last track.
 */
#pragma once
// Every invariant of a sequence's tracks and indexes, checked from scratch: the event list
// against the ID map and time order, the program-change and controller lists against the
// events, the vibra-alert and LED tables, the sequence's channel counters and tempo list. The
// asynchronous command tests check them after every command, aborted ones included.

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tonebase/model/local_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase::testing {

// What is broken, one line each; empty when everything holds.
inline std::vector<std::string> BrokenInvariants(CMIDISequence& sequence) {
  std::vector<std::string> broken;
  std::array<std::int32_t, 16> channel_events{};
  std::set<std::pair<std::uint32_t, std::uint32_t>> tempo_events;

  for (const auto& entry : sequence.tracks()) {
    const std::uint32_t track_id = entry.first;
    const CLocalMIDITrack* track = entry.second.get();
    const std::string where = "track " + std::to_string(track_id) + ": ";
    const std::vector<std::uint32_t> ids = track->list().ids();
    if (ids.size() != track->event_count()) broken.push_back(where + "list size");
    // A set drops repeats, so IDs 4, 7, 4 give a set of 2 against a list of 3.
    if (std::set<std::uint32_t>(ids.begin(), ids.end()).size() != ids.size())
      broken.push_back(where + "an ID twice in the list");

    // The expected indexes of this track. Program IDs are signed here because the track's program
    // lists mix event IDs with markers in one signed type.
    std::array<std::set<std::int32_t>, 16> programs;
    std::set<std::uint32_t> controllers[128][16];
    std::uint32_t previous = 0;
    for (const std::uint32_t id : ids) {
      const CLocalMIDIEvent* e = track->Find(id);
      if (!e) {
        broken.push_back(where + "list ID " + std::to_string(id) + " not in the map");
        continue;
      }
      // Equal time stamps are allowed. The comparison is with the event just before, so times 0,
      // 480, 240, 300 report only the 240.
      if (e->time_stamp() < previous)
        broken.push_back(where + "out of time order at " + std::to_string(id));
      previous = e->time_stamp();
      if (const CLocalChannelEvent* c = AsChannel(e); c && c->channel() < 16) {
        // Each channel event counts by itself, so a note with its note-off adds 2 to its channel.
        ++channel_events[c->channel()];
        if (c->status() == status::kProgramChange)
          programs[c->channel()].insert(static_cast<std::int32_t>(id));
        if (c->status() == status::kControlChange && c->data1() < 128)
          controllers[c->data1()][c->channel()].insert(id);
      } else if (const CLocalMetaEvent* m = AsMeta(e); m && m->meta_type() == 0x51) {
        // The track ID is part of the key because an event ID is looked up within its own track.
        tempo_events.insert({track_id, id});
      }
    }

    for (unsigned ch = 0; ch < 16; ++ch) {
      std::set<std::int32_t> listed;
      int markers = 0;
      for (const std::int32_t entry : track->program_changes(ch).entries()) {
        // A marker is not an event ID and must stay out of the comparison with the events found; a
        // channel may have at most one, and it must be its own.
        if (ProgramChangeList::IsMarker(entry)) {
          ++markers;
          if (entry != ProgramChangeList::MarkerFor(static_cast<int>(ch)))
            broken.push_back(where + "foreign marker on channel " + std::to_string(ch));
        } else {
          listed.insert(entry);
        }
      }
      if (listed != programs[ch])
        broken.push_back(where + "program list of channel " + std::to_string(ch));
      if (markers > 1) broken.push_back(where + "two markers on channel " + std::to_string(ch));
      for (unsigned cc = 0; cc < 128; ++cc) {
        const ControllerList& list = track->controllers(cc, ch);
        // Sets alone would hide a repeated ID: a list 5, 5, 7 equals the set 5, 7, but its size of
        // 3 gives it away.
        if (std::set<std::uint32_t>(list.ids.begin(), list.ids.end()) != controllers[cc][ch] ||
            list.ids.size() != controllers[cc][ch].size())
          broken.push_back(where + "controller list " + std::to_string(cc) + "/" +
                           std::to_string(ch));
        const auto earlier = [&](std::uint32_t a, std::uint32_t b) {
          return track->Find(a)->time_stamp() < track->Find(b)->time_stamp();
        };
        // Order is required only while the list says it is in time order. The comparison is
        // strict, so events sharing a time stamp pass in either order.
        if (list.in_time_order && list.ids.size() == controllers[cc][ch].size() &&
            !std::is_sorted(list.ids.begin(), list.ids.end(), earlier))
          broken.push_back(where + "controller list out of order " + std::to_string(cc));
      }
      for (const ChannelRoleTable* table : {&track->vibra_table(), &track->led_table()}) {
        // An entry may name an event whose values changed since; its kind cannot change.
        const auto names = [&](std::uint32_t id, std::int32_t status) {
          // An empty slot is valid; a filled one must name a channel event of this channel and of
          // the kind the slot is for.
          if (id == kNoEvent) return true;
          const CLocalChannelEvent* c = AsChannel(track->Find(id));
          return c && c->channel() == ch && c->status() == status;
        };
        if (!names(table->bank_msb[ch], status::kControlChange) ||
            !names(table->bank_lsb[ch], status::kControlChange) ||
            !names(table->program_change[ch], status::kProgramChange))
          broken.push_back(where + "role table of channel " + std::to_string(ch));
      }
    }
  }

  for (std::uint8_t ch = 0; ch < 16; ++ch) {
    std::int32_t counted = 0;
    sequence.GetChannelEventCount(ch, &counted);
    if (counted != channel_events[ch]) broken.push_back("channel counter " + std::to_string(ch));
  }
  std::set<std::pair<std::uint32_t, std::uint32_t>> listed;
  std::uint32_t previous = 0;
  for (const EventRef& ref : sequence.tempo_list()) {
    const CLocalMIDIEvent* e = sequence.Resolve(ref);
    // A reference whose event is gone is passed over here; the comparison of both sets below still
    // reports a living tempo event that the list lacks.
    if (!e) continue;
    listed.insert({ref.track_id, ref.event_id});
    if (e->time_stamp() < previous) broken.push_back("tempo list out of order");
    previous = e->time_stamp();
  }
  if (listed != tempo_events) broken.push_back("tempo list entries");
  return broken;
}

}  // namespace tonebase::testing
