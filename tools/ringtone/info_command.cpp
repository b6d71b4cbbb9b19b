// ringtone info FILE|- [--json] [--profile NAME|FILE]: what a ringtone holds, read through the
// library's interfaces.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/enum_unknown.h"
#include "platform/com/enum_variant.h"
#include "platform/com/utf16.h"
#include "ringsmith/profiles/instrument_names.h"
#include "ringsmith/profiles/phone_profile.h"
#include "tonebase/midi_collections.h"
#include "tools/ringtone/command_line.h"
#include "tools/ringtone/commands.h"
#include "tools/ringtone/document.h"
#include "tools/ringtone/json_text.h"
#include "tools/ringtone/profile_choice.h"
#include "tools/ringtone/report.h"
#include "tools/ringtone/sequence_time.h"
#include "tools/ringtone/sequence_tracks.h"

namespace ringtone {

namespace {

using tonebase::IMIDISequence;
using tonebase::IMIDITrack;

// Counted from 0, as the library counts channels; both printers add 1, so this one shows as
// channel 10, the percussion channel of General MIDI.
constexpr unsigned kPercussionChannel = 9;

// One row of the channel list. Gather fills a row for each channel a track's instruments name, so
// a channel used in tracks 1 and 3 gets two rows, told apart by track.
struct ChannelInfo {
  std::uint32_t track = 0;  // the track's place in the file, from 1
  unsigned channel = 0;     // 0..15
  int program = -1;         // the first program change's program; -1 when none
  // The fixed word "Percussion" on the percussion channel, otherwise the name looked up for
  // program.
  std::string instrument;
  std::int32_t polyphony = 0;
  bool vibra = false;
  std::int32_t events = 0;
  // Counted from 0 as the library gives it, and shown one higher. Below 0 means the channel has no
  // priority, and the printers then hide mip as well.
  std::int32_t priority = -1;
  std::int32_t mip = -1;
};

// What Gather collects and the two printers read. Gather ignores the result of most getters, so a
// default here is what gets printed when a getter fails without writing its output.
struct SequenceInfo {
  int format = 0;
  std::uint32_t tracks = 0;
  std::uint32_t ticks_per_quarter_note = 0;
  std::uint32_t duration = 0;
  double seconds = 0;
  std::string name;
  std::string copyright;
  std::int32_t numerator = 4;
  std::int32_t denominator = 4;
  bool sp_midi = false;
  std::vector<ChannelInfo> channels;
};

std::string Text(com::Bstr& text) {
  return com::to_utf8(text.view());
}

// The first program of a channel: the program of its earliest program change.
int FirstProgram(IMIDITrack& track, unsigned channel) {
  // The list holds places of events in the track, not programs, so each entry is looked up with
  // GetEvent before its program can be read.
  com::VARIANT list;
  if (com::failed(track.GetProgChanges(static_cast<std::uint8_t>(channel), &list))) return -1;
  const auto* array = list.get_if<com::SafeArray>();
  if (!array) return -1;
  for (std::int32_t entry : array->elements<std::int32_t>()) {
    if (entry < 0) continue;  // the channel's implicit instrument
    com::ComPtr<tonebase::IMIDIEvent> event;
    // An entry that cannot be read is passed over rather than ending the search, so the result is
    // the first program change that can be read.
    if (com::failed(track.GetEvent(static_cast<std::uint32_t>(entry), event.put()))) continue;
    std::uint8_t program = 0;
    if (auto channel_event = event.query<tonebase::IMIDIChannelEvent>();
        channel_event && com::succeeded(channel_event->get_Data1(&program)))
      return program;
  }
  // Reached when the list holds nothing but negative entries, or none that could be read. The
  // caller takes -1 as "no program change".
  return -1;
}

// Fills info from the sequence, then walks the tracks and the channels of each. Only a failure to
// list the tracks is returned; a failing getter leaves its field alone and a track without
// instruments is skipped, so a damaged ringtone still gets a report.
com::HRESULT Gather(IMIDISequence& sequence, const ringsmith::profiles::PhoneProfile& profile,
                    ringsmith::profiles::NameSettings names, SequenceInfo* info) {
  tonebase::MIDITYPES format = tonebase::mtZero;
  sequence.get_PersistType(&format);
  info->format = format;
  sequence.get_TicksPerQuarterNote(&info->ticks_per_quarter_note);
  sequence.get_Duration(&info->duration);
  // The conversion to seconds needs the duration and the ticks per quarter note, so both must be
  // read before it.
  info->seconds = PlayingSeconds(sequence, info->duration, info->ticks_per_quarter_note);
  com::Bstr text;
  if (com::succeeded(sequence.get_SequenceName(text.put()))) info->name = Text(text);
  if (com::succeeded(sequence.get_CopyrightNotice(text.put()))) info->copyright = Text(text);
  sequence.get_TimeSigNumerator(&info->numerator);
  sequence.get_TimeSigDenominator(&info->denominator);
  // Compared with S_OK because S_FALSE, the usual "no" of such a method, is a success code too and
  // would pass a succeeded() test.
  info->sp_midi = sequence.IsSPMIDI() == com::S_OK;

  std::vector<com::ComPtr<IMIDITrack>> tracks;
  if (com::HRESULT hr = TracksOf(sequence, &tracks); com::failed(hr)) return hr;
  std::uint32_t fetched = 0;
  for (const auto& track : tracks) {
    // Counted before anything can skip the track, so later tracks keep their place in the file: if
    // track 2 has no instruments, the next one is still number 3.
    const std::uint32_t number = ++info->tracks;
    com::ComPtr<com::IUnknown> instruments_unknown;
    if (com::failed(track->get_Instruments(instruments_unknown.put()))) continue;
    auto instruments = instruments_unknown.query<com::IEnumVARIANT>();
    com::VARIANT channel_value;
    // Takes one channel at a time. The enumerator answers other than S_OK once it has run out,
    // which ends the loop, and a null enumerator never enters it.
    while (instruments && instruments->Next(1, &channel_value, &fetched) == com::S_OK &&
           fetched == 1) {
      const auto* channel = channel_value.get_if<std::uint32_t>();
      // Values of another type or above 15 are dropped, which also makes the narrowing to 8 bits
      // below lossless.
      if (!channel || *channel > 15) continue;
      ChannelInfo c;
      c.track = number;
      c.channel = *channel;
      const auto ch = static_cast<std::uint8_t>(*channel);
      c.program = FirstProgram(*track, *channel);
      if (c.channel == kPercussionChannel) {
        c.instrument = "Percussion";
      } else {
        // Without a program change the name of program 0 is looked up, while c.program stays -1:
        // the row then shows an instrument name beside a program of null or "-".
        ringsmith::profiles::GetInstrumentName(profile, names, c.program < 0 ? 0 : c.program,
                                               &c.instrument);
      }
      track->GetPolyphony(ch, &c.polyphony);
      std::int32_t vibra = 0;
      track->IsVibraAlert(ch, &vibra);
      c.vibra = vibra != 0;
      c.events = ChannelEventCount(*track, ch);
      // The default of -1 stays when the call leaves priority unset, and the MIP value is asked
      // for only when there is a priority.
      sequence.GetSPPriority(ch, &c.priority);
      if (c.priority >= 0) sequence.GetMIP(ch, 1, &c.mip);
      info->channels.push_back(std::move(c));
    }
  }
  return com::S_OK;
}

// Writes the object by hand, so each text taken from the ringtone or the command line has to go
// through JsonString to keep the output parseable.
void PrintJson(const std::string& file, const SequenceInfo& s) {
  std::printf("{\n  \"file\": %s,\n  \"format\": %d,\n  \"tracks\": %u,\n",
              JsonString(file).c_str(), s.format, s.tracks);
  std::printf("  \"ticks_per_quarter_note\": %u,\n  \"duration_ticks\": %u,\n",
              s.ticks_per_quarter_note, s.duration);
  std::printf("  \"duration_seconds\": %.3f,\n  \"name\": %s,\n  \"copyright\": %s,\n", s.seconds,
              JsonString(s.name).c_str(), JsonString(s.copyright).c_str());
  std::printf("  \"time_signature\": \"%d/%d\",\n  \"sp_midi\": %s,\n  \"channels\": [",
              s.numerator, s.denominator, s.sp_midi ? "true" : "false");
  for (std::size_t i = 0; i < s.channels.size(); ++i) {
    const ChannelInfo& c = s.channels[i];
    // The comma goes before every entry but the first, so none trails the last one.
    std::printf("%s\n    {\"track\": %u, \"channel\": %u, \"instrument\": %s, \"program\": ",
                i ? "," : "", c.track, c.channel + 1, JsonString(c.instrument).c_str());
    if (c.program < 0)
      std::printf("null");
    else
      std::printf("%d", c.program);
    std::printf(", \"polyphony\": %d, \"vibra_alert\": %s, \"events\": %d, \"priority\": ",
                c.polyphony, c.vibra ? "true" : "false", c.events);
    // Only the priority is raised by 1; mip is printed as it is. A stored priority of 0 with mip 4
    // gives "priority": 1, "mip": 4.
    if (c.priority < 0)
      std::printf("null, \"mip\": null}");
    else
      std::printf("%d, \"mip\": %d}", c.priority + 1, c.mip);
  }
  // Without channels the bracket closes at once, as [].
  std::printf("%s]\n}\n", s.channels.empty() ? "" : "\n  ");
}

// The same facts as PrintJson for a reader, with "-" where the JSON has null.
void PrintText(const std::string& file, const SequenceInfo& s) {
  std::printf("File:            %s\n", file.c_str());
  std::printf("Format:          %d\n", s.format);
  std::printf("Tracks:          %u\n", s.tracks);
  std::printf("Ticks/quarter:   %u\n", s.ticks_per_quarter_note);
  std::printf("Duration:        %u ticks (%.2f s)\n", s.duration, s.seconds);
  std::printf("Name:            %s\n", s.name.c_str());
  std::printf("Copyright:       %s\n", s.copyright.c_str());
  std::printf("Time signature:  %d/%d\n", s.numerator, s.denominator);
  std::printf("SP-MIDI:         %s\n", s.sp_midi ? "yes" : "no");
  if (s.channels.empty()) return;
  // These column widths are repeated in the row format below; change both together or the columns
  // no longer line up.
  std::printf("\n%-6s %-8s %-26s %-8s %-10s %-6s %-7s %-9s %s\n", "Track", "Channel", "Instrument",
              "Program", "Polyphony", "Vibra", "Events", "Priority", "MIP");
  for (const ChannelInfo& c : s.channels) {
    const std::string program = c.program < 0 ? "-" : std::to_string(c.program);
    const std::string priority = c.priority < 0 ? "-" : std::to_string(c.priority + 1);
    const std::string mip = c.priority < 0 ? "-" : std::to_string(c.mip);
    std::printf("%-6u %-8u %-26s %-8s %-10d %-6s %-7d %-9s %s\n", c.track, c.channel + 1,
                c.instrument.c_str(), program.c_str(), c.polyphony, c.vibra ? "yes" : "no",
                c.events, priority.c_str(), mip.c_str());
  }
}

}  // namespace

int RunInfo(const std::vector<std::string>& args) {
  std::string error;
  // The first list holds the flags that stand alone, the second the options that take a value.
  const auto line = CommandLine::Parse(args, {{"--json"}, {"--profile"}}, &error);
  if (!line) return UsageError("info", error);
  if (line->operands().size() != 1) return UsageError("info", "one FILE expected");
  const std::string& file = line->operands()[0];

  ringsmith::profiles::PhoneProfile profile;
  ringsmith::profiles::NameSettings names{false, true};  // the General MIDI names
  std::string message;
  if (const auto name = line->value("--profile")) {
    if (com::HRESULT hr = LoadNamedProfile(*name, &profile, &message); com::failed(hr)) {
      return Fail(message, hr);
    }
    // Set only once the profile has loaded; without --profile the lookup gets an empty profile
    // with its names switched off.
    names.enable_profile = true;
  }

  com::ComPtr<IMIDISequence> sequence;
  if (com::HRESULT hr = LoadDocument(file, &sequence, &message); com::failed(hr)) {
    return Fail(message, hr);
  }
  SequenceInfo info;
  if (com::HRESULT hr = Gather(*sequence, profile, names, &info); com::failed(hr)) {
    return Fail("the tracks of " + Quoted(file) + " cannot be listed", hr);
  }
  // The JSON keeps a file of "-" as typed, while the text form spells it out as standard input.
  if (line->has("--json"))
    PrintJson(file, info);
  else
    PrintText(file == "-" ? "standard input" : file, info);
  return kExitSuccess;
}

}  // namespace ringtone
