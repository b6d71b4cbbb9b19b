/*
 * Checks the byte forms of events in both directions: variable-length quantities, whole events
 * written to a stream, event bodies read after their status byte, and sequences of records read
 * through a buffer. The tests are tables of rows, where a row pairs an event or its bytes with the
 * expected outcome. Small helpers build detached events, and memory streams stand in for files.
 * The record test also carries time and running status from one call to the next and compares
 * where the stream ends up.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/memory_stream.h"
#include "tonebase/model/local_event.h"
#include "tonebase/model/stream_io.h"
#include "tonebase/model/track_encoding.h"

namespace tonebase {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes BytesOfStream(const com::ComPtr<com::MemoryStream>& stream) {
  const auto view = stream->bytes();
  return Bytes(view.begin(), view.end());
}

TEST(VariableLength, EncodesTheSmallestForm) {
  struct Row {
    std::uint32_t value;
    Bytes bytes;
  };
  // Seven bits go into a byte, highest group first, and bit 7 is set on all but the last. 128 is 1
  // * 128 + 0, hence 0x81 0x00. The rows sit on both sides of the points where another byte
  // becomes necessary.
  const Row rows[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x00}},
      {0x3FFF, {0xFF, 0x7F}},
      {0x4000, {0x81, 0x80, 0x00}},
      {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
      {0xF0000005, {0x05}},  // bits 28 to 31 are not written
  };
  for (const Row& row : rows) {
    auto stream = com::CreateMemoryStream();
    ASSERT_EQ(WriteVariableLength(*stream, row.value), com::S_OK);
    EXPECT_EQ(BytesOfStream(stream), row.bytes) << row.value;
    // Writing left the position at the end, so the stream must be rewound before the same bytes
    // can be read back.
    stream->Seek(0, com::STREAM_SEEK_SET, nullptr);
    std::uint32_t read = 0;
    ASSERT_EQ(ReadVariableLength(*stream, &read), ReadResult::Ok);
    // The value comes back masked to 28 bits, so 0xF0000005 reads as 5.
    EXPECT_EQ(read, row.value & kMaxVariableLength);
  }
}

// End is reported only when there is no first byte. That lets a caller tell a stream that stops
// between quantities from one cut off within a quantity, which is Broken.
TEST(VariableLength, RefusesBrokenQuantities) {
  struct Row {
    Bytes bytes;
    ReadResult result;
  };
  const Row rows[] = {
      {{}, ReadResult::End},
      {{0x81}, ReadResult::Broken},                    // ends inside
      {{0xFF, 0xFF, 0xFF, 0xFF}, ReadResult::Broken},  // a fourth byte that goes on
  };
  for (const Row& row : rows) {
    auto stream = com::CreateMemoryStream(row.bytes);
    std::uint32_t value = 0;
    EXPECT_EQ(ReadVariableLength(*stream, &value), row.result) << row.bytes.size();
  }
}

// The status carries only the kind in its high four bits; the channel is set apart and joined to
// it on writing, so 0x90 with channel 2 becomes 0x92.
DetachedEvent Channel(std::int32_t status, std::uint8_t channel, std::uint8_t d1, std::uint8_t d2,
                      std::uint32_t delta) {
  DetachedEvent e{CLocalMIDIEvent::Channel(0, status), delta, {}};
  e.record.set_channel(channel);
  e.record.set_data1(d1);
  e.record.set_data2(d2);
  return e;
}

DetachedEvent Meta(std::uint8_t type, Bytes data, std::uint32_t delta) {
  return DetachedEvent{CLocalMIDIEvent::Meta(0, type), delta, std::move(data)};
}

DetachedEvent System(std::int32_t status, Bytes data) {
  return DetachedEvent{CLocalMIDIEvent::System(0, status), 0, std::move(data)};
}

TEST(EventEncoding, WritesTheFileFormsOfEveryKind) {
  struct Row {
    const char* what;
    DetachedEvent event;
    bool write_status;
    Bytes bytes;
  };
  // Program change and channel pressure have a single data byte, so the 7 given as second datum of
  // the pressure row must not appear. Meta and exclusive events carry a length before their data,
  // while song position writes its two bytes without one. In the running status row the delta 10
  // is followed directly by the data bytes.
  Row rows[] = {
      {"note-on, channel 2", Channel(0x90, 2, 60, 100, 96), true, {0x60, 0x92, 0x3C, 0x64}},
      {"program change", Channel(0xC0, 0, 5, 0, 0), true, {0x00, 0xC0, 0x05}},
      {"channel pressure", Channel(0xD0, 9, 40, 7, 0), true, {0x00, 0xD9, 0x28}},
      {"running status", Channel(0x80, 1, 60, 64, 10), false, {0x0A, 0x3C, 0x40}},
      {"set tempo",
       Meta(0x51, {0x07, 0xA1, 0x20}, 0),
       true,
       {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
      {"system exclusive",
       System(0xF0, {0x7E, 0x7F, 0x09, 0x01, 0xF7}),
       true,
       {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
      {"song position", System(0xF2, {0x10, 0x20}), true, {0x00, 0xF2, 0x10, 0x20}},
      {"timing clock", System(0xF8, {}), true, {0x00, 0xF8}},
  };
  for (Row& row : rows) {
    auto stream = com::CreateMemoryStream();
    ASSERT_EQ(WriteEvent(*stream, row.event.record, row.event.data, row.event.delta_time,
                         row.write_status),
              com::S_OK);
    EXPECT_EQ(BytesOfStream(stream), row.bytes) << row.what;
  }
}

TEST(EventEncoding, MaxSizesBoundTheEncodings) {
  // The bounds allow four bytes for a delta or a length whatever their real size. A channel event
  // is 4 + 1 + 2 = 7, a meta event with 3 bytes is 4 + 1 + 1 + 4 + 3 = 13, and an exclusive with 5
  // bytes is 4 + 1 + 4 + 5 = 14.
  EXPECT_EQ(MaxEncodedSize(Channel(0x90, 0, 1, 2, 0).record, 0), 7u);
  EXPECT_EQ(MaxEncodedSize(CLocalMIDIEvent::Meta(0, 0x51), 3), 13u);
  EXPECT_EQ(MaxEncodedSize(CLocalMIDIEvent::System(0, 0xF0), 5), 14u);
}

// The bytes after the delta time and the status byte, as the event reader sees them.
TEST(EventEncoding, ReadsWhatFollowsTheStatusByte) {
  {
    // The status byte arrives as two halves: 0x9 and 0x3 stand for 0x93, which is status 0x90 on
    // channel 3. The record starts with status 0, so the values checked below must come from the
    // read.
    DetachedEvent e{CLocalMIDIEvent::Channel(0, 0), 0, {}};
    auto stream = com::CreateMemoryStream(Bytes{0x3C, 0xC0});
    ASSERT_EQ(ReadEventBody(*stream, 0x9, 0x3, e), com::S_OK);
    EXPECT_EQ(e.record.status(), 0x90);
    EXPECT_EQ(e.record.channel(), 3);
    EXPECT_EQ(e.record.data1(), 0x3C);
    EXPECT_EQ(e.record.data2(), 0x40) << "bit 7 of the second data byte is cleared";
  }
  {
    DetachedEvent e{CLocalMIDIEvent::Meta(0, 0), 0, {}};
    auto stream = com::CreateMemoryStream(Bytes{0x03, 0x02, 'H', 'i'});
    ASSERT_EQ(ReadEventBody(*stream, 0xF, 0xF, e), com::S_OK);
    EXPECT_EQ(e.record.meta_type(), 0x03);
    EXPECT_EQ(e.data, (Bytes{'H', 'i'}));
  }
  {
    DetachedEvent e{CLocalMIDIEvent::System(0, 0), 0, {}};
    // A timing clock has no data, so an empty stream is a complete body here and not a truncated
    // one.
    auto stream = com::CreateMemoryStream(Bytes{});
    ASSERT_EQ(ReadEventBody(*stream, 0xF, 0x8, e), com::S_OK);
    EXPECT_EQ(e.record.status(), 0xF8);
    EXPECT_TRUE(e.data.empty());
  }
}

// Event records read from a stream come out the same whatever piece the reader takes from it at
// once, also where an event straddles two pieces, and a broken record leaves the stream where
// the byte-by-byte reading stops.
TEST(EventEncoding, ReadsRecordsAlikeWhateverPieceTheReaderTakes) {
  struct Row {
    const char* name;
    Bytes bytes;
    std::vector<std::string> events;
    ReadResult last;
    std::uint64_t position;  // of the stream after the reader finishes
  };
  // In the first row the delta 0x81 0x80 0x80 0x00 is 1 << 21 = 2097152, and the next event adds
  // 5. In the second, the first event takes 4 bytes and the overlong delta stops after its fourth,
  // at 8. In the third, only the delta is consumed: the data byte found where a status was needed
  // stays unread, so the position is 1.
  const Row rows[] = {
      {"channel events, running status, long deltas, a meta event",
       {0x00, 0x90, 0x3C, 0x64,              // note-on
        0x81, 0x80, 0x80, 0x00, 0x3E, 0x40,  // running status after a four-byte delta
        0x05, 0xC3, 0x07,                    // one data byte
        0x00, 0xB1, 0x07, 0xFF,              // bit 7 of the second datum is cleared
        0x00, 0xFF, 0x2F, 0x00,              // meta: running status stays
        0x00, 0x3F, 0x00},                   // and serves the next data byte
       {"0:90/0 60 100", "2097152:90/0 62 64", "2097157:c0/3 7", "2097157:b0/1 7 127",
        "2097157:meta 47", "2097157:b0/1 63 0"},
       ReadResult::End,
       24},
      {"a delta of five bytes",
       {0x00, 0x80, 0x3C, 0x00, 0x83, 0x80, 0x80, 0x80, 0x00, 0x90, 0x3C, 0x40},
       {"0:80/0 60 0"},
       ReadResult::Broken,
       8},
      {"a data byte without a status before it",
       {0x00, 0x3C, 0x40, 0x00, 0x90, 0x3C, 0x40, 0x00},
       {},
       ReadResult::Broken,
       1},
      {"a channel event cut short",
       {0x00, 0x90, 0x3C, 0x40, 0x00, 0x90, 0x3C},
       {"0:90/0 60 64"},
       ReadResult::Broken,
       7},
  };
  // A limit at the stream's end reads as no limit, with a buffer no larger than the bytes.
  for (const Row& row : rows) {
    // Pieces of 1, 3 and 7 bytes make events straddle a refill at different places, while the
    // default piece can hold a whole row.
    for (const std::uint64_t limit : {BufferedReader::kNoLimit, std::uint64_t{row.bytes.size()}})
      for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7},
                                      std::size_t{8}, BufferedReader::kDefaultPiece}) {
        auto stream = com::CreateMemoryStream(row.bytes);
        BufferedReader in(*stream, piece, limit);
        std::vector<std::string> events;
        std::uint32_t time = 0;
        // Zero means that no status has been seen yet. The reader updates this variable itself,
        // and it must live across the loop for running status to work.
        std::uint8_t running_status = 0;
        DetachedEvent event;
        ReadResult r;
        while ((r = ReadEventRecord(in, time, 1.0, running_status, &event)) == ReadResult::Ok) {
          const CLocalMIDIEvent& e = event.record;
          // The reader adds the next delta to the time passed in, so the absolute time has to be
          // carried forward here.
          time = e.time_stamp();
          char text[64];
          if (e.is_channel()) {
            std::snprintf(text, sizeof text, "%u:%x/%u %u", time, static_cast<unsigned>(e.status()),
                          static_cast<unsigned>(e.channel()), static_cast<unsigned>(e.data1()));
            std::string line = text;
            // Events with one data byte print one number, as in "c0/3 7", so a stray second datum
            // would show up as a mismatch.
            if (e.has_data2()) line += " " + std::to_string(e.data2());
            events.push_back(line);
          } else {
            std::snprintf(text, sizeof text, "%u:meta %u", time,
                          static_cast<unsigned>(AsMeta(&e)->meta_type()));
            events.push_back(text);
          }
        }
        // The reader may have taken more from the stream than it used. The position is meaningful
        // only after finish() has put it back to the first unused byte.
        ASSERT_EQ(in.finish(), com::S_OK);
        std::uint64_t position = 0;
        stream->Seek(0, com::STREAM_SEEK_CUR, &position);
        EXPECT_EQ(events, row.events) << row.name << ", piece " << piece << ", limit " << limit;
        EXPECT_EQ(r, row.last) << row.name << ", piece " << piece << ", limit " << limit;
        EXPECT_EQ(position, row.position) << row.name << ", piece " << piece << ", limit " << limit;
      }
  }
}

TEST(EventEncoding, RefusesTruncatedAndForeignBytes) {
  struct Row {
    const char* what;
    CLocalMIDIEvent event;
    std::uint8_t high, low;
    Bytes bytes;
  };
  // The kind of the record has to match the status halves beside it. The huge length is
  // 0x0FFFFFFF, the largest that four bytes can express, with nothing behind it. In the exclusive
  // row the length of 2 is satisfied, but 0x90 has bit 7 set and so cannot be exclusive data.
  const Row rows[] = {
      {"note-on without velocity", CLocalMIDIEvent::Channel(0, 0), 0x9, 0, {0x3C}},
      {"meta without type", CLocalMIDIEvent::Meta(0, 0), 0xF, 0xF, {}},
      {"meta shorter than its length",
       CLocalMIDIEvent::Meta(0, 0),
       0xF,
       0xF,
       {0x01, 0x05, 'a', 'b'}},
      {"meta with a huge length and no data",
       CLocalMIDIEvent::Meta(0, 0),
       0xF,
       0xF,
       {0x01, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"status byte inside an exclusive",
       CLocalMIDIEvent::System(0, 0),
       0xF,
       0x0,
       {0x02, 0x7E, 0x90}},
      {"song select without data", CLocalMIDIEvent::System(0, 0), 0xF, 0x3, {}},
  };
  for (const Row& row : rows) {
    auto stream = com::CreateMemoryStream(row.bytes);
    // Reading fills in the event, so it works on a fresh copy and leaves the row as it was.
    DetachedEvent e{row.event, 0, {}};
    EXPECT_EQ(ReadEventBody(*stream, row.high, row.low, e), com::E_FAIL) << row.what;
  }
}

}  // namespace
}  // namespace tonebase
