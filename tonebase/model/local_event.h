#pragma once
// The event records a track owns: one channel message, meta event or system message at an
// absolute time, as a plain 20-byte value that the track's table holds by value under its event
// ID. Clients never hold a record; they hold event objects that find it again by (track ID,
// event ID) on every call.
//
// A record carries no pointer and no identity: its event ID is its place in the table, its
// delta time is derived from its place in the list unless one was set (the track keeps those),
// and the data of a meta or system event lives in its track's payload arena, named by a handle.
// What differs between the kinds is chosen by a switch on kind(), never by a virtual call.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/com/hresult.h"

namespace com {
struct IStream;
}  // namespace com

namespace tonebase {

class BufferedReader;

inline constexpr std::uint32_t kNoEvent = 0xFFFFFFFF;
// The payload handle of a meta or system record without data.
inline constexpr std::uint32_t kNoPayload = 0xFFFFFFFF;

enum class EventKind : std::uint8_t { Channel, Meta, System };

class CLocalMIDIEvent {
 public:
  // Uninitialised, for tables that fill their slots before reading them.
  CLocalMIDIEvent() = default;

  // A channel record: channel, data 1 and data 2 are 255 and the note-off ID is none until the
  // creating operation sets them. The status is stored as given, unchecked.
  static CLocalMIDIEvent Channel(std::uint32_t time_stamp, std::int32_t status) {
    return CLocalMIDIEvent(EventKind::Channel, time_stamp, status, kNoEvent, 255);
  }
  // A meta record (status 255) without data.
  static CLocalMIDIEvent Meta(std::uint32_t time_stamp, std::uint8_t meta_type) {
    return CLocalMIDIEvent(EventKind::Meta, time_stamp, 0xFF, kNoPayload, meta_type);
  }
  // A system record without data; the status is stored as given, unchecked.
  static CLocalMIDIEvent System(std::uint32_t time_stamp, std::int32_t status) {
    return CLocalMIDIEvent(EventKind::System, time_stamp, status, kNoPayload, 255);
  }

  EventKind kind() const { return static_cast<EventKind>(flags_ & kKindMask); }
  bool is_channel() const { return kind() == EventKind::Channel; }
  bool is_meta() const { return kind() == EventKind::Meta; }
  bool is_system() const { return kind() == EventKind::System; }

  std::uint32_t time_stamp() const { return time_stamp_; }
  // Stores the time only; moving the record in its track's list is the track's business.
  void set_time_stamp(std::uint32_t t) { time_stamp_ = t; }
  std::int32_t status() const { return status_; }
  void set_status(std::int32_t s) { status_ = s; }
  // The event's own modified state: clear when made, cleared by a write that asks for it; no
  // operation sets it (changes mark the track instead).
  bool modified() const { return (flags_ & kModifiedBit) != 0; }
  void set_modified(bool m) {
    flags_ = static_cast<std::uint8_t>(m ? flags_ | kModifiedBit : flags_ & ~kModifiedBit);
  }

  // Channel records.
  std::uint8_t channel() const { return byte0_; }
  void set_channel(std::uint8_t c) { byte0_ = c; }
  std::uint8_t data1() const { return data1_; }
  void set_data1(std::uint8_t d) { data1_ = d; }
  std::uint8_t data2() const { return data2_; }
  void set_data2(std::uint8_t d) { data2_ = d; }
  // For a note-on: the ID of the note-off that ends it, kNoEvent while unpaired.
  std::uint32_t note_off_id() const { return word_; }
  void set_note_off_id(std::uint32_t id) { word_ = id; }
  // Program change and channel pressure carry one data byte, every other channel status two.
  bool has_data2() const { return !HasOneDataByte(status_); }
  static bool HasOneDataByte(std::int32_t status) { return status == 0xC0 || status == 0xD0; }

  // Kept by the owning track: the event's delta time is 0, whatever its distance from the event
  // before it (the value every inserted event starts with).
  bool zero_delta() const { return (flags_ & kZeroDeltaBit) != 0; }
  void set_zero_delta(bool z) {
    flags_ = static_cast<std::uint8_t>(z ? flags_ | kZeroDeltaBit : flags_ & ~kZeroDeltaBit);
  }

  // Meta records.
  std::uint8_t meta_type() const { return byte0_; }
  void set_meta_type(std::uint8_t t) { byte0_ = t; }

  // Meta and system records: where the track's payload arena keeps the data (kNoPayload for
  // none). Only the track that owns the record reads or sets it.
  std::uint32_t payload() const { return word_; }
  void set_payload(std::uint32_t handle) { word_ = handle; }

 private:
  friend class EventList;
  friend class EventTable;

  static constexpr std::uint8_t kKindMask = 0x03;
  // A slot of a table that holds no record.
  static constexpr std::uint8_t kVacant = 0x03;
  static constexpr std::uint8_t kModifiedBit = 0x04;
  static constexpr std::uint8_t kZeroDeltaBit = 0x08;

  CLocalMIDIEvent(EventKind kind, std::uint32_t time_stamp, std::int32_t status, std::uint32_t word,
                  std::uint8_t byte0)
      : time_stamp_(time_stamp),
        status_(status),
        word_(word),
        list_block_(0),
        byte0_(byte0),
        data1_(255),
        data2_(255),
        flags_(static_cast<std::uint8_t>(kind)) {}

  bool vacant() const { return (flags_ & kKindMask) == kVacant; }
  void make_vacant() { flags_ = kVacant; }

  std::uint32_t time_stamp_;
  std::int32_t status_;
  // The note-off ID of a channel record, the payload handle of the others.
  std::uint32_t word_;
  // Which block of its track's event list holds the record; kept by EventList.
  std::uint32_t list_block_;
  // The channel of a channel record, the type of a meta record.
  std::uint8_t byte0_;
  std::uint8_t data1_;
  std::uint8_t data2_;
  std::uint8_t flags_;
};

static_assert(sizeof(CLocalMIDIEvent) == 20, "a record is a 20-byte value");

// The names of the three kinds, for code that knows which kind a record is: they are one type,
// checked by kind() (AsChannel and the others below), not by class.
using CLocalChannelEvent = CLocalMIDIEvent;
using CLocalMetaEvent = CLocalMIDIEvent;
using CLocalSystemEvent = CLocalMIDIEvent;

// Checked views by kind; null when the record is of another kind.
inline CLocalMIDIEvent* AsChannel(CLocalMIDIEvent* e) {
  return e && e->is_channel() ? e : nullptr;
}
inline const CLocalMIDIEvent* AsChannel(const CLocalMIDIEvent* e) {
  return e && e->is_channel() ? e : nullptr;
}
inline CLocalMIDIEvent* AsMeta(CLocalMIDIEvent* e) {
  return e && e->is_meta() ? e : nullptr;
}
inline const CLocalMIDIEvent* AsMeta(const CLocalMIDIEvent* e) {
  return e && e->is_meta() ? e : nullptr;
}
inline CLocalMIDIEvent* AsSystem(CLocalMIDIEvent* e) {
  return e && e->is_system() ? e : nullptr;
}
inline const CLocalMIDIEvent* AsSystem(const CLocalMIDIEvent* e) {
  return e && e->is_system() ? e : nullptr;
}

// An event that belongs to no track yet (one just read or made, before the track adds it), or a
// copy taken out of one: the record, its delta time and its own data.
struct DetachedEvent {
  CLocalMIDIEvent record;
  std::uint32_t delta_time = 0;
  std::vector<std::uint8_t> data;
};

// An upper bound of the encoded size in bytes of a record with data_length bytes of data: 7 for a
// channel event, data + 10 for a meta event, data + 9 for a system event.
std::uint32_t MaxEncodedSize(const CLocalMIDIEvent& record, std::size_t data_length);

// Writes one event: the delta time as a variable-length quantity, then the event's bytes (the
// status byte of a channel event only with write_status). Each piece is one write; a write that
// fails or falls short answers E_FAIL.
com::HRESULT WriteEvent(com::IStream& stream, const CLocalMIDIEvent& record,
                        std::span<const std::uint8_t> data, std::uint32_t delta_time,
                        bool write_status);

// Reads the bytes after an event's status byte, whose nibbles are given, into the event: the
// status, channel and data bytes of a channel event, the type and data of a meta event, the
// data of a system event. E_FAIL when bytes are missing or malformed.
com::HRESULT ReadEventBody(BufferedReader& in, std::uint8_t high, std::uint8_t low,
                           DetachedEvent& event);
// The same from a stream, which is left just after the bytes read.
com::HRESULT ReadEventBody(com::IStream& stream, std::uint8_t high, std::uint8_t low,
                           DetachedEvent& event);

// Status values of the MIDISTATUS enumeration that the model tests for.
namespace status {
inline constexpr std::int32_t kNoteOff = 0x80;
inline constexpr std::int32_t kNoteOn = 0x90;
inline constexpr std::int32_t kPolyPressure = 0xA0;
inline constexpr std::int32_t kControlChange = 0xB0;
inline constexpr std::int32_t kProgramChange = 0xC0;
inline constexpr std::int32_t kChannelPressure = 0xD0;
inline constexpr std::int32_t kPitchBend = 0xE0;
inline constexpr std::int32_t kSystemExclusive = 0xF0;
inline constexpr std::int32_t kMeta = 0xFF;
}  // namespace status

// Meta-event types that the library gives a meaning of its own.
namespace meta_type {
inline constexpr std::uint8_t kCopyright = 0x02;
inline constexpr std::uint8_t kTrackName = 0x03;
inline constexpr std::uint8_t kMarker = 0x06;
inline constexpr std::uint8_t kEndOfTrack = 0x2F;
inline constexpr std::uint8_t kTempo = 0x51;
inline constexpr std::uint8_t kTimeSignature = 0x58;
}  // namespace meta_type

}  // namespace tonebase
