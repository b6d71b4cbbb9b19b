#pragma once
// The notes an event stream carries, read without a track: what a drag over a grid would put
// there, drawn as outlines before the drop. Each note-on is paired with the next note-off of
// its pitch and channel (a note-on of velocity 0 is a note-off); other events are skipped. The
// reader stops at the first event it cannot read, keeping the notes before it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "components/grid/channel_index.h"

namespace grid {

// At most max_notes notes of stream, in stream order of their note-ons, with the times the
// stream gives (the first event's delta is its time). Unpaired note-ons end where they start.
// The IDs are the notes' places in the result.
std::vector<NoteItem> ReadStreamNotes(std::span<const std::uint8_t> stream, std::size_t max_notes);

}  // namespace grid
