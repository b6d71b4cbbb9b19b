#pragma once
// CSelectorWnd: the side pane of the main frame. It creates the selector control by class
// identifier, hosts its widget in the frame's side-pane dock, registers every document window
// with it under a 32-bit window key of its own, and turns the control's requests into the
// frame's actions (transport, markers, going to a window, solo and mute, priorities). It keeps
// the dock's docked width for the "Last Dock Width" setting. The frame owns it as a Qt child.

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>

#include "platform/com/com_ptr.h"
#include "platform/com/connection.h"
#include "platform/msgqueue/message.h"
#include "ringsmith/shell/sequence_listener.h"
#include "selector/selector_ctrl.h"
#include "tonebase/midi_sequence.h"

namespace ringsmith::shell {
class CMainFrame;
class SidePane;
class UserPrompts;
}  // namespace ringsmith::shell

namespace ringsmith::editing {

class CChildFrame;
class CSelectorCtrlSink;
class DocumentWindows;

namespace msg {
// Refresh the control's rows (ignored while the pane is suspended).
inline constexpr std::uint32_t kRefreshSidePane = msgqueue::WM_USER + 95;
// The settings dialog closed: every row is read again, and the polyphony limit.
inline constexpr std::uint32_t kSettingsChanged = msgqueue::WM_USER + 96;
}  // namespace msg

class CSelectorWnd final : public QObject, public shell::SequenceListener {
 public:
  // Creates the pane in the frame's side-pane dock and hooks it to windows; warnings 309 and
  // 308 when the control cannot be created or connected (the pane then stays empty).
  static CSelectorWnd& Install(shell::CMainFrame& frame, DocumentWindows& windows);
  ~CSelectorWnd() override;

  // The control, null when it could not be created.
  selector::ISelectorCtrl* control() const { return ctrl_.get(); }

  // --- What the document windows tell the pane -----------------------------------------------
  // Registers window (again) with the control; answers its key, or selector::kNoWindow.
  selector::WindowKey AddWindow(CChildFrame& window);
  // 0 when the window's row was not gone to since it was added (the window starts at its
  // beginning), 1 when it was, -1 when the pane does not hold it.
  int QueryWindow(CChildFrame& window);
  // Mute or solo of some window changed: the rows and the mute indicator follow.
  void OnPlayStatesChanged();
  // The window's name (its instrument or a modified mark) changed: its row reads it again.
  void OnWindowRenamed(const CChildFrame& window);
  // The row the user selected last, null when none.
  CChildFrame* CurrentWindow() const;
  selector::WindowKey KeyOf(const CChildFrame& window) const;
  CChildFrame* WindowOf(selector::WindowKey key) const;
  // Reads the profile's limit (or the frame's own) for the masked-channel warning.
  void UpdatePolyphonyLimit();
  // While set, refresh requests leave the control alone.
  void SetSuspended(bool suspended) { suspended_ = suspended; }
  // The row of window is read again (name, channel, mute and solo).
  void UpdateWindow(CChildFrame& window);
  // One refresh of every row for a burst of changes, once the frame's queue gets to it.
  void RequestRefresh();
  // Who opens the instrument properties of a window the control asks for (event 10).
  using InstrumentPropertiesHandler =
      std::function<void(CChildFrame& window, std::int32_t program_change_id)>;
  void SetInstrumentPropertiesHandler(InstrumentPropertiesHandler handler) {
    instrument_properties_handler_ = std::move(handler);
  }

  // --- shell::SequenceListener: the rows follow the document ---------------------------------
  // Every change may move a row's voices or MIP; a burst of them refreshes once.
  void Loaded() override { RequestRefresh(); }
  void DataChanged() override { RequestRefresh(); }
  void EventAdded(std::uint32_t, std::uint32_t) override { RequestRefresh(); }
  void EventRemoved(std::uint32_t, std::uint32_t, std::int32_t, com::IUnknown*) override {
    RequestRefresh();
  }
  void EventPropertyChanged(std::uint32_t, std::uint32_t, com::IUnknown*) override {
    RequestRefresh();
  }
  void EventsAdded(std::uint32_t, std::int32_t, const com::VARIANT&, com::IUnknown*) override {
    RequestRefresh();
  }
  void NoteAdded(std::uint32_t, std::uint32_t) override { RequestRefresh(); }
  void NoteRemoved(std::uint32_t, std::uint32_t, std::int32_t, com::IUnknown*) override {
    RequestRefresh();
  }
  void NotePropertyChanged(std::uint32_t, std::uint32_t, com::IUnknown*) override {
    RequestRefresh();
  }
  void TrackPropertyChanged(std::uint32_t) override { RequestRefresh(); }
  void EventOrderChanged(std::uint32_t) override { RequestRefresh(); }
  void GlobalChange(std::uint32_t, com::IUnknown*) override { RequestRefresh(); }
  void SequencePropertyChanged(tonebase::SEQUENCEPROPTYPE) override { RequestRefresh(); }
  void InstrumentAdded(std::uint32_t, std::uint8_t) override { RequestRefresh(); }
  void InstrumentRemoved(std::uint32_t, std::uint8_t) override { RequestRefresh(); }

  // --- The control's events (numbered as the control raises them) --------------------------
  void GoToTrackEvent(std::uint32_t track_id, std::int32_t channel, std::int32_t event_id);
  void GoToWindowEvent(selector::WindowKey key, std::int32_t event_id);
  void ShowStatusText(const QString& text);
  void ReturnFocus();
  void OpenFile(const QString& path);
  void HidePane();
  void Transport(std::int32_t action);
  void OpenChannel(std::uint32_t track_id, std::uint8_t channel);
  void InstrumentProperties(selector::WindowKey key, std::int32_t program_change_id);
  QString InstrumentName(std::int32_t program) const;
  void ClearMuteSolo();
  void SkipMarkers(std::int32_t direction);
  void MergeTracks(selector::WindowKey source, selector::WindowKey target);
  void RemoveChannel(selector::WindowKey key, std::int32_t program_change_id);
  void SetPriority(selector::WindowKey key, std::int32_t priority);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CSelectorWnd(shell::CMainFrame& frame, DocumentWindows& windows);
  void Create();
  void Connect();
  void Disconnect();
  void RegisterMessages();
  void Refresh();
  void GoTo(CChildFrame* window, std::int32_t event_id);
  // The side dock's width becomes the docked width while it is docked left of the frame's
  // right edge and 25 to 999 pixels wide.
  void KeepDockedWidth();
  void Warn(int string_id, const QString& argument = {});
  shell::SidePane* Dock() const { return dock_guard_ ? dock_ : nullptr; }

  // While set, refresh requests are answered without calling the control.
  bool suspended_ = false;
  com::ComPtr<tonebase::IMIDISequence> sequence_;
  com::ComPtr<CSelectorCtrlSink> sink_;
  shell::CMainFrame& frame_;
  com::ComPtr<selector::ISelectorCtrl> ctrl_;
  DocumentWindows& windows_;
  // Taken at creation: the pane may outlive the frame's members while the frame is destroyed.
  shell::UserPrompts& prompts_;
  // The frame's side dock; dock_guard_ tells whether it is still there, without a cast of an
  // object that may be in its destructor.
  shell::SidePane* dock_;
  QPointer<QObject> dock_guard_;
  QString close_failed_text_;
  com::Connection ctrl_events_;
  bool refresh_pending_ = false;
  selector::WindowKey next_key_ = 1;
  std::map<selector::WindowKey, QPointer<CChildFrame>> keys_;
  InstrumentPropertiesHandler instrument_properties_handler_;
};

}  // namespace ringsmith::editing
