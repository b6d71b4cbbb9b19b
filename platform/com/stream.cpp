/*
 * Computes where a seek lands and runs the copy loop between two streams. Both functions hold no
 * state: seek_target works on plain numbers and copy_stream moves bytes through a buffer of its
 * own, relying on Read and Write to advance the two positions.
 */
#include "platform/com/stream.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

namespace com {

HRESULT seek_target(std::uint64_t current, std::uint64_t size, std::int64_t move,
                    std::uint32_t origin, std::uint64_t* target) {
  std::uint64_t base = 0;
  switch (origin) {
    case STREAM_SEEK_SET:
      base = 0;
      break;
    case STREAM_SEEK_CUR:
      base = current;
      break;
    case STREAM_SEEK_END:
      base = size;
      break;
    default:
      return STG_E_INVALIDFUNCTION;
  }
  constexpr std::uint64_t limit = std::numeric_limits<std::int64_t>::max();
  std::uint64_t result = 0;
  if (move < 0) {
    // Negate in unsigned arithmetic: -INT64_MIN does not fit in int64_t.
    const std::uint64_t back = std::uint64_t{0} - static_cast<std::uint64_t>(move);
    if (back > base) return STG_E_INVALIDFUNCTION;
    result = base - back;
  } else {
    const auto forward = static_cast<std::uint64_t>(move);
    // Testing base first keeps limit - base from wrapping; comparing with the remainder avoids an
    // addition that could overflow.
    if (base > limit || forward > limit - base) return STG_E_INVALIDFUNCTION;
    result = base + forward;
  }
  // Only a backward move from a base above limit can still fail here.
  if (result > limit) return STG_E_INVALIDFUNCTION;
  *target = result;
  return S_OK;
}

HRESULT copy_stream(IStream& from, IStream& to, std::uint64_t cb, std::uint64_t* read,
                    std::uint64_t* written) {
  if (read) *read = 0;
  if (written) *written = 0;
  constexpr std::uint32_t chunk_size = 64 * 1024;
  std::vector<std::uint8_t> chunk;
  try {
    // cb 0 gives an empty buffer and skips the loop, so the answer is S_OK with zero counts.
    // Copying 150000 bytes takes chunks of 65536, 65536 and 18928.
    chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cb, chunk_size)));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  std::uint64_t total_read = 0;
  std::uint64_t total_written = 0;
  HRESULT hr = S_OK;
  while (total_read < cb) {
    const auto want =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(cb - total_read, chunk_size));
    std::uint32_t got = 0;
    hr = from.Read(chunk.data(), want, &got);
    if (failed(hr)) break;
    // Turns other success codes into S_OK, so a copy that ends early still answers S_OK.
    hr = S_OK;
    if (got == 0) break;
    total_read += got;
    std::uint32_t put = 0;
    hr = to.Write(chunk.data(), got, &put);
    // Counted before the failure check, so bytes taken by a failing Write are still reported.
    total_written += put;
    if (failed(hr)) break;
    hr = S_OK;
    if (put < got) break;
    if (got < want) break;
  }
  if (read) *read = total_read;
  if (written) *written = total_written;
  return hr;
}

}  // namespace com
