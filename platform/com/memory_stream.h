#pragma once
// A growable stream in memory, the library's carrier of Standard MIDI Files and event streams.
// Clones share the bytes and keep positions of their own, so a writer can patch a length field
// through a clone while it goes on appending. C++ code of the library reaches the bytes without
// a copy through bytes(); everyone else reads through IStream.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/com/com_ptr.h"
#include "platform/com/object.h"
#include "platform/com/stream.h"

namespace com {

// A stream and all its clones may be used from one thread at a time. Read answers S_OK with the
// count read, 0 at or past the end. Stat reports STGTY_STREAM, STGM_READWRITE and no name.
class MemoryStream final : public Object<IStream> {
 public:
  // The largest size a memory stream grows to (4 GiB). A Write or SetSize beyond it answers
  // STG_E_MEDIUMFULL and changes nothing, so a far seek cannot ask for absurd memory.
  static constexpr std::uint64_t max_size = std::uint64_t{1} << 32;

  // Empty, or holding a copy of `initial` with the position at 0. Both may throw
  // std::bad_alloc; CreateMemoryStream below does not.
  MemoryStream();
  explicit MemoryStream(std::span<const std::uint8_t> initial);
  ~MemoryStream() override;

  // The bytes shared by this stream and its clones, without copying. The view is valid until
  // the next Write or SetSize through any of them, or until the last of them is released.
  std::span<const std::uint8_t> bytes() const;
  std::uint64_t position() const { return position_; }

  // Makes room for `capacity` bytes so that writes up to that size do not reallocate; the size
  // does not change. E_OUTOFMEMORY or STG_E_MEDIUMFULL when the room cannot be had.
  HRESULT reserve(std::uint64_t capacity);

  HRESULT Read(void* buffer, std::uint32_t cb, std::uint32_t* read) override;
  HRESULT Write(const void* buffer, std::uint32_t cb, std::uint32_t* written) override;
  HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* new_position) override;
  HRESULT SetSize(std::uint64_t size) override;
  HRESULT CopyTo(IStream* target, std::uint64_t cb, std::uint64_t* read,
                 std::uint64_t* written) override;
  HRESULT Commit(std::uint32_t flags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(std::uint64_t offset, std::uint64_t cb, std::uint32_t lock_type) override;
  HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t cb, std::uint32_t lock_type) override;
  HRESULT Stat(STATSTG* stat, std::uint32_t flags) override;
  HRESULT Clone(IStream** clone) override;

 private:
  struct Buffer;
  MemoryStream(std::shared_ptr<Buffer> buffer, std::uint64_t position);

  std::shared_ptr<Buffer> buffer_;
  std::uint64_t position_ = 0;
};

// A new empty memory stream, or one holding a copy of `initial` positioned at its start; null
// when memory runs out.
ComPtr<MemoryStream> CreateMemoryStream();
ComPtr<MemoryStream> CreateMemoryStream(std::span<const std::uint8_t> initial);

}  // namespace com
