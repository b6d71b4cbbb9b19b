/*
 * Turns a bit-packed ringtone stream into a flat list of timed note events and tempo events.
 * OtaBitReader hands out fields of up to 32 bits from a buffered stream, and OtaParser descends
 * from command parts to songs, patterns and instructions, playing each pattern as soon as it is
 * read. Time, scale, volume and the limit counters belong to the parser, so they run on across
 * patterns and songs. The first failure is recorded in the result and unwinds every level by a
 * false return; events produced before it stay in the list.
 */
#include "tonebase/sequence/ota_import.h"

#include <algorithm>
#include <vector>

namespace tonebase {

namespace {

// Beats per minute for the 5-bit tempo values.
constexpr std::uint32_t kBeatsPerMinute[32] = {
    25,  28,  31,  35,  40,  45,  50,  56,  63,  70,  80,  90,  100, 112, 125, 140,
    160, 180, 200, 225, 250, 285, 320, 355, 400, 450, 500, 565, 635, 715, 800, 900};

// Command part codes.
constexpr std::uint32_t kRingingToneProgramming = 0x25;
constexpr std::uint32_t kUnicode = 0x22;
constexpr std::uint32_t kCancelCommand = 0x05;
constexpr std::uint32_t kSound = 0x1D;

// Song types.
constexpr std::uint32_t kBasicSong = 1;
constexpr std::uint32_t kTemporarySong = 2;

// Instruction codes.
enum Code : std::uint8_t { kNote = 1, kScale = 2, kStyle = 3, kTempo = 4, kVolume = 5 };

constexpr std::uint8_t kLastNoteValue = 12;

struct Instruction {
  std::uint8_t code = 0;
  // Note: value, duration, specifier; the settings: value.
  std::uint8_t value = 0;
  std::uint8_t duration = 0;
  std::uint8_t specifier = 0;
};

class OtaParser {
 public:
  // The caller's result may be a used one, so its events and error are reset before parsing.
  OtaParser(com::IStream& stream, std::uint32_t ticks_per_quarter_note, OtaRingtone& result)
      : bits_(stream), ticks_per_quarter_note_(ticks_per_quarter_note), result_(result) {
    result_.events.clear();
    result_.error = OtaError::None;
  }

  void Run() { ReadCommandBlocks(); }

 private:
  // Reads a field into *value; on a short input records the error and answers false.
  template <class T>
  bool Read(unsigned bits, T* value) {
    std::uint32_t v = 0;
    if (!bits_.Read(bits, &v)) return Fail(OtaError::Truncated);
    *value = static_cast<T>(v);
    return true;
  }
  // Answers false so that callers can record the error and leave in one return statement.
  bool Fail(OtaError error) {
    result_.error = error;
    return false;
  }

  void ReadCommandBlocks() {
    for (;;) {
      std::uint32_t count = 0;
      // A zero count is the regular end. Input that stops without one ends as Truncated, though
      // the events read so far remain.
      if (!Read(8, &count) || count == 0) return;
      // The character width holds for one command block only; the next block starts with 8-bit
      // titles again.
      bool unicode = false;
      for (std::uint32_t part = 0; part < count; ++part) {
        std::uint32_t code = 0;
        if (!Read(7, &code)) return;
        if (part == 0) {
          if (code != kRingingToneProgramming) {
            Fail(OtaError::NotProgramming);
            return;
          }
        } else if (code == kUnicode) {
          unicode = true;
        } else if (code == kCancelCommand) {
          std::uint32_t cancelled = 0;
          if (!Read(7, &cancelled)) return;
          // Only cancelling the Unicode part has an effect; other cancelled codes are read and
          // ignored.
          if (cancelled == kUnicode) unicode = false;
        } else if (code == kSound) {
          if (!ReadSong(unicode)) return;
        } else {
          Fail(OtaError::UnknownPart);
          return;
        }
        // Parts start on byte boundaries, so the bits left over after a 7-bit code or a song must
        // be dropped before the next read.
        bits_.AlignToByte();
      }
    }
  }

  bool ReadSong(bool unicode) {
    std::uint32_t type = 0;
    if (!Read(3, &type)) return false;
    if (type == kBasicSong) {
      std::uint32_t title_length = 0;
      if (!Read(4, &title_length)) return false;
      // The title is not kept, but its characters must be consumed to reach the song's patterns.
      for (std::uint32_t i = 0; i < title_length; ++i) {
        std::uint32_t character = 0;
        if (!Read(unicode ? 16 : 8, &character)) return false;
      }
    }
    if (type != kBasicSong && type != kTemporarySong) return true;
    return ReadSongSequence();
  }

  bool ReadSongSequence() {
    std::uint32_t patterns = 0;
    if (!Read(8, &patterns)) return false;
    for (std::uint32_t p = 0; p < patterns; ++p) {
      std::uint32_t header = 0, slot = 0, loop = 0, count = 0;
      if (!Read(3, &header)) return false;
      if (header != 0) return Fail(OtaError::PatternHeader);
      if (!Read(2, &slot) || !Read(4, &loop) || !Read(8, &count)) return false;
      // A pattern without instructions repeats what its slot received before.
      if (count != 0) {
        // The two-bit slot number, 0 to 3, cannot leave the four-element array. A slot that was
        // never filled plays as nothing.
        std::vector<Instruction>& instructions = slots_[slot];
        instructions.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
          Instruction instruction;
          if (!ReadInstruction(&instruction)) return false;
          instructions.push_back(instruction);
        }
      }
      // The loop value counts repeats after the first pass: 0 plays the pattern once, 15 plays it
      // 16 times.
      for (std::uint32_t round = 0; round <= loop; ++round)
        if (!Play(slots_[slot])) return false;
    }
    return true;
  }

  bool ReadInstruction(Instruction* out) {
    if (!Read(3, &out->code)) return false;
    switch (out->code) {
      case kNote: {
        // Value, duration and specifier, 4, 3 and 2 bits, as one field.
        std::uint32_t operands = 0;
        if (!Read(9, &operands)) return false;
        // For example, the nine bits 0001 010 01 (41) give value 1, duration 2 and specifier 1.
        out->value = static_cast<std::uint8_t>(operands >> 5);
        out->duration = static_cast<std::uint8_t>(operands >> 2 & 7);
        out->specifier = static_cast<std::uint8_t>(operands & 3);
        return true;
      }
      case kScale:
      case kStyle:
        return Read(2, &out->value);
      case kTempo:
        return Read(5, &out->value);
      case kVolume:
        return Read(4, &out->value);
      // These codes are taken to have no operand bits, so the next instruction follows at once.
      default:
        return true;
    }
  }

  bool Play(const std::vector<Instruction>& instructions) {
    for (const Instruction& instruction : instructions) {
      // Counted per instruction played, not read: a 17-bit pattern header can replay 255 stored
      // instructions 16 times, so input size alone does not bound the work.
      if (++played_ > kMaxOtaPlayedInstructions) return Fail(OtaError::TooManyInstructions);
      switch (instruction.code) {
        case kNote:
          if (!PlayNote(instruction)) return false;
          break;
        case kScale:
          scale_ = instruction.value;
          break;
        case kTempo: {
          if (++tempo_events_ > kMaxOtaTempoEvents) return Fail(OtaError::TooManyTempoEvents);
          OtaEvent tempo;
          tempo.kind = OtaEvent::Kind::Tempo;
          // The five-bit operand keeps the index within the 32 entries. Value 10 selects 80 beats,
          // giving 750000 microseconds.
          tempo.microseconds_per_quarter = 60'000'000 / kBeatsPerMinute[instruction.value];
          result_.events.push_back(tempo);
          break;
        }
        case kVolume:
          volume_ = instruction.value;
          break;
        default:  // style, and the codes without meaning
          break;
      }
    }
    return true;
  }

  bool PlayNote(const Instruction& note) {
    if (note.value > kLastNoteValue) return Fail(OtaError::NoteValue);
    // Whole note to 128th; each division of the specifiers truncates on its own.
    const std::uint64_t base = (std::uint64_t{4} * ticks_per_quarter_note_) >> note.duration;
    // At 480 ticks per quarter, duration 2 gives a base of 1920 >> 2 = 480; specifiers 1, 2 and 3
    // make that 720, 840 and 320.
    std::uint64_t length = base;
    if (note.specifier == 1) length = base + base / 2;
    if (note.specifier == 2) length = base + base / 2 + base / 4;
    if (note.specifier == 3) length = base * 2 / 3;
    // The sum is formed in 64 bits, so it cannot wrap before the test; passing it makes the 32-bit
    // casts below lossless. Rests are checked too.
    if (time_ + length > 0xFFFFFFFFu) return Fail(OtaError::TimeOverflow);
    // Value 0 is a rest: it moves time on without an event and does not count towards the note
    // limit.
    if (note.value != 0) {
      if (++notes_ > kMaxOtaNotes) return Fail(OtaError::TooManyNotes);
      OtaEvent event;
      event.time = static_cast<std::uint32_t>(time_);
      event.length = static_cast<std::uint32_t>(length);
      // Value 1 at the initial scale 1 gives 59 + 12 + 1 = 72; the highest result, scale 3 with
      // value 12, is 107.
      event.pitch = static_cast<std::uint8_t>(59 + 12 * scale_ + note.value);
      // The initial volume 7 gives 55 and the highest, 15, gives 119, so the velocity stays within
      // seven bits.
      event.velocity = static_cast<std::uint8_t>(volume_ * 127 / 16);
      result_.events.push_back(event);
    }
    time_ += length;
    return true;
  }

  OtaBitReader bits_;
  const std::uint32_t ticks_per_quarter_note_;
  OtaRingtone& result_;
  std::array<std::vector<Instruction>, 4> slots_;
  std::uint64_t time_ = 0;
  unsigned scale_ = 1;
  unsigned volume_ = 7;
  std::size_t notes_ = 0;
  std::size_t tempo_events_ = 0;
  std::size_t played_ = 0;
};

}  // namespace

// --- The bit reader ------------------------------------------------------------------------

bool OtaBitReader::FillBuffer() {
  // Once a read fails or yields nothing, the end is final and the stream is not asked again.
  if (ended_) return false;
  std::uint32_t got = 0;
  const com::HRESULT hr =
      stream_.Read(buffer_.data(), static_cast<std::uint32_t>(buffer_.size()), &got);
  if (com::failed(hr) || got == 0) {
    ended_ = true;
    return false;
  }
  filled_ = std::min<std::size_t>(got, buffer_.size());
  next_ = 0;
  return true;
}

bool OtaBitReader::Read(unsigned bits, std::uint32_t* value) {
  // Limiting a field to 32 bits also keeps the mask shift below well inside 64 bits.
  if (bits == 0 || bits > 32) return false;
  while (available_ < bits) {
    if (!FetchByte()) return false;
  }
  // Fields come from the high end of the unread bits: with the single byte 0x4A waiting, a 7-bit
  // read leaves one bit available and yields 0x25.
  available_ -= bits;
  *value = static_cast<std::uint32_t>((window_ >> available_) & ((std::uint64_t{1} << bits) - 1));
  return true;
}

// --- The parser ----------------------------------------------------------------------------

OtaRingtone ParseOtaRingtone(com::IStream& stream, std::uint32_t ticks_per_quarter_note) {
  OtaRingtone tone;
  ParseOtaRingtone(stream, ticks_per_quarter_note, &tone);
  return tone;
}

void ParseOtaRingtone(com::IStream& stream, std::uint32_t ticks_per_quarter_note,
                      OtaRingtone* into) {
  OtaParser(stream, ticks_per_quarter_note, *into).Run();
}

}  // namespace tonebase
