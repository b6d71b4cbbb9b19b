// Streams on the capture device, timed by a virtual clock: the exact time of every message, the
// position, the callbacks and their order, stopping and closing, and the calls that are refused.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/midi/capture_log.h"
#include "platform/midi/midi_out.h"
#include "tests/platform/midi/midi_test_support.h"

namespace midi {
namespace {

using namespace std::chrono_literals;
using midi_test::Buffer;
using midi_test::marker;
using midi_test::note_off;
using midi_test::note_on;
using midi_test::Recorder;
using midi_test::Report;
using midi_test::tempo;

// The event word of a long event without its length, which goes into the low bits: kLong | 12
// announces 12 bytes of data, the size of one short event record.
constexpr std::uint32_t kLong = MEVT_F_LONG | (std::uint32_t{MEVT_LONGMSG} << 24);

// Opens a stream on the capture device for each test, with a Recorder as its callback. The clock
// is virtual, so nothing plays until a test advances it, and times can be compared exactly.
class Stream : public midi_test::CaptureOnVirtualClock {
 protected:
  void SetUp() override {
    CaptureOnVirtualClock::SetUp();
    std::uint32_t device = capture_id_;
    ASSERT_EQ(midiStreamOpen(&stream_, &device, 1, recorder_.callback()), MMSYSERR_NOERROR);
  }

  void TearDown() override {
    // A zero handle marks a stream that the test closed and did not open again.
    if (stream_ != HMIDISTRM{}) midiStreamClose(stream_);
  }

  // Prepares first, since a header that is not prepared is refused. The stream keeps pointing to
  // the buffer, so the caller must keep it alive until it is given back.
  void queue(Buffer& buffer) {
    ASSERT_EQ(midiOutPrepareHeader(stream_, &buffer.header, sizeof buffer.header),
              MMSYSERR_NOERROR);
    ASSERT_EQ(midiStreamOut(stream_, &buffer.header, sizeof buffer.header), MMSYSERR_NOERROR);
  }

  std::uint32_t position() {
    MMTIME time;
    time.wType = TIME_MS;  // asked in milliseconds, answered in ticks
    EXPECT_EQ(midiStreamPosition(stream_, &time, sizeof time), MMSYSERR_NOERROR);
    EXPECT_EQ(time.wType, TIME_TICKS);
    return time.u.ticks;
  }

  void close() {
    ASSERT_EQ(midiStreamClose(stream_), MMSYSERR_NOERROR);
    // Zeroed so that TearDown does not close the same handle twice.
    stream_ = HMIDISTRM{};
  }

  // The clock belongs to the base class and is therefore built before the recorder that takes it.
  Recorder recorder_{clock_};
  HMIDISTRM stream_{};
};

TimedMessage at(ClockTime time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0) {
  return {time, short_message_event(status, data1, data2)};
}

// One stream setup with the messages it must send. The times in expected count from the start of
// the row, not from the clock's origin.
struct TimingRow {
  const char* what;
  std::uint32_t division;  // 0: the stream's default
  std::uint32_t tempo;     // 0: the stream's default
  std::vector<std::vector<MIDIStreamEvent>> buffers;
  std::vector<TimedMessage> expected;
};

TEST_F(Stream, SendsEveryMessageAtItsTime) {
  // A tick lasts tempo / division. At 480 ticks the tempo row runs 480 ticks in 500 ms, 480 in 250
  // ms, 240 in 125 ms and 480 in 1000 ms, giving 750 and 1875 ms. In the rounding row three ticks
  // are exactly 15625000 ns, where adding up 5208333 would give 15624999. In the long event row,
  // the record for key 99 is the 12 bytes of data, so it is never sent.
  const std::vector<TimingRow> rows = {
      {"96 ticks and 500,000 us per quarter note until set",
       0,
       0,
       {{note_on(0, 0, 60), note_off(96, 0, 60), note_on(48, 0, 62)}},
       {at(0ms, 0x90, 60, 100), at(500ms, 0x80, 60), at(750ms, 0x90, 62, 100)}},
      {"tempo records change the pace from their own tick on",
       480,
       0,
       {{note_on(0, 0, 60), tempo(480, 250000), note_off(480, 0, 60), tempo(240, 1000000),
         note_on(480, 0, 62)}},
       {at(0ms, 0x90, 60, 100), at(750ms, 0x80, 60), at(1875ms, 0x90, 62, 100)}},
      {"a tempo record at delta 0 times the events after it",
       96,
       0,
       {{tempo(0, 1000000), note_on(96, 0, 60)}},
       {at(1s, 0x90, 60, 100)}},
      {"times count from the last tempo, so rounding does not add up",
       96,
       0,
       {{note_on(1, 0, 60), note_on(1, 0, 61), note_on(1, 0, 62)}},
       {at(5208333ns, 0x90, 60, 100), at(10416666ns, 0x90, 61, 100),
        at(15625000ns, 0x90, 62, 100)}},
      {"one tick per quarter note",
       1,
       0,
       {{note_on(1, 0, 60), note_on(2, 0, 61)}},
       {at(500ms, 0x90, 60, 100), at(1500ms, 0x90, 61, 100)}},
      {"the tempo property", 96, 1000000, {{note_on(96, 0, 60)}}, {at(1s, 0x90, 60, 100)}},
      {"the next buffer goes on from the last event of the one before",
       96,
       0,
       {{note_on(0, 0, 60), note_off(96, 0, 60)}, {note_on(96, 0, 62)}},
       {at(0ms, 0x90, 60, 100), at(500ms, 0x80, 60), at(1s, 0x90, 62, 100)}},
      {"a long event keeps its time and its bytes are not played",
       96,
       0,
       {{note_on(0, 0, 60), {48, 0, kLong | 12}, note_on(0, 0, 99), note_on(48, 0, 62)}},
       {at(0ms, 0x90, 60, 100), at(500ms, 0x90, 62, 100)}},
      {"an event without a status byte repeats the last one",
       96,
       0,
       {{note_on(0, 0, 60), {96, 0, 0x403E}}},
       {at(0ms, 0x90, 60, 100), at(500ms, 0x90, 62, 64)}},
      {"what is not a short message is skipped",
       96,
       0,
       {{{0, 0, 0xF0}, {0, 0, 0x8090}, note_on(96, 0, 62)}},
       {at(500ms, 0x90, 62, 100)}},
  };
  for (const TimingRow& row : rows) {
    SCOPED_TRACE(row.what);
    // The device opens once at a time, so the fixture's stream, and later that of the row before,
    // has to go first.
    close();
    // Cleared after the close because closing can send note-offs: the first row leaves key 62
    // sounding.
    clear_captured_messages();
    // The clock runs on from row to row, so each row's start is subtracted from what it recorded.
    const ClockTime start = clock_->now();
    std::uint32_t device = capture_id_;
    ASSERT_EQ(midiStreamOpen(&stream_, &device, 1, nullptr), MMSYSERR_NOERROR);
    // A division or tempo of 0 leaves the property unset, which puts the defaults to the test.
    if (row.division) {
      MIDIPROPTIMEDIV division;
      division.dwTimeDiv = row.division;
      ASSERT_EQ(midiStreamProperty(stream_, &division, MIDIPROP_SET | MIDIPROP_TIMEDIV),
                MMSYSERR_NOERROR);
    }
    if (row.tempo) {
      MIDIPROPTEMPO tempo_property;
      tempo_property.dwTempo = row.tempo;
      ASSERT_EQ(midiStreamProperty(stream_, &tempo_property, MIDIPROP_SET | MIDIPROP_TEMPO),
                MMSYSERR_NOERROR);
    }
    // Held by pointer because a Buffer cannot be copied or moved, and its header must stay where
    // the stream found it.
    std::vector<std::unique_ptr<Buffer>> buffers;
    for (const auto& events : row.buffers) {
      buffers.push_back(std::make_unique<Buffer>(events));
      queue(*buffers.back());
    }
    ASSERT_EQ(midiStreamRestart(stream_), MMSYSERR_NOERROR);
    // Longer than any row lasts; the latest expected message is at 1875 ms.
    clock_->advance(10s);

    std::vector<TimedMessage> sent = captured_messages();
    for (TimedMessage& message : sent)
      message.time -= start;
    EXPECT_EQ(sent, row.expected);
    for (const auto& buffer : buffers) {
      // Being given back also makes it right for the buffers to be destroyed at the end of the
      // row, while the stream is still open.
      EXPECT_EQ(buffer->header.dwFlags & (MHDR_DONE | MHDR_INQUEUE), MHDR_DONE);
    }
  }
}

TEST_F(Stream, PositionCountsTicksAndHoldsWhenTheBuffersRunOut) {
  // The events end at tick 192. With the default 96 ticks per 500 ms that is one second, and 250
  // ms are 48 ticks.
  Buffer first{note_on(0, 0, 60), note_off(96, 0, 60), marker(96)};
  queue(first);
  EXPECT_EQ(position(), 0u);
  clock_->advance(1s);
  EXPECT_EQ(position(), 0u) << "a stream starts paused";

  ASSERT_EQ(midiStreamRestart(stream_), MMSYSERR_NOERROR);
  clock_->advance(250ms);
  EXPECT_EQ(position(), 48u) << "between events the position moves on with the time";
  clock_->advance(250ms);
  EXPECT_EQ(position(), 96u);
  clock_->advance(500ms);
  EXPECT_EQ(position(), 192u);
  clock_->advance(5s);
  EXPECT_EQ(position(), 192u) << "nothing queued: the position holds";

  // Queued when the clock reads 7 s, into a stream that is running but empty. No restart is
  // needed.
  Buffer second{note_on(96, 0, 64)};
  queue(second);
  clock_->advance(250ms);
  // The position goes on from where it held: 192 + 48 = 240.
  EXPECT_EQ(position(), 240u);
  clock_->advance(250ms);
  EXPECT_EQ(position(), 288u);
  const auto sent = captured_messages();
  // Two note-ons and a note-off; the marker moves the position but sends nothing.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent.back(), at(1s + 1s + 5s + 500ms, 0x90, 64, 100))
      << "the next buffer counts from when it came, not from when the last one ended";
}

TEST_F(Stream, ReportsPositionsAndReturnedBuffersInOrderOnItsOwnThread) {
  // Callbacks come from a marker and also from an ordinary note-off that carries the callback
  // flag.
  Buffer first{
      note_on(0, 0, 60), marker(48), {48, 0, short_message_event(0x80, 60, 0) | MEVT_F_CALLBACK}};
  Buffer second{marker(96)};
  queue(first);
  queue(second);
  ASSERT_EQ(midiStreamRestart(stream_), MMSYSERR_NOERROR);
  clock_->advance(3s);
  close();

  // Offsets are in bytes from the start of the buffer, at 12 per record: the second event is at 12
  // and the third at 24. Positions run on across buffers, 96 + 96 = 192. A buffer is returned at
  // the time of its last event, after that event's own callback.
  const std::vector<Report> expected = {
      {MOM_OPEN, nullptr, 0, 0, 0ms, 0, {}},
      {MOM_POSITIONCB, &first.header, 12, 48, 250ms, 0, {}},
      {MOM_POSITIONCB, &first.header, 24, 96, 500ms, 0, {}},
      {MOM_DONE, &first.header, 0, 0, 500ms, 0, {}},
      {MOM_POSITIONCB, &second.header, 0, 192, 1s, 0, {}},
      {MOM_DONE, &second.header, 0, 0, 1s, 0, {}},
      {MOM_CLOSE, nullptr, 0, 0, 3s, 0, {}},
  };
  const std::vector<Report> reports = recorder_.reports();
  EXPECT_EQ(reports, expected);
  // Comparing two reports leaves out the thread and the unprepare result, so these are checked one
  // by one.
  for (const Report& report : reports) {
    EXPECT_NE(report.thread, std::this_thread::get_id());
    // One thread makes all the reports, from the opening to the close.
    EXPECT_EQ(report.thread, reports.front().thread);
    EXPECT_EQ(report.unprepare_result, MMSYSERR_NOERROR);
  }
  for (const Buffer* buffer : {&first, &second}) {
    EXPECT_EQ(buffer->header.dwFlags & (MHDR_DONE | MHDR_INQUEUE | MHDR_PREPARED), MHDR_DONE)
        << "given back, and unprepared from the callback";
  }
}

TEST_F(Stream, StopMidBufferSilencesEveryNoteAndGivesBackEveryBuffer) {
  // Sent at once, as a player sends the programs in effect, and sounding until the stop.
  ASSERT_EQ(midiOutShortMsg(stream_, short_message_event(0xC2, 5)), MMSYSERR_NOERROR);
  ASSERT_EQ(midiOutShortMsg(stream_, short_message_event(0x92, 70, 90)), MMSYSERR_NOERROR);
  // At 600 ms the stream is near tick 115. Key 60 has ended and key 64 has begun, both at tick 96,
  // and key 36 on channel 9 has no note-off at all.
  Buffer first{note_on(0, 0, 60), note_on(0, 9, 36), note_off(96, 0, 60), note_on(0, 0, 64),
               note_off(192, 0, 64)};
  Buffer second{note_on(96, 1, 50)};
  queue(first);
  queue(second);
  ASSERT_EQ(midiStreamRestart(stream_), MMSYSERR_NOERROR);
  clock_->advance(600ms);
  // Removes what was played so far, leaving just what the stop sends.
  clear_captured_messages();

  ASSERT_EQ(midiStreamStop(stream_), MMSYSERR_NOERROR);

  // Note-offs come first, ordered by channel: 0, 2 and 9. Key 70 is among them although it was
  // sent directly and not from a buffer. Controllers 123 and 120 then follow for each of the 16
  // channels, whether or not it was used.
  std::vector<TimedMessage> expected = {at(600ms, 0x80, 64), at(600ms, 0x82, 70),
                                        at(600ms, 0x89, 36)};
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    expected.push_back(at(600ms, 0xB0 | channel, 123));
    expected.push_back(at(600ms, 0xB0 | channel, 120));
  }
  EXPECT_EQ(captured_messages(), expected);
  const std::vector<Report> reports = recorder_.reports();
  // The first report is the opening, so the two buffers are at 1 and 2, in the order in which they
  // were queued.
  ASSERT_EQ(reports.size(), 3u) << "both buffers are back when the stop returns";
  EXPECT_EQ(reports[1], (Report{MOM_DONE, &first.header, 0, 0, 600ms, 0, {}}));
  EXPECT_EQ(reports[2], (Report{MOM_DONE, &second.header, 0, 0, 600ms, 0, {}}));
  // A stop sets the position back to 0, unlike running out of buffers, which holds it.
  EXPECT_EQ(position(), 0u);

  clear_captured_messages();
  clock_->advance(5s);
  EXPECT_TRUE(captured_messages().empty()) << "a stopped stream stays paused";

  Buffer again{note_on(96, 0, 65)};
  queue(again);
  ASSERT_EQ(midiStreamRestart(stream_), MMSYSERR_NOERROR);
  clock_->advance(1s);
  // The restart happens at 5600 ms, and 96 ticks add 500 ms. Nothing of the buffers given back
  // earlier is played.
  EXPECT_EQ(captured_messages(), (std::vector<TimedMessage>{at(6100ms, 0x90, 65, 100)}));
  EXPECT_EQ(position(), 96u) << "counting from 0 again";
}

TEST_F(Stream, CloseGivesBackBuffersReleasesNotesAndReportsClosedLast) {
  Buffer buffer{note_on(0, 3, 60), note_off(960, 3, 60)};
  queue(buffer);
  ASSERT_EQ(midiStreamRestart(stream_), MMSYSERR_NOERROR);
  // The note-off is due at tick 960, which is 5 s, so the note is still sounding at the close.
  clock_->advance(100ms);
  close();

  // Closing sends the one note-off that is missing and, unlike a stop, no controllers.
  EXPECT_EQ(captured_messages(),
            (std::vector<TimedMessage>{at(0ms, 0x93, 60, 100), at(100ms, 0x83, 60)}));
  const std::vector<Report> reports = recorder_.reports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[1].message, MOM_DONE);
  EXPECT_EQ(reports[2].message, MOM_CLOSE);

  // The device is free again.
  std::uint32_t device = capture_id_;
  HMIDISTRM reopened{};
  ASSERT_EQ(midiStreamOpen(&reopened, &device, 1, nullptr), MMSYSERR_NOERROR);
  EXPECT_EQ(midiStreamClose(reopened), MMSYSERR_NOERROR);
}

TEST_F(Stream, EveryCallRefusesAClosedOrMadeUpHandle) {
  // Copied first, because close() zeroes stream_.
  const HMIDISTRM closed = stream_;
  close();
  Buffer buffer{note_on(0, 0, 60)};
  MIDIPROPTEMPO tempo_property;
  MMTIME time;
  // Each entry wraps one function, so that all are tried with the same three handles. The buffer
  // is never prepared, yet midiStreamOut must answer MMSYSERR_INVALHANDLE and not
  // MIDIERR_UNPREPARED: the handle is checked first.
  const std::vector<std::pair<const char*, std::function<MMRESULT(HMIDISTRM)>>> calls = {
      {"midiStreamOut",
       [&](HMIDISTRM s) { return midiStreamOut(s, &buffer.header, sizeof(MIDIHDR)); }},
      {"midiStreamRestart", [](HMIDISTRM s) { return midiStreamRestart(s); }},
      {"midiStreamStop", [](HMIDISTRM s) { return midiStreamStop(s); }},
      {"midiStreamClose", [](HMIDISTRM s) { return midiStreamClose(s); }},
      {"midiStreamPosition",
       [&](HMIDISTRM s) { return midiStreamPosition(s, &time, sizeof time); }},
      {"midiStreamProperty",
       [&](HMIDISTRM s) {
         return midiStreamProperty(s, &tempo_property, MIDIPROP_GET | MIDIPROP_TEMPO);
       }},
      {"midiOutShortMsg", [](HMIDISTRM s) { return midiOutShortMsg(s, 0x403C90); }},
      {"midiOutPrepareHeader",
       [&](HMIDISTRM s) { return midiOutPrepareHeader(s, &buffer.header, sizeof(MIDIHDR)); }},
      {"midiOutUnprepareHeader",
       [&](HMIDISTRM s) { return midiOutUnprepareHeader(s, &buffer.header, sizeof(MIDIHDR)); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(closed), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(call(HMIDISTRM{0xDEADBEEF}), MMSYSERR_INVALHANDLE);
    // A zero handle is refused too, which lets the fixture use it to mean that no stream is open.
    EXPECT_EQ(call(HMIDISTRM{}), MMSYSERR_INVALHANDLE);
  }
}

// A call, or a short run of calls, on the fixture's stream and a fresh header; what the last one
// returns is compared.
struct RefusalRow {
  const char* what;
  std::function<MMRESULT(HMIDISTRM, MIDIHDR&)> call;
  MMRESULT expected;
};

TEST_F(Stream, RefusesWhatItCannotDo) {
  const std::vector<RefusalRow> rows = {
      {"queueing a header not prepared",
       [](HMIDISTRM s, MIDIHDR& h) { return midiStreamOut(s, &h, sizeof h); }, MIDIERR_UNPREPARED},
      {"queueing a header twice",
       [](HMIDISTRM s, MIDIHDR& h) {
         // The stream is paused, so the header stays in the queue and the second attempt is sure
         // to find it there.
         midiOutPrepareHeader(s, &h, sizeof h);
         midiStreamOut(s, &h, sizeof h);
         return midiStreamOut(s, &h, sizeof h);
       },
       MIDIERR_STILLPLAYING},
      {"unpreparing a queued header",
       [](HMIDISTRM s, MIDIHDR& h) {
         midiOutPrepareHeader(s, &h, sizeof h);
         midiStreamOut(s, &h, sizeof h);
         return midiOutUnprepareHeader(s, &h, sizeof h);
       },
       MIDIERR_STILLPLAYING},
      {"queueing with a header size too small",
       [](HMIDISTRM s, MIDIHDR& h) { return midiStreamOut(s, &h, sizeof h - 1); },
       MMSYSERR_INVALPARAM},
      {"preparing a header without data",
       [](HMIDISTRM s, MIDIHDR& h) {
         h.lpData = nullptr;
         return midiOutPrepareHeader(s, &h, sizeof h);
       },
       MMSYSERR_INVALPARAM},
      {"a property both set and read",
       [](HMIDISTRM s, MIDIHDR&) {
         MIDIPROPTIMEDIV p;
         return midiStreamProperty(s, &p, MIDIPROP_SET | MIDIPROP_GET | MIDIPROP_TIMEDIV);
       },
       MMSYSERR_INVALFLAG},
      {"the time division under the tempo's flag",
       [](HMIDISTRM s, MIDIHDR&) {
         MIDIPROPTIMEDIV p;
         // 480 is accepted as a division elsewhere, so the refusal is about the flag that does not
         // match the record.
         p.dwTimeDiv = 480;
         return midiStreamProperty(s, &p, MIDIPROP_SET | MIDIPROP_TEMPO);
       },
       MMSYSERR_INVALFLAG},
      {"a property record of the wrong size",
       [](HMIDISTRM s, MIDIHDR&) {
         MIDIPROPTEMPO p;
         // The tempo is a usable one, which leaves the size as the only thing wrong.
         p.cbStruct = 4;
         p.dwTempo = 400000;
         return midiStreamProperty(s, &p, MIDIPROP_SET | MIDIPROP_TEMPO);
       },
       MMSYSERR_INVALPARAM},
      {"a time division of 0",
       [](HMIDISTRM s, MIDIHDR&) {
         MIDIPROPTIMEDIV p;
         p.dwTimeDiv = 0;
         return midiStreamProperty(s, &p, MIDIPROP_SET | MIDIPROP_TIMEDIV);
       },
       MMSYSERR_INVALPARAM},
      {"a time division in frames per second",
       [](HMIDISTRM s, MIDIHDR&) {
         MIDIPROPTIMEDIV p;
         p.dwTimeDiv = 0xE728;  // -25 frames per second, 40 ticks per frame
         return midiStreamProperty(s, &p, MIDIPROP_SET | MIDIPROP_TIMEDIV);
       },
       MMSYSERR_INVALPARAM},
      {"a tempo of 0",
       [](HMIDISTRM s, MIDIHDR&) {
         MIDIPROPTEMPO p;
         p.dwTempo = 0;
         return midiStreamProperty(s, &p, MIDIPROP_SET | MIDIPROP_TEMPO);
       },
       MMSYSERR_INVALPARAM},
      {"a position with a record too small",
       [](HMIDISTRM s, MIDIHDR&) {
         MMTIME t;
         return midiStreamPosition(s, &t, sizeof t - 1);
       },
       MMSYSERR_INVALPARAM},
  };
  for (const RefusalRow& row : rows) {
    SCOPED_TRACE(row.what);
    // A new buffer for each row, since a row may prepare or queue its header or clear its pointer.
    Buffer buffer{note_on(0, 0, 60)};
    EXPECT_EQ(row.call(stream_, buffer.header), row.expected);
    // Has to come before the end of the loop body, where the buffer is destroyed; otherwise the
    // stream would keep a pointer to freed memory.
    midiStreamStop(stream_);  // gives back whatever a row queued
  }
}

TEST_F(Stream, ReadsBackItsProperties) {
  MIDIPROPTIMEDIV division;
  MIDIPROPTEMPO tempo_property;
  // Read before anything is set, so these are the defaults that the timing rows rely on.
  ASSERT_EQ(midiStreamProperty(stream_, &division, MIDIPROP_GET | MIDIPROP_TIMEDIV), 0u);
  ASSERT_EQ(midiStreamProperty(stream_, &tempo_property, MIDIPROP_GET | MIDIPROP_TEMPO), 0u);
  EXPECT_EQ(division.dwTimeDiv, 96u);
  EXPECT_EQ(tempo_property.dwTempo, 500000u);
  division.dwTimeDiv = 480;
  tempo_property.dwTempo = 600000;
  ASSERT_EQ(midiStreamProperty(stream_, &division, MIDIPROP_SET | MIDIPROP_TIMEDIV), 0u);
  ASSERT_EQ(midiStreamProperty(stream_, &tempo_property, MIDIPROP_SET | MIDIPROP_TEMPO), 0u);
  // Zeroed so that the values compared below must have been written by the reads.
  division.dwTimeDiv = 0;
  tempo_property.dwTempo = 0;
  ASSERT_EQ(midiStreamProperty(stream_, &division, MIDIPROP_GET | MIDIPROP_TIMEDIV), 0u);
  ASSERT_EQ(midiStreamProperty(stream_, &tempo_property, MIDIPROP_GET | MIDIPROP_TEMPO), 0u);
  EXPECT_EQ(division.dwTimeDiv, 480u);
  EXPECT_EQ(tempo_property.dwTempo, 600000u);
}

// Events with lengths that do not fit them. Both lengths replace the ones the Buffer works out for
// itself.
struct MalformedRow {
  const char* what;
  std::vector<MIDIStreamEvent> events;
  std::uint32_t bytes_recorded;
  std::uint32_t buffer_length;
};

TEST_F(Stream, RefusesMalformedBuffersAndQueuesNothingOfThem) {
  // A record is 12 bytes. The first row claims 24 bytes in a buffer of 12, and the second ends one
  // byte into its second record. In the third, the long event asks for 13 bytes when 36 - 24 = 12
  // are left.
  const std::vector<MalformedRow> rows = {
      {"more bytes recorded than the buffer holds", {note_on(0, 0, 60)}, 24, 12},
      {"bytes that end inside a record", {note_on(0, 0, 60), note_on(0, 0, 61)}, 13, 24},
      {"a long event whose data runs past the end",
       {note_on(0, 0, 60), {0, 0, kLong | 13}, note_on(0, 0, 61)},
       36,
       36},
  };
  for (const MalformedRow& row : rows) {
    SCOPED_TRACE(row.what);
    Buffer buffer(row.events);
    buffer.header.dwBufferLength = row.buffer_length;
    buffer.header.dwBytesRecorded = row.bytes_recorded;
    // Preparing accepts these lengths; the events are examined when the buffer is queued.
    ASSERT_EQ(midiOutPrepareHeader(stream_, &buffer.header, sizeof buffer.header), 0u);
    EXPECT_EQ(midiStreamOut(stream_, &buffer.header, sizeof buffer.header), MMSYSERR_INVALPARAM);
    // The buffer ends with the loop body, so a refused one must not stay in the queue.
    EXPECT_EQ(buffer.header.dwFlags & MHDR_INQUEUE, 0u);
  }
  Buffer good{note_on(0, 0, 60)};
  queue(good);
  ASSERT_EQ(midiStreamRestart(stream_), MMSYSERR_NOERROR);
  clock_->advance(1s);
  // One message at the start and no other: had part of a refused buffer been queued, it would have
  // played here.
  EXPECT_EQ(captured_messages(), (std::vector<TimedMessage>{at(0ms, 0x90, 60, 100)}));
}

TEST_F(Stream, CallbackMayStopButNotCloseItsStream) {
  // This test needs a callback of its own, and the device has to be free before it can be opened
  // again.
  close();
  // Both results start as the opposite of what is expected, so a callback that never ran would
  // show.
  MMRESULT close_result = MMSYSERR_NOERROR;
  MMRESULT stop_result = MMSYSERR_ERROR;
  std::vector<MidiOutMessage> seen;
  std::uint32_t device = capture_id_;
  ASSERT_EQ(midiStreamOpen(&stream_, &device, 1,
                           [&](HMIDISTRM s, MidiOutMessage message, MIDIHDR*) {
                             // Filled on the stream's thread without a lock; the test reads it
                             // after the close, when no more callbacks come.
                             seen.push_back(message);
                             if (message == MOM_POSITIONCB) {
                               // The refused close must leave the stream usable, as the stop right
                               // after it succeeds.
                               close_result = midiStreamClose(s);
                               stop_result = midiStreamStop(s);
                             }
                           }),
            MMSYSERR_NOERROR);
  Buffer buffer{note_on(0, 0, 60), marker(96), note_on(96, 0, 62)};
  queue(buffer);
  ASSERT_EQ(midiStreamRestart(stream_), MMSYSERR_NOERROR);
  clock_->advance(2s);
  close();  // while the callback's locals live

  EXPECT_EQ(close_result, MMSYSERR_HANDLEBUSY);
  EXPECT_EQ(stop_result, MMSYSERR_NOERROR);
  // The stop made inside the callback returns the buffer, so MOM_DONE follows the marker's report.
  EXPECT_EQ(seen, (std::vector<MidiOutMessage>{MOM_OPEN, MOM_POSITIONCB, MOM_DONE, MOM_CLOSE}));
  const auto sent = captured_messages();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), at(0ms, 0x90, 60, 100));
  EXPECT_EQ(sent[1], at(500ms, 0x80, 60)) << "the stop followed the callback at once";
  // The first note and its release, then two controllers on each of 16 channels: 34 messages.
  EXPECT_EQ(sent.size(), 2u + 32u) << "the note after the marker was never played";
}

}  // namespace
}  // namespace midi
