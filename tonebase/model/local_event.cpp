/*
 * Translates event records to and from their MIDI byte form, choosing the layout by the kind of
 * the record. Writing emits the delta time, the status where wanted, then the data; reading starts
 * after the status byte, which the caller has already split into its two halves. Any failed read
 * or write ends the event with E_FAIL, and what was written or stored up to then is not undone.
 */
#include "tonebase/model/local_event.h"

#include <algorithm>

#include "tonebase/model/stream_io.h"

namespace tonebase {

namespace {

// Data bytes of the system statuses other than 0xF0, which carry a length of their own.
std::size_t FixedSystemDataLength(std::uint8_t low) {
  switch (low) {
    case 0x1:  // MIDI time code quarter frame
    case 0x3:  // song select
      return 1;
    case 0x2:  // song position pointer
      return 2;
    default:
      return 0;
  }
}

}  // namespace

// An upper bound that leaves four bytes for the delta time and four for a length: a channel event
// is 4 + 1 + 2 = 7, a meta event adds 0xFF, its type and a length to the delta time for 10, and a
// system event has one status byte for 9.
std::uint32_t MaxEncodedSize(const CLocalMIDIEvent& record, std::size_t data_length) {
  switch (record.kind()) {
    case EventKind::Channel:
      return 7;
    case EventKind::Meta:
      return static_cast<std::uint32_t>(data_length) + 10;
    case EventKind::System:
      return static_cast<std::uint32_t>(data_length) + 9;
  }
  return 0;
}

com::HRESULT WriteEvent(com::IStream& stream, const CLocalMIDIEvent& e,
                        std::span<const std::uint8_t> data, std::uint32_t delta_time,
                        bool write_status) {
  if (com::failed(WriteVariableLength(stream, delta_time))) return com::E_FAIL;
  switch (e.kind()) {
    case EventKind::Channel:
      // Without write_status the channel status byte is left out, as MIDI running status allows.
      // The flag has no effect on meta and system events, which write theirs regardless.
      if (write_status &&
          com::failed(WriteByte(stream, static_cast<std::uint8_t>(e.status() + e.channel()))))
        return com::E_FAIL;
      if (com::failed(WriteByte(stream, e.data1()))) return com::E_FAIL;
      if (e.has_data2() && com::failed(WriteByte(stream, e.data2()))) return com::E_FAIL;
      return com::S_OK;
    case EventKind::Meta: {
      const std::uint8_t head[2] = {0xFF, e.meta_type()};
      if (com::failed(WriteBytes(stream, head, 2))) return com::E_FAIL;
      if (com::failed(WriteVariableLength(stream, static_cast<std::uint32_t>(data.size()))))
        return com::E_FAIL;
      break;
    }
    case EventKind::System:
      if (com::failed(WriteByte(stream, static_cast<std::uint8_t>(e.status())))) return com::E_FAIL;
      // Only an exclusive carries a length; the data of other system events follows the status
      // directly.
      if (e.status() == status::kSystemExclusive &&
          com::failed(WriteVariableLength(stream, static_cast<std::uint32_t>(data.size()))))
        return com::E_FAIL;
      break;
  }
  if (!data.empty() && com::failed(WriteBytes(stream, data.data(), data.size())))
    return com::E_FAIL;
  return com::S_OK;
}

// The record's kind must be set before the call, as it picks the layout. high and low are the
// halves of the status byte: 9 and 3 give status 0x90 on channel 3.
com::HRESULT ReadEventBody(BufferedReader& in, std::uint8_t high, std::uint8_t low,
                           DetachedEvent& event) {
  CLocalMIDIEvent& e = event.record;
  event.data.clear();
  switch (e.kind()) {
    case EventKind::Channel: {
      e.set_status(high * 16);
      e.set_channel(low);
      std::uint8_t value = 0;
      if (in.byte(&value) != ReadResult::Ok) return com::E_FAIL;
      e.set_data1(value);
      if (e.has_data2()) {
        if (in.byte(&value) != ReadResult::Ok) return com::E_FAIL;
        // Only the low seven bits are kept, so a byte of 0x85 is stored as 5.
        e.set_data2(value & 0x7F);
      }
      return com::S_OK;
    }
    case EventKind::Meta: {
      std::uint8_t type = 0;
      std::uint32_t length = 0;
      if (in.byte(&type) != ReadResult::Ok) return com::E_FAIL;
      e.set_meta_type(type);
      if (in.variable_length(&length) != ReadResult::Ok) return com::E_FAIL;
      return in.data(length, event.data) == ReadResult::Ok ? com::S_OK : com::E_FAIL;
    }
    case EventKind::System: {
      if (low == 0xF) return com::E_FAIL;  // a meta event never reaches a system record
      e.set_status(0xF0 | low);
      // An exclusive has 0 here and takes its length from the stream instead.
      std::size_t length = FixedSystemDataLength(low);
      if (low == 0x0) {
        std::uint32_t announced = 0;
        if (in.variable_length(&announced) != ReadResult::Ok) return com::E_FAIL;
        length = announced;
      }
      if (in.data(length, event.data) != ReadResult::Ok) return com::E_FAIL;
      // Inside system data only data bytes and the closing 0xF7 of an exclusive may stand.
      const bool clean = std::all_of(event.data.begin(), event.data.end(),
                                     [](std::uint8_t b) { return b < 0x80 || b == 0xF7; });
      return clean ? com::S_OK : com::E_FAIL;
    }
  }
  return com::E_FAIL;
}

com::HRESULT ReadEventBody(com::IStream& stream, std::uint8_t high, std::uint8_t low,
                           DetachedEvent& event) {
  // One event is a few bytes: a short piece keeps what goes back to the stream small.
  BufferedReader in(stream, 64);
  // The result is held back rather than returned at once, because finish has to run after a failed
  // parse too; a failure there overrides a good result.
  const com::HRESULT hr = ReadEventBody(in, high, low, event);
  return com::failed(in.finish()) ? com::E_FAIL : hr;
}

}  // namespace tonebase
