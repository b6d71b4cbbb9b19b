#include "platform/com/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace com {

namespace {

struct Block {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t capacity = 0;
};

}  // namespace

// The bytes behind a stream and its clones. Only [0, size) is meaningful; the bytes between
// size and capacity are stale and get zeroed whenever the size grows over them.
struct MemoryStream::Buffer {
  Block block;
  std::size_t size = 0;

  std::uint8_t* data() const { return block.data.get(); }

  // A block of at least `needed` bytes (at most max_size) holding the content; its data is
  // null when memory runs out. Growth doubles so that a run of appends costs linear time.
  Block grown(std::size_t needed) const {
    Block b;
    b.capacity =
        std::min<std::size_t>(std::max<std::size_t>({needed, block.capacity * 2, 256}), max_size);
    b.data.reset(new (std::nothrow) std::uint8_t[b.capacity]);
    if (b.data && size) std::memcpy(b.data.get(), data(), size);
    return b;
  }
};

MemoryStream::MemoryStream() : buffer_(std::make_shared<Buffer>()) {}

MemoryStream::MemoryStream(std::span<const std::uint8_t> initial)
    : buffer_(std::make_shared<Buffer>()) {
  if (initial.empty()) return;
  if (initial.size() > max_size) throw std::bad_alloc();
  Buffer& b = *buffer_;
  b.block.data = std::make_unique_for_overwrite<std::uint8_t[]>(initial.size());
  b.block.capacity = initial.size();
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
  Buffer& b = *buffer_;
  if (capacity <= b.block.capacity) return S_OK;
  Block block = b.grown(static_cast<std::size_t>(capacity));
  if (!block.data) return E_OUTOFMEMORY;
  b.block = std::move(block);
  return S_OK;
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
  if (end > b.block.capacity) {
    // The source may lie inside the old block (bytes() of this stream or a clone), so it is
    // copied before the old block goes.
    Block block = b.grown(end);
    if (!block.data) return E_OUTOFMEMORY;
    if (start > b.size) std::memset(block.data.get() + b.size, 0, start - b.size);
    std::memcpy(block.data.get() + start, buffer, cb);
    b.block = std::move(block);
  } else {
    if (start > b.size) std::memset(b.data() + b.size, 0, start - b.size);
    std::memmove(b.data() + start, buffer, cb);
  }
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
  if (n > b.block.capacity) {
    Block block = b.grown(n);
    if (!block.data) return E_OUTOFMEMORY;
    b.block = std::move(block);
  }
  if (n > b.size) std::memset(b.data() + b.size, 0, n - b.size);
  b.size = n;
  return S_OK;
}

HRESULT MemoryStream::CopyTo(IStream* target, std::uint64_t cb, std::uint64_t* read,
                             std::uint64_t* written) {
  if (!target) return STG_E_INVALIDPOINTER;
  return copy_stream(*this, *target, cb, read, written);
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
