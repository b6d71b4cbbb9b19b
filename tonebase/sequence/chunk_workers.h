#pragma once
// The chunks of a big file are independent of one another while their bytes are read or made:
// a load reads them into their tracks, a save encodes them, on a few threads at once. All the
// rest (what the sequence learns from each track, the order of the stream) stays on the
// sequence's thread, in chunk order, so that the result does not depend on the threads.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace tonebase {

// Whether the chunks of a load or save are handled on several threads: by their size (the
// default), never, or whenever there are at least two (for the tests that compare both ways).
enum class ChunkThreads { kBySize, kNever, kAlways };

// Below this many bytes of chunks, starting threads costs more than it saves.
inline constexpr std::uint64_t kThreadedChunkBytes = std::uint64_t{256} << 10;
inline constexpr unsigned kMostChunkThreads = 8;

// How many threads to use for `chunks` chunks of `bytes` bytes together; 1 means none besides
// the caller.
inline unsigned ChunkThreadCount(ChunkThreads policy, std::size_t chunks, std::uint64_t bytes) {
  if (policy == ChunkThreads::kNever || chunks < 2) return 1;
  if (policy == ChunkThreads::kBySize && bytes < kThreadedChunkBytes) return 1;
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const unsigned wanted = policy == ChunkThreads::kAlways ? std::max(2u, hardware) : hardware;
  return static_cast<unsigned>(std::min<std::size_t>({wanted, chunks, kMostChunkThreads}));
}

// Calls work(i) once for every i in order (a list of task numbers, largest task first for an
// even spread), on the calling thread and threads - 1 others; returns once every call has
// returned. work must not throw. A thread that cannot be started leaves its share to the others.
template <class Work>
void RunOnChunkThreads(const std::vector<std::size_t>& order, unsigned threads, Work&& work) {
  std::atomic<std::size_t> next{0};
  const auto take = [&] {
    for (std::size_t i = next.fetch_add(1); i < order.size(); i = next.fetch_add(1))
      work(order[i]);
  };
  std::vector<std::jthread> helpers;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(take);
    } catch (...) {
      break;
    }
  }
  take();
  // The helpers join as they go out of scope.
}

// Task numbers 0 .. sizes.size() - 1, largest size first (ties in number order).
inline std::vector<std::size_t> LargestFirst(const std::vector<std::uint64_t>& sizes) {
  std::vector<std::size_t> order(sizes.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
  return order;
}

}  // namespace tonebase
