/*
 * Records the messages sent to a port, with their times, in a process-wide list or in a text file.
 * The environment value picks the mode when the device is made; opening then yields a port that
 * appends to the shared list or to the one file object kept for its path. Each store has its own
 * mutex, so ports on different threads can write without mixing their entries.
 */
#include "platform/midi/capture_device.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/midi/capture_log.h"
#include "platform/midi/midi_out.h"

namespace midi {
namespace {

struct MemoryLog {
  std::mutex mutex;
  std::vector<TimedMessage> messages;
};

MemoryLog& memory_log() {
  static MemoryLog log;
  return log;
}

// One text file per path for the whole run, so that the preview output and each new stream add
// to what the ones before them wrote.
class CaptureFile {
 public:
  CaptureFile(std::FILE* file, ClockTime origin) : file_(file), origin_(origin) {}
  ~CaptureFile() { std::fclose(file_); }
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  void write(const detail::ShortMessage& message, ClockTime now) {
    // Signed: a clock installed after the first opening may stand before the origin.
    const std::int64_t since = (now - origin_).count();
    // Negating after the cast to unsigned is defined for every value, even the most negative one,
    // whose signed negation would overflow.
    const std::uint64_t magnitude =
        since < 0 ? 0 - static_cast<std::uint64_t>(since) : static_cast<std::uint64_t>(since);
    std::lock_guard lock(mutex_);
    // Whole seconds, then microseconds cut off, not rounded: 1234567890 ns prints 1.234567. The
    // sign is printed apart because the whole part may be zero: -1500000 ns prints -0.001500.
    std::fprintf(file_, "%s%" PRIu64 ".%06" PRIu64, since < 0 ? "-" : "", magnitude / 1'000'000'000,
                 magnitude % 1'000'000'000 / 1000);
    const std::uint8_t bytes[3] = {message.status, message.data1, message.data2};
    for (std::uint8_t i = 0; i < message.length; ++i)
      std::fprintf(file_, " %02X", bytes[i]);
    std::fputc('\n', file_);
    // A tool stopped by Ctrl+C still leaves every line sent so far.
    std::fflush(file_);
  }

 private:
  std::mutex mutex_;
  std::FILE* file_;
  ClockTime origin_;
};

std::shared_ptr<CaptureFile> capture_file(const std::string& path) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<CaptureFile>> files;
  std::lock_guard lock(mutex);
  // Looking up a new path inserts an empty slot; if the file cannot be opened the slot is erased
  // again, so a later open retries.
  auto& file = files[path];
  if (!file) {
    std::FILE* handle = std::fopen(path.c_str(), "w");
    if (!handle) {
      files.erase(path);
      return nullptr;
    }
    // The first opening fixes the origin for the whole run; later openings of the same path share
    // this object, so the file is not emptied again.
    file = std::make_shared<CaptureFile>(handle, current_clock()->now());
  }
  return file;
}

class MemoryCapturePort final : public detail::OutputPort {
 public:
  void send(const detail::ShortMessage& message, ClockTime now) override {
    MemoryLog& log = memory_log();
    std::lock_guard lock(log.mutex);
    log.messages.push_back(TimedMessage{now, message.packed()});
  }
};

class FileCapturePort final : public detail::OutputPort {
 public:
  explicit FileCapturePort(std::shared_ptr<CaptureFile> file) : file_(std::move(file)) {}
  void send(const detail::ShortMessage& message, ClockTime now) override {
    file_->write(message, now);
  }

 private:
  std::shared_ptr<CaptureFile> file_;
};

class CaptureDevice final : public detail::Device {
 public:
  // An empty path records in memory.
  explicit CaptureDevice(std::string path) : path_(std::move(path)) {}

  std::string name() const override { return kCaptureDeviceName; }
  std::string key() const override { return "capture"; }
  std::uint16_t technology() const override { return MOD_SWSYNTH; }

  MMRESULT open(std::unique_ptr<detail::OutputPort>& port) override {
    if (path_.empty()) {
      port = std::make_unique<MemoryCapturePort>();
      return MMSYSERR_NOERROR;
    }
    auto file = capture_file(path_);
    if (!file) return MMSYSERR_ERROR;
    port = std::make_unique<FileCapturePort>(std::move(file));
    return MMSYSERR_NOERROR;
  }

 private:
  std::string path_;
};

}  // namespace

// Returns a copy made under the lock, so the caller can walk it while ports go on recording.
std::vector<TimedMessage> captured_messages() {
  MemoryLog& log = memory_log();
  std::lock_guard lock(log.mutex);
  return log.messages;
}

void clear_captured_messages() {
  MemoryLog& log = memory_log();
  std::lock_guard lock(log.mutex);
  log.messages.clear();
}

namespace detail {

std::shared_ptr<Device> make_capture_device_from_environment() {
  const char* value = std::getenv("RINGSMITH_MIDI_CAPTURE");
  if (!value || !*value || std::string(value) == "0") return nullptr;
  // "0" and "1" are taken as switches, so a file with such a name needs a path like "./1".
  if (std::string(value) == "1") return std::make_shared<CaptureDevice>(std::string());
  return std::make_shared<CaptureDevice>(value);
}

}  // namespace detail
}  // namespace midi
