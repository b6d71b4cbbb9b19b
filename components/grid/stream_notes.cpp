/*
 * Turns a stream of delta-timed MIDI events into notes in a single pass. Cursor guards each read,
 * and the loop breaks on the first failed one, so a truncated stream still yields the notes found
 * before it. Note-ons append to the result and queue their index by channel and pitch; note-offs
 * take the oldest index and fill in the end time.
 */
#include "components/grid/stream_notes.h"

#include <deque>
#include <map>
#include <optional>
#include <utility>

namespace grid {
namespace {

// Reads one byte at a time and fails cleanly at the end.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool AtEnd() const { return at_ >= bytes_.size(); }
  std::optional<std::uint8_t> Byte() {
    if (AtEnd()) return std::nullopt;
    return bytes_[at_++];
  }
  // A variable-length quantity of at most four bytes.
  std::optional<std::uint32_t> Quantity() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const std::optional<std::uint8_t> byte = Byte();
      if (!byte) return std::nullopt;
      // Each byte adds its low seven bits, and a set high bit means another follows: 0x81 0x48
      // gives (1 << 7) | 0x48 = 200.
      value = (value << 7) | (*byte & 0x7F);
      if (!(*byte & 0x80)) return value;
    }
    return std::nullopt;
  }
  bool Skip(std::uint32_t count) {
    // Compared with what is left, not as at_ + count, so a huge count cannot wrap. at_ never
    // passes the size.
    if (count > bytes_.size() - at_) return false;
    at_ += count;
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

}  // namespace

std::vector<NoteItem> ReadStreamNotes(std::span<const std::uint8_t> stream, std::size_t max_notes) {
  std::vector<NoteItem> notes;
  // (channel, pitch) -> the notes still waiting for their note-off, oldest first.
  std::map<std::pair<int, int>, std::deque<std::size_t>> open;
  Cursor cursor(stream);
  std::uint64_t time = 0;
  while (!cursor.AtEnd()) {
    const std::optional<std::uint32_t> delta = cursor.Quantity();
    const std::optional<std::uint8_t> status = cursor.Byte();
    // Each event needs its own status byte; running status ends the reading.
    if (!delta || !status || !(*status & 0x80)) break;
    // Added before the event's kind is known, so skipped events still move the time on.
    time += *delta;
    if (time > 0xFFFFFFFFu) break;
    const int kind = *status & 0xF0;
    if (*status == 0xFF) {  // meta: type, length, data
      const std::optional<std::uint8_t> type = cursor.Byte();
      const std::optional<std::uint32_t> length = cursor.Quantity();
      if (!type || !length || !cursor.Skip(*length)) break;
      continue;
    }
    if (*status == 0xF0 || *status == 0xF7) {  // system exclusive: length, data
      const std::optional<std::uint32_t> length = cursor.Quantity();
      if (!length || !cursor.Skip(*length)) break;
      continue;
    }
    if (kind == 0xF0) break;  // no other system event is written into a stream
    const std::optional<std::uint8_t> data1 = cursor.Byte();
    // Program change and channel pressure carry one data byte; the zero lets them pass the check
    // below.
    std::optional<std::uint8_t> data2 = std::uint8_t{0};
    if (kind != 0xC0 && kind != 0xD0) data2 = cursor.Byte();
    if (!data1 || !data2 || (*data1 & 0x80) || (*data2 & 0x80)) break;
    if (kind != 0x80 && kind != 0x90) continue;
    const std::pair<int, int> key{*status & 0x0F, *data1};
    const auto at = static_cast<std::uint32_t>(time);
    if (kind == 0x90 && *data2 != 0) {
      if (notes.size() == max_notes) continue;  // the notes already open still end
      NoteItem note;
      note.on = note.off = at;
      note.id = static_cast<std::uint32_t>(notes.size());
      note.pitch = *data1;
      note.velocity = *data2;
      // An index stays valid when push_back reallocates notes; a pointer would not.
      open[key].push_back(notes.size());
      notes.push_back(note);
      continue;
    }
    const auto waiting = open.find(key);
    if (waiting == open.end() || waiting->second.empty()) continue;
    // With note-ons of one key at 0 and 10 and note-offs at 20 and 30, the notes run 0 to 20 and
    // 10 to 30.
    NoteItem& note = notes[waiting->second.front()];
    note.off = at;
    waiting->second.pop_front();
  }
  return notes;
}

}  // namespace grid
