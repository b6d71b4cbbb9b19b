#pragma once
// A sequence with its track 0 held through IMIDITrack, for the tests of the channel queries and
// the collections: events are put in through the interface, listeners record what the sequence
// and the track announce, and the helpers read results back as short texts and numbers.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/enum_unknown.h"
#include "platform/com/enum_variant.h"
#include "tests/tonebase/support/recording_sinks.h"
#include "tonebase/model/local_track.h"
#include "tonebase/model/midi_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase::testing {

using Log = std::vector<std::string>;

class TrackFixture : public ::testing::Test {
 public:
  TrackFixture()
      : object_(com::make<CMIDISequence>()),
        seq_(object_.query<IMIDISequence>()),
        log_(std::make_shared<CallLog>()) {
    EXPECT_EQ(seq_->GetTrack(0, track_.put()), com::S_OK);
  }

  // Inserts a channel event through the track interface and answers its event ID.
  std::uint32_t Insert(MIDISTATUS status, std::uint8_t channel, std::uint32_t time,
                       std::uint8_t data1 = 60, std::uint8_t data2 = 100,
                       IMIDITrack* track = nullptr) {
    com::ComPtr<IMIDIEvent> event;
    EXPECT_EQ((track ? track : track_.get())
                  ->InsertChannelEvent(status, channel, time, data1, data2, event.put()),
              com::S_OK);
    std::uint32_t id = kNoEvent;
    if (event) event->get_EventID(&id);
    return id;
  }
  std::uint32_t InsertMeta(std::uint8_t type, std::uint32_t time, IMIDITrack* track = nullptr) {
    com::ComPtr<IMIDIEvent> event;
    const com::VARIANT data(com::SafeArray::of<std::uint8_t>({1, 2, 3}));
    EXPECT_EQ((track ? track : track_.get())->InsertMetaEvent(type, time, data, event.put()),
              com::S_OK);
    std::uint32_t id = kNoEvent;
    if (event) event->get_EventID(&id);
    return id;
  }
  com::ComPtr<IMIDITrack> AddTrack() {
    com::ComPtr<IMIDITrack> track;
    EXPECT_EQ(seq_->AddTrack(track.put()), com::S_OK);
    return track;
  }

  // Starts recording what the sequence and track 0 announce.
  void Listen() {
    seq_sink_ = com::make<RecordingSequenceSink>(log_);
    track_sink_ = com::make<RecordingTrackSink>(log_);
    seq_connection_ =
        std::make_unique<Connection>(seq_.get(), IMIDISequenceEvents::iid, seq_sink_.get());
    track_connection_ =
        std::make_unique<Connection>(track_.get(), IMIDITrackEvents::iid, track_sink_.get());
  }

  CLocalMIDITrack& local() const { return *object_->FindTrack(0); }

  // The events of track 0 in list order as "time:status:channel:data1:data2", meta events as
  // "time:meta:type".
  std::vector<std::string> Events() const {
    std::vector<std::string> out;
    for (const std::uint32_t id : local().list().ids()) {
      const CLocalMIDIEvent* e = local().Find(id);
      std::string text = std::to_string(e->time_stamp()) + ":";
      if (const CLocalChannelEvent* c = AsChannel(e)) {
        text += std::to_string(c->status()) + ":" + std::to_string(c->channel()) + ":" +
                std::to_string(c->data1()) + ":" + std::to_string(c->data2());
      } else if (const CLocalMetaEvent* m = AsMeta(e)) {
        text += "meta:" + std::to_string(m->meta_type());
      }
      out.push_back(text);
    }
    return out;
  }

  com::ComPtr<CMIDISequence> object_;
  com::ComPtr<IMIDISequence> seq_;
  com::ComPtr<IMIDITrack> track_;
  std::shared_ptr<CallLog> log_;
  com::ComPtr<RecordingSequenceSink> seq_sink_;
  com::ComPtr<RecordingTrackSink> track_sink_;
  std::unique_ptr<Connection> seq_connection_;
  std::unique_ptr<Connection> track_connection_;
};

// Every object an IEnumUnknown hands out, from its cursor to its end, in batches of two so that
// the batch boundaries are crossed.
inline std::vector<com::ComPtr<com::IUnknown>> Drain(com::IEnumUnknown* e) {
  std::vector<com::ComPtr<com::IUnknown>> out;
  for (;;) {
    com::IUnknown* items[2] = {};
    std::uint32_t fetched = 0;
    const com::HRESULT hr = e->Next(2, items, &fetched);
    EXPECT_TRUE(com::succeeded(hr));
    for (std::uint32_t i = 0; i < fetched; ++i)
      out.push_back(com::ComPtr<com::IUnknown>::adopt(items[i]));
    if (fetched < 2) return out;
  }
}

// "track@time" of an event object handed out as IUnknown.
inline std::string Where(const com::ComPtr<com::IUnknown>& item) {
  com::ComPtr<IMIDIEvent> event = item.query<IMIDIEvent>();
  if (!event) return "not-an-event";
  std::uint32_t track = 0, time = 0;
  event->get_TrackID(&track);
  event->get_TimeStamp(&time);
  return std::to_string(track) + "@" + std::to_string(time);
}

inline std::vector<std::string> Where(const std::vector<com::ComPtr<com::IUnknown>>& items) {
  std::vector<std::string> out;
  for (const auto& item : items)
    out.push_back(Where(item));
  return out;
}

}  // namespace tonebase::testing
