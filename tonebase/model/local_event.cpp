/*
 * Encodes, decodes and copies the records of a track. A write starts in the base class, which puts
 * out the delta time; the derived class adds status, length and data and gives up at the first
 * piece that fails. A read starts after the status byte, whose two nibbles the caller supplies, so
 * the record class must already have been chosen from them. Channel records come from a shared
 * pool, the other classes from the general heap.
 */
#include "tonebase/model/local_event.h"

#include <algorithm>

#include "tonebase/model/stream_io.h"

namespace tonebase {

namespace {

using ChannelPool = RecordPool<sizeof(CLocalChannelEvent), alignof(CLocalChannelEvent)>;

// Data bytes of the system statuses other than 0xF0, which carry a length of their own.
std::size_t FixedSystemDataLength(std::uint8_t low) {
  switch (low) {
    case 0x1:  // MIDI time code quarter frame
    case 0x3:  // song select
      return 1;
    case 0x2:  // song position pointer
      return 2;
    // Other statuses, such as 0xF6 and 0xF8, have no data to read. Low nibble 0 lands here too,
    // but ReadFrom replaces this 0 by the length announced in the stream.
    default:
      return 0;
  }
}

}  // namespace

com::HRESULT CLocalMIDIEvent::ReadFromStream(com::IStream* stream, std::uint8_t high,
                                             std::uint8_t low) {
  if (!stream) return com::E_POINTER;
  // One event is a few bytes: a short piece keeps what goes back to the stream small.
  BufferedReader in(*stream, 64);
  // The result is kept rather than returned at once, because finish() must also run after a failed
  // read: it settles where the stream is left. Its own failure outranks hr.
  const com::HRESULT hr = ReadFrom(in, high, low);
  return com::failed(in.finish()) ? com::E_FAIL : hr;
}

com::HRESULT CLocalMIDIEvent::WriteToStream(com::IStream* stream, bool, bool) {
  if (!stream) return com::E_POINTER;
  return WriteVariableLength(*stream, delta_time_);
}

// --- Channel events --------------------------------------------------------------------------

void* CLocalChannelEvent::operator new(std::size_t size) {
  // Both operators make the same size test, so a block goes back to the allocator it came from.
  // The pool's blocks fit exactly one channel record.
  if (size != sizeof(CLocalChannelEvent)) return ::operator new(size);
  return ChannelPool::instance().allocate();
}

void CLocalChannelEvent::operator delete(void* p, std::size_t size) noexcept {
  if (size != sizeof(CLocalChannelEvent)) {
    ::operator delete(p);
    return;
  }
  ChannelPool::instance().deallocate(p);
}

std::unique_ptr<CLocalMIDIEvent> CLocalChannelEvent::Duplicate() const {
  auto copy = std::make_unique<CLocalChannelEvent>(time_stamp(), status());
  copy->CopyIdentityFrom(*this);
  copy->channel_ = channel_;
  copy->data1_ = data1_;
  copy->data2_ = data2_;
  // This ID is copied as it stands, so it still names the right note-off only where that event
  // keeps its ID too, as in CLocalMIDITrack::Copy.
  copy->note_off_id_ = note_off_id_;
  return copy;
}

com::HRESULT CLocalChannelEvent::WriteToStream(com::IStream* stream, bool clear_modified,
                                               bool write_status) {
  if (com::failed(CLocalMIDIEvent::WriteToStream(stream, clear_modified, write_status)))
    return com::E_FAIL;
  // Without write_status the byte is left out, which is what running status needs. Status and
  // channel add up to it: 0x90 on channel 3 gives 0x93.
  if (write_status &&
      com::failed(WriteByte(*stream, static_cast<std::uint8_t>(status() + channel_))))
    return com::E_FAIL;
  if (com::failed(WriteByte(*stream, data1_))) return com::E_FAIL;
  if (has_data2() && com::failed(WriteByte(*stream, data2_))) return com::E_FAIL;
  if (clear_modified) set_modified(false);
  return com::S_OK;
}

com::HRESULT CLocalChannelEvent::ReadFrom(BufferedReader& in, std::uint8_t high, std::uint8_t low) {
  set_status(high * 16);
  channel_ = low;
  if (in.byte(&data1_) != ReadResult::Ok) return com::E_FAIL;
  // The status must be set before this test, which depends on it: nibbles 0xC and 5 give status
  // 0xC0 on channel 5, and no second byte is read.
  if (has_data2()) {
    std::uint8_t value = 0;
    if (in.byte(&value) != ReadResult::Ok) return com::E_FAIL;
    data2_ = value & 0x7F;
  }
  return com::S_OK;
}

// --- Meta events -----------------------------------------------------------------------------

std::unique_ptr<CLocalMIDIEvent> CLocalMetaEvent::Duplicate() const {
  auto copy = std::make_unique<CLocalMetaEvent>(time_stamp(), meta_type_);
  copy->CopyIdentityFrom(*this);
  copy->data_ = data_;
  return copy;
}

com::HRESULT CLocalMetaEvent::WriteToStream(com::IStream* stream, bool clear_modified,
                                            bool write_status) {
  if (com::failed(CLocalMIDIEvent::WriteToStream(stream, clear_modified, write_status)))
    return com::E_FAIL;
  // write_status has no say here, since running status does not cover meta events.
  const std::uint8_t head[2] = {0xFF, meta_type_};
  if (com::failed(WriteBytes(*stream, head, 2))) return com::E_FAIL;
  if (com::failed(WriteVariableLength(*stream, static_cast<std::uint32_t>(data_.size()))))
    return com::E_FAIL;
  if (!data_.empty() && com::failed(WriteBytes(*stream, data_.data(), data_.size())))
    return com::E_FAIL;
  if (clear_modified) set_modified(false);
  return com::S_OK;
}

com::HRESULT CLocalMetaEvent::ReadFrom(BufferedReader& in, std::uint8_t, std::uint8_t) {
  std::uint32_t length = 0;
  if (in.byte(&meta_type_) != ReadResult::Ok) return com::E_FAIL;
  if (in.variable_length(&length) != ReadResult::Ok) return com::E_FAIL;
  return in.data(length, data_) == ReadResult::Ok ? com::S_OK : com::E_FAIL;
}

// --- System events ---------------------------------------------------------------------------

std::unique_ptr<CLocalMIDIEvent> CLocalSystemEvent::Duplicate() const {
  auto copy = std::make_unique<CLocalSystemEvent>(time_stamp(), status());
  copy->CopyIdentityFrom(*this);
  copy->data_ = data_;
  return copy;
}

com::HRESULT CLocalSystemEvent::WriteToStream(com::IStream* stream, bool clear_modified,
                                              bool write_status) {
  if (com::failed(CLocalMIDIEvent::WriteToStream(stream, clear_modified, write_status)))
    return com::E_FAIL;
  if (com::failed(WriteByte(*stream, static_cast<std::uint8_t>(status())))) return com::E_FAIL;
  // Only an exclusive announces its length; after the other statuses the data follows at once,
  // matching the fixed lengths that ReadFrom uses.
  if (status() == status::kSystemExclusive &&
      com::failed(WriteVariableLength(*stream, static_cast<std::uint32_t>(data_.size()))))
    return com::E_FAIL;
  if (!data_.empty() && com::failed(WriteBytes(*stream, data_.data(), data_.size())))
    return com::E_FAIL;
  if (clear_modified) set_modified(false);
  return com::S_OK;
}

com::HRESULT CLocalSystemEvent::ReadFrom(BufferedReader& in, std::uint8_t, std::uint8_t low) {
  if (low == 0xF) return com::E_FAIL;  // a meta event never reaches a system record
  set_status(0xF0 | low);
  std::size_t length = FixedSystemDataLength(low);
  if (low == 0x0) {
    // An exclusive gives its length in the stream: after F0 03 come three bytes, a closing F7
    // counted among them.
    std::uint32_t announced = 0;
    if (in.variable_length(&announced) != ReadResult::Ok) return com::E_FAIL;
    length = announced;
  }
  if (in.data(length, data_) != ReadResult::Ok) return com::E_FAIL;
  // Inside system data only data bytes and the closing 0xF7 of an exclusive may stand.
  const bool clean =
      std::all_of(data_.begin(), data_.end(), [](std::uint8_t b) { return b < 0x80 || b == 0xF7; });
  return clean ? com::S_OK : com::E_FAIL;
}

}  // namespace tonebase
