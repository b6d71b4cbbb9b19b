// The notes a drag over a grid outlines before its drop, read from the event stream alone.
#include "components/grid/stream_notes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <tuple>
#include <vector>

namespace grid {
namespace {

using Note = std::tuple<std::uint32_t, std::uint32_t, int, int>;  // on, off, pitch, velocity

std::vector<Note> NotesOf(std::initializer_list<std::uint8_t> bytes, std::size_t max = 100) {
  const std::vector<std::uint8_t> stream(bytes);
  std::vector<Note> notes;
  for (const NoteItem& n : ReadStreamNotes(stream, max))
    notes.emplace_back(n.on, n.off, n.pitch, n.velocity);
  return notes;
}

TEST(StreamNotes, PairsEachNoteOnWithTheNextNoteOffOfItsPitchAndChannel) {
  const struct {
    const char* what;
    std::vector<Note> read;
    std::vector<Note> expected;
  } cases[] = {
      {"a note after a quarter, an off with a velocity",
       NotesOf({0x83, 0x60, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 64}),
       {{480, 960, 60, 100}}},
      {"a note-on of velocity 0 ends the note",
       NotesOf({0, 0x91, 62, 90, 96, 0x91, 62, 0}),
       {{0, 96, 62, 90}}},
      {"the same pitch twice ends oldest first",
       NotesOf({0, 0x90, 60, 1, 10, 0x90, 60, 2, 10, 0x80, 60, 0, 10, 0x80, 60, 0}),
       {{0, 20, 60, 1}, {10, 30, 60, 2}}},
      {"an off of another channel ends nothing",
       NotesOf({0, 0x90, 60, 100, 10, 0x81, 60, 0}),
       {{0, 0, 60, 100}}},
      {"controllers, programs, meta and system events are passed over",
       NotesOf({0, 0xB0, 7, 100,  0,    0xC0, 5,    0,  0xFF, 0x51, 3,    7,  0xA1, 0x20,
                0, 0xF0, 2, 0x7E, 0xF7, 5,    0x90, 64, 80,   5,    0x80, 64, 0}),
       {{5, 10, 64, 80}}},
      {"a stream cut inside an event keeps the notes before it",
       NotesOf({0, 0x90, 60, 100, 10, 0x80, 60, 0, 0, 0x90, 62}),
       {{0, 10, 60, 100}}},
      {"a data byte where a status belongs stops the read",
       NotesOf({0, 0x90, 60, 100, 10, 60, 0, 0}),
       {{0, 0, 60, 100}}},
      {"a meta event longer than the stream stops the read",
       NotesOf({0, 0x90, 60, 100, 0, 0xFF, 0x01, 0x7F, 'a'}),
       {{0, 0, 60, 100}}},
      {"a delta of five bytes stops the read",
       NotesOf({0, 0x90, 60, 100, 0x81, 0x81, 0x81, 0x81, 0x01, 0x80, 60, 0}),
       {{0, 0, 60, 100}}},
      {"beyond the limit only the open notes end",
       NotesOf({0, 0x90, 60, 100, 0, 0x90, 62, 100, 10, 0x80, 60, 0, 0, 0x80, 62, 0}, 1),
       {{0, 10, 60, 100}}},
      {"an empty stream", NotesOf({}), {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.read, c.expected) << c.what;
}

}  // namespace
}  // namespace grid
