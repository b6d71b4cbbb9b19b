#pragma once
// Listeners that write down every notification they get, in order, as text such as
// "seq.EventAdded(0,3)" or "track.EventRemoved(2,-1)". Old-state streams are read from their
// start and recorded as hex bytes ("seq.EventPropertyChanged(0,1,[00 FF 51 ...])"), so a test
// states exactly which calls came, in which order, with which arguments.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_sink.h"
#include "platform/com/stream.h"
#include "tonebase/midi_events.h"

namespace tonebase::testing {

// The log the sinks append to; shared so that sequence and track sinks interleave.
using CallLog = std::vector<std::string>;

// "[00 90 3C 64]" for the bytes of a stream read from its start, "null" for none.
std::string DescribeStream(com::IUnknown* stream);

class RecordingSequenceSink final : public com::DispatchSink<IMIDISequenceEvents> {
 public:
  explicit RecordingSequenceSink(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

  com::HRESULT DataChanged() override;
  com::HRESULT Loaded() override;
  com::HRESULT EventPropertyChanged(std::uint32_t track, std::uint32_t event,
                                    com::IUnknown* old) override;
  com::HRESULT EventAdded(std::uint32_t track, std::uint32_t event) override;
  com::HRESULT EventRemoved(std::uint32_t track, std::uint32_t event, std::int32_t channel,
                            com::IUnknown* old) override;
  com::HRESULT InstrumentAdded(std::uint32_t track, std::uint8_t channel) override;
  com::HRESULT TrackPropertyChanged(std::uint32_t track) override;
  com::HRESULT SequencePropertyChanged(SEQUENCEPROPTYPE type) override;
  com::HRESULT EventOrderChanged(std::uint32_t track) override;
  com::HRESULT InstrumentRemoved(std::uint32_t track, std::uint8_t channel) override;
  com::HRESULT NoteAdded(std::uint32_t track, std::uint32_t note_on) override;
  com::HRESULT NoteRemoved(std::uint32_t track, std::uint32_t note_on, std::int32_t channel,
                           com::IUnknown* old) override;
  com::HRESULT NotePropertyChanged(std::uint32_t track, std::uint32_t note_on,
                                   com::IUnknown* old) override;
  com::HRESULT EventsAdded(std::uint32_t track, std::int32_t channel, const com::VARIANT& ids,
                           com::IUnknown* events) override;
  com::HRESULT GlobalChange(std::uint32_t track, com::IUnknown* old) override;

  // The answer every notification gives (S_OK unless a test wants a failing listener).
  com::HRESULT answer = com::S_OK;
  // Runs after each call is written down, for a listener that acts on what it hears.
  std::function<void(const std::string& call)> on_call;

 private:
  com::HRESULT Record(std::string call);
  std::shared_ptr<CallLog> log_;
};

class RecordingTrackSink final : public com::DispatchSink<IMIDITrackEvents> {
 public:
  explicit RecordingTrackSink(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

  com::HRESULT DataChanged() override;
  com::HRESULT EventPropertyChanged(std::uint32_t event, std::int32_t channel) override;
  com::HRESULT NoteAdded(std::uint32_t event, std::int32_t channel) override;
  com::HRESULT Loaded() override;
  com::HRESULT EventOrderChanged() override;
  com::HRESULT EventsChanged() override;
  com::HRESULT SwapChannels(std::uint8_t a, std::uint8_t b) override;
  com::HRESULT EventRemoved(std::uint32_t event, std::int32_t channel) override;
  com::HRESULT EventAdded(std::uint32_t event, std::int32_t channel) override;
  com::HRESULT EventsAdded(std::int32_t channel) override;

  com::HRESULT answer = com::S_OK;
  std::function<void(const std::string& call)> on_call;

 private:
  com::HRESULT Record(std::string call);
  std::shared_ptr<CallLog> log_;
};

// Connects a sink to an object's connection point for Events and disconnects it when it goes.
class Connection {
 public:
  Connection(com::IUnknown* source, const com::IID& events, com::IUnknown* sink);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  std::uint32_t cookie() const { return cookie_; }

 private:
  com::ComPtr<com::IUnknown> point_;
  std::uint32_t cookie_ = 0;
};

}  // namespace tonebase::testing
