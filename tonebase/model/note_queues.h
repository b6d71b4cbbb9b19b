#pragma once
// The open note-ons of one read, as one first-in first-out queue per channel and pitch, for
// pairing each note-on with the note-off that follows it. Only the ends of each queue live here;
// the links between its notes are the caller's. A queue is set up when first used, and the room
// for all 16 x 256 queues is kept by the thread between reads: a file of many short tracks
// pairs each of them without making and walking a table of its own. A read while another read
// of the same thread holds the room (a listener that reads) gets room of its own.

#include <array>
#include <bit>
#include <cstdint>
#include <memory>

namespace tonebase {

class NoteQueues {
 public:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
  // The oldest and the newest note of a queue, kEmpty in both when it holds none.
  struct Ends {
    std::uint32_t head;
    std::uint32_t tail;
  };

  NoteQueues();
  ~NoteQueues();
  NoteQueues(const NoteQueues&) = delete;
  NoteQueues& operator=(const NoteQueues&) = delete;

  // The queue of a channel (below 16) and pitch (below 256), empty when first got; null only
  // when no memory could be had for the queues.
  Ends* get(unsigned channel, unsigned pitch) {
    if (!room_) return nullptr;
    std::uint64_t& word = room_->used[channel * 4 + (pitch >> 6)];
    const std::uint64_t bit = std::uint64_t{1} << (pitch & 63);
    Ends& ends = room_->ends[channel * 256 + pitch];
    if (!(word & bit)) {
      word |= bit;
      ends = Ends{kEmpty, kEmpty};
    }
    return &ends;
  }

  // The queue if it was ever got, else null (a queue never got is empty).
  Ends* find(unsigned channel, unsigned pitch) const {
    if (!room_ || !(room_->used[channel * 4 + (pitch >> 6)] & (std::uint64_t{1} << (pitch & 63))))
      return nullptr;
    return &room_->ends[channel * 256 + pitch];
  }

  // Calls f(ends) for every queue that was got, by channel and pitch.
  template <class F>
  void for_each(F&& f) const {
    if (!room_) return;
    for (unsigned w = 0; w < room_->used.size(); ++w) {
      for (std::uint64_t word = room_->used[w]; word != 0; word &= word - 1)
        f(room_->ends[w * 64 + static_cast<unsigned>(std::countr_zero(word))]);
    }
  }

  struct Room {
    // Which of the queues below have been set up; the others are never read.
    std::array<std::uint64_t, 64> used;
    Ends ends[16 * 256];
    // Whether a NoteQueues of the thread holds the room.
    bool lent = false;
  };

 private:
  Room* room_ = nullptr;
  // Room of this object's own, when the thread's was lent already.
  std::unique_ptr<Room> own_;
};

}  // namespace tonebase
