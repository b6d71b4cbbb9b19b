#pragma once
// The private window messages of playback. The stream player posts the first two to its owner
// window from the MIDI output's callback thread; the owner posts the third to itself so that a
// burst of document changes restarts playback once. The owner's handler passes all three to
// PlaybackTransport::HandleMessage.

#include <cstdint>

#include "platform/msgqueue/message.h"

namespace ringsmith::playback {

// A position marker was reached. wparam: the play generation number; lparam: 0.
inline constexpr std::uint32_t WM_PLAYER_POSITION = msgqueue::WM_USER + 7;

// The document changed while it plays: restart from the same position once the burst is over.
// Both parameters 0.
inline constexpr std::uint32_t WM_PLAYER_RESTART = msgqueue::WM_USER + 9;

// A buffer came back while playing. wparam: the buffer slot 0-3, or kStartBuffer for the start
// buffer; lparam: the play generation number.
inline constexpr std::uint32_t WM_PLAYER_BUFFER_DONE = msgqueue::WM_USER + 10;

// The wparam of WM_PLAYER_BUFFER_DONE for the start buffer (-1).
inline constexpr msgqueue::WParam kStartBuffer = static_cast<msgqueue::WParam>(-1);

}  // namespace ringsmith::playback
