#pragma once
// The event records a track owns: one channel message, meta event or system message at an
// absolute time. Clients never hold a record; they hold event objects that find the record again
// by (track ID, event ID) on every call. Records know their own encoding (WriteToStream,
// ReadFromStream) and make the event object that matches their class.
//
// The track and the sequence a record belongs to are those of the track that owns it; they are
// passed in where an operation needs them rather than stored in every record, which keeps a
// channel record at 40 bytes.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/com/hresult.h"
#include "tonebase/model/record_pool.h"

namespace com {
struct IStream;
struct IUnknown;
}  // namespace com

namespace tonebase {

struct IMIDIEvent;
class BufferedReader;
class CMIDISequence;

inline constexpr std::uint32_t kNoEvent = 0xFFFFFFFF;

enum class EventKind : std::uint8_t { Channel, Meta, System };

class CLocalMIDIEvent {
 public:
  // Slot 0: a new record of the same class with the same identity and content; its delta time is
  // 0 and its modified flag clear.
  virtual std::unique_ptr<CLocalMIDIEvent> Duplicate() const = 0;
  // Slot 1.
  virtual ~CLocalMIDIEvent() = default;
  // Slot 2: an upper bound of the encoded size in bytes.
  virtual std::uint32_t GetMaxSize() const = 0;
  // Slot 3: a new event object naming this record; keep_alive is the counted sequence reference
  // that the object holds. E_OUTOFMEMORY when it cannot be made.
  virtual com::HRESULT CreateEventObject(IMIDIEvent** out, CMIDISequence* owner,
                                         std::uint32_t track_id,
                                         com::IUnknown* keep_alive) const = 0;
  // Slot 4: the delta time as a variable-length quantity, then the event's bytes. Each piece is
  // one write; a write that fails or falls short answers E_FAIL.
  virtual com::HRESULT WriteToStream(com::IStream* stream, bool clear_modified, bool write_status);
  // Slot 5: the bytes after the status byte, whose nibbles are given; the stream is left just
  // after the bytes read.
  virtual com::HRESULT ReadFromStream(com::IStream* stream, std::uint8_t high, std::uint8_t low);
  // Slot 6: the same from a reader that a caller reading many events keeps across them.
  virtual com::HRESULT ReadFrom(BufferedReader& in, std::uint8_t high, std::uint8_t low) = 0;

  EventKind kind() const { return kind_; }
  bool is_channel() const { return kind_ == EventKind::Channel; }
  bool is_meta() const { return kind_ == EventKind::Meta; }
  bool is_system() const { return kind_ == EventKind::System; }

  std::uint32_t time_stamp() const { return time_stamp_; }
  // Stores the time only; moving the record in its track's list is the track's business.
  void set_time_stamp(std::uint32_t t) { time_stamp_ = t; }
  std::uint32_t delta_time() const { return delta_time_; }
  void set_delta_time(std::uint32_t d) { delta_time_ = d; }
  std::int32_t status() const { return status_; }
  void set_status(std::int32_t s) { status_ = s; }
  std::uint32_t event_id() const { return event_id_; }
  void set_event_id(std::uint32_t id) { event_id_ = id; }
  bool modified() const { return modified_; }
  void set_modified(bool m) { modified_ = m; }

  CLocalMIDIEvent(const CLocalMIDIEvent&) = delete;
  CLocalMIDIEvent& operator=(const CLocalMIDIEvent&) = delete;

 protected:
  CLocalMIDIEvent(EventKind kind, std::uint32_t time_stamp, std::int32_t status)
      : time_stamp_(time_stamp), status_(status), kind_(kind) {}
  // The identity a duplicate keeps.
  void CopyIdentityFrom(const CLocalMIDIEvent& other) {
    time_stamp_ = other.time_stamp_;
    event_id_ = other.event_id_;
    status_ = other.status_;
  }

 private:
  friend class EventList;

  std::uint32_t time_stamp_;
  std::uint32_t delta_time_ = 0;
  std::uint32_t event_id_ = kNoEvent;
  std::int32_t status_;
  // Which block of its track's event list holds the record; kept by EventList.
  std::uint32_t list_block_ = 0;
  EventKind kind_;
  bool modified_ = false;
};

class CLocalChannelEvent final : public CLocalMIDIEvent {
 public:
  // A new channel record: channel, data 1 and data 2 are 255 and the note-off ID is none until the
  // creating operation sets them.
  CLocalChannelEvent(std::uint32_t time_stamp, std::int32_t status)
      : CLocalMIDIEvent(EventKind::Channel, time_stamp, status) {}

  std::unique_ptr<CLocalMIDIEvent> Duplicate() const override;
  std::uint32_t GetMaxSize() const override { return 7; }
  com::HRESULT CreateEventObject(IMIDIEvent** out, CMIDISequence* owner, std::uint32_t track_id,
                                 com::IUnknown* keep_alive) const override;
  com::HRESULT WriteToStream(com::IStream* stream, bool clear_modified, bool write_status) override;
  com::HRESULT ReadFrom(BufferedReader& in, std::uint8_t high, std::uint8_t low) override;

  std::uint8_t channel() const { return channel_; }
  void set_channel(std::uint8_t c) { channel_ = c; }
  std::uint8_t data1() const { return data1_; }
  void set_data1(std::uint8_t d) { data1_ = d; }
  std::uint8_t data2() const { return data2_; }
  void set_data2(std::uint8_t d) { data2_ = d; }
  // For a note-on: the ID of the note-off that ends it, kNoEvent while unpaired.
  std::uint32_t note_off_id() const { return note_off_id_; }
  void set_note_off_id(std::uint32_t id) { note_off_id_ = id; }

  // Program change and channel pressure carry one data byte, every other channel status two.
  bool has_data2() const { return !HasOneDataByte(status()); }
  static bool HasOneDataByte(std::int32_t status) { return status == 0xC0 || status == 0xD0; }

  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

 private:
  std::uint8_t channel_ = 255;
  std::uint8_t data1_ = 255;
  std::uint8_t data2_ = 255;
  std::uint32_t note_off_id_ = kNoEvent;
};

class CLocalMetaEvent final : public CLocalMIDIEvent {
 public:
  CLocalMetaEvent(std::uint32_t time_stamp, std::uint8_t meta_type)
      : CLocalMIDIEvent(EventKind::Meta, time_stamp, 0xFF), meta_type_(meta_type) {}

  std::unique_ptr<CLocalMIDIEvent> Duplicate() const override;
  std::uint32_t GetMaxSize() const override {
    return static_cast<std::uint32_t>(data_.size()) + 10;
  }
  com::HRESULT CreateEventObject(IMIDIEvent** out, CMIDISequence* owner, std::uint32_t track_id,
                                 com::IUnknown* keep_alive) const override;
  com::HRESULT WriteToStream(com::IStream* stream, bool clear_modified, bool write_status) override;
  com::HRESULT ReadFrom(BufferedReader& in, std::uint8_t high, std::uint8_t low) override;

  std::uint8_t meta_type() const { return meta_type_; }
  const std::vector<std::uint8_t>& data() const { return data_; }
  std::vector<std::uint8_t>& data() { return data_; }

 private:
  std::uint8_t meta_type_;
  std::vector<std::uint8_t> data_;
};

class CLocalSystemEvent final : public CLocalMIDIEvent {
 public:
  CLocalSystemEvent(std::uint32_t time_stamp, std::int32_t status)
      : CLocalMIDIEvent(EventKind::System, time_stamp, status) {}

  std::unique_ptr<CLocalMIDIEvent> Duplicate() const override;
  std::uint32_t GetMaxSize() const override { return static_cast<std::uint32_t>(data_.size()) + 9; }
  com::HRESULT CreateEventObject(IMIDIEvent** out, CMIDISequence* owner, std::uint32_t track_id,
                                 com::IUnknown* keep_alive) const override;
  com::HRESULT WriteToStream(com::IStream* stream, bool clear_modified, bool write_status) override;
  com::HRESULT ReadFrom(BufferedReader& in, std::uint8_t high, std::uint8_t low) override;

  const std::vector<std::uint8_t>& data() const { return data_; }
  std::vector<std::uint8_t>& data() { return data_; }

 private:
  std::vector<std::uint8_t> data_;
};

// Checked downcasts by kind; null when the record is of another class.
inline CLocalChannelEvent* AsChannel(CLocalMIDIEvent* e) {
  return e && e->is_channel() ? static_cast<CLocalChannelEvent*>(e) : nullptr;
}
inline const CLocalChannelEvent* AsChannel(const CLocalMIDIEvent* e) {
  return e && e->is_channel() ? static_cast<const CLocalChannelEvent*>(e) : nullptr;
}
inline CLocalMetaEvent* AsMeta(CLocalMIDIEvent* e) {
  return e && e->is_meta() ? static_cast<CLocalMetaEvent*>(e) : nullptr;
}
inline const CLocalMetaEvent* AsMeta(const CLocalMIDIEvent* e) {
  return e && e->is_meta() ? static_cast<const CLocalMetaEvent*>(e) : nullptr;
}
inline CLocalSystemEvent* AsSystem(CLocalMIDIEvent* e) {
  return e && e->is_system() ? static_cast<CLocalSystemEvent*>(e) : nullptr;
}
inline const CLocalSystemEvent* AsSystem(const CLocalMIDIEvent* e) {
  return e && e->is_system() ? static_cast<const CLocalSystemEvent*>(e) : nullptr;
}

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

}  // namespace tonebase
