// Loading a sequence: the Standard MIDI File level (header, the announced track chunks, what the
// sequence takes from them afterwards) and the file path, which also hands OTA ringtones to
// their import. The body of every chunk is read by the track's own reader.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/file_stream.h"
#include "platform/com/memory_stream.h"
#include "platform/com/utf16.h"
#include "tonebase/model/midi_file_header.h"
#include "tonebase/sequence/chunk_workers.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

namespace {

// Bounds of a file load: the whole file is held in memory, so its size bounds that buffer; below
// 5 bytes nothing of either supported format fits.
constexpr std::uint64_t kLargestFile = 1'000'000'000;
constexpr std::uint64_t kSmallestFile = 5;

constexpr std::uint8_t kMipPrefix[4] = {0x7F, 0x7F, 0x0B, 0x01};

MIDITYPES PersistTypeOf(std::uint16_t format) {
  switch (format) {
    case 0:
      return mtZero;
    case 1:
      return mtOne;
    case 2:
      return mtTwo;
    default:
      return mtUnknown;
  }
}

// Whether the text from the path's last dot is ".ott" or ".ota", in any case.
bool NamesOtaRingtone(std::u16string_view path) {
  const std::size_t dot = path.rfind(u'.');
  if (dot == std::u16string_view::npos) return false;
  std::u16string extension(path.substr(dot));
  for (char16_t& c : extension)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return extension == u".ott" || extension == u".ota";
}

bool AtEnd(com::MemoryStream& stream) {
  return stream.position() >= stream.bytes().size();
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// Chunk types are four printable ASCII characters.
bool IsChunkTag(const std::uint8_t* p) {
  return std::all_of(p, p + 4, [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

// Where the bytes from `at` on are past chunks of types other than "MTrk" and "MThd" (a file may
// carry chunks of its own kinds, which do not count as tracks); a chunk whose length runs past
// the end ends the file. No event stream can start like a chunk: its second byte would be a
// data byte without a running status, which the track reader refuses.
std::uint64_t PastForeignChunks(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  while (at <= bytes.size() && bytes.size() - at >= 4) {
    const std::uint8_t* p = bytes.data() + at;
    const std::uint32_t tag = BigEndian32(p);
    if (!IsChunkTag(p) || tag == kTrackChunkTag || tag == kFileHeaderTag) break;
    const std::uint64_t left = bytes.size() - at;
    const std::uint64_t size = left >= 8 ? 8 + std::uint64_t{BigEndian32(p + 4)} : left;
    at += std::min(size, left);
  }
  return at;
}

void SkipForeignChunks(com::MemoryStream& stream) {
  const std::uint64_t at = PastForeignChunks(stream.bytes(), stream.position());
  stream.Seek(static_cast<std::int64_t>(at), com::STREAM_SEEK_SET, nullptr);
}

// A track chunk of the file as the sequential load would meet it: where its slot starts (past
// foreign chunks), the bytes of its events, and where the next slot starts.
struct ChunkPlace {
  std::uint64_t start = 0;
  std::uint64_t body = 0;
  std::uint64_t length = 0;
  std::uint64_t end() const { return body + length; }
};

// The places of the first chunks from `at` on, up to `slots` of them, as long as each is an
// "MTrk" chunk whose header is complete: such a chunk always reads, within its length or up to
// the end of the file, and the next slot starts right after that. The first slot of any other
// kind ends the list; from there the load reads chunk by chunk.
std::vector<ChunkPlace> RegularChunks(std::span<const std::uint8_t> bytes, std::uint64_t at,
                                      std::uint32_t slots) {
  std::vector<ChunkPlace> places;
  for (std::uint32_t slot = 0; slot < slots; ++slot) {
    at = PastForeignChunks(bytes, at);
    if (at >= bytes.size() || bytes.size() - at < 8 ||
        BigEndian32(bytes.data() + at) != kTrackChunkTag)
      break;
    const std::uint64_t body = at + 8;
    const std::uint64_t length =
        std::min<std::uint64_t>(BigEndian32(bytes.data() + at + 4), bytes.size() - body);
    places.push_back(ChunkPlace{at, body, length});
    at = body + length;
  }
  return places;
}

// The whole of a stream from its first byte, in a memory stream that nobody else holds: the
// chunks are parsed from its bytes, which a listener of the load could otherwise change under
// the reader by writing to the caller's stream. A copy costs far less than the parse.
com::HRESULT CopyFromStart(com::IStream& source, com::ComPtr<com::MemoryStream>* out) {
  if (com::failed(source.Seek(0, com::STREAM_SEEK_SET, nullptr))) return com::E_FAIL;
  com::ComPtr<com::MemoryStream> copy = com::CreateMemoryStream();
  if (!copy) return com::E_OUTOFMEMORY;
  // Room for what the stream says it holds, as far as that is plausible for a file; a larger
  // stream grows the copy as its bytes arrive.
  com::STATSTG stat;
  if (com::succeeded(source.Stat(&stat, com::STATFLAG_NONAME)))
    copy->reserve(std::min<std::uint64_t>(stat.cbSize, kLargestFile));
  std::uint64_t read = 0, written = 0;
  if (com::failed(source.CopyTo(copy.get(), com::MemoryStream::max_size, &read, &written)) ||
      read != written)
    return com::E_FAIL;
  copy->Seek(0, com::STREAM_SEEK_SET, nullptr);
  *out = std::move(copy);
  return com::S_OK;
}

}  // namespace

// --- The file level ------------------------------------------------------------------------

com::HRESULT CMIDISequence::ReadSequence(com::IStream& source, bool fire_loaded) {
  ClearAll();
  com::ComPtr<com::MemoryStream> stream;
  if (com::failed(CopyFromStart(source, &stream))) return com::E_FAIL;
  // The caller's stream ends up where the reading stopped.
  struct SyncPosition {
    com::IStream& source;
    com::MemoryStream& copy;
    ~SyncPosition() {
      source.Seek(static_cast<std::int64_t>(copy.position()), com::STREAM_SEEK_SET, nullptr);
    }
  } sync{source, *stream};
  return ReadChunks(*stream, fire_loaded);
}

com::HRESULT CMIDISequence::ReadChunks(com::MemoryStream& own, bool fire_loaded) {
  com::MemoryStream* const stream = &own;
  tracks_read_ahead_ = 0;
  std::uint32_t tag = 0, count = 0;
  if (com::failed(PeekChunkTag(*stream, &tag, &count))) return com::E_FAIL;

  if (count < 4 || tag != kFileHeaderTag) {
    // A single track without a file header: the header's properties stay as they were, and so
    // does the dirty flag that making the track set.
    const HookRecords before = SaveHookRecords();
    CLocalMIDITrack* track = CreateTrack();
    if (com::failed(track->Load(stream))) {
      DropTrackQuietly(track->track_id(), before);
      return com::E_FAIL;
    }
    ScanTrackReferences(*track, false);
    return com::S_OK;
  }

  MidiFileHeader header;
  if (com::failed(ReadMidiFileHeader(*stream, &header)) || header.length != 6) return com::E_FAIL;
  persist_type_ = PersistTypeOf(header.format);
  if (header.smpte_division()) return com::E_FAIL;
  time_division_type_ = mdtTPQ;
  ticks_per_quarter_note_ = header.ticks_per_quarter_note();

  // The chunks of a big file are read ahead, all at once, into tracks that belong to no
  // sequence yet; each joins the sequence below in its slot, in the state the read of that slot
  // would give it. A slot that the chunk read ahead does not fit is read there, and so is every
  // slot after it.
  std::vector<TrackReadAhead> ahead =
      ReadChunksAhead(stream->bytes(), stream->position(), header.track_count);
  for (std::uint32_t slot = 0; slot < header.track_count; ++slot) {
    SkipForeignChunks(*stream);
    if (AtEnd(*stream)) {
      // The header announced more chunks than the file holds. A slot without bytes gets no
      // track (an empty one for each would let 14 bytes ask for 65535 tracks); its ID is used
      // up as that of a chunk that failed to read.
      next_track_id_ += header.track_count - slot;
      break;
    }
    if (slot < ahead.size() && TakeTrackReadAhead(*stream, ahead[slot])) {
      ScanTrackReferences(*FindTrack(next_track_id_ - 1), slot == 0);
      continue;
    }
    ahead.clear();
    const HookRecords before = SaveHookRecords();
    CLocalMIDITrack* track = CreateTrack();
    // A chunk that cannot be read is dropped; the next one is read from wherever this one
    // stopped.
    if (com::failed(track->Load(stream))) {
      DropTrackQuietly(track->track_id(), before);
      continue;
    }
    // Only the chunk of the first slot can name the sequence.
    ScanTrackReferences(*track, slot == 0);
  }

  if (IsSPMIDI() == com::S_OK) {
    // Channels without events have no place in the priority list of the message.
    for (std::uint8_t channel = 0; channel < 16; ++channel)
      if (channel_event_count_[channel] == 0) RemovePriorityChannel(channel);
  }
  dirty_ = false;
  if (fire_loaded) notifier_.Loaded();
  return com::S_OK;
}

std::vector<CMIDISequence::TrackReadAhead> CMIDISequence::ReadChunksAhead(
    std::span<const std::uint8_t> bytes, std::uint64_t at, std::uint32_t slots) {
  std::vector<TrackReadAhead> ahead;
  // A small file is not even looked at: most loads (and every fuzzed one) are small.
  if (at > bytes.size() || chunk_threads_ == ChunkThreads::kNever ||
      (chunk_threads_ == ChunkThreads::kBySize && bytes.size() - at < kThreadedChunkBytes))
    return ahead;
  const std::vector<ChunkPlace> places = RegularChunks(bytes, at, slots);
  std::vector<std::uint64_t> sizes(places.size());
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < places.size(); ++i)
    total += sizes[i] = places[i].length;
  const unsigned threads = ChunkThreadCount(chunk_threads_, places.size(), total);
  if (threads < 2) return ahead;

  ahead.resize(places.size());
  // Slot i gets the i-th ID from here on, as every slot uses one up.
  const std::uint32_t first_id = next_track_id_;
  RunOnChunkThreads(LargestFirst(sizes), threads, [&](std::size_t i) noexcept {
    TrackReadAhead& slot = ahead[i];
    slot.start = places[i].start;
    slot.end = places[i].end();
    try {
      auto track =
          std::make_unique<CLocalMIDITrack>(first_id + static_cast<std::uint32_t>(i), nullptr);
      track->ReadChunkBodyAside(bytes.subspan(places[i].body, places[i].length));
      slot.track = std::move(track);
    } catch (...) {
      // The slot is read in its turn, where whatever went wrong (a shortage of memory) happens
      // again and ends the load as it always would.
    }
  });
  return ahead;
}

bool CMIDISequence::TakeTrackReadAhead(com::MemoryStream& stream, TrackReadAhead& ahead) {
  // The read ahead stands for this slot's read only where that read would start at the same
  // bytes, give the track the same ID, and tell nobody of anything while it reads: a listener
  // of an SP-MIDI sequence hears of each channel as its first event arrives.
  if (!ahead.track || stream.position() != ahead.start ||
      ahead.track->track_id() != next_track_id_ ||
      (IsSPMIDI() == com::S_OK && notifier_.has_listeners()))
    return false;
  // As CreateTrack, then the read's own telling.
  CLocalMIDITrack& track = *ahead.track;
  tracks_.emplace(next_track_id_++, std::move(ahead.track));
  dirty_ = true;
  track.JoinSequence(this);
  ++tracks_read_ahead_;
  stream.Seek(static_cast<std::int64_t>(ahead.end), com::STREAM_SEEK_SET, nullptr);
  return true;
}

void CMIDISequence::ScanTrackReferences(CLocalMIDITrack& track, bool take_name) {
  // After a load the track knows its meta and system events in list order: the channel events,
  // nearly all of a file, need not be walked.
  std::vector<std::uint32_t> walked;
  const std::vector<std::uint32_t>* candidates = track.events_read_besides_channels();
  if (!candidates) {
    for (EventList::Iterator it = track.list().begin(); !it.at_end(); ++it)
      if (!track.Find(*it)->is_channel()) walked.push_back(*it);
    candidates = &walked;
  }
  const std::uint32_t track_id = track.track_id();
  for (const std::uint32_t id : *candidates) {
    const CLocalMIDIEvent* e = track.Find(id);
    if (const CLocalMetaEvent* meta = AsMeta(e)) {
      switch (meta->meta_type()) {
        case meta_type::kTrackName:
          track.set_trackname_event_id(id);
          if (take_name) name_ = EventRef{track_id, id};
          break;
        case meta_type::kTimeSignature:
          time_signature_ = EventRef{track_id, id};
          break;
        case meta_type::kCopyright:
          copyright_ = EventRef{track_id, id};
          break;
        default:
          break;
      }
    } else if (const CLocalSystemEvent* system = AsSystem(e)) {
      const std::span<const std::uint8_t> data = track.DataOf(*system);
      if (data.size() >= sizeof kMipPrefix && std::equal(kMipPrefix, kMipPrefix + 4, data.begin()))
        mip_ = EventRef{track_id, id};
    }
  }
}

CMIDISequence::HookRecords CMIDISequence::SaveHookRecords() const {
  return HookRecords{channel_event_count_, time_signature_, copyright_, name_};
}

void CMIDISequence::DropTrackQuietly(std::uint32_t track_id, const HookRecords& before) {
  tracks_destroyed_ += tracks_.erase(track_id);
  // What the track's events told the sequence goes with them: counts of channels without
  // events would keep those channels in the priority list, and a name or time signature
  // recorded from a dropped event would no longer resolve.
  channel_event_count_ = before.channel_event_count;
  time_signature_ = before.time_signature;
  copyright_ = before.copyright;
  name_ = before.name;
  UnregisterTrackTempoEvents(track_id);
}

// --- IPersistStream and IPersistFile: loading ----------------------------------------------

com::HRESULT CMIDISequence::GetClassID(com::CLSID* clsid) {
  if (!clsid) return com::E_POINTER;
  *clsid = CLSID_MIDISequence;
  return com::S_OK;
}

com::HRESULT CMIDISequence::IsDirty() {
  return dirty_ ? com::S_OK : com::S_FALSE;
}

com::HRESULT CMIDISequence::Load(com::IStream* stream) {
  if (!stream) return com::E_INVALIDARG;
  return ReadSequence(*stream, true);
}

com::HRESULT CMIDISequence::Load(const com::OLECHAR* file_name, std::uint32_t) {
  if (!file_name) return com::E_INVALIDARG;
  const std::u16string name(file_name);
  com::ComPtr<com::IStream> file;
  const com::HRESULT opened = com::OpenFileStream(std::filesystem::path(com::to_utf8(name)),
                                                  com::FileStreamMode::Read, file.put());
  // A missing file or folder is told as such; any other refusal as the system's error.
  if (opened == com::STG_E_ACCESSDENIED) return com::E_ACCESSDENIED;
  if (com::failed(opened)) return opened;

  com::STATSTG stat;
  if (com::failed(file->Stat(&stat, com::STATFLAG_NONAME))) return com::E_FAIL;
  if (stat.cbSize > kLargestFile || stat.cbSize < kSmallestFile) return com::E_FAIL;
  com::ComPtr<com::MemoryStream> contents = com::CreateMemoryStream();
  if (!contents || com::failed(contents->reserve(stat.cbSize))) return com::E_FAIL;
  std::uint64_t read = 0, written = 0;
  if (com::failed(file->CopyTo(contents.get(), stat.cbSize, &read, &written)) ||
      read != stat.cbSize || written != read)
    return com::E_FAIL;
  file = nullptr;  // closed before the contents are parsed
  contents->Seek(0, com::STREAM_SEEK_SET, nullptr);

  com::HRESULT hr = com::S_OK;
  if (NamesOtaRingtone(name)) {
    hr = ImportOtaRingtone(contents.get());
  } else {
    // The contents are this load's own: they are read where they are, without another copy.
    ClearAll();
    hr = ReadChunks(*contents, false);
  }
  if (com::failed(hr)) return com::E_FAIL;
  current_file_ = name;
  notifier_.Loaded();
  return com::S_OK;
}

}  // namespace tonebase
