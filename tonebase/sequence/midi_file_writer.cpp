// Saving a sequence: the Standard MIDI File level (the header, which events go into which chunk
// and in what order) and the file path, which replaces the target only once the new bytes are
// complete on disk. The body of every chunk is written by the track writer.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <new>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/com/file_stream.h"
#include "platform/com/memory_stream.h"
#include "platform/com/task_memory.h"
#include "platform/com/utf16.h"
#include "platform/files/temporary_sibling.h"
#include "tonebase/model/midi_file_header.h"
#include "tonebase/model/stream_io.h"
#include "tonebase/sequence/chunk_workers.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

namespace {

// A header holds the division in 15 bits (bit 15 would mean time code) and the chunk count in 16.
constexpr std::uint32_t kLargestDivision = 0x7FFF;
constexpr std::size_t kMostChunks = 0xFFFF;

com::HRESULT WriteHeader(com::IStream& stream, std::uint16_t format, std::uint16_t chunks,
                         MIDIDIVTYPE division, std::uint32_t ticks) {
  const std::uint8_t bytes[kFileHeaderSize] = {'M',
                                               'T',
                                               'h',
                                               'd',
                                               0,
                                               0,
                                               0,
                                               6,
                                               static_cast<std::uint8_t>(format >> 8),
                                               static_cast<std::uint8_t>(format),
                                               static_cast<std::uint8_t>(chunks >> 8),
                                               static_cast<std::uint8_t>(chunks),
                                               static_cast<std::uint8_t>(ticks >> 8),
                                               static_cast<std::uint8_t>(ticks)};
  // Only a division in ticks per quarter note has a word to write.
  if (division != mdtTPQ) {
    WriteBytes(stream, bytes, 10);
    return com::E_FAIL;
  }
  return WriteBytes(stream, bytes, sizeof bytes);
}

void ClearModifiedFlags(CLocalMIDITrack& track) {
  track.ClearEventModifiedFlags();
  track.set_modified(false);
}

// What writing a track's chunk does to the track besides the bytes: its delta times, and with
// clear its modified flags. Tracks that reach the file only through a temporary copy get it here.
void TrackUpkeep(CLocalMIDITrack& track, bool clear) {
  track.ComputeDeltaTimes();
  if (clear) ClearModifiedFlags(track);
}

bool HasChannelEvents(const CLocalMIDITrack& track) {
  return !track.list().first_channel_event().at_end();
}

// The copy of an event for a temporary track: content and time, no identity; its delta time
// is 0, as a new event's is.
DetachedEvent CopyOf(const CLocalMIDITrack& source, std::uint32_t id) {
  DetachedEvent copy = source.Detach(id);
  copy.record.set_modified(false);
  copy.delta_time = 0;
  return copy;
}

// Appends a copy of the event, without notifications: the events of one track, taken in its
// order, keep that order, in which every note's note-on stands before its note-off.
void AppendCopy(CLocalMIDITrack& target, const CLocalMIDITrack& source, std::uint32_t id) {
  target.AddEvent(CopyOf(source, id), CLocalMIDITrack::kNone, true, false);
}

// Adds copies of a track's events, in its order, to a track that already holds events: each by
// the ordering rule, searching from just after the copy before it. So the ordering rule places
// them among the target's events, and they keep their own order among themselves: a note-on
// and its note-off at one tick stay in that order, where a search from the head would put the
// note-off first and leave a note that never ends.
void MergeCopies(CLocalMIDITrack& target, const CLocalMIDITrack& source) {
  CLocalMIDITrack::Position hint = target.head();
  for (EventList::Iterator e = source.list().begin(); !e.at_end(); ++e) {
    std::uint32_t id = kNoEvent;
    if (com::failed(target.AddEvent(CopyOf(source, *e), hint, false, false, &id))) continue;
    // An event appended at the end leaves nothing to search after it.
    if (hint != CLocalMIDITrack::kNone) {
      EventList::Iterator after = target.list().find(id);
      if (!after.at_end()) ++after;
      hint = after.position();
    }
  }
}

}  // namespace

// --- The file level ------------------------------------------------------------------------

com::HRESULT CMIDISequence::SaveRefusal() const {
  // Neither format 2 nor an unknown format has a defined layout: writing nothing and answering
  // success would leave an empty file behind.
  if (persist_type_ != mtZero && persist_type_ != mtOne) return com::E_FAIL;
  // A division the header cannot hold would be written cut to 16 bits: read back as time code
  // (refused) or as another resolution.
  if (ticks_per_quarter_note_ > kLargestDivision) return com::E_FAIL;
  if (persist_type_ == mtOne && !tracks_.empty()) {
    const std::size_t chunks = tracks_.size() + (HasChannelEvents(*FirstTrack()) ? 1 : 0);
    if (chunks > kMostChunks) return com::E_FAIL;
  }
  return com::S_OK;
}

com::HRESULT CMIDISequence::WriteSequence(com::IStream& stream, bool clear_dirty) {
  if (tracks_.empty()) return com::S_OK;
  CLocalMIDITrack& first = *FirstTrack();
  if (persist_type_ == mtZero && tracks_.size() == 1) {
    // The merge of one track is a copy of it, event for event: the track itself is written.
    if (com::failed(WriteHeader(stream, 0, 1, time_division_type_, ticks_per_quarter_note_)))
      return com::E_FAIL;
    return first.WriteTrackChunk(&stream, clear_dirty);
  }

  try {
    // The temporary tracks live in a sequence of their own, which gives them the save mode and
    // keeps their tempo events resolvable while they are collected.
    com::ComPtr<CMIDISequence> scratch = com::make<CMIDISequence>();
    scratch->ClearAll();
    scratch->set_optimised_save_mode(optimised_save_mode_);

    if (persist_type_ == mtZero) {
      for (const auto& [id, track] : tracks_)
        TrackUpkeep(*track, clear_dirty);
      CLocalMIDITrack& merged =
          *scratch->tracks_.emplace(first.track_id(), first.Copy(scratch.get())).first->second;
      for (auto it = std::next(tracks_.begin()); it != tracks_.end(); ++it)
        MergeCopies(merged, *it->second);
      if (com::failed(WriteHeader(stream, 0, 1, time_division_type_, ticks_per_quarter_note_)))
        return com::E_FAIL;
      return merged.WriteTrackChunk(&stream, false);
    }

    // Format 1: the first track is split into its meta and system events (chunk A) and its
    // channel events (chunk B, only when there are any), so that a conductor track stays one.
    TrackUpkeep(first, clear_dirty);
    CLocalMIDITrack& meta = *scratch->CreateTrack();
    CLocalMIDITrack& channel = *scratch->CreateTrack();
    for (EventList::Iterator e = first.list().begin(); !e.at_end(); ++e) {
      const CLocalMIDIEvent& event = *first.Find(*e);
      AppendCopy(event.is_channel() ? channel : meta, first, *e);
    }
    const bool split = channel.event_count() > 0;
    const auto chunks = static_cast<std::uint16_t>(tracks_.size() + (split ? 1 : 0));
    if (com::failed(WriteHeader(stream, 1, chunks, time_division_type_, ticks_per_quarter_note_)))
      return com::E_FAIL;
    std::vector<ChunkToWrite> written = {{&meta, false}};
    if (split) written.push_back({&channel, false});
    for (auto it = std::next(tracks_.begin()); it != tracks_.end(); ++it)
      written.push_back({it->second.get(), clear_dirty});
    return WriteChunks(stream, written);
  } catch (const std::bad_alloc&) {
    return com::E_FAIL;
  }
}

com::HRESULT CMIDISequence::WriteChunks(com::IStream& stream,
                                        const std::vector<ChunkToWrite>& chunks) {
  // A big save encodes its chunks ahead, at once on several threads, where nothing can change
  // the tracks between the writes (a memory stream calls out to no one) and the writes change
  // nothing in them; the stream then gets the same writes as without.
  std::vector<std::size_t> ahead;
  std::vector<std::uint64_t> sizes;
  std::uint64_t total = 0;
  if (chunk_threads_ != ChunkThreads::kNever && dynamic_cast<com::MemoryStream*>(&stream)) {
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      if (!chunks[i].track->owner() || !chunks[i].track->ChunkWriteLeavesEvents(chunks[i].clear))
        continue;
      ahead.push_back(i);
      sizes.push_back(chunks[i].track->GetSizeMax());
      total += sizes.back();
    }
  }
  // encoded[i] holds chunk i when it was encoded ahead.
  std::vector<std::unique_ptr<CLocalMIDITrack::EncodedChunk>> encoded;
  if (const unsigned threads = ChunkThreadCount(chunk_threads_, ahead.size(), total); threads > 1) {
    encoded.resize(chunks.size());
    for (const std::size_t i : ahead)
      encoded[i] = std::make_unique<CLocalMIDITrack::EncodedChunk>();
    RunOnChunkThreads(LargestFirst(sizes), threads, [&](std::size_t k) noexcept {
      CLocalMIDITrack& track = *chunks[ahead[k]].track;
      track.EncodeChunkAhead(track.owner()->optimised_save_mode() != 0, encoded[ahead[k]].get());
    });
  }
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    CLocalMIDITrack::EncodedChunk* bytes = encoded.empty() ? nullptr : encoded[i].get();
    if (com::failed(chunks[i].track->WriteTrackChunk(&stream, chunks[i].clear, bytes)))
      return com::E_FAIL;
  }
  return com::S_OK;
}

// --- IPersistStream: saving ----------------------------------------------------------------

com::HRESULT CMIDISequence::Save(com::IStream* stream, bool clear_dirty) {
  if (!stream) return com::E_INVALIDARG;
  if (com::failed(SaveRefusal())) return com::E_FAIL;
  RefreshMIP();
  if (com::failed(WriteSequence(*stream, clear_dirty))) return com::E_FAIL;
  if (clear_dirty) dirty_ = false;
  return com::S_OK;
}

com::HRESULT CMIDISequence::GetSizeMax(std::uint64_t* size) {
  if (!size) return com::E_POINTER;
  std::uint64_t total = kFileHeaderSize;
  for (const auto& [id, track] : tracks_)
    total += track->GetSizeMax();
  *size = total;
  return com::S_OK;
}

// --- IPersistFile: saving ------------------------------------------------------------------

namespace {

com::HRESULT CreationError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return com::STG_E_FILENOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return com::STG_E_ACCESSDENIED;
    default:
      return com::E_FAIL;
  }
}

// Closes the temporary file and removes it unless it took the target's name.
class TemporaryFile {
 public:
  TemporaryFile(std::filesystem::path path, int descriptor)
      : path_(std::move(path)), descriptor_(descriptor) {}
  ~TemporaryFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (!renamed_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // All of bytes, on the medium, and the file closed; false on any failure.
  bool Write(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (files::write_all(descriptor_, text) != 0 || ::fsync(descriptor_) != 0) return false;
    const int closed = ::close(descriptor_);
    descriptor_ = -1;
    return closed == 0;
  }
  bool RenameTo(const std::filesystem::path& target) {
    renamed_ = ::rename(path_.c_str(), target.c_str()) == 0;
    return renamed_;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int descriptor_;
  bool renamed_ = false;
};

}  // namespace

com::HRESULT CMIDISequence::Save(const com::OLECHAR* file_name, bool remember) {
  const std::u16string name = file_name ? std::u16string(file_name) : current_file_;
  if (com::failed(SaveRefusal())) return com::E_FAIL;
  if (name.empty()) return com::STG_E_FILENOTFOUND;

  std::filesystem::path target(com::to_utf8(name));
  std::error_code error;
  // A link stays a link: the file it names is the one replaced.
  if (std::filesystem::is_symlink(target, error)) {
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(target, error);
    if (!error) target = resolved;
  }
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && (S_ISDIR(existing.st_mode) || ::access(target.c_str(), W_OK) != 0))
    return com::STG_E_ACCESSDENIED;
  if (!exists && errno != ENOENT) return CreationError(errno);

  // The bytes are made before the target's folder is touched: a save that fails or is killed
  // while writing them leaves nothing behind.
  const bool clear = file_name == nullptr || remember;
  const bool was_dirty = dirty_;
  std::uint64_t estimate = 0;
  GetSizeMax(&estimate);
  com::ComPtr<com::MemoryStream> bytes = com::CreateMemoryStream();
  if (!bytes) return com::E_FAIL;
  // The estimate leaves out the end of each chunk and the chunk a split adds; a little more
  // room keeps the buffer from moving in the common case.
  bytes->reserve(
      std::min<std::uint64_t>(estimate + 16 * (tracks_.size() + 2), com::MemoryStream::max_size));
  // The flags are cleared only once the file is in place, so a failure leaves all of them.
  if (com::failed(Save(bytes.get(), false))) {
    dirty_ = was_dirty;
    return com::E_FAIL;
  }

  // What saves of this target killed before their rename left: only a process that has ended
  // leaves its file for good.
  files::remove_stale_temporaries(target);
  std::filesystem::path temporary_path;
  int descriptor = -1;
  if (const int failure =
          files::create_temporary_sibling(target, 0666, &temporary_path, &descriptor)) {
    dirty_ = was_dirty;
    return CreationError(failure);
  }
  TemporaryFile temporary(std::move(temporary_path), descriptor);
  if (!temporary.Write(bytes->bytes())) {
    dirty_ = was_dirty;
    return com::E_FAIL;
  }
  if (exists) ::chmod(temporary.path().c_str(), existing.st_mode & 07777);
  if (!temporary.RenameTo(target)) {
    dirty_ = was_dirty;
    return com::E_FAIL;
  }
  files::sync_folder(target.has_parent_path() ? target.parent_path() : std::filesystem::path("."));

  if (clear) {
    for (const auto& [id, track] : tracks_)
      ClearModifiedFlags(*track);
    dirty_ = false;
  }
  if (remember && file_name) current_file_ = name;
  notifier_.DataChanged();
  return com::S_OK;
}

com::HRESULT CMIDISequence::SaveCompleted(const com::OLECHAR*) {
  return com::S_OK;
}

com::HRESULT CMIDISequence::GetCurFile(com::OLECHAR** file_name) {
  if (!file_name) return com::E_POINTER;
  *file_name = nullptr;
  static constexpr std::u16string_view kPattern = u"*.mid";
  const std::u16string_view value = current_file_.empty() ? kPattern : current_file_;
  auto* out =
      static_cast<com::OLECHAR*>(com::CoTaskMemAlloc((value.size() + 1) * sizeof(com::OLECHAR)));
  if (!out) return com::E_FAIL;
  std::copy(value.begin(), value.end(), out);
  out[value.size()] = u'\0';
  *file_name = out;
  return current_file_.empty() ? com::S_FALSE : com::S_OK;
}

}  // namespace tonebase
