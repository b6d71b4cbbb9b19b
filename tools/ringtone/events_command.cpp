// ringtone events FILE|- [--csv|--json]: one line per event, track by track in each track's
// order. --csv writes the records of the midicsv format (tracks from 1, channels 0 to 15, as that
// format has them, each track's End_track at its last event, so that csvmidi rebuilds a file of
// the same length); --json one object per track with its events; the plain listing counts
// channels 1 to 16.

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "platform/com/enum_unknown.h"
#include "tonebase/midi_event.h"
#include "tools/ringtone/command_line.h"
#include "tools/ringtone/commands.h"
#include "tools/ringtone/document.h"
#include "tools/ringtone/json_text.h"
#include "tools/ringtone/report.h"
#include "tools/ringtone/sequence_tracks.h"

namespace ringtone {

namespace {

using tonebase::IMIDIEvent;

// One event copied out of the library, so that printing needs no further calls. status decides
// which of the fields below count, and the others stay 0 or empty. The writers below compare it
// with the bare kind, such as 0x90, and take the channel from its own field.
struct Event {
  std::uint32_t time = 0;
  std::int32_t status = 0;
  std::uint8_t channel = 0, data1 = 0, data2 = 0;  // channel events
  std::uint8_t meta_type = 0;                      // meta events
  std::vector<std::uint8_t> data;                  // meta and system events
};

// Gives an empty vector when the value holds no array, and a copy of the bytes otherwise, so the
// result outlives the VARIANT.
std::vector<std::uint8_t> BytesOf(const com::VARIANT& value) {
  const auto* array = value.get_if<com::SafeArray>();
  if (!array) return {};
  const auto bytes = array->elements<std::uint8_t>();
  return {bytes.begin(), bytes.end()};
}

// Finds the kind of event by asking the object for one interface after another. A getter that
// fails makes the whole read false, and RunEvents then leaves the event out instead of showing
// fields left at 0. An event with none of the three interfaces is still kept, with its time and
// status.
bool Read(IMIDIEvent& e, Event* out) {
  tonebase::MIDISTATUS status = tonebase::mcUnknown;
  if (com::failed(e.get_Status(&status)) || com::failed(e.get_TimeStamp(&out->time))) return false;
  out->status = status;
  auto self = com::ComPtr<IMIDIEvent>::share(&e);
  if (auto c = self.query<tonebase::IMIDIChannelEvent>()) {
    return com::succeeded(c->get_Channel(&out->channel)) &&
           com::succeeded(c->get_Data1(&out->data1)) && com::succeeded(c->get_Data2(&out->data2));
  }
  com::VARIANT data;
  if (auto m = self.query<tonebase::IMIDIMetaEvent>()) {
    if (com::failed(m->get_MetaType(&out->meta_type)) || com::failed(m->get_MetaData(&data)))
      return false;
  } else if (auto s = self.query<tonebase::IMIDISystemEvent>()) {
    if (com::failed(s->get_MetaData(&data))) return false;
  }
  out->data = BytesOf(data);
  return true;
}

// A text field of the CSV format: quoted, quotes doubled, backslashes doubled, bytes that are not
// graphic Latin-1 characters as a backslash and three octal digits.
std::string CsvText(std::span<const std::uint8_t> bytes) {
  std::string out = "\"";
  for (std::uint8_t b : bytes) {
    if (b == '"') {
      out += "\"\"";
    } else if (b == '\\') {
      out += "\\\\";
    } else if (b < 0x20 || (b >= 0x7F && b < 0xA0)) {
      char octal[8];
      // Three digits even for small values, so a digit that follows in the text is not read as
      // part of the code: a line feed becomes \012. Bytes from 0xA0 up pass unchanged, as Latin-1
      // characters.
      std::snprintf(octal, sizeof octal, "\\%03o", b);
      out += octal;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out + "\"";
}

// The count comes first, so that a reader knows how many fields follow: the bytes F0 F7 give 2,
// 240, 247, and no bytes give 0.
std::string ByteList(std::span<const std::uint8_t> bytes) {
  std::string out = std::to_string(bytes.size());
  for (std::uint8_t b : bytes)
    out += ", " + std::to_string(b);
  return out;
}

// Gives the record from its type name on; RunEvents puts track and time before it. Channel kinds
// and system messages return from the first switch, and only meta events, status 0xFF, get past
// it.
std::string CsvRecord(const Event& e) {
  const std::string ch = std::to_string(e.channel);
  const std::string d1 = std::to_string(e.data1), d2 = std::to_string(e.data2);
  switch (e.status) {
    case 0x80:
      return "Note_off_c, " + ch + ", " + d1 + ", " + d2;
    case 0x90:
      return "Note_on_c, " + ch + ", " + d1 + ", " + d2;
    case 0xA0:
      return "Poly_aftertouch_c, " + ch + ", " + d1 + ", " + d2;
    case 0xB0:
      return "Control_c, " + ch + ", " + d1 + ", " + d2;
    case 0xC0:
      return "Program_c, " + ch + ", " + d1;
    case 0xD0:
      return "Channel_aftertouch_c, " + ch + ", " + d1;
    case 0xE0:
      // Two 7-bit halves, the low one first: data bytes 0 and 64 give 64 * 128 = 8192, the middle
      // of the range.
      return "Pitch_bend_c, " + ch + ", " + std::to_string(e.data1 | (e.data2 << 7));
    case 0xF0:
      return "System_exclusive, " + ByteList(e.data);
    case 0xFF:
      break;
    default: {
      // Other system messages travel as they stand on the wire, status byte first.
      std::vector<std::uint8_t> wire{static_cast<std::uint8_t>(e.status)};
      wire.insert(wire.end(), e.data.begin(), e.data.end());
      // ByteList counts the status byte too: status 0xF2 with data 10 and 20 gives 3, 242, 10, 20.
      return "System_exclusive_packet, " + ByteList(wire);
    }
  }
  const auto& d = e.data;
  // Indexed by the meta type itself; type 0 is no text, so its slot is empty and the test below
  // starts at 1.
  static const char* const kTextTypes[] = {
      nullptr,   "Text_t",   "Copyright_t", "Title_t", "Instrument_name_t",
      "Lyric_t", "Marker_t", "Cue_point_t"};
  if (e.meta_type >= 1 && e.meta_type <= 7)
    return std::string(kTextTypes[e.meta_type]) + ", " + CsvText(d);
  // A fixed-size type is decoded only when its data has the length that type calls for. Otherwise
  // it falls to the last line, which writes the raw bytes: a tempo event of just 07 A1 becomes
  // Unknown_meta_event, 81, 2, 7, 161. So no index below runs past the data, and the bytes still
  // reach the output.
  switch (e.meta_type) {
    case 0x00:
      if (d.size() == 2) return "Sequence_number, " + std::to_string((d[0] << 8) | d[1]);
      break;
    case 0x20:
      if (d.size() == 1) return "Channel_prefix, " + std::to_string(d[0]);
      break;
    case 0x21:
      if (d.size() == 1) return "MIDI_port, " + std::to_string(d[0]);
      break;
    case 0x51:
      // Three bytes, highest first: 07 A1 20 gives 458752 + 41216 + 32 = 500000 microseconds per
      // quarter note.
      if (d.size() == 3) return "Tempo, " + std::to_string((d[0] << 16) | (d[1] << 8) | d[2]);
      break;
    case 0x54:
      if (d.size() == 5)
        return "SMPTE_offset, " + std::to_string(d[0]) + ", " + std::to_string(d[1]) + ", " +
               std::to_string(d[2]) + ", " + std::to_string(d[3]) + ", " + std::to_string(d[4]);
      break;
    case 0x58:
      if (d.size() == 4)
        return "Time_signature, " + std::to_string(d[0]) + ", " + std::to_string(d[1]) + ", " +
               std::to_string(d[2]) + ", " + std::to_string(d[3]);
      break;
    case 0x59:
      // The first byte is signed, flats below zero: 0xFD gives -3, three flats.
      if (d.size() == 2)
        return "Key_signature, " + std::to_string(static_cast<std::int8_t>(d[0])) + ", " +
               (d[1] ? "\"minor\"" : "\"major\"");
      break;
    case 0x7F:
      return "Sequencer_specific, " + ByteList(d);
    default:
      break;
  }
  return "Unknown_meta_event, " + std::to_string(e.meta_type) + ", " + ByteList(d);
}

std::string PlainLine(const Event& e) {
  static const char* const kChannelNames[] = {"Note off",  "Note on",        "Poly pressure",
                                              "Control",   "Program change", "Channel pressure",
                                              "Pitch bend"};
  char line[128];
  // Only bare kinds pass, and they divide evenly into the table: 0xB0 gives (176 - 128) / 16 = 3,
  // Control.
  if (e.status >= 0x80 && e.status <= 0xE0 && e.status % 16 == 0) {
    const char* name = kChannelNames[(e.status - 0x80) / 16];
    // Program change and channel pressure carry one data byte.
    if (e.status == 0xC0 || e.status == 0xD0)
      std::snprintf(line, sizeof line, "channel %-2u  %-16s %3u", e.channel + 1u, name, e.data1);
    else
      std::snprintf(line, sizeof line, "channel %-2u  %-16s %3u %3u", e.channel + 1u, name, e.data1,
                    e.data2);
    // The return type makes a std::string of the buffer before it goes away.
    return line;
  }
  if (e.status == 0xFF) {
    std::snprintf(line, sizeof line, "meta 0x%02X  %zu bytes", e.meta_type, e.data.size());
    return line;
  }
  std::snprintf(line, sizeof line, "system 0x%02X  %zu bytes", static_cast<unsigned>(e.status),
                e.data.size());
  return line;
}

const char* JsonKind(const Event& e) {
  switch (e.status) {
    case 0x80:
      return "note_off";
    case 0x90:
      return "note_on";
    case 0xA0:
      return "poly_pressure";
    case 0xB0:
      return "control";
    case 0xC0:
      return "program_change";
    case 0xD0:
      return "channel_pressure";
    case 0xE0:
      return "pitch_bend";
    case 0xFF:
      return "meta";
    default:
      return "system";
  }
}

std::string JsonBytes(std::span<const std::uint8_t> bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i)
    out += (i ? ", " : "") + std::to_string(bytes[i]);
  return out + "]";
}

// Channels count from 1 here, unlike in the CSV, and data2 is left out for the two kinds that
// carry a single data byte, so that its 0 is not mistaken for data.
std::string JsonEvent(const Event& e) {
  std::string out = "{\"tick\": " + std::to_string(e.time) + ", \"kind\": \"" + JsonKind(e) + "\"";
  if (e.status >= 0x80 && e.status <= 0xE0) {
    out += ", \"channel\": " + std::to_string(e.channel + 1) +
           ", \"data1\": " + std::to_string(e.data1);
    if (e.status != 0xC0 && e.status != 0xD0) out += ", \"data2\": " + std::to_string(e.data2);
  } else if (e.status == 0xFF) {
    out += ", \"type\": " + std::to_string(e.meta_type) + ", \"data\": " + JsonBytes(e.data);
  } else {
    out += ", \"status\": " + std::to_string(e.status) + ", \"data\": " + JsonBytes(e.data);
  }
  return out + "}";
}

}  // namespace

// Everything is read into tracks before the first line is printed, so a file that cannot be loaded
// or listed leaves standard output empty.
int RunEvents(const std::vector<std::string>& args) {
  std::string error;
  const auto line = CommandLine::Parse(args, {{"--csv", "--json"}, {}}, &error);
  if (!line) return UsageError("events", error);
  if (line->operands().size() != 1) return UsageError("events", "one FILE expected");
  const std::string& file = line->operands()[0];
  const bool csv = line->has("--csv");
  const bool json = line->has("--json");
  if (csv && json) return UsageError("events", "either --csv or --json");

  com::ComPtr<tonebase::IMIDISequence> sequence;
  std::string message;
  if (com::HRESULT hr = LoadDocument(file, &sequence, &message); com::failed(hr)) {
    return Fail(message, hr);
  }

  // The tracks and their events first: the CSV header counts the tracks.
  std::vector<std::vector<Event>> tracks;
  std::vector<com::ComPtr<tonebase::IMIDITrack>> track_list;
  if (com::HRESULT hr = TracksOf(*sequence, &track_list); com::failed(hr)) {
    return Fail("the tracks of " + Quoted(file) + " cannot be listed", hr);
  }
  std::uint32_t fetched = 0;
  for (const auto& track : track_list) {
    com::ComPtr<com::IUnknown> events_unknown;
    if (com::failed(track->EnumEvents(-1, -1, events_unknown.put()))) continue;
    auto events = events_unknown.query<com::IEnumUnknown>();
    // Added before the first event is fetched, so that a track without events still counts in the
    // header and keeps its number.
    tracks.emplace_back();
    com::ComPtr<com::IUnknown> event;
    // Events are fetched one at a time, and any answer other than S_OK with one event ends the
    // track.
    while (events && events->Next(1, event.put(), &fetched) == com::S_OK && fetched == 1) {
      Event e;
      if (auto handle = event.query<IMIDIEvent>(); handle && Read(*handle, &e))
        tracks.back().push_back(std::move(e));
    }
  }

  tonebase::MIDITYPES format = tonebase::mtZero;
  std::uint32_t division = 0;
  sequence->get_PersistType(&format);
  sequence->get_TicksPerQuarterNote(&division);
  if (json) {
    std::printf("{\n  \"file\": %s,\n  \"format\": %d,\n  \"ticks_per_quarter_note\": %u,\n",
                JsonString(file).c_str(), static_cast<int>(format), division);
    std::printf("  \"tracks\": [");
    // Separators go before each item but the first, and an empty list closes on the same line, as
    // [].
    for (std::size_t t = 0; t < tracks.size(); ++t) {
      std::printf("%s\n    {\"track\": %zu, \"events\": [", t ? "," : "", t + 1);
      for (std::size_t i = 0; i < tracks[t].size(); ++i)
        std::printf("%s\n      %s", i ? "," : "", JsonEvent(tracks[t][i]).c_str());
      std::printf("%s]}", tracks[t].empty() ? "" : "\n    ");
    }
    std::printf("%s]\n}\n", tracks.empty() ? "" : "\n  ");
    return kExitSuccess;
  }
  if (csv) {
    std::printf("0, 0, Header, %d, %zu, %u\n", static_cast<int>(format), tracks.size(), division);
  }
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    if (csv) std::printf("%zu, 0, Start_track\n", t + 1);
    for (const Event& e : tracks[t]) {
      if (csv)
        std::printf("%zu, %u, %s\n", t + 1, e.time, CsvRecord(e).c_str());
      else
        std::printf("track %-3zu tick %-9u %s\n", t + 1, e.time, PlainLine(e).c_str());
    }
    // An empty track has no last event, so it ends at tick 0.
    if (csv)
      std::printf("%zu, %u, End_track\n", t + 1, tracks[t].empty() ? 0u : tracks[t].back().time);
  }
  if (csv) std::printf("0, 0, End_of_file\n");
  return kExitSuccess;
}

}  // namespace ringtone
