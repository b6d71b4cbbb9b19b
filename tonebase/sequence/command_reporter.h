#pragma once
// What an asynchronous command tells its client while it runs: texts, progress and the old
// state of every track before it changes it. The worker thread hands these to the command's
// notify window; tests and benchmarks run the commands with reporters of their own.

#include <cstdint>

#include "platform/com/stream.h"

namespace tonebase {

// The string IDs of SetString.
inline constexpr std::uint32_t kStringInsertTime = 1;
inline constexpr std::uint32_t kStringDeleteTime = 2;
inline constexpr std::uint32_t kStringCrop = 3;
inline constexpr std::uint32_t kStringChannel = 4;
inline constexpr std::uint32_t kStringNoteVelocities = 5;
inline constexpr std::uint32_t kStringMaximizeVolume = 6;
// Where SetString shows its text: the heading, and the detail line with its counter.
inline constexpr std::uint32_t kPlacementHeading = 1;
inline constexpr std::uint32_t kPlacementDetail = 2;

class CommandReporter {
 public:
  virtual ~CommandReporter() = default;
  // Returns once the text is shown (the worker waits for it).
  virtual void SetString(std::uint32_t placement, std::uint32_t string, std::int32_t item,
                         std::int32_t count) = 0;
  // 0..100; returns at once.
  virtual void Progress(std::int32_t percent) = 0;
  // The track as it was before the command changed it, as an "MTrk" chunk; returns once the
  // snapshot is taken over (the reporter adds its own reference).
  virtual void TrackState(std::uint32_t track_id, com::IStream* snapshot) = 0;
};

// The progress of one step of a command: a value is passed on only when it differs from the
// last one passed in the same step, the first being compared against 0.
class ProgressStep {
 public:
  explicit ProgressStep(CommandReporter* reporter) : reporter_(reporter) {}

  // True when the value was passed on.
  bool Report(std::int64_t percent) {
    if (percent == last_) return false;
    last_ = percent;
    if (reporter_) reporter_->Progress(static_cast<std::int32_t>(percent));
    return true;
  }
  std::int64_t last() const { return last_; }
  // Passed on whatever came before.
  void Force(std::int32_t percent) {
    last_ = percent;
    if (reporter_) reporter_->Progress(percent);
  }

 private:
  CommandReporter* reporter_;
  std::int64_t last_ = 0;
};

}  // namespace tonebase
