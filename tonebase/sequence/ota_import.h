#pragma once
// Reading OTA ringtones (the monophonic ringing-tone format of Smart Messaging, files ".ott"):
// a bit stream of command parts, songs, patterns and note instructions. OtaBitReader takes
// fields of bits from a stream and checks every bit against the end of the input;
// ParseOtaRingtone plays the patterns, with their loops and repeats, into timed notes and tempo
// changes at a given resolution, which the sequence's ImportOtaRingtone then inserts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/com/stream.h"

namespace tonebase {

// The most notes one ringtone may produce. Repeats and loops multiply a few bits of input into
// thousands of notes; no real ringtone comes near this.
inline constexpr std::size_t kMaxOtaNotes = 65536;
// The most instructions one ringtone may play, pauses and settings included: the bound on the
// work that repeats of patterns without notes would otherwise multiply.
inline constexpr std::size_t kMaxOtaPlayedInstructions = 16 * kMaxOtaNotes;
// The most tempo events one ringtone may produce. Each one is a separate event at time 0; a
// replayed pattern adds its tempo instructions again.
inline constexpr std::size_t kMaxOtaTempoEvents = 4096;

// Bits of a stream, most significant bit of each byte first. Bytes are fetched in blocks; the
// stream's position afterwards is wherever the last block ended.
class OtaBitReader {
 public:
  explicit OtaBitReader(com::IStream& stream) : stream_(stream) {}
  OtaBitReader(const OtaBitReader&) = delete;
  OtaBitReader& operator=(const OtaBitReader&) = delete;

  // Reads a field of 1 to 32 bits, assembled most significant bit first. False, with *value
  // unchanged, when the stream ends or fails before the last bit.
  bool Read(unsigned bits, std::uint32_t* value);
  // Drops the bits left in the current byte.
  void AlignToByte() { available_ = 0; }

 private:
  // Appends the next byte's bits to the window; false at the end of the input.
  bool FetchByte() {
    if (next_ == filled_ && !FillBuffer()) return false;
    window_ = window_ << 8 | buffer_[next_++];
    available_ += 8;
    return true;
  }
  bool FillBuffer();

  com::IStream& stream_;
  std::array<std::uint8_t, 4096> buffer_{};
  std::size_t filled_ = 0;
  std::size_t next_ = 0;
  // The bits fetched and not yet read, in the low `available_` bits; bytes are fetched only as
  // a field needs them, so fewer than 8 are left after each field: those of the current byte.
  std::uint64_t window_ = 0;
  unsigned available_ = 0;
  bool ended_ = false;
};

// What the ringtone asks for, in the order it asks.
struct OtaEvent {
  enum class Kind : std::uint8_t { Note, Tempo };
  Kind kind = Kind::Note;
  // Note: start and length in ticks, MIDI pitch and note-on velocity.
  std::uint32_t time = 0;
  std::uint32_t length = 0;
  std::uint8_t pitch = 0;
  std::uint8_t velocity = 0;
  // Tempo: microseconds per quarter note.
  std::uint32_t microseconds_per_quarter = 0;

  friend bool operator==(const OtaEvent&, const OtaEvent&) = default;
};

// Why a ringtone was refused.
enum class OtaError : std::uint8_t {
  None,
  Truncated,            // the input ended (or failed) before the closing zero command count
  NotProgramming,       // a command block whose first part is not ringing-tone programming
  UnknownPart,          // a later part that is not Unicode, cancel or sound
  PatternHeader,        // a pattern header code other than 0
  NoteValue,            // a note value of 13 to 15
  TooManyNotes,         // beyond kMaxOtaNotes
  TooManyInstructions,  // beyond kMaxOtaPlayedInstructions
  TooManyTempoEvents,   // beyond kMaxOtaTempoEvents
  TimeOverflow,         // a note or pause that would end beyond the last 32-bit tick
};

struct OtaRingtone {
  // Everything produced before the end, or before the error.
  std::vector<OtaEvent> events;
  OtaError error = OtaError::None;
  com::HRESULT status() const { return error == OtaError::None ? com::S_OK : com::E_FAIL; }
};

// Reads a ringtone from the stream's position up to and including its closing zero command
// count; bytes after it are not looked at. Notes start at tick 0 and are timed at
// ticks_per_quarter_note.
OtaRingtone ParseOtaRingtone(com::IStream& stream, std::uint32_t ticks_per_quarter_note);
// The same into a ringtone whose room for events is kept from an earlier parse: a caller that
// parses many ringtones one after another does not grow a new list of events each time.
void ParseOtaRingtone(com::IStream& stream, std::uint32_t ticks_per_quarter_note,
                      OtaRingtone* into);

}  // namespace tonebase
