/*
 * Moves a buffer header through its states by changing flag bits under one process-wide mutex. The
 * usual order is prepare, queue, done, unprepare; a done buffer stays prepared, so it can be
 * queued again directly.
 */
#include "platform/midi/header_flags.h"

#include <mutex>

namespace midi::detail {
namespace {

std::mutex& flags_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

MMRESULT prepare_header(MIDIHDR* header, std::uint32_t size) {
  if (!header || size < sizeof(MIDIHDR) || !header->lpData || header->dwBufferLength == 0) {
    return MMSYSERR_INVALPARAM;
  }
  std::lock_guard lock(flags_mutex());
  header->dwFlags |= MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT unprepare_header(MIDIHDR* header, std::uint32_t size) {
  if (!header || size < sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(flags_mutex());
  // While queued, the header is still in the stream's hands, so it stays prepared.
  if (header->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
  header->dwFlags &= ~MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT mark_queued(MIDIHDR* header) {
  std::lock_guard lock(flags_mutex());
  if (!(header->dwFlags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
  if (header->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
  // A reused buffer loses its old MHDR_DONE here: flags 0x3 become 0xE.
  header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE | MHDR_ISSTRM;
  return MMSYSERR_NOERROR;
}

void unmark_queued(MIDIHDR* header) {
  std::lock_guard lock(flags_mutex());
  header->dwFlags &= ~(MHDR_INQUEUE | MHDR_ISSTRM);
}

void mark_done(MIDIHDR* header) {
  std::lock_guard lock(flags_mutex());
  // MHDR_ISSTRM is kept, so 0xE becomes 0xB.
  header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
}

}  // namespace midi::detail
