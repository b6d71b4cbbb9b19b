#pragma once
// The document object behind the class MIDISequence: the tracks of one ringtone with the
// sequence-wide properties, the references to a few special events inside the tracks (name,
// copyright notice, time signature, SP-MIDI MIP message), the per-channel event counters and the
// tempo list, and the connection points through which clients hear of every change. Tracks
// reach their sequence through the hooks below whenever they change.
//
// Apartment-threaded: used on the thread that created it (and by the worker of an asynchronous
// command while that thread leaves it alone).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/com/connection_point.h"
#include "platform/com/dispatch_object.h"
#include "platform/com/object.h"
#include "platform/com/persist.h"
#include "tonebase/midi_events.h"
#include "tonebase/midi_sequence.h"
#include "tonebase/model/local_track.h"
#include "tonebase/sequence/async_command_worker.h"
#include "tonebase/sequence/chunk_workers.h"
#include "tonebase/sequence/sequence_notifier.h"
#include "tonebase/sequence_replay.h"

namespace com {
class MemoryStream;
}  // namespace com

namespace tonebase {

class CMIDITrack;

// A special event of the sequence, named by (track ID, event ID) and resolved on every use.
struct EventRef {
  std::uint32_t track_id = kNoEvent;
  std::uint32_t event_id = kNoEvent;
  friend bool operator==(const EventRef&, const EventRef&) = default;
};

class CMIDISequence
    : public com::ConnectionPointContainer<com::Object<
          com::IConnectionPointContainer, com::IPersistStream, com::IPersistFile,
          com::Dispatch<IMIDIAsyncCommand>, com::Dispatch<IMIDISequence>, IMIDISequenceReplay>> {
 public:
  CMIDISequence();
  ~CMIDISequence() override;

  // --- IMIDISequence ----------------------------------------------------------------------
  com::HRESULT EnumMIDITracks(std::uint32_t dwFlags, com::IUnknown** ppEnum) override;
  com::HRESULT EnumMIDIEvents(std::int32_t nChannelFilter, std::int32_t nCommandFilter,
                              std::uint32_t dwFlags, com::IUnknown** ppEnum) override;
  com::HRESULT get_TimeDivisionType(MIDIDIVTYPE* pType) override;
  com::HRESULT get_TicksPerQuarterNote(std::uint32_t* pTicks) override;
  com::HRESULT put_TicksPerQuarterNote(std::uint32_t ticks) override;
  com::HRESULT GetTrack(std::uint32_t ulTrackID, IMIDITrack** ppTrack) override;
  com::HRESULT AddTrack(IMIDITrack** ppTrack) override;
  com::HRESULT DestroyTrack(std::uint32_t ulTrackID) override;
  com::HRESULT get_Tracks(com::IDispatch** ppCollection) override;
  com::HRESULT GetSPPriority(std::uint8_t byChannel, std::int32_t* pnPriority) override;
  com::HRESULT GetMIP(std::uint8_t byChannel, std::int32_t bCumulative,
                      std::int32_t* pnMIP) override;
  com::HRESULT PutSPPriority(std::uint8_t byChannel, std::int32_t nPriority) override;
  com::HRESULT Reset() override;
  com::HRESULT GetChannelEventCount(std::uint8_t byChannel, std::int32_t* pnCount) override;
  com::HRESULT DestroyMIPEvent() override;
  com::HRESULT get_TimeSigNumerator(std::int32_t* pnNumerator) override;
  com::HRESULT get_PersistType(MIDITYPES* pType) override;
  com::HRESULT put_PersistType(MIDITYPES type) override;
  com::HRESULT IsSPMIDI() override;
  com::HRESULT SwapChannels(std::uint8_t byChannelA, std::uint8_t byChannelB) override;
  com::HRESULT GetChannelByPriority(std::int32_t nPriority, std::uint8_t* pbyChannel) override;
  com::HRESULT get_Duration(std::uint32_t* pulTicks) override;
  com::HRESULT SetTimeSignature(std::int32_t nNumerator, std::int32_t nDenominator) override;
  com::HRESULT get_TimeSigDenominator(std::int32_t* pnDenominator) override;
  com::HRESULT ImportOtaRingtone(com::IUnknown* pStream) override;
  com::HRESULT get_OptimisedSaveMode(std::int32_t* pnMode) override;
  com::HRESULT put_OptimisedSaveMode(std::int32_t mode) override;
  com::HRESULT get_SequenceName(com::BSTR* pbstrName) override;
  com::HRESULT put_SequenceName(com::BSTR bstrName) override;
  com::HRESULT get_CopyrightNotice(com::BSTR* pbstrNotice) override;
  com::HRESULT put_CopyrightNotice(com::BSTR bstrNotice) override;

  // --- IMIDISequenceReplay (sp_midi.cpp) ---------------------------------------------------
  com::HRESULT BeginReplay() override;
  // The replay over, a MIP reference whose message went (a crop, a removal, a track read anew)
  // names the MIP message that the replay put back where the old one stood, if it did.
  com::HRESULT EndReplay() override;
  // Whether a replay holds the SP-MIDI upkeep.
  bool replaying() const { return replay_holds_ > 0; }
  // A track is about to take an event away: when it is the MIP message, where it stood is kept
  // for EndReplay.
  void NoteEventGoing(std::uint32_t track_id, std::uint32_t event_id);

  // --- IPersistStream and IPersistFile (midi_file_reader.cpp, midi_file_writer.cpp) ------
  // A sequence is stored as a Standard MIDI File of format 0 or 1. A stream load reads from
  // the stream's first byte whatever its position; a save writes at the stream's position.

  com::HRESULT GetClassID(com::CLSID* clsid) override;
  com::HRESULT IsDirty() override;
  com::HRESULT Load(com::IStream* stream) override;
  // E_FAIL, with nothing written, for a PersistType other than mtZero and mtOne or ticks per
  // quarter note that a file header cannot hold (above 32767).
  com::HRESULT Save(com::IStream* stream, bool clear_dirty) override;
  com::HRESULT GetSizeMax(std::uint64_t* size) override;
  // Files named *.ott or *.ota are imported as OTA ringtones. A file above 1,000,000,000 bytes
  // or below 5 is refused (E_FAIL) before it is read.
  com::HRESULT Load(const com::OLECHAR* file_name, std::uint32_t mode) override;
  // Writes a temporary file beside the target, flushes it and renames it over the target, so
  // that a failed save leaves the old file and the dirty flag as they were.
  com::HRESULT Save(const com::OLECHAR* file_name, bool remember) override;
  com::HRESULT SaveCompleted(const com::OLECHAR* file_name) override;
  com::HRESULT GetCurFile(com::OLECHAR** file_name) override;

  // The reader behind both loads and the OTA import's Standard MIDI File path: replaces the
  // whole content by what the stream holds from its first byte, a file with a header or a
  // single track without one. fire_loaded fires Loaded after a file with a header.
  com::HRESULT ReadSequence(com::IStream& stream, bool fire_loaded);
  // ReadSequence after the clear, on a stream at its first byte that no one else holds.
  com::HRESULT ReadChunks(com::MemoryStream& stream, bool fire_loaded);
  // Points the sequence's special-event references at the last such events of the track.
  void ScanTrackReferences(CLocalMIDITrack& track, bool take_name);
  // The file level of a save: header and track chunks from the stream's position.
  com::HRESULT WriteSequence(com::IStream& stream, bool clear_dirty);
  const std::u16string& current_file() const { return current_file_; }
  // Whether loads and saves handle the chunks of a file on several threads (chunk_workers.h).
  void set_chunk_threads(ChunkThreads policy) { chunk_threads_ = policy; }
  // How many tracks of the last load were read on other threads.
  std::size_t tracks_read_ahead() const { return tracks_read_ahead_; }

  // --- IMIDIAsyncCommand (midi_sequence_commands.cpp) --------------------------------------
  // Insert time, delete time, crop and maximize volume on a worker thread; see
  // CAsyncCommandWorker. SetProgressRange answers E_NOTIMPL.

  com::HRESULT Exec(std::uint32_t ulCommandID, std::uint32_t ulParam1,
                    std::uint32_t ulParam2) override;
  com::HRESULT StartCommand(std::uint32_t ulCommandID, std::uint32_t ulParam1,
                            std::uint32_t ulParam2) override;
  com::HRESULT Abort() override;
  com::HRESULT SetProgressRange(std::int32_t nLow, std::int32_t nHigh) override;
  com::HRESULT SetAbortTimeout(std::int32_t nTimeout) override;
  CAsyncCommandWorker& command_worker() { return command_worker_; }

  // --- The document model, for the library's own classes --------------------------------

  // Makes an empty track with the next track ID and marks the sequence dirty; no notification.
  CLocalMIDITrack* CreateTrack();
  CLocalMIDITrack* FindTrack(std::uint32_t track_id) const;
  // How many tracks the sequence has destroyed: a track found while the count stood at some
  // value is still there, under the same ID, as long as the count stays at it.
  std::uint64_t tracks_destroyed() const { return tracks_destroyed_; }
  // The track with the lowest ID, or null.
  CLocalMIDITrack* FirstTrack() const;
  const std::map<std::uint32_t, std::unique_ptr<CLocalMIDITrack>>& tracks() const {
    return tracks_;
  }
  // The track's COM object, made and linked when there is none; null when the track is gone.
  com::ComPtr<CMIDITrack> TrackObjectFor(std::uint32_t track_id);
  // The record a reference names, or null when the reference is absent or does not resolve.
  CLocalMIDIEvent* Resolve(const EventRef& ref) const;
  CLocalMIDIEvent* Resolve(const std::optional<EventRef>& ref) const {
    return ref ? Resolve(*ref) : nullptr;
  }
  // The data of the meta or system event a reference names; empty when it names none.
  std::span<const std::uint8_t> ResolvedData(const EventRef& ref) const;
  std::span<const std::uint8_t> ResolvedData(const std::optional<EventRef>& ref) const {
    return ref ? ResolvedData(*ref) : std::span<const std::uint8_t>{};
  }

  // Destroys every track (each announced as DestroyTrack announces it) and forgets the special
  // references and the channel counters.
  void ClearAll();
  void ResetToDefaults();

  bool dirty() const { return dirty_; }
  void SetDirty(bool dirty) { dirty_ = dirty; }
  std::uint32_t ticks_per_quarter_note() const { return ticks_per_quarter_note_; }
  std::int32_t optimised_save_mode() const { return optimised_save_mode_; }
  void set_optimised_save_mode(std::int32_t mode) { optimised_save_mode_ = mode; }

  // Hooks the tracks call as they change.
  void AdjustChannelEventCount(unsigned channel, int delta);
  // A track exchanged two channels: from_a_to_b events (net) moved from channel a to b. The
  // counters follow; so does the SP-MIDI list, as it follows inserts and removals (a channel
  // left without events leaves it, one that gains its first joins it), unless the sequence's
  // own exchange, which carries the priorities itself, made the move.
  void MoveChannelEventCounts(unsigned a, unsigned b, int from_a_to_b);
  void RegisterTempoEvent(std::uint32_t track_id, std::uint32_t event_id);
  void UnregisterTempoEvent(std::uint32_t track_id, std::uint32_t event_id);
  // Every entry of the track: its events are all gone.
  void UnregisterTrackTempoEvents(std::uint32_t track_id);
  void RegisterNameEvent(std::uint32_t track_id, std::uint32_t event_id);
  void RegisterTimeSignatureEvent(std::uint32_t track_id, std::uint32_t event_id);
  void RegisterCopyrightEvent(std::uint32_t track_id, std::uint32_t event_id);

  // --- SP-MIDI priority list (sp_midi.cpp) -----------------------------------------------
  // The MIP message is a system-exclusive event (7F 7F 0B 01, then a channel and a cumulative
  // MIP per priority, highest first, then F7) named by mip_ref(). These operate on its list.

  struct PriorityEntry {
    std::uint8_t channel = 0;
    std::uint8_t mip = 0;
    friend bool operator==(const PriorityEntry&, const PriorityEntry&) = default;
  };
  using PriorityList = std::vector<PriorityEntry>;

  // The entries of the MIP message; E_FAIL when the reference does not resolve to a system
  // event or its data is shorter than the four leading bytes.
  com::HRESULT GetPriorityList(PriorityList* out) const;
  // Replaces the message's data by the list (with notifications), first making an empty message
  // at time 0 ahead of every event of the first track (a new track when there is none) when the
  // reference does not resolve. E_FAIL when no message can be made.
  com::HRESULT WritePriorityList(const PriorityList& list);
  // Appends the channel at the lowest priority with MIP 0: S_FALSE when it is listed already,
  // E_FAIL without a message.
  com::HRESULT AddPriorityChannel(std::uint8_t channel);
  // Removes the channel's first entry and rewrites the message; E_FAIL without a message.
  com::HRESULT RemovePriorityChannel(std::uint8_t channel);
  // Recomputes every entry's cumulative MIP from the notes (before a save). Does nothing unless
  // the sequence is SP-MIDI with a readable message; rewrites the message only when a value
  // changed, so that saving an up-to-date sequence does not mark it dirty.
  void RefreshMIP();

  const std::vector<EventRef>& tempo_list() const { return tempo_list_; }
  // For the commands' batch edits (midi_sequence_commands.cpp): drops the entries of these
  // events of a track in one pass, and puts the entries that resolve back in time order (keeping
  // the order of equal times) once tracks moved in time unequally, as after an aborted command.
  void UnregisterTempoEvents(std::uint32_t track_id, std::span<const std::uint32_t> event_ids);
  void RestoreTempoOrder();
  const std::optional<EventRef>& time_signature_ref() const { return time_signature_; }
  const std::optional<EventRef>& copyright_ref() const { return copyright_; }
  const std::optional<EventRef>& name_ref() const { return name_; }
  const EventRef& mip_ref() const { return mip_; }
  void set_mip_ref(const EventRef& ref) { mip_ = ref; }

  SequenceNotifier& notifier() { return notifier_; }
  AsyncCommandNotifier& command_notifier() { return command_notifier_; }
  // A counted reference on this sequence, for the objects that must keep it alive.
  com::IUnknown* keep_alive() { return identity(); }

 protected:
  // IDispatch answers IMIDISequence, not the other dual interface listed before it.
  void* find_interface(const com::IID& riid) override;

 private:
  // Why a save must not start (E_FAIL): a format without a defined layout, or a division or a
  // chunk count that the header cannot hold. S_OK when the sequence can be saved.
  com::HRESULT SaveRefusal() const;
  // A chunk of a save: the track that writes it and whether the write clears its flags.
  struct ChunkToWrite {
    CLocalMIDITrack* track;
    bool clear;
  };
  // Writes the chunks in order up to the first that fails (E_FAIL).
  com::HRESULT WriteChunks(com::IStream& stream, const std::vector<ChunkToWrite>& chunks);
  // What the tracks' hooks record in the sequence, as it stood before a track of a load read.
  struct HookRecords {
    std::array<std::int32_t, 16> channel_event_count;
    std::optional<EventRef> time_signature;
    std::optional<EventRef> copyright;
    std::optional<EventRef> name;
  };
  HookRecords SaveHookRecords() const;
  // A track chunk of a load read on another thread: the track (null when it could not be made)
  // and where the chunk's slot starts and ends in the file.
  struct TrackReadAhead {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::unique_ptr<CLocalMIDITrack> track;
  };
  // Reads the regular chunks from `at` on (up to `slots`) on several threads when the file is
  // big enough (ChunkThreadCount); none otherwise.
  std::vector<TrackReadAhead> ReadChunksAhead(std::span<const std::uint8_t> bytes, std::uint64_t at,
                                              std::uint32_t slots);
  // Gives the sequence the track read ahead for the slot at the stream's position, as its read
  // there would have, and moves the stream past the chunk; false, with nothing changed, when the
  // read ahead cannot stand for that read.
  bool TakeTrackReadAhead(com::MemoryStream& stream, TrackReadAhead& ahead);
  // Takes a track that a load made and could not fill out of the table, without the
  // notification of DestroyTrack, and with it what its events recorded since `before`.
  void DropTrackQuietly(std::uint32_t track_id, const HookRecords& before);

  // Takes the track out of the table and destroys it with its events, and drops its tempo
  // entries; nothing else is told or counted.
  void RemoveTrack(std::uint32_t track_id);
  // The get and put of SequenceName and CopyrightNotice.
  com::HRESULT GetTextEvent(const std::optional<EventRef>& ref, com::BSTR* out) const;
  com::HRESULT PutTextEvent(const std::optional<EventRef>& ref, std::uint8_t meta_type,
                            com::BSTR text);
  // Replaces the data of a meta event through the property change protocol.
  void ReplaceMetaData(const EventRef& ref, const std::vector<std::uint8_t>& data);
  // Inserts a meta event at time 0 into the first track, before its first channel event.
  com::HRESULT InsertLeadingMetaEvent(std::uint8_t meta_type,
                                      const std::vector<std::uint8_t>& data);
  std::uint32_t EventTime(const EventRef& ref, bool* exists) const;
  // No reference, or one whose event is gone.
  bool Unrecorded(const std::optional<EventRef>& ref) const;
  // For each channel set (bit c = channel c), the most notes sounding at once on those channels
  // together, counted over all tracks in the sequence-wide event order (sp_midi.cpp).
  std::vector<std::int32_t> MaxPolyphony(const std::vector<std::uint16_t>& channel_sets) const;
  // The bits of the channels that some track makes a vibra-alert channel.
  std::uint16_t VibraChannels() const;

  std::int32_t optimised_save_mode_ = 1;
  ChunkThreads chunk_threads_ = ChunkThreads::kBySize;
  std::size_t tracks_read_ahead_ = 0;
  CAsyncCommandWorker command_worker_{*this};
  EventRef mip_;
  // Where the message that mip_ names stood when it went: its time and its place among the
  // events of that time.
  struct MipSpot {
    EventRef message;
    std::uint32_t time = 0;
    std::uint32_t place = 0;
  };
  std::optional<MipSpot> mip_spot_;
  std::uint32_t replay_holds_ = 0;
  // While SwapChannels exchanges two channels in every track.
  bool swapping_channels_ = false;
  std::uint32_t next_track_id_ = 0;
  bool dirty_ = false;
  std::u16string current_file_;
  MIDITYPES persist_type_ = mtZero;
  MIDIDIVTYPE time_division_type_ = mdtTPQ;
  std::uint32_t ticks_per_quarter_note_ = 480;
  std::array<std::int32_t, 16> channel_event_count_{};
  std::vector<EventRef> tempo_list_;
  std::optional<EventRef> time_signature_;
  std::optional<EventRef> copyright_;
  std::optional<EventRef> name_;
  std::map<std::uint32_t, std::unique_ptr<CLocalMIDITrack>> tracks_;
  std::uint64_t tracks_destroyed_ = 0;

  com::ConnectionPointFor<IMIDISequenceEvents> sequence_events_;
  com::ConnectionPointFor<IMIDIAsyncCommandEvents> command_events_;
  SequenceNotifier notifier_;
  AsyncCommandNotifier command_notifier_{command_events_};
};

}  // namespace tonebase
