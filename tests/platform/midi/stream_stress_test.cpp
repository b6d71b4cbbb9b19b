// Streams on the real clock with calls from the test thread racing the scheduler thread: every
// buffer queued comes back exactly once and nothing is reported after the close. Bounded, so that
// it also runs under ThreadSanitizer.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/midi/midi_out.h"
#include "tests/platform/midi/midi_test_support.h"

namespace midi {
namespace {

using midi_test::Buffer;
using midi_test::note_off;
using midi_test::note_on;

// Shared by the test thread and the stream's callback thread, so its fields are used under the
// mutex once the stream is open.
struct Tally {
  std::mutex mutex;
  int queued = 0;
  int returned = 0;
  // How many more times the callback may queue a returned buffer again; the limit lets a round
  // come to an end.
  int requeues_left = 0;
  bool closed = false;
  bool reported_after_close = false;
};

TEST(StreamStress, EveryBufferComesBackOnceWhateverTheInterleaving) {
  test_support::ScopedEnv capture("RINGSMITH_MIDI_CAPTURE", "1");
  const auto device_id = midi_test::find_device(kCaptureDeviceName);
  ASSERT_TRUE(device_id.has_value());

  // The round number picks requeuing (by 3), tempo (by 5), number of calls (by 4) and stopping (by
  // 2). After 60 rounds each combination that these remainders allow has come up.
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    Tally tally;
    tally.requeues_left = round % 3 == 0 ? 6 : 0;
    std::vector<std::unique_ptr<Buffer>> buffers;
    for (int b = 0; b < 3; ++b) {
      std::vector<MIDIStreamEvent> events;
      for (std::uint8_t key = 40; key < 60; ++key) {
        // The gaps of 1 to 3 ticks vary with the key, so the events do not fall into an even beat.
        events.push_back(note_on(1 + key % 3, 0, key));
        events.push_back(note_off(2, 0, key));
      }
      buffers.push_back(std::make_unique<Buffer>(std::move(events)));
    }

    HMIDISTRM stream{};
    std::uint32_t device = *device_id;
    ASSERT_EQ(midiStreamOpen(&stream, &device, 1,
                             [&tally](HMIDISTRM s, MidiOutMessage message, MIDIHDR* header) {
                               std::lock_guard lock(tally.mutex);
                               // Tested before the next line sets closed, so that MOM_CLOSE does
                               // not count as a report after itself.
                               if (tally.closed) tally.reported_after_close = true;
                               if (message == MOM_CLOSE) tally.closed = true;
                               if (message != MOM_DONE) return;
                               // Each return counts, including that of a requeued buffer. A
                               // successful requeue raises queued in turn, so the two totals still
                               // meet: 3 buffers and 6 requeues would give 9 of each.
                               ++tally.returned;
                               // A player refilling from the callback.
                               if (tally.requeues_left > 0 &&
                                   midiStreamOut(s, header, sizeof *header) == MMSYSERR_NOERROR) {
                                 --tally.requeues_left;
                                 ++tally.queued;
                               } else {
                                 midiOutUnprepareHeader(s, header, sizeof *header);
                               }
                             }),
              MMSYSERR_NOERROR);
    // A few microseconds per tick: the buffers play out while the test thread keeps calling.
    MIDIPROPTIMEDIV division;
    // 1000 ticks per quarter note at 5000 to 9000 us make 5 to 9 us per tick.
    division.dwTimeDiv = 1000;
    ASSERT_EQ(midiStreamProperty(stream, &division, MIDIPROP_SET | MIDIPROP_TIMEDIV), 0u);
    MIDIPROPTEMPO tempo;
    tempo.dwTempo = 5000 + 1000 * (round % 5);
    ASSERT_EQ(midiStreamProperty(stream, &tempo, MIDIPROP_SET | MIDIPROP_TEMPO), 0u);
    for (auto& buffer : buffers) {
      ASSERT_EQ(midiOutPrepareHeader(stream, &buffer->header, sizeof buffer->header), 0u);
      // Held across both the call and the count, so the callback cannot tally a return of this
      // buffer before it has been counted as queued.
      std::lock_guard lock(tally.mutex);
      ASSERT_EQ(midiStreamOut(stream, &buffer->header, sizeof buffer->header), 0u);
      ++tally.queued;
    }
    ASSERT_EQ(midiStreamRestart(stream), 0u);
    for (int call = 0; call < 20 * (round % 4); ++call) {
      MMTIME time;
      EXPECT_EQ(midiStreamPosition(stream, &time, sizeof time), 0u);
      EXPECT_EQ(midiOutShortMsg(stream, short_message_event(0xB1, 7, call % 128)), 0u);
    }
    // On odd rounds the stop may catch the buffers half played and give them back early.
    if (round % 2) {
      EXPECT_EQ(midiStreamStop(stream), 0u);
      EXPECT_EQ(midiStreamRestart(stream), 0u);
    }
    // The callback refers to tally and the queue points into buffers, so the stream has to be
    // closed before either goes out of scope.
    ASSERT_EQ(midiStreamClose(stream), 0u);

    std::lock_guard lock(tally.mutex);
    EXPECT_EQ(tally.returned, tally.queued);
    EXPECT_TRUE(tally.closed);
    EXPECT_FALSE(tally.reported_after_close);
    // A set flag would mean that the stream still holds a buffer about to be freed.
    for (const auto& buffer : buffers)
      EXPECT_EQ(buffer->header.dwFlags & MHDR_INQUEUE, 0u);
  }
}

}  // namespace
}  // namespace midi
