/*
 * Carries MIDI channel events between the grids and the clipboard or a drag, converting between a
 * bare event stream and a Standard MIDI File. Outgoing, PutEvents and PutEventsOn drain the
 * caller's stream and share one helper that writes the formats. Incoming, GetEvents and
 * GetEventsOf share ReadEvents, which hands a list over untouched or sends a file through
 * EventsOfMidiFile to be rescaled. A list in another division takes that second road too, wrapped
 * into a file first. The one member that changes after construction is last_put_, set by PutEvents
 * and compared when reading.
 */
#include "ringsmith/editing/event_list_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/com/enum_unknown.h"
#include "platform/com/memory_stream.h"
#include "platform/com/persist.h"
#include "ringsmith/shell/component_factory.h"
#include "tonebase/identifiers.h"
#include "tonebase/midi_event.h"

namespace ringsmith::editing {
namespace {

// The highest byte goes first: with 4 bytes shift runs 24, 16, 8, 0, so 6 becomes 00 00 00 06.
// Bits of value above the requested bytes are dropped silently, so callers keep value in range.
void AppendBigEndian(QByteArray& out, std::uint32_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
    out.append(static_cast<char>((value >> shift) & 0xFF));
}

void AppendVariableLength(QByteArray& out, std::uint32_t value) {
  // Seven bits a byte, most significant first, every byte but the last with its top bit set.
  std::uint8_t groups[5];
  int count = 0;
  // Groups are gathered lowest first and written back in reverse: 200 gives 0x48 and 0x01, written
  // as 0x81 0x48. The body runs once even for 0, which still needs its one byte, and five groups
  // of seven bits hold any 32-bit value.
  do {
    groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0 && count < 5);
  while (count > 1)
    out.append(static_cast<char>(groups[--count] | 0x80));
  out.append(static_cast<char>(groups[0]));
}

// The stream's bytes from its start to its end; E_OUTOFMEMORY beyond the bound.
com::HRESULT ReadAll(com::IStream& stream, QByteArray* bytes) {
  std::uint64_t end = 0;
  if (const com::HRESULT hr = stream.Seek(0, com::STREAM_SEEK_END, &end); com::failed(hr))
    return hr;
  // Checked before the buffer is allocated, so an oversized stream costs no memory.
  if (end > static_cast<std::uint64_t>(EventListClipboard::kMaxBytes)) return com::E_OUTOFMEMORY;
  if (const com::HRESULT hr = stream.Seek(0, com::STREAM_SEEK_SET, nullptr); com::failed(hr))
    return hr;
  QByteArray data(static_cast<qsizetype>(end), Qt::Uninitialized);
  qsizetype done = 0;
  // A stream may return fewer bytes than asked for, so reading goes on until the size found above
  // is reached.
  while (done < data.size()) {
    std::uint32_t read = 0;
    const auto chunk = static_cast<std::uint32_t>(data.size() - done);
    if (const com::HRESULT hr = stream.Read(data.data() + done, chunk, &read); com::failed(hr))
      return hr;
    // A successful read of nothing before the end would otherwise keep this loop running forever.
    if (read == 0) return com::E_FAIL;
    done += read;
  }
  *bytes = std::move(data);
  return com::S_OK;
}

// On success the caller receives the one reference and must release it; on failure *stream is not
// touched.
com::HRESULT StreamOf(const QByteArray& bytes, com::IStream** stream) {
  com::ComPtr<com::MemoryStream> copy = com::CreateMemoryStream(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                    static_cast<std::size_t>(bytes.size())));
  if (!copy) return com::E_OUTOFMEMORY;
  *stream = copy.detach();
  return com::S_OK;
}

// The ticks a quarter written beside an event list; 0 when missing or not a valid division.
std::uint32_t DivisionOf(const QMimeData& data) {
  const QString type = QString::fromLatin1(kEventListDivisionMimeType);
  if (!data.hasFormat(type)) return 0;
  const QByteArray text = data.data(type).trimmed();
  // The largest valid division, 32767, has five digits. With the digit check below this also keeps
  // signs out and toUInt from overflowing.
  if (text.isEmpty() || text.size() > 5) return 0;
  for (const char c : text)
    if (c < '0' || c > '9') return 0;
  const std::uint32_t ticks = text.toUInt();
  return ticks <= 0x7FFF ? ticks : 0;
}

struct ChannelEvent {
  std::uint64_t time;
  std::uint8_t status;
  std::uint8_t data1;
  std::uint8_t data2;
};

}  // namespace

EventListClipboard::EventListClipboard(tonebase::IMIDISequence& sequence)
    : sequence_(com::ComPtr<tonebase::IMIDISequence>::share(&sequence)) {}

// The result is always from 1 to 0x7FFF, which fits the division field of a MIDI file header. As
// it is never 0, it cannot match the 0 that DivisionOf returns for a bad division.
std::uint32_t EventListClipboard::TicksPerQuarterNote() const {
  std::uint32_t ticks = 0;
  if (com::failed(sequence_->get_TicksPerQuarterNote(&ticks)) || ticks == 0 || ticks > 0x7FFF)
    return 480;
  return ticks;
}

namespace {

// The events on data in every format a copy carries: the list, a Standard MIDI File of it and
// the division both are in.
void PutEventFormats(const QByteArray& events, std::uint32_t ticks, QMimeData& data) {
  data.setData(QString::fromLatin1(grid::kEventListMimeType), events);
  data.setData(QString::fromLatin1(kMidiFileMimeType), MidiFileOfEvents(events, ticks));
  data.setData(QString::fromLatin1(kEventListDivisionMimeType), QByteArray::number(ticks));
}

}  // namespace

com::HRESULT EventListClipboard::PutEvents(com::IStream* stream) {
  if (!stream) return com::E_POINTER;
  QByteArray events;
  // The stream is read in full before the clipboard is touched, so a failed copy leaves the
  // earlier contents in place.
  if (const com::HRESULT hr = ReadAll(*stream, &events); com::failed(hr)) return hr;
  auto data = std::make_unique<QMimeData>();
  PutEventFormats(events, TicksPerQuarterNote(), *data);
  // The address has to be noted before release() gives up the pointer.
  last_put_ = data.get();
  QGuiApplication::clipboard()->setMimeData(data.release());  // the clipboard owns it
  return com::S_OK;
}

com::HRESULT EventListClipboard::PutEventsOn(com::IStream* stream, QMimeData* data) {
  if (!stream || !data) return com::E_POINTER;
  QByteArray events;
  if (const com::HRESULT hr = ReadAll(*stream, &events); com::failed(hr)) return hr;
  PutEventFormats(events, TicksPerQuarterNote(), *data);
  return com::S_OK;
}

bool EventListClipboard::HoldsOwnEvents() const {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  // The test for null comes first because last_put_ is null until the first PutEvents, and a null
  // data would then compare equal and be dereferenced.
  return last_put_ && data == last_put_ &&
         data->hasFormat(QString::fromLatin1(grid::kEventListMimeType));
}

com::HRESULT EventListClipboard::GetEvents(com::IStream** stream) {
  if (!stream) return com::E_POINTER;
  *stream = nullptr;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return com::S_FALSE;
  return ReadEvents(*data, data == last_put_, stream);
}

com::HRESULT EventListClipboard::GetEventsOf(const QMimeData* data, com::IStream** stream) {
  // Passing own as false means that a list without a division is taken unscaled only if no MIDI
  // file lies beside it.
  if (!data || !stream) return com::E_POINTER;
  *stream = nullptr;
  return ReadEvents(*data, false, stream);
}

com::HRESULT EventListClipboard::ReadEvents(const QMimeData& data, bool own,
                                            com::IStream** stream) const {
  const QString list_type = QString::fromLatin1(grid::kEventListMimeType);
  const QString file_type = QString::fromLatin1(kMidiFileMimeType);
  const std::uint32_t ticks = TicksPerQuarterNote();
  const bool has_file = data.hasFormat(file_type);
  QByteArray file;
  if (data.hasFormat(list_type)) {
    // Presence is asked apart from the value: a division that is there but malformed reads as 0,
    // never equals ticks, and so rules the list out instead of counting as missing.
    const bool has_division = data.hasFormat(QString::fromLatin1(kEventListDivisionMimeType));
    const std::uint32_t division = DivisionOf(data);
    // A list of unknown division is taken as it is only where nothing better is there: from
    // this object, or from a copy of the program that writes no division.
    const bool as_it_is = has_division ? division == ticks : (own || !has_file);
    // For a document at 480 and a list at 96, the MIDI file beside the list is used; without one,
    // the list is wrapped as a file at 96 and rescaled like any other.
    if (as_it_is || (!has_file && division != 0)) {
      const QByteArray events = data.data(list_type);
      if (events.size() > kMaxBytes) return com::E_OUTOFMEMORY;
      if (events.isEmpty()) return com::S_FALSE;
      if (as_it_is) return StreamOf(events, stream);
      file = MidiFileOfEvents(events, division);  // rescaled below
    }
  }
  // Still empty unless a list was wrapped above, so this is where the file format gets its turn.
  if (file.isEmpty()) {
    if (!has_file) return com::S_FALSE;
    file = data.data(file_type);
    if (file.size() > kMaxBytes) return com::E_OUTOFMEMORY;
  }
  QByteArray events;
  const com::HRESULT hr = EventsOfMidiFile(file, ticks, &events);
  if (hr != com::S_OK) return com::failed(hr) ? hr : com::S_FALSE;
  return StreamOf(events, stream);
}

bool EventListClipboard::CanPaste(const QMimeData* data) {
  return data && (data->hasFormat(QString::fromLatin1(grid::kEventListMimeType)) ||
                  data->hasFormat(QString::fromLatin1(kMidiFileMimeType)));
}

QByteArray MidiFileOfEvents(const QByteArray& events, std::uint32_t ticks_per_quarter) {
  QByteArray file("MThd", 4);
  AppendBigEndian(file, 6, 4);
  AppendBigEndian(file, 0, 2);  // format 0
  AppendBigEndian(file, 1, 2);  // one track
  AppendBigEndian(file, std::min<std::uint32_t>(ticks_per_quarter, 0x7FFF), 2);
  file.append("MTrk", 4);
  static constexpr char kEndOfTrack[] = {0x00, static_cast<char>(0xFF), 0x2F, 0x00};
  // The track length counts the four closing bytes as well: 10 bytes of events give 14.
  AppendBigEndian(file, static_cast<std::uint32_t>(events.size()) + sizeof kEndOfTrack, 4);
  file.append(events);
  file.append(kEndOfTrack, sizeof kEndOfTrack);
  return file;
}

com::HRESULT EventsOfMidiFile(const QByteArray& file, std::uint32_t ticks_per_quarter,
                              QByteArray* events) {
  if (!events) return com::E_POINTER;
  events->clear();
  // A MIDI file header chunk takes 14 bytes: the tag, a 4-byte length and three 2-byte fields.
  if (file.size() < 14 || !file.startsWith("MThd")) return com::E_INVALIDARG;
  // The library's reader reads the file: it is the one that is bounded and checked.
  com::ComPtr<tonebase::IMIDISequence> scratch;
  if (const com::HRESULT hr = shell::CreateComponent(
          tonebase::CLSID_MIDISequence, tonebase::IMIDISequence::iid, scratch.put_void());
      com::failed(hr) || !scratch) {
    return com::failed(hr) ? hr : com::E_FAIL;
  }
  auto persist = scratch.query<com::IPersistStream>();
  com::ComPtr<com::IStream> input;
  if (!persist || com::failed(StreamOf(file, input.put()))) return com::E_FAIL;
  if (const com::HRESULT hr = persist->Load(input.get()); com::failed(hr)) return hr;
  std::uint32_t source_ticks = 0;
  tonebase::MIDIDIVTYPE division{};
  // Only a file counted in ticks per quarter can be rescaled by the ratio of divisions; with any
  // other kind the times are kept as they are.
  const bool metrical =
      com::succeeded(scratch->get_TimeDivisionType(&division)) && division == tonebase::mdtTPQ &&
      com::succeeded(scratch->get_TicksPerQuarterNote(&source_ticks)) && source_ticks > 0;

  com::ComPtr<com::IUnknown> object;
  if (com::failed(scratch->EnumMIDIEvents(-1, -1, 0, object.put()))) return com::E_FAIL;
  auto all = object.query<com::IEnumUnknown>();
  if (!all) return com::E_FAIL;
  std::vector<ChannelEvent> channel_events;
  for (;;) {
    com::ComPtr<com::IUnknown> item;
    std::uint32_t fetched = 0;
    if (all->Next(1, item.put(), &fetched) != com::S_OK || fetched == 0) break;
    auto event = item.query<tonebase::IMIDIChannelEvent>();
    tonebase::MIDISTATUS status{};
    std::uint32_t time = 0;
    std::uint8_t channel = 0, data1 = 0, data2 = 0;
    if (!event || com::failed(event->get_Status(&status)) ||
        com::failed(event->get_TimeStamp(&time)) || com::failed(event->get_Channel(&channel)) ||
        com::failed(event->get_Data1(&data1)) || com::failed(event->get_Data2(&data2))) {
      continue;  // meta and system events have no place on a channel's grid
    }
    if (status < tonebase::mcNoteOff || status > tonebase::mcPitchBend) continue;
    // Times in the document's resolution, rounded to the nearest tick.
    const std::uint64_t scaled =
        metrical ? (std::uint64_t{time} * ticks_per_quarter + source_ticks / 2) / source_ticks
                 : time;
    // The cap keeps every later difference within 32 bits. Masking the data bytes to seven bits
    // keeps them from being read as status bytes in the stream.
    channel_events.push_back({std::min<std::uint64_t>(scaled, 0xFFFFFFFFu),
                              static_cast<std::uint8_t>(status | (channel & 0x0F)),
                              static_cast<std::uint8_t>(data1 & 0x7F),
                              static_cast<std::uint8_t>(data2 & 0x7F)});
  }
  if (channel_events.empty()) return com::S_FALSE;
  // The stable sort keeps events of equal time in the order they were enumerated, which matters
  // where one must precede another, such as a program change before its note.
  std::stable_sort(channel_events.begin(), channel_events.end(),
                   [](const ChannelEvent& a, const ChannelEvent& b) { return a.time < b.time; });
  std::uint64_t previous = 0;
  for (const ChannelEvent& e : channel_events) {
    // Each time is written as the distance from the event before: times 0, 480, 720 become 0, 480,
    // 240. The sort guarantees that the subtraction never goes below zero.
    AppendVariableLength(*events, static_cast<std::uint32_t>(e.time - previous));
    previous = e.time;
    events->append(static_cast<char>(e.status));
    events->append(static_cast<char>(e.data1));
    // Program change and channel pressure messages have one data byte; a second would be read as
    // the next event's delta time.
    const std::uint8_t kind = e.status & 0xF0;
    if (kind != tonebase::mcProgramChange && kind != tonebase::mcChannelPressure)
      events->append(static_cast<char>(e.data2));
  }
  return com::S_OK;
}

}  // namespace ringsmith::editing
