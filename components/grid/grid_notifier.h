#pragma once
// The grid's side of its outgoing events as the editing and drawing code raises them: one call
// per event of IGridCtrlEvents. The grid object forwards each to the sinks connected to its
// connection point; tests of the inner units may record them instead.

#include <cstdint>
#include <string_view>

namespace grid {

class GridNotifier {
 public:
  virtual void PositionChanged(std::int32_t time) = 0;
  virtual void PitchUnderPointer(std::int32_t pitch, std::int32_t velocity) = 0;
  virtual void DataChanged() = 0;
  virtual void ProgramInEffect(std::int32_t event_id) = 0;
  virtual void StateChanged(std::int32_t kind) = 0;
  virtual void FileDropped(std::u16string_view path) = 0;
  virtual void EditBegins(std::u16string_view name) = 0;
  virtual void Clicked() = 0;
  virtual void NoteTouched(std::int32_t event_id) = 0;
  virtual void TimeSelection(std::int32_t start, std::int32_t end) = 0;
  virtual void ProgramChangeAsked(std::int32_t time, std::int32_t event_id) = 0;
  virtual void MarkerChanged(std::int32_t id, std::int32_t time) = 0;
  virtual void ControllerUnderPointer(std::int32_t kind, std::int32_t value) = 0;
  virtual void ClipboardChanged() = 0;
  virtual void LowerPaneResized(std::int32_t pixels) = 0;
  virtual void PlayPauseAsked() = 0;

 protected:
  ~GridNotifier() = default;
};

}  // namespace grid
