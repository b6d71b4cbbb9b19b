#pragma once
// IGridCtrl, the main interface of the editing grid: a piano roll that shows and edits one
// channel of one track. The host attaches it to a track and a channel, shares the document's
// view state with it (play position, time selection, markers, pointer mode, mute and solo) and
// learns what the user does through IGridCtrlEvents. The grid changes the track only through the
// track's own operations, so every change also reaches the sequence's listeners. Times are
// ticks of the sequence, channels 0 to 15, pitches 0 to 127. Called on the sequence's thread.

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "tonebase/midi_track.h"

namespace grid {

// The two pointer modes of SetEditMode and GetEditMode.
inline constexpr std::int32_t kEditModeDraw = 0;
inline constexpr std::int32_t kEditModeSelect = 1;

// The one option of GetOption and ToggleOption: the view follows the play cursor.
inline constexpr std::int32_t kOptionFollowPlayCursor = 32800;

struct IGridCtrl : com::IUnknown {
  static constexpr com::IID iid = com::make_guid("{FBA92057-CB9C-4740-938C-ABFAADAAAD77}");

  // Shows and edits channel of track (the grid keeps a reference and listens to the track);
  // E_POINTER for a null track, E_INVALIDARG for a channel outside 0..15, E_FAIL when the
  // track cannot be read (its track is gone). Attaching again replaces the previous track.
  virtual com::HRESULT AttachTrack(tonebase::IMIDITrack* track, std::int32_t channel) = 0;
  // Stops listening and lets the track go; S_FALSE when nothing was attached.
  virtual com::HRESULT Detach() = 0;
  virtual com::HRESULT SetChannel(std::int32_t channel) = 0;
  virtual com::HRESULT GetChannel(std::int32_t* channel) = 0;
  // Where the play cursor stands; -1 hides it.
  virtual com::HRESULT SetPlayPosition(std::int32_t time) = 0;
  // The horizontal zoom, 1.0 being the initial scale.
  virtual com::HRESULT GetZoom(double* factor) = 0;
  // Centres time horizontally (as far as the start of the track allows) and puts pitch in the
  // top row of the note area; pitch -1 keeps the rows.
  virtual com::HRESULT ScrollTo(std::int32_t time, std::int32_t pitch) = 0;
  // kOptionFollowPlayCursor while the view follows the play cursor, -1 when it does not.
  virtual com::HRESULT GetOption(std::int32_t* value) = 0;
  // -1 or kOptionFollowPlayCursor flips following; any other value answers E_INVALIDARG.
  virtual com::HRESULT ToggleOption(std::int32_t option) = 0;
  // Reads the track again, and the sequence's resolution and time signature.
  virtual com::HRESULT Reload() = 0;
  // The document's time selection; -1, -1 for none.
  virtual com::HRESULT SetSelection(std::int32_t start, std::int32_t end) = 0;
  // 1 when notes are selected (what cut and copy would take), else 0.
  virtual com::HRESULT HasSelection(std::int32_t* flag) = 0;
  // The name shown beside the row of note on the percussion channel.
  virtual com::HRESULT SetPercussionName(std::int32_t note, com::BSTR text) = 0;
  // Multiplies the horizontal zoom by factor (2 zooms in, 0.5 out), around the view's centre.
  virtual com::HRESULT Zoom(double factor) = 0;
  // Shows marker id at time; time -1 removes it.
  virtual com::HRESULT SetMarker(std::int32_t id, std::int32_t time) = 0;
  virtual com::HRESULT GetEditMode(std::int32_t* mode) = 0;
  // kEditModeDraw or kEditModeSelect, else E_INVALIDARG.
  virtual com::HRESULT SetEditMode(std::int32_t mode) = 0;
  // The edit cursor: where the last click in the grid was, where paste puts its events.
  virtual com::HRESULT GetCursorTime(std::int32_t* time) = 0;
  virtual com::HRESULT SetMute(std::int32_t flag) = 0;
  virtual com::HRESULT SetSolo(std::int32_t flag) = 0;
  // Repaints; length_changed 1 when the sequence's duration changed (the scroll range follows).
  virtual com::HRESULT Update(std::int32_t reserved, std::int32_t length_changed) = 0;
  // The times at the left and right edges of the note area and the pitches of its top and
  // bottom rows.
  virtual com::HRESULT GetVisibleRange(std::int32_t* first_time, std::int32_t* top_pitch,
                                       std::int32_t* last_time, std::int32_t* bottom_pitch) = 0;
  // The height of the lower (velocity and controller) pane.
  virtual com::HRESULT SetSplitterDepth(std::int32_t pixels) = 0;
};

}  // namespace grid
