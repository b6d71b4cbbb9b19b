/*
 * Drives the stream player from user commands and from the player's own messages, and keeps the
 * transport display in step. Commands change the player first and then the state. Messages arrive
 * through HandleMessage, and those that carry a generation other than the player's current one are
 * ignored, so reports left over from an earlier play do nothing. Position reports also drive
 * looping over the selection, the end of playback and the editing cursor.
 */
#include "ringsmith/playback/playback_transport.h"

#include "platform/msgqueue/window.h"
#include "ringsmith/playback/midi_player_low.h"
#include "ringsmith/playback/midi_stream_player.h"
#include "ringsmith/playback/player_messages.h"

namespace ringsmith::playback {

PlaybackTransport::PlaybackTransport(CMIDIStreamPlayer& player, CMIDIPlayerLow* preview,
                                     TransportHost& host)
    : player_(player), preview_(preview), host_(host) {}

// State changes go through here so that state_ and the host's display cannot drift apart.
void PlaybackTransport::SetState(TransportState state) {
  state_ = state;
  host_.SetTransportDisplay(state);
}

void PlaybackTransport::OpenPreview() {
  if (preview_) preview_->OpenOutput();
}

void PlaybackTransport::ClosePreview() {
  if (preview_) preview_->CloseOutput();
}

void PlaybackTransport::Play() {
  // The device is open only once at a time: the stream needs the preview's output.
  ClosePreview();
  // Set before the device check, so the player stands at the editing cursor even when nothing can
  // be played.
  player_.SetPosition(host_.GetEditingCursor(), true);
  if (player_.GetDeviceNumber() == CMIDIStreamPlayer::kNoDevice) return;
  if (com::failed(player_.Play(host_.GetDocumentSequence(), true))) {
    host_.ShowPlayFailure();
    return;
  }
  SetState(TransportState::playing);
}

void PlaybackTransport::Stop() {
  player_.StopAndRewind();
  SetState(TransportState::stopped);
  OpenPreview();
}

void PlaybackTransport::Pause() {
  if (!player_.IsPlaying()) {
    Play();
    return;
  }
  player_.Pause();
  SetState(TransportState::paused);
  OpenPreview();
}

void PlaybackTransport::MoveTo(std::uint32_t ticks) {
  const bool was_playing = player_.IsPlaying();
  // Holds a reference across Pause, after which the player no longer keeps the sequence for
  // PlayAgain.
  const auto sequence = com::ComPtr<tonebase::IMIDISequence>::share(player_.GetSequence());
  player_.Pause();
  player_.SetPosition(ticks, true);
  if (was_playing) PlayAgain(sequence.get());
}

// On failure the transport ends up stopped with the preview output open, since the caller has
// already paused the player.
void PlaybackTransport::PlayAgain(tonebase::IMIDISequence* sequence) {
  if (com::succeeded(player_.Play(sequence, true))) {
    SetState(TransportState::playing);
    return;
  }
  host_.ShowPlayFailure();
  SetState(TransportState::stopped);
  OpenPreview();
}

void PlaybackTransport::OnDocumentChanged() {
  // While a restart is queued, further changes add no message: ten edits before the queue is
  // served cause one restart.
  if (restart_pending_) return;
  restart_pending_ = true;
  if (!msgqueue::post_message(player_.GetOwnerWindow(), WM_PLAYER_RESTART)) {
    // No queue to wait on: restart now rather than never.
    restart_pending_ = false;
    player_.RestartWithSeek();
  }
}

void PlaybackTransport::OnMuteStateChanged() {
  player_.Restart();
}

bool PlaybackTransport::HandleMessage(const msgqueue::Message& message) {
  switch (message.number) {
    case WM_PLAYER_POSITION:
      OnPlayerPosition(static_cast<std::uint32_t>(message.wparam));
      return true;
    case WM_PLAYER_BUFFER_DONE:
      OnBufferDone(message.wparam, static_cast<std::uint32_t>(message.lparam));
      return true;
    case WM_PLAYER_RESTART:
      if (restart_pending_) {
        // Cleared before restarting, so that a change arriving during the restart can queue
        // another.
        restart_pending_ = false;
        player_.RestartWithSeek();
      }
      return true;
    default:
      return false;
  }
}

void PlaybackTransport::OnBufferDone(msgqueue::WParam slot, std::uint32_t generation) {
  if (generation != player_.GetGenerationNumber()) return;
  // The start buffer's completion primes the player; any other buffer is refilled only while
  // playback goes on.
  if (slot == kStartBuffer) {
    player_.Prime();
  } else if (player_.IsPlaying()) {
    player_.Refill();
  }
}

void PlaybackTransport::OnPlayerPosition(std::uint32_t generation) {
  if (generation != player_.GetGenerationNumber()) return;
  // Pausing releases the player's sequence; keep it for playing again.
  const auto sequence = com::ComPtr<tonebase::IMIDISequence>::share(player_.GetSequence());
  if (!sequence) return;
  std::uint32_t ticks_per_quarter_note = 0;
  if (com::failed(sequence->get_TicksPerQuarterNote(&ticks_per_quarter_note))) return;
  std::uint32_t position = player_.GetPosition();
  const TimeSelection selection = host_.GetTimeSelection();

  // The end itself is still inside: with a selection from 480 to 960, a report of 960 plays on and
  // 961 goes back to 480.
  if (selection.exists() && position > selection.end) {
    player_.Pause();
    player_.SetPosition(static_cast<std::uint32_t>(selection.start), true);
    // A selection shorter than a slice would loop at every report: stay at its start.
    const std::int64_t length = selection.end - selection.start;
    // The absolute value also covers a selection whose end lies before its start. At 480 ticks per
    // quarter note the threshold is 120: a length of 100 pauses, 120 loops.
    if ((length < 0 ? -length : length) < ticks_per_quarter_note / 4) {
      SetState(TransportState::paused);
      OpenPreview();
      return;
    }
    PlayAgain(sequence.get());
    return;
  }
  if (!selection.exists() || position >= selection.start) {
    std::uint32_t duration = 0;
    if (com::succeeded(sequence->get_Duration(&duration)) &&
        std::uint64_t{position} > std::uint64_t{duration} + ticks_per_quarter_note) {
      player_.StopAndRewind();
      host_.ShowEndOfPlayback();
      SetState(TransportState::stopped);
      OpenPreview();
      // Sends the editing cursor back to the beginning, matching the rewound player.
      position = 0;
    }
    host_.MoveEditingCursor(position);
    return;
  }
  // Playback stands before the selection: jump forward to its start and go on from there.
  player_.Pause();
  player_.SetPosition(static_cast<std::uint32_t>(selection.start), true);
  PlayAgain(sequence.get());
}

}  // namespace ringsmith::playback
