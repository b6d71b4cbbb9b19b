#include "platform/com/memory_stream.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace com {

namespace {

struct FreeBytes {
  void operator()(std::uint8_t* bytes) const noexcept { std::free(bytes); }
};

// A block of several MiB (a whole file being read or written) is offered huge pages where the
// kernel has them: filling it then costs a page fault per 2 MiB rather than one per 4 KiB. Only
// the whole huge pages inside the block are advised; the kernel may decline.
void AdviseHugePages(std::uint8_t* block, std::size_t size) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (size < 2 * kHugePage) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

// The bytes behind a stream and its clones. Only [0, size) is meaningful; the bytes between
// size and capacity are stale and get zeroed whenever the size grows over them. The block comes
// from malloc so that growth can use realloc, which moves large blocks without copying them.
struct MemoryStream::Buffer {
  std::unique_ptr<std::uint8_t, FreeBytes> block;
  std::size_t size = 0;
  std::size_t capacity = 0;

  std::uint8_t* data() const { return block.get(); }

  // Makes room for at least `needed` bytes (at most max_size), keeping the content; false, with
  // the old block kept, when memory runs out. Growth doubles so that a run of appends costs
  // linear time.
  bool grow(std::size_t needed) {
    if (needed <= capacity) return true;
    const std::size_t target =
        std::min<std::size_t>(std::max<std::size_t>({needed, capacity * 2, 256}), max_size);
    void* moved = std::realloc(block.get(), target);
    if (!moved) return false;
    (void)block.release();
    block.reset(static_cast<std::uint8_t*>(moved));
    capacity = target;
    AdviseHugePages(block.get(), capacity);
    return true;
  }
};

MemoryStream::MemoryStream() : buffer_(std::make_shared<Buffer>()) {}

MemoryStream::MemoryStream(std::span<const std::uint8_t> initial)
    : buffer_(std::make_shared<Buffer>()) {
  if (initial.empty()) return;
  if (initial.size() > max_size) throw std::bad_alloc();
  Buffer& b = *buffer_;
  if (!b.grow(initial.size())) throw std::bad_alloc();
  std::memcpy(b.data(), initial.data(), initial.size());
  b.size = initial.size();
}

MemoryStream::MemoryStream(std::shared_ptr<Buffer> buffer, std::uint64_t position)
    : buffer_(std::move(buffer)), position_(position) {}

MemoryStream::~MemoryStream() = default;

std::span<const std::uint8_t> MemoryStream::bytes() const {
  return {buffer_->data(), buffer_->size};
}

HRESULT MemoryStream::reserve(std::uint64_t capacity) {
  if (capacity > max_size) return STG_E_MEDIUMFULL;
  return buffer_->grow(static_cast<std::size_t>(capacity)) ? S_OK : E_OUTOFMEMORY;
}

HRESULT MemoryStream::Read(void* buffer, std::uint32_t cb, std::uint32_t* read) {
  if (read) *read = 0;
  if (cb == 0) return S_OK;
  if (!buffer) return STG_E_INVALIDPOINTER;
  const Buffer& b = *buffer_;
  if (position_ >= b.size) return S_OK;
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(cb, b.size - position_));
  std::memcpy(buffer, b.data() + position_, n);
  position_ += n;
  if (read) *read = static_cast<std::uint32_t>(n);
  return S_OK;
}

HRESULT MemoryStream::Write(const void* buffer, std::uint32_t cb, std::uint32_t* written) {
  if (written) *written = 0;
  if (cb == 0) return S_OK;
  if (!buffer) return STG_E_INVALIDPOINTER;
  if (position_ > max_size || cb > max_size - position_) return STG_E_MEDIUMFULL;
  Buffer& b = *buffer_;
  const auto start = static_cast<std::size_t>(position_);
  const std::size_t end = start + cb;
  const auto* source = static_cast<const std::uint8_t*>(buffer);
  if (end > b.capacity) {
    // The source may lie inside the block (bytes() of this stream or a clone), which growth
    // may move: find it again by its offset.
    const auto at = reinterpret_cast<std::uintptr_t>(source);
    const auto first = reinterpret_cast<std::uintptr_t>(b.data());
    const bool inside = b.data() && at >= first && at < first + b.size;
    if (!b.grow(end)) return E_OUTOFMEMORY;
    if (inside) source = b.data() + (at - first);
  }
  if (start > b.size) std::memset(b.data() + b.size, 0, start - b.size);
  std::memmove(b.data() + start, source, cb);
  b.size = std::max(b.size, end);
  position_ = end;
  if (written) *written = cb;
  return S_OK;
}

HRESULT MemoryStream::Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* new_position) {
  std::uint64_t target = 0;
  const HRESULT hr = seek_target(position_, buffer_->size, move, origin, &target);
  if (succeeded(hr)) position_ = target;
  if (new_position) *new_position = position_;
  return hr;
}

HRESULT MemoryStream::SetSize(std::uint64_t size) {
  if (size > max_size) return STG_E_MEDIUMFULL;
  Buffer& b = *buffer_;
  const auto n = static_cast<std::size_t>(size);
  if (!b.grow(n)) return E_OUTOFMEMORY;
  if (n > b.size) std::memset(b.data() + b.size, 0, n - b.size);
  b.size = n;
  return S_OK;
}

HRESULT MemoryStream::CopyTo(IStream* target, std::uint64_t cb, std::uint64_t* read,
                             std::uint64_t* written) {
  if (!target) return STG_E_INVALIDPOINTER;
  // A clone writes into these very bytes: copied piece by piece, as any stream is, the bytes it
  // overwrites are read as they were before.
  if (const auto* other = dynamic_cast<const MemoryStream*>(target);
      other && other->buffer_ == buffer_)
    return copy_stream(*this, *target, cb, read, written);
  // Anything else is written straight from the bytes, without a buffer in between.
  if (read) *read = 0;
  if (written) *written = 0;
  const Buffer& b = *buffer_;
  std::uint64_t left = position_ < b.size ? std::min<std::uint64_t>(cb, b.size - position_) : 0;
  while (left > 0) {
    constexpr std::uint64_t kLargestWrite = std::uint64_t{1} << 30;
    const auto piece = static_cast<std::uint32_t>(std::min(left, kLargestWrite));
    std::uint32_t put = 0;
    const HRESULT hr = target->Write(b.data() + position_, piece, &put);
    // Like a read into a buffer, the piece counts as read even where the target took less.
    position_ += piece;
    left -= piece;
    if (read) *read += piece;
    if (written) *written += put;
    if (failed(hr)) return hr;
    if (put < piece) break;
  }
  return S_OK;
}

HRESULT MemoryStream::Commit(std::uint32_t) {
  return S_OK;
}
HRESULT MemoryStream::Revert() {
  return S_OK;
}

HRESULT MemoryStream::LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) {
  return STG_E_INVALIDFUNCTION;
}
HRESULT MemoryStream::UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT MemoryStream::Stat(STATSTG* stat, std::uint32_t) {
  if (!stat) return STG_E_INVALIDPOINTER;
  *stat = STATSTG{};
  stat->type = STGTY_STREAM;
  stat->cbSize = buffer_->size;
  stat->grfMode = STGM_READWRITE;
  return S_OK;
}

HRESULT MemoryStream::Clone(IStream** clone) {
  if (!clone) return STG_E_INVALIDPOINTER;
  *clone = nullptr;
  try {
    ComPtr<IStream> copy = ComPtr<IStream>::adopt(new MemoryStream(buffer_, position_));
    *clone = copy.detach();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

ComPtr<MemoryStream> CreateMemoryStream() {
  try {
    return make<MemoryStream>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

ComPtr<MemoryStream> CreateMemoryStream(std::span<const std::uint8_t> initial) {
  try {
    return make<MemoryStream>(initial);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace com
