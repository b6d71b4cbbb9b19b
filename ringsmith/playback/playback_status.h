#pragma once
// The status codes by which playback refuses a sequence, beyond the standard ones. The editor
// and the tool turn them into their own messages; each names a property of the document, not a
// failure of the output.

#include "platform/com/hresult.h"

namespace ringsmith::playback {

// The sequence's time division is 0 ticks per quarter note: no tick has a length, so nothing
// could ever be queued and playback would wait for a position report that never comes.
inline constexpr com::HRESULT PLAYBACK_E_NOTIMEDIVISION = com::make_hresult(0x80040A01);

// An offline playback went on longer than its caller allowed.
inline constexpr com::HRESULT PLAYBACK_E_TOOLONG = com::make_hresult(0x80040A02);

}  // namespace ringsmith::playback
