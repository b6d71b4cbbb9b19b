/*
 * Passes each event of one grid straight on to the window set and keeps no state but its two
 * pointers. window_ is also the switch: Unbind() clears it, and from then on the handlers return
 * before they use either pointer. The grid gets S_OK in both cases, so it cannot tell a dropped
 * event from a handled one.
 */
#include "ringsmith/editing/grid_ctrl_sink.h"

#include "platform/com/bstr.h"
#include "ringsmith/editing/child_frame.h"
#include "ringsmith/editing/document_windows.h"

namespace ringsmith::editing {
namespace {

// The length is passed along, so the conversion does not search for a terminating zero. The result
// is a copy that stays valid after the grid frees its string.
QString Text(com::BSTR text) {
  const std::u16string_view view = com::bstr_view(text);
  return QString::fromUtf16(view.data(), static_cast<qsizetype>(view.size()));
}

}  // namespace

// Every method first drops what comes after the window went: the grid may still report while it
// is being detached.

com::HRESULT CGridCtrlSink::PositionChanged(std::int32_t time) {
  // Tested even though the window is not passed on: a grid being detached must not move the cursor
  // of the whole document.
  if (!window_) return com::S_OK;
  owner_->OnPositionChanged(time);
  return com::S_OK;
}
com::HRESULT CGridCtrlSink::PitchUnderPointer(std::int32_t pitch, std::int32_t velocity) {
  if (!window_) return com::S_OK;
  owner_->OnPitchUnderPointer(pitch, velocity);
  return com::S_OK;
}
com::HRESULT CGridCtrlSink::DataChanged() {
  if (!window_) return com::S_OK;
  owner_->OnGridDataChanged(*window_);
  return com::S_OK;
}
com::HRESULT CGridCtrlSink::ProgramInEffect(std::int32_t event_id) {
  if (!window_) return com::S_OK;
  owner_->OnProgramInEffect(*window_, event_id);
  return com::S_OK;
}
com::HRESULT CGridCtrlSink::StateChanged(std::int32_t kind) {
  if (!window_) return com::S_OK;
  owner_->OnGridStateChanged(*window_, kind);
  return com::S_OK;
}
com::HRESULT CGridCtrlSink::FileDropped(com::BSTR path) {
  if (!window_) return com::S_OK;
  // The set opens the file only after this call has returned, so it needs the copy made by Text(),
  // not the grid's string.
  owner_->OnFileDropped(Text(path));
  return com::S_OK;
}
com::HRESULT CGridCtrlSink::EditBegins(com::BSTR name) {
  if (!window_) return com::S_OK;
  // The name goes on as UTF-8, which is what toStdString() produces.
  owner_->OnEditBegins(*window_, Text(name).toStdString());
  return com::S_OK;
}
com::HRESULT CGridCtrlSink::Clicked() {
  if (!window_) return com::S_OK;
  owner_->OnGridClicked(*window_);
  return com::S_OK;
}
com::HRESULT CGridCtrlSink::NoteTouched(std::int32_t event_id) {
  if (!window_) return com::S_OK;
  owner_->OnNoteTouched(*window_, event_id);
  return com::S_OK;
}
com::HRESULT CGridCtrlSink::TimeSelection(std::int32_t start, std::int32_t end) {
  if (!window_) return com::S_OK;
  owner_->OnTimeSelection(start, end);
  return com::S_OK;
}
com::HRESULT CGridCtrlSink::ProgramChangeAsked(std::int32_t time, std::int32_t event_id) {
  if (!window_) return com::S_OK;
  owner_->OnProgramChangeAsked(*window_, time, event_id);
  return com::S_OK;
}
com::HRESULT CGridCtrlSink::MarkerChanged(std::int32_t id, std::int32_t time) {
  if (!window_) return com::S_OK;
  owner_->OnMarkerChanged(id, time);
  return com::S_OK;
}
com::HRESULT CGridCtrlSink::ControllerUnderPointer(std::int32_t kind, std::int32_t value) {
  if (!window_) return com::S_OK;
  owner_->OnControllerUnderPointer(kind, value);
  return com::S_OK;
}
com::HRESULT CGridCtrlSink::ClipboardChanged() {
  if (!window_) return com::S_OK;
  owner_->OnClipboardChanged();
  return com::S_OK;
}
com::HRESULT CGridCtrlSink::LowerPaneResized(std::int32_t pixels) {
  if (!window_) return com::S_OK;
  owner_->OnLowerPaneResized(pixels);
  return com::S_OK;
}
com::HRESULT CGridCtrlSink::PlayPauseAsked() {
  if (!window_) return com::S_OK;
  owner_->OnPlayPauseAsked();
  return com::S_OK;
}

}  // namespace ringsmith::editing
