#pragma once
// The bytes of one track chunk as the track writer makes them: one buffer made large enough for
// the whole chunk at once (from the track's running size estimate) that grows only if that falls
// short, so that the chunk goes to the stream in one write. Its room is not cleared: every byte
// is written before use.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace tonebase {

class ChunkBytes {
 public:
  ChunkBytes() = default;
  explicit ChunkBytes(std::uint64_t expected) { reserve(expected); }

  // Room for at least `expected` bytes in all; failed() once memory ran out.
  void reserve(std::uint64_t expected) {
    capacity_ = static_cast<std::size_t>(std::max<std::uint64_t>(expected, 64));
    bytes_.reset(new (std::nothrow) std::uint8_t[capacity_]);
    used_ = 0;
    failed_ = !bytes_;
  }

  // Room for n more bytes at the end (up to limit()), n at most kLongestPiece. Once memory ran out
  // the room is a scratch area, and the chunk is not written.
  std::uint8_t* room(std::size_t n) {
    if (capacity_ - used_ < n) grow(n);
    return failed_ ? scratch_ : bytes_.get() + used_;
  }
  void put(const std::uint8_t* data, std::size_t n) {
    if (n == 0) return;
    if (capacity_ - used_ < n) grow(n);
    if (failed_) return;
    std::memcpy(bytes_.get() + used_, data, n);
    used_ += n;
  }
  // Writing through a cursor of the writer's own, which the compiler keeps in a register: the
  // bytes from the end of what is kept up to limit() are room to write into, and
  // keep_up_to(cursor) keeps what was written before the cursor. After a shortage of memory the
  // room is a scratch area again.
  std::uint8_t* limit() { return failed_ ? scratch_ + kLongestPiece : bytes_.get() + capacity_; }
  void keep_up_to(const std::uint8_t* cursor) {
    if (!failed_) used_ = static_cast<std::size_t>(cursor - bytes_.get());
  }

  const std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return used_; }
  bool failed() const { return failed_; }
  // Gives the memory back.
  void release() {
    bytes_.reset();
    capacity_ = used_ = 0;
  }

  static constexpr std::size_t kLongestPiece = 16;

 private:
  void grow(std::size_t n) {
    if (failed_) return;
    const std::size_t capacity = std::max(capacity_ * 2, used_ + n);
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[capacity]);
    if (!bytes) {
      failed_ = true;
      return;
    }
    if (used_) std::memcpy(bytes.get(), bytes_.get(), used_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
  }

  std::size_t capacity_ = 0;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t used_ = 0;
  bool failed_ = false;
  std::uint8_t scratch_[kLongestPiece];
};

}  // namespace tonebase
