#pragma once
// A track as text, for the command tests: EventTexts lists the events in list order the way the
// edge cases are stated (notes as one entry with their span), StateDump everything a track edit
// can change (records, list order, indexes, the sequence's counters and tempo list), so that
// two tracks edited two ways can be compared whole.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tonebase/model/local_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase::testing {

inline std::string Hex(std::int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
  return text;
}

// "note 0:60 0-960" (channel:pitch start-stop; a note-on without note-off shows its own time
// twice), "off 0:60 720" for a note-off that ends no note, "cc 0:7=100 500", "pc 0:5 480",
// "chan E0 0:0:64 100" for other channel events, "tempo 480", "meta 6 960", "sys F0 0".
inline std::vector<std::string> EventTexts(const CLocalMIDITrack& track) {
  std::set<std::uint32_t> ending;
  for (const std::uint32_t id : track.list().ids())
    if (const CLocalChannelEvent* c = AsChannel(track.Find(id));
        c && c->status() == status::kNoteOn)
      ending.insert(c->note_off_id());
  std::vector<std::string> out;
  for (const std::uint32_t id : track.list().ids()) {
    const CLocalMIDIEvent* e = track.Find(id);
    const std::string time = std::to_string(e->time_stamp());
    if (const CLocalChannelEvent* c = AsChannel(e)) {
      const std::string at = std::to_string(c->channel()) + ":";
      switch (c->status()) {
        case status::kNoteOn: {
          const CLocalChannelEvent* off = AsChannel(track.Find(c->note_off_id()));
          const std::string stop = off ? std::to_string(off->time_stamp()) : time;
          out.push_back("note " + at + std::to_string(c->data1()) + " " + time + "-" + stop);
          break;
        }
        case status::kNoteOff:
          if (!ending.count(id))
            out.push_back("off " + at + std::to_string(c->data1()) + " " + time);
          break;
        case status::kControlChange:
          out.push_back("cc " + at + std::to_string(c->data1()) + "=" + std::to_string(c->data2()) +
                        " " + time);
          break;
        case status::kProgramChange:
          out.push_back("pc " + at + std::to_string(c->data1()) + " " + time);
          break;
        default:
          out.push_back("chan " + Hex(c->status()) + " " + at + std::to_string(c->data1()) + ":" +
                        std::to_string(c->data2()) + " " + time);
      }
    } else if (const CLocalMetaEvent* m = AsMeta(e)) {
      out.push_back(m->meta_type() == 0x51 ? "tempo " + time
                                           : "meta " + std::to_string(m->meta_type()) + " " + time);
    } else {
      out.push_back("sys " + Hex(e->status()) + " " + time);
    }
  }
  return out;
}

// Everything of the track and of the sequence's bookkeeping, one line per item. Program-change
// lists are given sorted (their order is only defined once sorted); controller lists as they
// stand.
inline std::vector<std::string> StateDump(CMIDISequence& sequence, std::uint32_t track_id) {
  const CLocalMIDITrack& track = *sequence.FindTrack(track_id);
  std::vector<std::string> out;
  for (const std::uint32_t id : track.list().ids()) {
    const CLocalMIDIEvent* e = track.Find(id);
    std::string line =
        std::to_string(id) + "@" + std::to_string(e->time_stamp()) + " " + Hex(e->status());
    if (const CLocalChannelEvent* c = AsChannel(e)) {
      line += " " + std::to_string(c->channel()) + ":" + std::to_string(c->data1()) + ":" +
              std::to_string(c->data2()) + " off=" + std::to_string(c->note_off_id());
    } else {
      const std::span<const std::uint8_t> data = track.DataOf(*e);
      if (const CLocalMetaEvent* m = AsMeta(e)) line += " type " + std::to_string(m->meta_type());
      for (const std::uint8_t byte : data)
        line += " " + Hex(byte);
    }
    out.push_back(line);
  }
  const auto time_of = [&](std::uint32_t id) { return track.Find(id)->time_stamp(); };
  for (unsigned ch = 0; ch < 16; ++ch) {
    std::vector<std::int32_t> entries = track.program_changes(ch).entries();
    std::sort(entries.begin(), entries.end(), [&](std::int32_t a, std::int32_t b) {
      if (ProgramChangeList::IsMarker(a) || ProgramChangeList::IsMarker(b))
        return ProgramChangeList::IsMarker(a) && !ProgramChangeList::IsMarker(b);
      const auto ta = time_of(static_cast<std::uint32_t>(a));
      const auto tb = time_of(static_cast<std::uint32_t>(b));
      return ta != tb ? ta < tb : static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
    });
    std::string line = "programs " + std::to_string(ch) + ":";
    for (const std::int32_t entry : entries)
      line += " " + std::to_string(entry);
    out.push_back(line);
    for (unsigned cc = 0; cc < 128; ++cc) {
      const ControllerList& list = track.controllers(cc, ch);
      if (list.ids.empty()) continue;
      line = "controllers " + std::to_string(cc) + "/" + std::to_string(ch) + ":";
      for (const std::uint32_t id : list.ids)
        line += " " + std::to_string(id);
      out.push_back(line);
    }
    for (const ChannelRoleTable* table : {&track.vibra_table(), &track.led_table()})
      out.push_back("roles " + std::to_string(ch) + ": " + std::to_string(table->bank_msb[ch]) +
                    " " + std::to_string(table->bank_lsb[ch]) + " " +
                    std::to_string(table->program_change[ch]));
    std::int32_t count = 0;
    sequence.GetChannelEventCount(static_cast<std::uint8_t>(ch), &count);
    out.push_back("channel events " + std::to_string(ch) + ": " + std::to_string(count));
  }
  std::string tempo = "tempo list:";
  for (const EventRef& ref : sequence.tempo_list())
    tempo += " " + std::to_string(ref.track_id) + "/" + std::to_string(ref.event_id);
  out.push_back(tempo);
  out.push_back("modified " + std::to_string(track.modified()) + " next id " +
                std::to_string(track.next_event_id()));
  return out;
}

}  // namespace tonebase::testing
