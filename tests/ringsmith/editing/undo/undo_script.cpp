/*
 * Turns a seed into a MIDI document and a chain of random edits, then checks that undoing
 * everything and redoing everything reproduce the saved bytes. Run feeds one random generator
 * first to LoadDocument and then to each Edit, so a change in the number or order of draws changes
 * the scripts that existing seeds stand for. The sequence, sink, history and command runner are
 * built once by the constructor and shared by successive runs, which is why each run loads a new
 * document and clears the history. The history learns of changes by listening to the sink, so the
 * queue is pumped before the history is cleared or the edited bytes are taken.
 */
#include "tests/ringsmith/editing/undo/undo_script.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "platform/com/create_instance.h"
#include "platform/com/enum_unknown.h"
#include "platform/com/memory_stream.h"
#include "platform/com/persist.h"
#include "platform/com/safe_array.h"
#include "tonebase/identifiers.h"
#include "tonebase/midi_collections.h"
#include "tonebase/midi_track.h"

namespace undo_test {
namespace {

using ringsmith::editing::kGlobalWindow;
using tonebase::IMIDIChannelEvent;
using tonebase::IMIDIEvent;
using tonebase::IMIDITrack;

// All bits set, handed to InsertStream in place of a start time. The times drawn in Edit would
// have to reach the top of the 32-bit range to collide with it.
constexpr std::uint32_t kKeepTimes = 0xFFFFFFFFu;

// A snapshot taken when the track was enumerated. An edit does not update these fields, so Edit
// enumerates again on each call; the pointer keeps its reference to the event even if the track
// drops it meanwhile.
struct EventInfo {
  com::ComPtr<IMIDIEvent> event;
  std::uint32_t id = 0;
  std::uint32_t time = 0;
  int status = 0;  // without channel bits; 0xFF meta, 0xF0.. system
  // Stays -1 for an event without the channel interface. The data edit in Edit filters on this
  // before it queries that interface and uses the result unchecked.
  int channel = -1;
};

// A failed enumeration gives an empty list, the same as a sequence without tracks; Edit answers
// both by adding a track and asking again.
std::vector<com::ComPtr<IMIDITrack>> TracksOf(tonebase::IMIDISequence& sequence) {
  std::vector<com::ComPtr<IMIDITrack>> tracks;
  com::ComPtr<com::IUnknown> unknown;
  if (com::failed(sequence.EnumMIDITracks(0, unknown.put()))) return tracks;
  auto items = unknown.query<com::IEnumUnknown>();
  if (!items) return tracks;
  com::ComPtr<com::IUnknown> item;
  std::uint32_t fetched = 0;
  while (items->Next(1, item.put(), &fetched) == com::S_OK && fetched == 1)
    if (auto track = item.query<IMIDITrack>()) tracks.push_back(std::move(track));
  return tracks;
}

// Collects everything before returning, so the caller can destroy or insert events without
// disturbing a running enumeration. Items that are not MIDI events are skipped, and a failed
// enumeration looks like an empty track.
std::vector<EventInfo> EventsOf(IMIDITrack& track) {
  std::vector<EventInfo> events;
  com::ComPtr<com::IUnknown> unknown;
  if (com::failed(track.EnumEvents(-1, -1, unknown.put()))) return events;
  auto items = unknown.query<com::IEnumUnknown>();
  if (!items) return events;
  com::ComPtr<com::IUnknown> item;
  std::uint32_t fetched = 0;
  while (items->Next(1, item.put(), &fetched) == com::S_OK && fetched == 1) {
    EventInfo info;
    info.event = item.query<IMIDIEvent>();
    if (!info.event) continue;
    info.event->get_EventID(&info.id);
    info.event->get_TimeStamp(&info.time);
    tonebase::MIDISTATUS status{};
    info.event->get_Status(&status);
    info.status = static_cast<int>(status);
    if (auto channel_event = info.event.query<IMIDIChannelEvent>()) {
      std::uint8_t channel = 0;
      channel_event->get_Channel(&channel);
      info.channel = channel;
    }
    events.push_back(std::move(info));
  }
  return events;
}

// Both ends are included and low must not exceed high. Callers that pass size() - 1 test for an
// empty list first, as the unsigned subtraction would wrap to a huge bound. Bytes are drawn as int
// and cast, because the standard does not allow uniform_int_distribution on 8-bit types. How the
// distribution maps random bits to values is left to the standard library, so a seed may give
// another script under a different one.
template <class T>
T Pick(std::mt19937_64& random, T low, T high) {
  return std::uniform_int_distribution<T>(low, high)(random);
}

// Draws 1 to 100, so 30 is true for 1 to 30, 0 never and 100 always. It uses up a draw whatever
// the outcome.
bool Chance(std::mt19937_64& random, int percent) {
  return Pick<int>(random, 1, 100) <= percent;
}

// Uses a stream of its own so that std::hex does not stick to the description Edit is writing,
// whose other numbers are decimal. 192 gives 0xc0.
std::string Hex(int value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

}  // namespace

// The progress of one run. The edit texts serve both the failure report and the cut limit, so they
// survive a cleared history, whereas the step count starts again from 0.
struct UndoScriptRunner::Script {
  std::string document;
  std::vector<std::string> edits;
  int steps = 0;  // undo steps the script made
  // A channel swap or a vibra switch is reported without an old state: the instrument dialog
  // that makes them clears the history, and so does the script, which starts again from there.
  bool cleared = false;
};

// Failures are not thrown: error_ is filled and the constructor returns before ready_ is set,
// leaving later members empty. Callers must check ready() before Run, which uses those members
// without testing them.
UndoScriptRunner::UndoScriptRunner(const std::string& library_path, std::string samples) {
  queue_ = msgqueue::MessageQueue::create();
  void* library = ::dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // A null handle must not reach dlsym: where RTLD_DEFAULT is null, that would search the whole
  // process for the symbol. A library that does not open and one without the entry point therefore
  // end in the same error below.
  auto registration =
      library ? reinterpret_cast<com::HRESULT (*)()>(::dlsym(library, "DllRegisterServer"))
              : nullptr;
  if (!registration || com::failed(registration())) {
    error_ = "cannot register " + library_path;
    return;
  }
  if (com::failed(com::CoCreateInstance(tonebase::CLSID_MIDISequence, nullptr,
                                        com::CLSCTX_INPROC_SERVER, tonebase::IMIDISequence::iid,
                                        sequence_.put_void()))) {
    error_ = "cannot create a sequence";
    return;
  }
  sink_ = com::make<ringsmith::shell::CMidiAppSequenceSink>();
  if (com::failed(sink_->Connect(*sequence_))) {
    error_ = "cannot connect the sink";
    return;
  }
  host_.active = ringsmith::editing::kNoActiveWindow;
  // Every step of the longest script stays within reach.
  history_ = std::make_unique<ringsmith::editing::CUndoHistory>(*sequence_, host_, 100000);
  // The sink gets a plain pointer while history_ keeps ownership, so the destructor has to remove
  // the listener before it frees the history.
  sink_->AddListener(history_.get());
  commands_ = std::make_unique<AsyncCommands>(*sequence_);
  for (const auto& entry : std::filesystem::directory_iterator(samples))
    samples_.push_back(entry.path().string());
  // Directory iteration has no defined order. Sorting makes the index drawn in LoadDocument mean
  // the same file each time; adding or removing a sample still shifts what a seed loads.
  std::sort(samples_.begin(), samples_.end());
  ready_ = true;
}

// Goes from the listeners inwards: the history leaves the sink and the sink leaves the sequence
// before the objects built on the sequence are freed, and the sequence itself goes after them. The
// null checks cover a constructor that returned early.
UndoScriptRunner::~UndoScriptRunner() {
  if (sink_) {
    if (history_) sink_->RemoveListener(history_.get());
    sink_->Disconnect();
  }
  commands_.reset();
  history_.reset();
  sequence_ = nullptr;
  // Last, so that messages left behind by the teardown above are handled while the queue still
  // exists.
  if (queue_) queue_->pump_pending();
}

// Also passed to the asynchronous commands as their callback, so that the queue can be served
// while one of them runs.
void UndoScriptRunner::Pump() {
  queue_->pump_pending();
}

// Because a save can itself add to the history, Run clears the history after the saves that set
// the starting point. An empty result for the starting document is taken as a failed save.
std::vector<std::uint8_t> UndoScriptRunner::Bytes() {
  // Saving refreshes an SP-MIDI file's MIP message through the event notifications; the history
  // hears that as it hears every change.
  return SavedBytes(*sequence_);
}

// Fills the emptied sequence through the insert calls, then saves it and loads it back. A track
// may end up with no events at all, which gives the edits an empty case to deal with. Single
// inserts are not checked; only a failed AddTrack or a failed reload returns false.
bool UndoScriptRunner::GenerateDocument(std::mt19937_64& random) {
  sequence_->Reset();
  static constexpr std::uint32_t kResolutions[] = {96, 120, 240, 480, 960};
  // The upper bound of the draw is the last index of kResolutions and has to follow the array if
  // entries are added.
  sequence_->put_TicksPerQuarterNote(kResolutions[Pick<int>(random, 0, 4)]);
  const int tracks = Pick<int>(random, 1, 3);
  for (int t = 0; t < tracks; ++t) {
    com::ComPtr<IMIDITrack> track;
    if (com::failed(sequence_->AddTrack(track.put()))) return false;
    const int events = Pick<int>(random, 0, 60);
    for (int e = 0; e < events; ++e) {
      const auto channel = static_cast<std::uint8_t>(Pick<int>(random, 0, 15));
      // In ticks, so the length in music depends on the resolution: 7680 is 8 quarter notes at 960
      // ticks and 80 at 96.
      const auto time = Pick<std::uint32_t>(random, 0, 7680);
      com::ComPtr<IMIDIChannelEvent> note;
      com::ComPtr<IMIDIEvent> event;
      // Program change, control change and tempo each take one value of six; the other three fall
      // to the default, so about half the events are notes.
      switch (Pick<int>(random, 0, 5)) {
        case 0:
          track->InsertChannelEvent(tonebase::mcProgramChange, channel, time,
                                    static_cast<std::uint8_t>(Pick<int>(random, 0, 127)), 0,
                                    event.put());
          break;
        case 1:
          track->InsertChannelEvent(tonebase::mcControlChange, channel, time,
                                    static_cast<std::uint8_t>(Pick<int>(random, 0, 127)),
                                    static_cast<std::uint8_t>(Pick<int>(random, 0, 127)),
                                    event.put());
          break;
        case 2: {
          // The tempo meta event holds microseconds per quarter note, high byte first. With only
          // the last byte random, it runs from 499968 to 500223, always close to 120 beats per
          // minute.
          const std::uint8_t tempo[] = {0x07, 0xA1,
                                        static_cast<std::uint8_t>(Pick<int>(random, 0, 255))};
          track->InsertMetaEvent(0x51, time, com::VARIANT(com::SafeArray::of<std::uint8_t>(tempo)),
                                 event.put());
          break;
        }
        default:
          // The end may equal the start, which tries notes of zero length. Velocity begins at 1
          // because MIDI reads a note-on with velocity 0 as a note-off.
          track->InsertNote(channel, time, time + Pick<std::uint32_t>(random, 0, 960),
                            static_cast<std::uint8_t>(Pick<int>(random, 0, 127)),
                            static_cast<std::uint8_t>(Pick<int>(random, 1, 127)), note.put());
      }
    }
  }
  // Through its bytes, as a file would come.
  const std::vector<std::uint8_t> bytes = SavedBytes(*sequence_);
  auto stream = com::CreateMemoryStream(std::span<const std::uint8_t>(bytes));
  auto persist = sequence_.query<com::IPersistStream>();
  return stream && persist && com::succeeded(persist->Load(stream.get()));
}

// Draws one number more than there are samples, and that extra value means a generated document:
// with four samples, 0 to 3 load a file and 4 generates. Without samples the document is always
// generated. The name is stored before loading so that a failure report can give it.
bool UndoScriptRunner::LoadDocument(std::mt19937_64& random, Script& script) {
  const int choice = Pick<int>(random, 0, static_cast<int>(samples_.size()));
  bool loaded = false;
  if (choice < static_cast<int>(samples_.size())) {
    script.document = samples_[static_cast<std::size_t>(choice)];
    auto file = sequence_.query<com::IPersistFile>();
    const std::u16string wide = std::filesystem::path(script.document).u16string();
    loaded = file && com::succeeded(file->Load(wide.c_str(), 0));
  } else {
    script.document = "generated";
    loaded = GenerateDocument(random);
  }
  // Pumped before the clear, so that nothing the load left in the queue is recorded afterwards as
  // an undoable step.
  Pump();
  history_->Clear();
  return loaded;
}

// Applies one random edit and records its description. Results of most calls are ignored on
// purpose of the count: a refused edit is still listed and still counts as a step. If the drawn
// kind finds no suitable event, the function calls itself to draw again, before anything was
// grouped or recorded; this ends because the insert kinds need no existing event.
void UndoScriptRunner::Edit(std::mt19937_64& random, Script& script) {
  std::vector<com::ComPtr<IMIDITrack>> tracks = TracksOf(*sequence_);
  if (tracks.empty()) {
    com::ComPtr<IMIDITrack> track;
    sequence_->AddTrack(track.put());
    tracks = TracksOf(*sequence_);
    // Returns without recording an edit, though the turn still counts in Run's loop.
    if (tracks.empty()) return;
  }
  const std::size_t t = Pick<std::size_t>(random, 0, tracks.size() - 1);
  IMIDITrack& track = *tracks[t];
  std::uint32_t track_id = 0;
  track.get_TrackID(&track_id);
  const std::vector<EventInfo> events = EventsOf(track);
  // Pointers into events, which is const and outlives them. Note-offs go into neither list, so
  // single-event edits do not pick half of a note; notes are changed through the identifier of
  // their note-on.
  std::vector<const EventInfo*> notes, others;
  for (const EventInfo& e : events) {
    if (e.status == tonebase::mcNoteOn)
      notes.push_back(&e);
    else if (e.status != tonebase::mcNoteOff)
      others.push_back(&e);
  }
  std::uint32_t duration = 0;
  sequence_->get_Duration(&duration);
  const auto channel = static_cast<std::uint8_t>(Pick<int>(random, 0, 15));
  // Reaches past the end of the document so that edits can lengthen it. A duration of 0 gives 0 to
  // 2400, one of 5000 gives 0 to 5480.
  const auto time = Pick<std::uint32_t>(random, 0, std::max<std::uint32_t>(duration, 1920) + 480);
  const auto byte = [&] { return static_cast<std::uint8_t>(Pick<int>(random, 0, 127)); };
  std::ostringstream d;
  d << "track " << track_id << ": ";
  const auto group = [&](const char* name) {
    history_->BeginGroup(QString::fromUtf8(name), kGlobalWindow);
  };
  // Takes each event with a chance of 30 percent, in track order, until the limit is reached. The
  // list may be empty, so pasting or dragging nothing is tried too.
  const auto some_ids = [&](std::size_t most) {
    std::vector<std::uint32_t> ids;
    for (const EventInfo& e : events)
      if (ids.size() < most && Chance(random, 30)) ids.push_back(e.id);
    return ids;
  };

  // Seventeen equally likely values. Kinds with several labels come up more often: paste has two,
  // the time commands share three, and 16 falls to the default.
  switch (Pick<int>(random, 0, 16)) {
    case 0: {
      const std::uint8_t pitch = byte(),
                         velocity = static_cast<std::uint8_t>(Pick<int>(random, 1, 127));
      const auto length = Pick<std::uint32_t>(random, 0, 960);
      d << "InsertNote(" << int(channel) << ", " << time << ", " << time + length << ", "
        << int(pitch) << ", " << int(velocity) << ")";
      group("Note");
      com::ComPtr<IMIDIChannelEvent> note;
      track.InsertNote(channel, time, time + length, pitch, velocity, note.put());
      break;
    }
    case 1: {
      if (notes.empty()) return Edit(random, script);
      const EventInfo& n = *notes[Pick<std::size_t>(random, 0, notes.size() - 1)];
      d << "DestroyNote(" << n.id << ")";
      group("Delete");
      track.DestroyNote(n.id);
      break;
    }
    case 2: {
      if (notes.empty()) return Edit(random, script);
      const EventInfo& n = *notes[Pick<std::size_t>(random, 0, notes.size() - 1)];
      const auto length = Pick<std::uint32_t>(random, 0, 960);
      const std::uint8_t pitch = byte(),
                         velocity = static_cast<std::uint8_t>(Pick<int>(random, 1, 127));
      // Half of the changes keep the note's start and alter only its length, pitch and velocity.
      const auto on = Chance(random, 50) ? n.time : time;
      d << "SetNote(" << n.id << ", " << n.channel << ", " << on << ", " << on + length << ", "
        << int(pitch) << ", " << int(velocity) << ")";
      group("Move");
      com::ComPtr<IMIDIChannelEvent> changed;
      track.SetNote(n.id, static_cast<std::uint8_t>(n.channel), on, on + length, pitch, velocity,
                    changed.put());
      break;
    }
    case 3: {
      std::vector<const EventInfo*> data;
      for (const EventInfo* e : others)
        if (e->channel >= 0) data.push_back(e);
      if (data.empty()) return Edit(random, script);
      const EventInfo& e = *data[Pick<std::size_t>(random, 0, data.size() - 1)];
      auto channel_event = e.event.query<IMIDIChannelEvent>();
      const std::uint8_t value = byte();
      group("Data");
      // A program change carries a single data byte, so its second one is never the target. Other
      // channel events get their first byte changed in about 30 percent of cases.
      if (e.status == tonebase::mcProgramChange || Chance(random, 30)) {
        d << "event " << e.id << " (" << Hex(e.status) << ") Data1 = " << int(value);
        channel_event->put_Data1(value);
      } else {
        d << "event " << e.id << " (" << Hex(e.status) << ") Data2 = " << int(value);
        channel_event->put_Data2(value);
      }
      break;
    }
    case 4: {
      if (others.empty()) return Edit(random, script);
      const EventInfo& e = *others[Pick<std::size_t>(random, 0, others.size() - 1)];
      d << "event " << e.id << " (" << Hex(e.status) << ") TimeStamp " << e.time << " -> " << time;
      group("Move");
      e.event->put_TimeStamp(time);
      break;
    }
    case 5: {
      const std::uint8_t program = byte();
      d << "InsertChannelEvent(program change, " << int(channel) << ", " << time << ", "
        << int(program) << ")";
      group("Instrument");
      com::ComPtr<IMIDIEvent> event;
      track.InsertChannelEvent(tonebase::mcProgramChange, channel, time, program, 0, event.put());
      break;
    }
    case 6: {
      const std::uint8_t controller = byte(), value = byte();
      d << "InsertChannelEvent(control change, " << int(channel) << ", " << time << ", "
        << int(controller) << ", " << int(value) << ")";
      group("Controller");
      com::ComPtr<IMIDIEvent> event;
      track.InsertChannelEvent(tonebase::mcControlChange, channel, time, controller, value,
                               event.put());
      break;
    }
    case 7:
    case 8: {
      // An insert from a stream of the track's own events, or a paste into another track.
      const std::vector<std::uint32_t> ids = some_ids(40);
      auto stream = com::CreateMemoryStream();
      track.SaveEvents(stream.get(), com::VARIANT(com::SafeArray::of(ids)));
      // Saving leaves the position behind the written events; without going back to the start, the
      // insert would begin reading there.
      stream->Seek(0, com::STREAM_SEEK_SET, nullptr);
      IMIDITrack& target = *tracks[Pick<std::size_t>(random, 0, tracks.size() - 1)];
      const std::uint32_t start = Chance(random, 30) ? kKeepTimes : time;
      const std::int32_t pitch = Chance(random, 70) ? -1 : Pick<int>(random, 0, 127);
      const std::int32_t new_channel = Chance(random, 50) ? -1 : channel;
      std::uint32_t target_id = 0;
      target.get_TrackID(&target_id);
      d << "Paste " << ids.size() << " events into track " << target_id << " at "
        << static_cast<std::int64_t>(start == kKeepTimes ? -1 : start) << ", pitch " << pitch
        << ", channel " << new_channel;
      group("Paste");
      com::ComPtr<IMIDIEvent> first;
      target.InsertStream(stream.get(), start, pitch, new_channel, -1, first.put());
      break;
    }
    case 9: {
      // A drag from one window and its drop in another: one step.
      const std::vector<std::uint32_t> ids = some_ids(20);
      // The events are saved before any is destroyed, since the drop below reads them back from
      // this stream.
      auto stream = com::CreateMemoryStream();
      track.SaveEvents(stream.get(), com::VARIANT(com::SafeArray::of(ids)));
      stream->Seek(0, com::STREAM_SEEK_SET, nullptr);
      IMIDITrack& target = *tracks[Pick<std::size_t>(random, 0, tracks.size() - 1)];
      std::uint32_t target_id = 0;
      target.get_TrackID(&target_id);
      d << "Drag " << ids.size() << " events, drop into track " << target_id << " at " << time;
      group("Drag");
      for (std::uint32_t id : ids) {
        // A note goes whole with its note-on; its note-off may be gone already.
        if (com::failed(track.DestroyNote(id))) track.DestroyEvent(id);
      }
      group("Drop");
      com::ComPtr<IMIDIEvent> first;
      target.InsertStream(stream.get(), time, -1, -1, -1, first.put());
      break;
    }
    case 10: {
      const auto other = static_cast<std::uint8_t>(Pick<int>(random, 0, 15));
      if (Chance(random, 50)) {
        d << "sequence SwapChannels(" << int(channel) << ", " << int(other) << ")";
        sequence_->SwapChannels(channel, other);
      } else {
        d << "SwapChannels(" << int(channel) << ", " << int(other) << ")";
        track.SwapChannels(channel, other);
      }
      d << " [history cleared]";
      // Tells Run to take the bytes after this edit as the new original, so earlier edits drop out
      // of the undo comparison. No group is opened, as the history is about to be cleared.
      script.cleared = true;
      break;
    }
    case 11: {
      const bool enable = Chance(random, 50);
      d << "EnableVibraAlert(" << int(channel) << ", " << enable << ")";
      track.EnableVibraAlert(channel, enable ? 1 : 0);
      d << " [history cleared]";
      script.cleared = true;
      break;
    }
    case 12:
    case 13:
    case 14: {
      static constexpr const char* kNames[] = {"Insert Time", "Delete Loop", "Crop"};
      // Serves both as the command number and, less one, as the index into kNames, so the order of
      // the names matters: 2 is Delete Loop.
      const int command = Pick<int>(random, 1, 3);
      const auto length = Pick<std::uint32_t>(random, 1, 1920);
      const auto at = Pick<std::uint32_t>(random, 0, std::max<std::uint32_t>(duration, 1));
      d << kNames[command - 1] << " (" << at << ", " << length << ")";
      group(kNames[command - 1]);
      if (!commands_->Run(static_cast<std::uint32_t>(command), at, length, [this] { Pump(); }))
        d << " [did not run]";
      break;
    }
    case 15: {
      // This command takes its flag bits in the argument where the time commands take a position,
      // and 0 in place of the length.
      const auto bits = Pick<std::uint32_t>(random, 0, 3);
      d << "Maximize Volume (" << bits << ")";
      group("Maximize Volume");
      if (!commands_->Run(4, bits, 0, [this] { Pump(); })) d << " [did not run]";
      break;
    }
    default: {
      if (others.empty()) return Edit(random, script);
      const EventInfo& e = *others[Pick<std::size_t>(random, 0, others.size() - 1)];
      d << "DestroyEvent(" << e.id << ", " << Hex(e.status) << " at " << e.time << ")";
      group("Delete");
      track.DestroyEvent(e.id);
      break;
    }
  }
  // Reached once per recorded edit: a call that drew again has returned the inner call's result
  // and does not get here.
  script.edits.push_back(d.str());
  ++script.steps;
}

// Plays one script from a freshly loaded document. The number of edits is drawn before cut is
// applied, so a cut run repeats the start of the full one: if 120 edits are drawn, a cut of 5
// plays the first five of them. This holds only with the same max_edits, which sets the range of
// that draw.
ScriptResult UndoScriptRunner::Run(std::uint64_t seed, int max_edits, std::size_t cut) {
  ScriptResult result;
  std::mt19937_64 random(seed);
  Script script;
  host_.failures.clear();
  host_.active = ringsmith::editing::kNoActiveWindow;
  std::vector<std::uint8_t> original, edited;
  // Gathers whatever is known when it is called. The undone and redone bytes are stored in the
  // result before they are compared, so a mismatch reports them too, while earlier failures leave
  // them empty.
  const auto fail = [&](const std::string& stage) {
    result.original = original;
    result.edited = edited;
    std::ostringstream out;
    out << "seed " << seed << ", document " << script.document << ": " << stage << "\n";
    for (const QString& failure : host_.failures)
      out << "  shown: " << failure.toStdString() << "\n";
    for (std::size_t i = 0; i < script.edits.size(); ++i)
      out << "  " << i + 1 << ". " << script.edits[i] << "\n";
    result.passed = false;
    result.report = out.str();
    result.edits = script.edits.size();
    return result;
  };
  if (!LoadDocument(random, script)) return fail("the document did not load");
  // The first save may refresh the MIP message: the history starts after it.
  Bytes();
  history_->Clear();
  original = Bytes();
  // The save just above may have been recorded as well; clearing again makes the first undoable
  // step an edit of the script.
  history_->Clear();
  if (original.empty()) return fail("the document did not save");
  // The inner maximum keeps the range valid when max_edits is 0 or negative: one edit is made
  // then.
  const int edits = Pick<int>(random, 1, std::max(max_edits, 1));
  for (int i = 0; i < edits && script.edits.size() < cut; ++i) {
    Edit(random, script);
    if (script.cleared) {
      // The same sequence as at the start of the run: deliver what is pending, let a first save
      // settle the document, then take the new original with an empty history. The edit texts
      // stay, since the report and the cut count the whole script.
      Pump();
      Bytes();
      history_->Clear();
      original = Bytes();
      history_->Clear();
      script.steps = 0;
      script.cleared = false;
    }
  }
  Pump();
  // The history is not cleared after this save, because it now holds the steps to be undone.
  edited = Bytes();

  // Edits that changed nothing leave empty steps, which undo passes over: the count of undo and
  // redo steps is at most the script's, twice for drags and drops.
  const int most = 2 * script.steps + 2;
  int undone = 0;
  // The bound turns a history that never empties into a failed test instead of an endless loop.
  // Three steps allow 8 undos.
  while (history_->CanUndo() && undone < most) {
    if (!history_->Undo()) return fail("undo step " + std::to_string(undone + 1) + " failed");
    ++undone;
  }
  // Still true only if the bound stopped the loop.
  if (history_->CanUndo()) return fail("undo did not come to an end");
  result.undone = Bytes();
  if (result.undone != original)
    return fail("after undo of everything the bytes differ from the original");
  int redone = 0;
  // Starts from the fully undone document and uses the same bound; the target is the bytes saved
  // before the first undo.
  while (history_->CanRedo() && redone < most) {
    if (!history_->Redo()) return fail("redo step " + std::to_string(redone + 1) + " failed");
    ++redone;
  }
  if (history_->CanRedo()) return fail("redo did not come to an end");
  result.redone = Bytes();
  if (result.redone != edited)
    return fail("after redo of everything the bytes differ from the edited");
  // A passing run hands back no bytes and no report, only the default result with the number of
  // edits.
  result = ScriptResult{};
  result.edits = script.edits.size();
  return result;
}

}  // namespace undo_test
