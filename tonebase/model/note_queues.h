#pragma once
// The open note-ons of one read, as one first-in first-out queue per channel and pitch, for
// pairing each note-on with the note-off that follows it. Only the ends of each queue live here;
// the links between its notes are the caller's. A channel's queues are made with its first note
// and a queue is set up when first used, so that a read pays for what it meets rather than for
// all 16 x 256 queues: a file of many short tracks reads each of them with a fresh table.

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <new>

namespace tonebase {

class NoteQueues {
 public:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
  // The oldest and the newest note of a queue, kEmpty in both when it holds none.
  struct Ends {
    std::uint32_t head;
    std::uint32_t tail;
  };

  // The queue of a channel (below 16) and pitch (below 256), empty when first got; null only
  // when no memory could be had for the channel's queues.
  Ends* get(unsigned channel, unsigned pitch) {
    std::unique_ptr<Block>& block = blocks_[channel];
    if (!block) {
      block.reset(new (std::nothrow) Block);
      if (!block) return nullptr;
    }
    std::uint64_t& word = block->used[pitch >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (pitch & 63);
    if (!(word & bit)) {
      word |= bit;
      block->ends[pitch] = Ends{kEmpty, kEmpty};
    }
    return &block->ends[pitch];
  }

  // The queue if it was ever got, else null (a queue never got is empty).
  Ends* find(unsigned channel, unsigned pitch) const {
    Block* block = blocks_[channel].get();
    if (!block || !(block->used[pitch >> 6] & (std::uint64_t{1} << (pitch & 63)))) return nullptr;
    return &block->ends[pitch];
  }

  // Calls f(ends) for every queue that was got, by channel and pitch.
  template <class F>
  void for_each(F&& f) const {
    for (const std::unique_ptr<Block>& block : blocks_) {
      if (!block) continue;
      for (unsigned w = 0; w < block->used.size(); ++w) {
        for (std::uint64_t word = block->used[w]; word != 0; word &= word - 1)
          f(block->ends[w * 64 + static_cast<unsigned>(std::countr_zero(word))]);
      }
    }
  }

 private:
  struct Block {
    // Which of the queues below have been set up; the others are never read.
    std::array<std::uint64_t, 4> used{};
    Ends ends[256];
  };
  std::array<std::unique_ptr<Block>, 16> blocks_;
};

}  // namespace tonebase
