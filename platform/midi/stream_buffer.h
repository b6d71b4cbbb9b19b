#pragma once
// Reads the events of a queued buffer into records the scheduler plays. The bytes come from the
// caller, so the reader checks every length against what the header says it holds.

#include <cstdint>
#include <vector>

#include "platform/midi/midi_header.h"
#include "platform/midi/mm_result.h"

namespace midi::detail {

struct StreamRecord {
  std::uint32_t delta = 0;   // ticks after the event before it
  std::uint32_t event = 0;   // the event word
  std::uint32_t offset = 0;  // byte offset of the record in the buffer
};

// Every record of the first dwBytesRecorded bytes; a long event's bytes are stepped over (it
// keeps its time and callback, but plays nothing). MMSYSERR_INVALPARAM, with records left empty,
// when dwBytesRecorded exceeds dwBufferLength, when there are bytes but no lpData, or when the
// bytes end inside a record or inside a long event's data.
MMRESULT decode_stream_buffer(const MIDIHDR& header, std::vector<StreamRecord>& records);

}  // namespace midi::detail
