#pragma once
// CChildFrame: the document window of one channel of one track. An MDI child holding a small
// toolbar (pointer mode, zoom, follow, solo, mute) and the editing grid, created by class
// identifier and attached to the track and channel; the grid's events go to the window set that
// owns the window, which reacts for the whole document. The channel is always the grid's.
// Closing the window only hides it: it stays in the frame's table until the document goes.

#include <QString>
#include <cstdint>
#include <map>

#include "grid/grid_ctrl.h"
#include "grid/grid_host.h"
#include "platform/com/com_ptr.h"
#include "platform/com/connection.h"
#include "ringsmith/editing/solo_mute.h"
#include "ringsmith/shell/document_window.h"
#include "tonebase/midi_sequence.h"
#include "tonebase/midi_track.h"

class QAction;
class QToolBar;

namespace ringsmith::editing {

class DocumentWindows;
class CGridCtrlSink;

class CChildFrame final : public shell::DocumentWindow {
 public:
  // Window commands of the toolbar.
  static constexpr int kZoomIn = 32795;
  static constexpr int kZoomOut = 32796;
  static constexpr int kToggleSolo = 32797;
  static constexpr int kToggleMute = 32799;
  static constexpr int kFollowPlayCursor = 32800;
  static constexpr int kDrawMode = 32804;
  static constexpr int kSelectMode = 32806;

  // The track is taken from sequence by track_id; owner reacts to the grid's events.
  CChildFrame(tonebase::IMIDISequence& sequence, std::uint32_t track_id, DocumentWindows& owner);
  ~CChildFrame() override;

  // The window's creation: the toolbar, the view, and the grid attached to channel. Failures are
  // shown as the warnings of the window's strings; false when there is no grid (the window is
  // then of no use and is deleted by the caller).
  bool Create(std::uint8_t channel, int splitter_depth);
  // Detaches the grid and disconnects from it (warnings 298 and 299 on failure).
  void Destroy();

  tonebase::IMIDITrack* track() const { return track_.get(); }
  grid::IGridCtrl* grid() const { return grid_.get(); }
  grid::IGridHost* grid_host() const { return host_.get(); }
  QWidget* grid_widget() const;

  // The title from the channel's instrument; set only when it differs.
  void UpdateTitle();
  // The drum names and the title again from the frame's profile and name settings (after the
  // settings changed), and a redraw.
  void ReloadInstrumentNames();
  // Checks the pointer-mode buttons from the grid's mode.
  void RefreshModeButtons();
  // Shows mute and solo on the grid and the toolbar.
  const ChannelPlayState& play_state() const { return play_state_; }
  void SetPlayState(const ChannelPlayState& state);

  // --- shell::DocumentWindow ---------------------------------------------------------------
  std::uint32_t track_id() const override { return track_id_; }
  std::uint8_t channel() const override;
  bool IsMuted() const override { return play_state_.mute; }
  int Polyphony() const override;
  void OnPosition(std::uint32_t ticks) override;
  bool OnCommand(shell::CommandId id) override;
  bool PreTranslateKey(QKeyEvent* event) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  // Gives the grid the drum names of the profile (or the General MIDI ones).
  void SendDrumNames();
  void BuildToolbar();
  void RunWindowCommand(int id);
  void Release(bool report);

  com::ComPtr<tonebase::IMIDISequence> sequence_;
  com::ComPtr<tonebase::IMIDITrack> track_;
  com::ComPtr<CGridCtrlSink> sink_;
  std::uint32_t track_id_;
  ChannelPlayState play_state_;
  DocumentWindows& owner_;
  com::ComPtr<grid::IGridCtrl> grid_;
  com::ComPtr<grid::IGridHost> host_;
  com::Connection grid_events_;
  QWidget* view_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  std::map<int, QAction*> actions_;
};

}  // namespace ringsmith::editing
