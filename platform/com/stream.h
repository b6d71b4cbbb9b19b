#pragma once
// Byte streams of the component interfaces: ISequentialStream reads and writes at a current
// position, IStream adds seeking, sizing, copying, statistics and clones. The library passes
// Standard MIDI Files and event streams through them; memory_stream.h and file_stream.h hold the
// two implementations; seek_target and copy_stream below hold the rules that both share.

#include <cstdint>

#include "platform/com/unknown.h"

namespace com {

// Origins of IStream::Seek.
inline constexpr std::uint32_t STREAM_SEEK_SET = 0;  // from the first byte
inline constexpr std::uint32_t STREAM_SEEK_CUR = 1;  // from the current position
inline constexpr std::uint32_t STREAM_SEEK_END = 2;  // from the end (the size)

// STATSTG::type.
inline constexpr std::uint32_t STGTY_STORAGE = 1;
inline constexpr std::uint32_t STGTY_STREAM = 2;
inline constexpr std::uint32_t STGTY_LOCKBYTES = 3;

// The flag of IStream::Stat: STATFLAG_NONAME asks for no name.
inline constexpr std::uint32_t STATFLAG_DEFAULT = 0;
inline constexpr std::uint32_t STATFLAG_NONAME = 1;

// Access modes reported in STATSTG::grfMode.
inline constexpr std::uint32_t STGM_READ = 0x0;
inline constexpr std::uint32_t STGM_WRITE = 0x1;
inline constexpr std::uint32_t STGM_READWRITE = 0x2;

// The flag of IStream::Commit; streams here are never transacted, so every value means "now".
inline constexpr std::uint32_t STGC_DEFAULT = 0;

// What IStream::Stat reports. Times are in 100-nanosecond units since 1601-01-01 UTC, 0 when
// the stream has none. pwcsName is always null here: neither stream kind has a name to give.
struct STATSTG {
  char16_t* pwcsName = nullptr;
  std::uint32_t type = STGTY_STREAM;
  std::uint64_t cbSize = 0;
  std::uint64_t mtime = 0;
  std::uint64_t ctime = 0;
  std::uint64_t atime = 0;
  std::uint32_t grfMode = STGM_READ;
  std::uint32_t grfLocksSupported = 0;
  CLSID clsid{};
  std::uint32_t grfStateBits = 0;
  std::uint32_t reserved = 0;
};

struct ISequentialStream : IUnknown {
  static constexpr IID iid = make_guid("{0C733A30-2A1C-11CE-ADE5-00AA0044773D}");

  // Reads up to cb bytes into buffer and advances the position by the count read. Answers S_OK
  // whenever the stream could be read, also when fewer bytes than asked remained (0 at or past
  // the end): callers compare *read with cb. read may be null. A null buffer with cb > 0
  // answers STG_E_INVALIDPOINTER.
  virtual HRESULT Read(void* buffer, std::uint32_t cb, std::uint32_t* read) = 0;
  // Writes cb bytes at the position, growing the stream as needed, and advances the position.
  // written (may be null) receives the count taken, which is cb unless the call fails.
  virtual HRESULT Write(const void* buffer, std::uint32_t cb, std::uint32_t* written) = 0;
};

struct IStream : ISequentialStream {
  using Base = ISequentialStream;
  static constexpr IID iid = make_guid("{0000000C-0000-0000-C000-000000000046}");

  // Moves the position to origin + move. A position past the end is allowed (a later write
  // fills the gap with zeros); one before the start, or an unknown origin, answers
  // STG_E_INVALIDFUNCTION and leaves the position. new_position (may be null) receives the
  // position after the call.
  virtual HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* new_position) = 0;
  // Cuts the stream to size bytes or extends it with zeros; the position stays where it was.
  virtual HRESULT SetSize(std::uint64_t size) = 0;
  // Copies up to cb bytes from this stream's position to target's position, advancing both.
  // read and written (may be null) receive the counts; they differ only when target took less.
  virtual HRESULT CopyTo(IStream* target, std::uint64_t cb, std::uint64_t* read,
                         std::uint64_t* written) = 0;
  virtual HRESULT Commit(std::uint32_t flags) = 0;
  virtual HRESULT Revert() = 0;
  // Byte-range locks are not offered: both answer STG_E_INVALIDFUNCTION.
  virtual HRESULT LockRegion(std::uint64_t offset, std::uint64_t cb, std::uint32_t lock_type) = 0;
  virtual HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t cb, std::uint32_t lock_type) = 0;
  // Fills *stat with the size, type and mode; STG_E_INVALIDPOINTER for a null stat.
  virtual HRESULT Stat(STATSTG* stat, std::uint32_t flags) = 0;
  // A new stream over the same bytes with a position of its own, starting where this one is.
  virtual HRESULT Clone(IStream** clone) = 0;
};

// Where Seek(move, origin) lands for a stream at `current` holding `size` bytes: the shared rule
// of both stream kinds. STG_E_INVALIDFUNCTION for an unknown origin or a result before 0 or
// beyond the largest signed 64-bit position; *target is set only on success.
HRESULT seek_target(std::uint64_t current, std::uint64_t size, std::int64_t move,
                    std::uint32_t origin, std::uint64_t* target);

// The CopyTo loop: reads from `from` in chunks and writes each chunk to `to` until cb bytes were
// copied, `from` ends, or `to` takes less than offered. A failure of either side is answered
// as it came; the counts say how far the copy got.
HRESULT copy_stream(IStream& from, IStream& to, std::uint64_t cb, std::uint64_t* read,
                    std::uint64_t* written);

}  // namespace com
