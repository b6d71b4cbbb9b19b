/*
 * Carries a command's reports from window messages to the sequence's notifiers. Create makes the
 * window and takes the reference; OnMessage then passes progress and texts straight on, but stores
 * snapshots until the end message makes OnEnd replay them. The close message that OnEnd posts
 * comes back through OnMessage and ends in Destroy, which drops the reference.
 */
#include "tonebase/sequence/sequence_notify_window.h"

#include <utility>
#include <vector>

#include "tonebase/model/local_track.h"
#include "tonebase/model/midi_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

CMIDISequenceNotifyWnd::CMIDISequenceNotifyWnd(CMIDISequence& sequence) : sequence_(sequence) {}

CMIDISequenceNotifyWnd::~CMIDISequenceNotifyWnd() = default;

bool CMIDISequenceNotifyWnd::Create() {
  if (window_) return false;
  window_ = msgqueue::Window::create(
      [this](const msgqueue::Message& message) { return OnMessage(message); });
  if (!window_) return false;
  owner_.store(std::this_thread::get_id());
  keep_alive_ = com::ComPtr<com::IUnknown>::share(sequence_.keep_alive());
  track_states_.clear();
  return true;
}

void CMIDISequenceNotifyWnd::Destroy() {
  // The reference moves to a local, so the member is already empty when the release at the closing
  // brace may delete this object.
  window_.reset();
  // Last: letting go of the sequence may destroy it, and this window with it.
  const com::ComPtr<com::IUnknown> last = std::move(keep_alive_);
}

msgqueue::LResult CMIDISequenceNotifyWnd::OnMessage(const msgqueue::Message& message) {
  // The sequence, and this window with it, stays for the whole handler, whatever the listeners
  // called from here do (pump messages, let go of the sequence).
  const com::ComPtr<com::IUnknown> hold = keep_alive_;
  switch (message.number) {
    case WM_SEQCMD_PROGRESS:
      sequence_.command_notifier().Progress(static_cast<std::int32_t>(message.wparam));
      break;
    case WM_SEQCMD_SETSTRING: {
      const auto* values = reinterpret_cast<const std::uint32_t*>(message.wparam);
      if (!values) break;
      // A depth, not a flag: if a listener pumps messages and handling nests, blocks_worker stays
      // true until the outermost call returns.
      ++sent_depth_;
      sequence_.command_notifier().SetString(values[0], values[1],
                                             static_cast<std::int32_t>(values[2]),
                                             static_cast<std::int32_t>(values[3]));
      --sent_depth_;
      break;
    }
    case WM_SEQCMD_TRACKSTATE: {
      auto* snapshot = reinterpret_cast<com::IStream*>(message.lparam);
      if (snapshot)
        track_states_[static_cast<std::uint32_t>(message.wparam)] =
            com::ComPtr<com::IStream>::share(snapshot);
      break;
    }
    case WM_SEQCMD_END:
      OnEnd();
      break;
    case msgqueue::WM_CLOSE:
      Destroy();
      break;
    default:
      break;
  }
  return 0;
}

void CMIDISequenceNotifyWnd::OnEnd() {
  sequence_.command_notifier().End();
  // Only queued here: should a listener below pump messages, Destroy runs in mid-loop, and the
  // reference held by OnMessage keeps the sequence alive for the remaining tracks.
  msgqueue::post_message(id(), msgqueue::WM_CLOSE);
  // A copy to walk: listeners run in between.
  const std::vector<std::pair<std::uint32_t, com::ComPtr<com::IStream>>> states(
      track_states_.begin(), track_states_.end());
  for (const auto& [track_id, snapshot] : states) {
    sequence_.notifier().GlobalChange(track_id, snapshot.get());
    // Looked up after GlobalChange, whose listeners may have removed the track.
    const CLocalMIDITrack* track = sequence_.FindTrack(track_id);
    if (CMIDITrack* object = track ? track->com_object() : nullptr)
      com::ComPtr<CMIDITrack>::share(object)->notifier().EventsChanged();
  }
}

}  // namespace tonebase
