#pragma once
// EventListClipboard: the desktop's clipboard as the grids' clipboard. A copy puts the events
// there twice: as the "Ringtone MIDI Event List" format (the event stream itself, under
// grid::kEventListMimeType) and as "audio/midi", a Standard MIDI File of the same events, so that
// other programs can paste them. The event list carries no time division, so the copying
// document's ticks a quarter go beside it under kEventListDivisionMimeType (decimal digits). A
// paste takes the event list when that division is the document's (or when it is missing and
// the list is the one this object put there), else the Standard MIDI File, rescaled to the
// document's resolution; it also takes the channel events of a Standard MIDI File another
// program copied. The grids' drags carry the same three formats (IGridDragData), and a drop is
// read as a paste is, so that drags between programs, and between copies of the program with
// documents of other divisions, land at the same musical times.
// UI thread only (QClipboard).

#include <QByteArray>
#include <cstdint>

#include "grid/grid_clipboard.h"
#include "grid/grid_drag_data.h"
#include "platform/com/com_ptr.h"
#include "platform/com/object.h"
#include "tonebase/midi_sequence.h"

class QMimeData;

namespace ringsmith::editing {

inline constexpr char kMidiFileMimeType[] = "audio/midi";
inline constexpr char kEventListDivisionMimeType[] =
    "application/x-ringtone-midi-event-list-division";

class EventListClipboard final : public com::Object<grid::IGridClipboard, grid::IGridDragData> {
 public:
  // Clipboard contents larger than this are neither written nor read (E_OUTOFMEMORY).
  static constexpr std::int64_t kMaxBytes = std::int64_t{64} << 20;

  // sequence: the document, whose resolution the Standard MIDI Files use (kept referenced).
  explicit EventListClipboard(tonebase::IMIDISequence& sequence);

  com::HRESULT PutEvents(com::IStream* stream) override;
  com::HRESULT GetEvents(com::IStream** stream) override;

  com::HRESULT PutEventsOn(com::IStream* stream, QMimeData* data) override;
  com::HRESULT GetEventsOf(const QMimeData* data, com::IStream** stream) override;

  // Whether data holds something a paste can use (either format).
  static bool CanPaste(const QMimeData* data);
  // Whether the clipboard still holds what the last PutEvents put there.
  bool HoldsOwnEvents() const;

 private:
  std::uint32_t TicksPerQuarterNote() const;
  // The events of data in the document's resolution. own: data is what this object put on the
  // clipboard, whose event list is the document's even without a division beside it.
  com::HRESULT ReadEvents(const QMimeData& data, bool own, com::IStream** stream) const;

  com::ComPtr<tonebase::IMIDISequence> sequence_;
  // Only compared, never followed: the clipboard owns and deletes it.
  const QMimeData* last_put_ = nullptr;
};

// A format-0 Standard MIDI File of one track holding the events of an event stream.
QByteArray MidiFileOfEvents(const QByteArray& events, std::uint32_t ticks_per_quarter);
// The channel events of a Standard MIDI File, all tracks merged in time order, as an event
// stream in ticks_per_quarter. S_FALSE (and nothing) when the file has no channel events; a
// failure when it cannot be read.
com::HRESULT EventsOfMidiFile(const QByteArray& file, std::uint32_t ticks_per_quarter,
                              QByteArray* events);

}  // namespace ringsmith::editing
