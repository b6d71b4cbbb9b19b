/*
 * Turns each notification into one line of text and appends it to a log that several sinks can
 * share, so calls to sequence and track sinks appear in the order they came. The notification
 * methods build the text with Args and, for old-state or event streams, DescribeStream, then hand
 * it to Record, which logs it, runs the test's callback and returns the preset answer. A
 * Connection has to exist for a sink to be attached through a connection point, and destroying it
 * detaches the sink.
 */
#include "tests/tonebase/support/recording_sinks.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/com/connection_point.h"

namespace tonebase::testing {

namespace {

// Joins values with commas, so 2, -1 and the text "null" give "2,-1,null". Numbers go through long
// long, which makes a byte such as channel 9 print as 9 and not as a character. Text must arrive
// as a std::string; another string type would take the number branch.
template <class T, class... Rest>
std::string Args(const T& first, const Rest&... rest) {
  std::string s;
  if constexpr (std::is_same_v<T, std::string>)
    s = first;
  else
    s = std::to_string(static_cast<long long>(first));
  // The recursion has to end at compile time, because there is no Args without arguments to call.
  if constexpr (sizeof...(rest) > 0) s += "," + Args(rest...);
  return s;
}

}  // namespace

std::string DescribeStream(com::IUnknown* unknown) {
  if (!unknown) return "null";
  com::ComPtr<com::IStream> stream =
      com::ComPtr<com::IUnknown>::share(unknown).query<com::IStream>();
  if (!stream) return "not-a-stream";
  // Listeners get streams positioned at their end; read from the start and leave it there.
  std::uint64_t end = 0;
  stream->Seek(0, com::STREAM_SEEK_CUR, &end);
  stream->Seek(0, com::STREAM_SEEK_SET, nullptr);
  std::string out = "[";
  std::uint8_t byte = 0;
  std::uint32_t read = 0;
  // A read at the end of a stream may still return a success code, so the loop also stops when no
  // byte was delivered.
  while (com::succeeded(stream->Read(&byte, 1, &read)) && read == 1) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    // The opening bracket alone has size 1, so the first byte gets no space before it, and an
    // empty stream gives "[]".
    if (out.size() > 1) out += ' ';
    out += hex;
  }
  stream->Seek(static_cast<std::int64_t>(end), com::STREAM_SEEK_SET, nullptr);
  return out + "]";
}

// The call is logged even when the answer is a failure. The answer is read after the callback, so
// a callback can still change it for the call being handled.
com::HRESULT RecordingSequenceSink::Record(std::string call) {
  log_->push_back("seq." + std::move(call));
  // A copy: what the listener does may add to the log.
  if (on_call) on_call(std::string(log_->back()));
  return answer;
}
com::HRESULT RecordingSequenceSink::DataChanged() {
  return Record("DataChanged()");
}
com::HRESULT RecordingSequenceSink::Loaded() {
  return Record("Loaded()");
}
// The stream becomes text before the callback runs, so the log entry does not depend on what
// happens to the stream later.
com::HRESULT RecordingSequenceSink::EventPropertyChanged(std::uint32_t t, std::uint32_t e,
                                                         com::IUnknown* old) {
  return Record("EventPropertyChanged(" + Args(t, e, DescribeStream(old)) + ")");
}
com::HRESULT RecordingSequenceSink::EventAdded(std::uint32_t t, std::uint32_t e) {
  return Record("EventAdded(" + Args(t, e) + ")");
}
com::HRESULT RecordingSequenceSink::EventRemoved(std::uint32_t t, std::uint32_t e, std::int32_t ch,
                                                 com::IUnknown* old) {
  return Record("EventRemoved(" + Args(t, e, ch, DescribeStream(old)) + ")");
}
com::HRESULT RecordingSequenceSink::InstrumentAdded(std::uint32_t t, std::uint8_t ch) {
  return Record("InstrumentAdded(" + Args(t, ch) + ")");
}
com::HRESULT RecordingSequenceSink::TrackPropertyChanged(std::uint32_t t) {
  return Record("TrackPropertyChanged(" + Args(t) + ")");
}
com::HRESULT RecordingSequenceSink::SequencePropertyChanged(SEQUENCEPROPTYPE type) {
  // Logged as the enum's number, so expected texts must use the value and not the enumerator's
  // name.
  return Record("SequencePropertyChanged(" + Args(static_cast<int>(type)) + ")");
}
com::HRESULT RecordingSequenceSink::EventOrderChanged(std::uint32_t t) {
  return Record("EventOrderChanged(" + Args(t) + ")");
}
com::HRESULT RecordingSequenceSink::InstrumentRemoved(std::uint32_t t, std::uint8_t ch) {
  return Record("InstrumentRemoved(" + Args(t, ch) + ")");
}
com::HRESULT RecordingSequenceSink::NoteAdded(std::uint32_t t, std::uint32_t on) {
  return Record("NoteAdded(" + Args(t, on) + ")");
}
com::HRESULT RecordingSequenceSink::NoteRemoved(std::uint32_t t, std::uint32_t on, std::int32_t ch,
                                                com::IUnknown* old) {
  return Record("NoteRemoved(" + Args(t, on, ch, DescribeStream(old)) + ")");
}
com::HRESULT RecordingSequenceSink::NotePropertyChanged(std::uint32_t t, std::uint32_t on,
                                                        com::IUnknown* old) {
  return Record("NotePropertyChanged(" + Args(t, on, DescribeStream(old)) + ")");
}
com::HRESULT RecordingSequenceSink::EventsAdded(std::uint32_t t, std::int32_t ch,
                                                const com::VARIANT& ids, com::IUnknown* events) {
  return Record("EventsAdded(" + Args(t, ch, com::describe_variant(ids), DescribeStream(events)) +
                ")");
}
com::HRESULT RecordingSequenceSink::GlobalChange(std::uint32_t t, com::IUnknown* old) {
  return Record("GlobalChange(" + Args(t, DescribeStream(old)) + ")");
}

com::HRESULT RecordingTrackSink::Record(std::string call) {
  log_->push_back("track." + std::move(call));
  // Passing a copy matters here too: a callback that triggers more notifications can make the
  // vector reallocate, which would leave a reference to its last entry dangling.
  if (on_call) on_call(std::string(log_->back()));
  return answer;
}
com::HRESULT RecordingTrackSink::DataChanged() {
  return Record("DataChanged()");
}
// The first number is the event; in the sequence sink's line of the same name it is the track.
com::HRESULT RecordingTrackSink::EventPropertyChanged(std::uint32_t e, std::int32_t ch) {
  return Record("EventPropertyChanged(" + Args(e, ch) + ")");
}
com::HRESULT RecordingTrackSink::NoteAdded(std::uint32_t e, std::int32_t ch) {
  return Record("NoteAdded(" + Args(e, ch) + ")");
}
com::HRESULT RecordingTrackSink::Loaded() {
  return Record("Loaded()");
}
com::HRESULT RecordingTrackSink::EventOrderChanged() {
  return Record("EventOrderChanged()");
}
com::HRESULT RecordingTrackSink::EventsChanged() {
  return Record("EventsChanged()");
}
com::HRESULT RecordingTrackSink::SwapChannels(std::uint8_t a, std::uint8_t b) {
  return Record("SwapChannels(" + Args(a, b) + ")");
}
com::HRESULT RecordingTrackSink::EventRemoved(std::uint32_t e, std::int32_t ch) {
  return Record("EventRemoved(" + Args(e, ch) + ")");
}
com::HRESULT RecordingTrackSink::EventAdded(std::uint32_t e, std::int32_t ch) {
  return Record("EventAdded(" + Args(e, ch) + ")");
}
com::HRESULT RecordingTrackSink::EventsAdded(std::int32_t ch) {
  return Record("EventsAdded(" + Args(ch) + ")");
}

// ADD_FAILURE does not stop the constructor, so each step checks the pointer it needs. A source
// without a container therefore reports two failures, the second for the missing point.
Connection::Connection(com::IUnknown* source, const com::IID& events, com::IUnknown* sink) {
  com::ComPtr<com::IConnectionPointContainer> container =
      com::ComPtr<com::IUnknown>::share(source).query<com::IConnectionPointContainer>();
  if (!container) ADD_FAILURE() << "the source has no connection points";
  com::ComPtr<com::IConnectionPoint> point;
  if (container) container->FindConnectionPoint(events, point.put());
  if (!point) ADD_FAILURE() << "no connection point for the interface";
  if (point && com::failed(point->Advise(sink, &cookie_))) ADD_FAILURE() << "Advise failed";
  point_ = point;
}

Connection::~Connection() {
  // The cookie stays 0 unless Advise stored one, and then there is nothing to disconnect.
  if (auto point = point_.query<com::IConnectionPoint>(); point && cookie_)
    point->Unadvise(cookie_);
}

}  // namespace tonebase::testing
