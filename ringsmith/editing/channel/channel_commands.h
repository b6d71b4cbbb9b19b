#pragma once
// ChannelCommands: the editing paths that change what a channel is, on the main frame. The
// program change dialog a grid asks for; the instrument properties dialog for a new channel
// (command 209, always in a new track of its own) or for an existing document window (from the
// side pane); and the removal of a channel or of one of its program changes (side pane, message
// 0x475). Every change goes through the track and sequence operations, so the undo history hears
// it; where the channels of windows change under the history's steps (a channel moved, a window
// made or destroyed) the history is cleared. A window whose channel left its track is destroyed
// through the frame's message 0x807F: after the editor's own removals, and on the library's
// InstrumentRemoved for one the editor did not ask for. The frame owns the object (a Qt child).

#include <QObject>

#include <cstdint>
#include <functional>

#include "platform/com/com_ptr.h"
#include "ringsmith/editing/channel/instrument_properties.h"
#include "tonebase/midi_track.h"

namespace ringsmith::shell {
class CMainFrame;
}

namespace ringsmith::editing {

class CChildFrame;
class CSelectorWnd;
class DocumentWindows;

namespace channel_strings {
inline constexpr int kProgramNotAvailable = 310;
inline constexpr int kAskRemoveChannel = 312;
inline constexpr int kAskRemoveWhich = 313;
inline constexpr int kTrackNotFound = 314;
inline constexpr int kNotADocumentWindow = 315;
inline constexpr int kNoProgramChangeSelected = 332;
inline constexpr int kProgramChangeNotRemoved = 339;
inline constexpr int kNoFreeChannel = 342;
inline constexpr int kOnlyPercussionFree = 343;
inline constexpr int kInstrumentHeader = 370;
}  // namespace channel_strings

// The bitmap of the instrument list's rows in the resource library.
inline constexpr unsigned kInstrumentListImage = 307;

class ChannelCommands final : public QObject {
 public:
  // Registers command 209 and messages 0x475 and 0x43D on frame, and takes the program
  // change requests of windows' grids and the instrument requests of pane (may be null).
  static ChannelCommands& Install(shell::CMainFrame& frame, DocumentWindows& windows,
                                  CSelectorWnd* pane);

  // Each runs its dialog modal over the frame and returns once it is closed and applied. UI
  // thread; never from inside a grid's or the pane's event (the requests are queued for that).
  // A program change on window's channel at time (event_id -1), or of event event_id.
  void ProgramChange(CChildFrame& window, std::int32_t time, std::int32_t event_id);
  // The instrument of a new channel, in a new track.
  void NewChannel();
  // The instrument of window's channel; program_change_id is the program change to edit, -1 for
  // the one that starts the channel.
  void EditChannel(CChildFrame& window, std::int32_t program_change_id);
  // Removes the channel of the window whose table key is window_key, or only its program change
  // program_change_id, as the user answers.
  void RemoveChannel(std::uintptr_t window_key, std::int32_t program_change_id);

  // How the instrument dialog's profile button opens the settings at their phone profile page;
  // the settings sit above this layer, so the program hands the way in. Without it the button
  // runs the settings command, which opens them at their first page.
  void SetProfileSettingsOpener(std::function<void()> open) {
    open_profile_settings_ = std::move(open);
  }

 private:
  ChannelCommands(shell::CMainFrame& frame, DocumentWindows& windows, CSelectorWnd* pane);
  // What the dialog starts from for a new channel (edited null) or for edited's channel, before
  // the channel's own values are read.
  InstrumentProperties Prepare(const CChildFrame* edited) const;
  // window's track from the sequence; null (warning 314) when it is gone.
  com::ComPtr<tonebase::IMIDITrack> TrackOf(const CChildFrame& window);
  void Register();
  // Runs the dialog; false when it was cancelled.
  bool RunDialog(InstrumentProperties& properties);
  void ClearHistory();
  void Warn(int string_id);

  shell::CMainFrame& frame_;
  DocumentWindows& windows_;
  CSelectorWnd* pane_;
  std::function<void()> open_profile_settings_;
};

}  // namespace ringsmith::editing
