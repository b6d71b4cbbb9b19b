#pragma once
// The life of a buffer header: prepared, queued, given back, unprepared. The flags live in the
// caller's MIDIHDR and change on the caller's thread and on a stream's scheduler thread, so every
// change goes through these functions under one lock.

#include <cstdint>

#include "platform/midi/midi_header.h"
#include "platform/midi/mm_result.h"

namespace midi::detail {

MMRESULT prepare_header(MIDIHDR* header, std::uint32_t size);
MMRESULT unprepare_header(MIDIHDR* header, std::uint32_t size);

// Before queueing on a stream: MIDIERR_UNPREPARED, MIDIERR_STILLPLAYING, or marks it queued.
MMRESULT mark_queued(MIDIHDR* header);

// Undoes mark_queued for a buffer that was refused after all.
void unmark_queued(MIDIHDR* header);

// The stream gives the buffer back: no longer queued, done.
void mark_done(MIDIHDR* header);

}  // namespace midi::detail
