#pragma once
// The transport of the editor and of the command-line tool: play, stop and pause on the stream
// player, with the note preview's output closed while the stream player plays; the owner window's
// handling of the player's messages (refilling buffers, looping over the time selection, ending
// after the last event); and the restart of playback after changes of the document or of the
// mute state. It holds no window of its own: the owner's window handler passes the player's
// messages to HandleMessage. Free of any user-interface toolkit; UI thread only.

#include <cstdint>

#include "platform/com/com_ptr.h"
#include "platform/msgqueue/message.h"
#include "tonebase/midi_sequence.h"

namespace ringsmith::playback {

class CMIDIStreamPlayer;
class CMIDIPlayerLow;

// What the transport display shows; the numbers are those the side pane is told.
enum class TransportState : int { stopped = 0, playing = 1, paused = 2 };

// The time selection in ticks; start and end are -1 when there is none.
struct TimeSelection {
  std::int64_t start = -1;
  std::int64_t end = -1;
  bool exists() const { return start >= 0 && end >= 0; }
};

// What the transport asks of and tells the window around it (the main frame, or the tool).
class TransportHost {
 public:
  virtual ~TransportHost() = default;

  // The document to play; null plays nothing.
  virtual tonebase::IMIDISequence* GetDocumentSequence() = 0;
  // The editing cursor (shared position), where play starts.
  virtual std::uint32_t GetEditingCursor() = 0;
  virtual TimeSelection GetTimeSelection() = 0;
  // Playback has moved to ticks: move the editing cursor there.
  virtual void MoveEditingCursor(std::uint32_t ticks) = 0;
  virtual void SetTransportDisplay(TransportState state) = 0;
  // Play was refused for a reason other than having no device; the player's GetLastPlayResult
  // tells which (PLAYBACK_E_NOTIMEDIVISION: the document has no time division).
  virtual void ShowPlayFailure() = 0;
  // Playback ran past the end of the sequence and stopped.
  virtual void ShowEndOfPlayback() = 0;
};

class PlaybackTransport {
 public:
  // preview may be null (a tool that previews nothing). All three must outlive the transport.
  PlaybackTransport(CMIDIStreamPlayer& player, CMIDIPlayerLow* preview, TransportHost& host);

  // --- Requests from the commands ------------------------------------------------------------

  // Closes the preview output, moves the player to the editing cursor and plays the document
  // with mutes applied; nothing more when no device is selected.
  void Play();
  // Stops and rewinds, then opens the preview output again.
  void Stop();
  // While playing: pauses where playback stands and opens the preview output again. Otherwise
  // as Play (so pausing twice resumes).
  void Pause();
  // Moves to ticks (a marker): pauses, sets the position and plays again if it was playing.
  void MoveTo(std::uint32_t ticks);

  // --- Changes while playing -----------------------------------------------------------------

  // The document changed: restarts playback from where it stands once the owner's queue reaches
  // WM_PLAYER_RESTART, so that a burst of changes restarts it once.
  void OnDocumentChanged();
  // A window's mute or solo changed: restarts at once with the new mute state.
  void OnMuteStateChanged();

  // --- The owner window's messages -----------------------------------------------------------

  // Handles WM_PLAYER_POSITION, WM_PLAYER_BUFFER_DONE and WM_PLAYER_RESTART; false for any other
  // message.
  bool HandleMessage(const msgqueue::Message& message);
  void OnBufferDone(msgqueue::WParam slot, std::uint32_t generation);
  void OnPlayerPosition(std::uint32_t generation);

  TransportState state() const { return state_; }

 private:
  void SetState(TransportState state);
  void OpenPreview();
  void ClosePreview();
  void PlayAgain(tonebase::IMIDISequence* sequence);

  CMIDIStreamPlayer& player_;
  CMIDIPlayerLow* preview_;
  TransportHost& host_;
  TransportState state_ = TransportState::stopped;
  bool restart_pending_ = false;
};

}  // namespace ringsmith::playback
