/*
 * Builds MIDI files for the tests and turns a sequence's tracks back into values that are easy to
 * compare. The generator writes bytes through the small Put helpers, and WriteFile stores them for
 * the program to open. In the other direction, Tracks collects the track interfaces, and one
 * shared event loop feeds both the text and the velocity readers. Failed enumerations yield empty
 * results instead of test failures, so a test that depends on the contents should check the size.
 */
#include "tests/ringsmith/editing/operations/operations_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <cstdio>
#include <fstream>

#include "platform/com/enum_unknown.h"
#include "tests/support/screenshots.h"
#include "tonebase/midi_event.h"

namespace operations_test {

namespace {

// MIDI files store numbers high byte first: 480 becomes 0x01 0xE0. Bits above the sixteenth are
// dropped.
void Put16(std::vector<std::uint8_t>& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Variable-length numbers carry seven bits per byte, highest group first, with the top bit set on
// every byte but the last. 480 splits into 0x60 and 3 and is written as 0x83 0x60. Five bytes hold
// any 32-bit value, and the loop runs at least once so that 0 still gives one byte.
void PutVarLen(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t bytes[5];
  int n = 0;
  do {
    bytes[n++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n-- > 0)
    out.push_back(static_cast<std::uint8_t>(bytes[n] | (n > 0 ? 0x80 : 0)));
}

// Calls call(event, owned) for each event in enumeration order. The second argument lets the
// callback query the same object for its more specific interfaces.
template <class Call>
void ForEachEvent(tonebase::IMIDITrack& track, Call call) {
  com::ComPtr<com::IUnknown> collection;
  if (com::failed(track.EnumEvents(-1, -1, collection.put()))) return;
  const auto events = collection.query<com::IEnumUnknown>();
  if (!events) return;
  for (;;) {
    com::IUnknown* item = nullptr;
    std::uint32_t fetched = 0;
    if (events->Next(1, &item, &fetched) != com::S_OK || fetched == 0) break;
    // Takes over the reference that Next handed out, so it is released at the end of each turn,
    // even for an item that is no MIDI event.
    const auto owned = com::ComPtr<com::IUnknown>::adopt(item);
    if (const auto event = owned.query<tonebase::IMIDIEvent>()) call(*event, owned);
  }
}

}  // namespace

// Every track gets the same rhythm on its own channel: note n sounds from tick 120n to 120n + 60,
// with pitches cycling from 48 to 71. The channel is or-ed into the low four bits of the status
// bytes, so tracks must not exceed 16.
std::vector<std::uint8_t> GeneratedMidiFile(int tracks, int notes) {
  std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd'};
  // The header holds six bytes: format 1, the track count and 480 ticks per quarter note.
  Put32(out, 6);
  Put16(out, 1);
  Put16(out, static_cast<unsigned>(tracks));
  Put16(out, 480);
  for (int t = 0; t < tracks; ++t) {
    const auto channel = static_cast<std::uint8_t>(t);
    // Built apart from the file because the chunk's length has to be written before its contents.
    std::vector<std::uint8_t> body;
    PutVarLen(body, 0);
    body.insert(body.end(), {static_cast<std::uint8_t>(0xC0 | channel), 10});
    for (int n = 0; n < notes; ++n) {
      // Times are distances from the previous event: the first note starts at once, later ones 60
      // ticks after the last note-off.
      PutVarLen(body, n == 0 ? 0 : 60);
      body.insert(body.end(), {static_cast<std::uint8_t>(0x90 | channel),
                               static_cast<std::uint8_t>(48 + n % 24), 64});
      PutVarLen(body, 60);
      body.insert(body.end(), {static_cast<std::uint8_t>(0x80 | channel),
                               static_cast<std::uint8_t>(48 + n % 24), 0});
    }
    PutVarLen(body, 0);
    // The end-of-track event that must close each track chunk.
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    Put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // A failure here, including a file that could not be opened, returns from this function only;
  // the calling test goes on unless it checks for it.
  ASSERT_TRUE(file.good()) << path;
}

std::vector<com::ComPtr<tonebase::IMIDITrack>> Tracks(tonebase::IMIDISequence& sequence) {
  std::vector<com::ComPtr<tonebase::IMIDITrack>> tracks;
  com::ComPtr<com::IUnknown> collection;
  if (com::failed(sequence.EnumMIDITracks(0, collection.put()))) return tracks;
  const auto items = collection.query<com::IEnumUnknown>();
  if (!items) return tracks;
  for (;;) {
    com::IUnknown* item = nullptr;
    std::uint32_t fetched = 0;
    if (items->Next(1, &item, &fetched) != com::S_OK || fetched == 0) break;
    const auto owned = com::ComPtr<com::IUnknown>::adopt(item);
    if (auto track = owned.query<tonebase::IMIDITrack>()) tracks.push_back(std::move(track));
  }
  return tracks;
}

std::uint32_t TrackId(tonebase::IMIDITrack& track) {
  std::uint32_t id = 0;
  track.get_TrackID(&id);
  return id;
}

// Gives one line per event except note-offs, whose time already appears as the end of the note, as
// in "note 0 60 v100 0-480". Other events end in their time, as in "control 1 7=127 @0".
std::vector<std::string> EventTexts(tonebase::IMIDITrack& track) {
  std::vector<std::string> texts;
  ForEachEvent(track, [&](tonebase::IMIDIEvent& event, const com::ComPtr<com::IUnknown>& owned) {
    tonebase::MIDISTATUS status = tonebase::mcUnknown;
    std::uint32_t time = 0;
    event.get_Status(&status);
    event.get_TimeStamp(&time);
    const std::string at = " @" + std::to_string(time);
    if (status == tonebase::msMeta) {
      std::uint8_t type = 0;
      if (const auto meta = owned.query<tonebase::IMIDIMetaEvent>()) meta->get_MetaType(&type);
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02x", type);
      texts.push_back("meta " + std::string(hex) + at);
      return;
    }
    // The low four bits of a channel status are the channel, so masking them leaves the kind. Kind
    // 0xF0 has no channel and is printed with its whole status.
    const int kind = static_cast<int>(status) & 0xF0;
    const auto channel_event = owned.query<tonebase::IMIDIChannelEvent>();
    if (kind == 0xF0 || !channel_event) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02x", static_cast<int>(status));
      texts.push_back("system " + std::string(hex) + at);
      return;
    }
    std::uint8_t channel = 0, data1 = 0, data2 = 0;
    channel_event->get_Channel(&channel);
    channel_event->get_Data1(&data1);
    channel_event->get_Data2(&data2);
    const std::string ch = std::to_string(channel);
    if (kind == 0x90) {
      std::uint32_t stop = 0;
      channel_event->get_StopTimeStamp(&stop);
      texts.push_back("note " + ch + " " + std::to_string(data1) + " v" + std::to_string(data2) +
                      " " + std::to_string(time) + "-" + std::to_string(stop));
    } else if (kind == 0x80) {
      // Note-offs belong to their notes.
    } else if (kind == 0xC0) {
      texts.push_back("program " + ch + " " + std::to_string(data1) + at);
    } else if (kind == 0xB0) {
      texts.push_back("control " + ch + " " + std::to_string(data1) + "=" + std::to_string(data2) +
                      at);
    } else {
      // The kind is in decimal here, so a pitch bend (0xE0) reads "channel 224", and its data
      // bytes are left out.
      texts.push_back("channel " + std::to_string(kind) + " " + ch + at);
    }
  });
  return texts;
}

std::vector<std::string> NoteTexts(tonebase::IMIDITrack& track) {
  std::vector<std::string> notes;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  for (std::string& text : EventTexts(track))
    if (text.rfind("note ", 0) == 0) notes.push_back(std::move(text));
  return notes;
}

// A note that does not offer the channel interface counts as 0 and is not skipped, so the list
// keeps one entry per note.
std::vector<int> Velocities(tonebase::IMIDITrack& track) {
  std::vector<int> velocities;
  ForEachEvent(track, [&](tonebase::IMIDIEvent& event, const com::ComPtr<com::IUnknown>& owned) {
    tonebase::MIDISTATUS status = tonebase::mcUnknown;
    event.get_Status(&status);
    if ((static_cast<int>(status) & 0xF0) != 0x90) return;
    std::uint8_t velocity = 0;
    if (const auto note = owned.query<tonebase::IMIDIChannelEvent>()) note->get_Data2(&velocity);
    velocities.push_back(velocity);
  });
  return velocities;
}

void Screenshot(QWidget& widget, const QString& name) {
  // The directory is a string literal fixed when the tests are built.
  test_support::SaveScreenshots(widget, QStringLiteral(RINGSMITH_SCREENSHOT_DIR), name);
}

}  // namespace operations_test
