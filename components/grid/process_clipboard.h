#pragma once
// The grid's own clipboard: one event stream in memory, shared by every grid of the process, used
// until the host hands the grid a clipboard of its own. Its drags carry the event list alone.

#include <cstdint>
#include <vector>

#include "grid/grid_clipboard.h"
#include "grid/grid_drag_data.h"
#include "platform/com/object.h"

namespace grid {

class ProcessClipboard final : public com::Object<IGridClipboard, IGridDragData> {
 public:
  // The one instance, made on first use. It does not count as a living object of the library.
  static ProcessClipboard& Instance();

  com::HRESULT PutEvents(com::IStream* stream) override;
  com::HRESULT GetEvents(com::IStream** stream) override;

  // Only the "Ringtone MIDI Event List" format, taken as it is.
  com::HRESULT PutEventsOn(com::IStream* stream, QMimeData* data) override;
  com::HRESULT GetEventsOf(const QMimeData* data, com::IStream** stream) override;

  // Events larger than this are refused rather than copied (E_OUTOFMEMORY).
  static constexpr std::uint64_t kMaxBytes = std::uint64_t{256} << 20;

 private:
  ProcessClipboard() : Object(Uncounted{}) {}
  std::vector<std::uint8_t> bytes_;
};

}  // namespace grid
