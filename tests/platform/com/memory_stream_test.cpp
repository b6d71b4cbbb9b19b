/*
 * Drives the in-memory stream through its IStream calls and checks the outcome through bytes and
 * position. A typical test builds a stream from known bytes, places it with seek, makes one call
 * and then compares result, counts, content and position. Clones share their bytes while each
 * keeps its own position, which gives the harder cases: writing or copying into a stream whose
 * bytes are the source. The seek and write_all helpers check their own calls, so a setup step that
 * fails is reported as well.
 */
#include "platform/com/memory_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace com {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes the content through bytes() and not through Read, so it gets everything whatever the
// position is and does not move it.
Bytes contents(const MemoryStream& stream) {
  const auto b = stream.bytes();
  return Bytes(b.begin(), b.end());
}

// Returns void because ASSERT_EQ needs that; a failed assertion ends this helper, while the
// calling test goes on.
void write_all(IStream& stream, const Bytes& bytes) {
  std::uint32_t written = 0;
  ASSERT_EQ(stream.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written), S_OK);
  ASSERT_EQ(written, bytes.size());
}

// Answers the absolute position after the move, so a move of 0 from STREAM_SEEK_CUR simply asks
// where the stream stands.
std::uint64_t seek(IStream& stream, std::int64_t move, std::uint32_t origin) {
  std::uint64_t position = 0;
  EXPECT_EQ(stream.Seek(move, origin, &position), S_OK);
  return position;
}

TEST(MemoryStream, ReadAnswersOkWithTheCountReadAlsoAtTheEnd) {
  ComPtr<MemoryStream> stream = CreateMemoryStream(Bytes{1, 2, 3, 4, 5});
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->position(), 0u);
  std::uint8_t buffer[4] = {};
  // No read here can give 99, so a count left unwritten would be noticed.
  std::uint32_t read = 99;
  EXPECT_EQ(stream->Read(buffer, 4, &read), S_OK);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{1, 2, 3, 4}));
  // One byte of five is left. The short read still answers S_OK, so only the count tells, and only
  // buffer[0] is new; the rest of the buffer is left from the first read.
  EXPECT_EQ(stream->Read(buffer, 4, &read), S_OK);
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(buffer[0], 5);
  EXPECT_EQ(stream->Read(buffer, 4, &read), S_OK);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(stream->Read(nullptr, 1, &read), STG_E_INVALIDPOINTER);

  ComPtr<ISequentialStream> sequential = stream.query<ISequentialStream>();
  EXPECT_TRUE(sequential);
}

TEST(MemoryStream, SeekPastEndThenWriteZeroFills) {
  ComPtr<MemoryStream> stream = CreateMemoryStream();
  write_all(*stream, {0xAA, 0xBB});
  // The end is at 2, so a move of 3 lands on 5, which is allowed although no byte is there.
  EXPECT_EQ(seek(*stream, 3, STREAM_SEEK_END), 5u);
  EXPECT_EQ(stream->bytes().size(), 2u);  // seeking alone does not grow the stream

  std::uint8_t buffer[1];
  std::uint32_t read = 99;
  EXPECT_EQ(stream->Read(buffer, 1, &read), S_OK);
  EXPECT_EQ(read, 0u);

  write_all(*stream, {0xCC});
  // The write at position 5 has to fill indexes 2 to 4 with zeros before it puts 0xCC at index 5.
  EXPECT_EQ(contents(*stream), (Bytes{0xAA, 0xBB, 0, 0, 0, 0xCC}));
  EXPECT_EQ(stream->position(), 6u);
}

TEST(MemoryStream, SeekMovesFromEachOriginAndRefusesImpossiblePositions) {
  constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::uint32_t origin;
    std::int64_t move;
    HRESULT result;
    std::uint64_t position;  // after the call; the stream starts at 4 of 10 bytes
  };
  // From position 4 of 10, STREAM_SEEK_END with -10 gives 0 and is accepted, while -11 would give
  // -1 and is refused. STREAM_SEEK_CUR with int64_max would give 4 more than a signed 64-bit
  // position can hold, yet the same move from the start fits exactly. Origin 3 is none of the
  // three known ones.
  const Case cases[] = {
      {STREAM_SEEK_SET, 7, S_OK, 7},
      {STREAM_SEEK_CUR, -4, S_OK, 0},
      {STREAM_SEEK_CUR, 3, S_OK, 7},
      {STREAM_SEEK_END, -10, S_OK, 0},
      {STREAM_SEEK_END, 5, S_OK, 15},
      {STREAM_SEEK_SET, -1, STG_E_INVALIDFUNCTION, 4},
      {STREAM_SEEK_CUR, -5, STG_E_INVALIDFUNCTION, 4},
      {STREAM_SEEK_END, -11, STG_E_INVALIDFUNCTION, 4},
      {STREAM_SEEK_CUR, std::numeric_limits<std::int64_t>::min(), STG_E_INVALIDFUNCTION, 4},
      {STREAM_SEEK_CUR, int64_max, STG_E_INVALIDFUNCTION, 4},
      {STREAM_SEEK_SET, int64_max, S_OK, static_cast<std::uint64_t>(int64_max)},
      {3, 0, STG_E_INVALIDFUNCTION, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "origin " << c.origin << " move " << c.move);
    ComPtr<MemoryStream> stream = CreateMemoryStream(Bytes(10, 7));
    seek(*stream, 4, STREAM_SEEK_SET);
    // A refused seek must also write here: 99 has to become 4, the unchanged position.
    std::uint64_t position = 99;
    EXPECT_EQ(stream->Seek(c.move, c.origin, &position), c.result);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(stream->position(), c.position);
  }
}

TEST(MemoryStream, SetSizeShrinksOrZeroExtendsAndKeepsThePosition) {
  ComPtr<MemoryStream> stream = CreateMemoryStream();
  write_all(*stream, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(stream->SetSize(2), S_OK);
  EXPECT_EQ(contents(*stream), (Bytes{1, 2}));
  // The position may lie beyond the new end; shrinking does not pull it back to 2.
  EXPECT_EQ(stream->position(), 6u);
  // The bytes cut off must not come back when the stream grows again.
  EXPECT_EQ(stream->SetSize(5), S_OK);
  EXPECT_EQ(contents(*stream), (Bytes{1, 2, 0, 0, 0}));
  // The position is still 6 and the size is 5, so index 5 is filled with zero and the 9 lands at
  // index 6.
  write_all(*stream, {9});
  EXPECT_EQ(contents(*stream), (Bytes{1, 2, 0, 0, 0, 0, 9}));
}

TEST(MemoryStream, CloneSharesTheBytesAndKeepsItsOwnPosition) {
  ComPtr<MemoryStream> stream = CreateMemoryStream();
  write_all(*stream, {1, 2, 3});
  ComPtr<IStream> clone;
  ASSERT_EQ(stream->Clone(clone.put()), S_OK);
  EXPECT_EQ(seek(*clone, 0, STREAM_SEEK_CUR), 3u);  // starts where the original was

  // A writer patches a field through the clone while it goes on appending.
  seek(*clone, 0, STREAM_SEEK_SET);
  // Overwrites index 0 and leaves the clone at 1, while the original, still at 3, appends its byte
  // at index 3.
  write_all(*clone, {7});
  write_all(*stream, {4});
  EXPECT_EQ(contents(*stream), (Bytes{7, 2, 3, 4}));
  EXPECT_EQ(stream->position(), 4u);

  std::uint8_t buffer[8] = {};
  std::uint32_t read = 0;
  // Reading from 1, the clone also gets the 4 that was appended through the original.
  ASSERT_EQ(clone->Read(buffer, 8, &read), S_OK);
  EXPECT_EQ(Bytes(buffer, buffer + read), (Bytes{2, 3, 4}));

  // The bytes live as long as any of the streams.
  stream = nullptr;
  seek(*clone, 0, STREAM_SEEK_SET);
  ASSERT_EQ(clone->Read(buffer, 8, &read), S_OK);
  EXPECT_EQ(Bytes(buffer, buffer + read), (Bytes{7, 2, 3, 4}));
}

TEST(MemoryStream, WriteOfItsOwnBytesSurvivesGrowth) {
  ComPtr<MemoryStream> stream = CreateMemoryStream(Bytes(256, 0x5A));
  ComPtr<IStream> clone;
  ASSERT_EQ(stream->Clone(clone.put()), S_OK);
  seek(*clone, 0, STREAM_SEEK_END);
  // This is a view of the stream's own storage, not a copy. Writing it at the end grows the bytes
  // from 256 to 512, and if that moves them, the source of the write moves too, so Write must not
  // go on reading from the old place. The view may be stale afterwards, so the final check fetches
  // the bytes anew.
  const auto own = stream->bytes();
  std::uint32_t written = 0;
  ASSERT_EQ(clone->Write(own.data(), static_cast<std::uint32_t>(own.size()), &written), S_OK);
  EXPECT_EQ(written, 256u);
  EXPECT_EQ(contents(*stream), Bytes(512, 0x5A));
}

TEST(MemoryStream, GrowthBeyondTheLimitAnswersMediumFullAndChangesNothing) {
  ComPtr<MemoryStream> stream = CreateMemoryStream(Bytes{1, 2});
  // Seeking to the limit is allowed and does not grow the stream, so the test needs no huge
  // buffer: the single byte that follows would make the size max_size + 1.
  seek(*stream, static_cast<std::int64_t>(MemoryStream::max_size), STREAM_SEEK_SET);
  const std::uint8_t byte = 3;
  std::uint32_t written = 99;
  EXPECT_EQ(stream->Write(&byte, 1, &written), STG_E_MEDIUMFULL);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(stream->SetSize(MemoryStream::max_size + 1), STG_E_MEDIUMFULL);
  EXPECT_EQ(stream->reserve(MemoryStream::max_size + 1), STG_E_MEDIUMFULL);
  EXPECT_EQ(contents(*stream), (Bytes{1, 2}));
  // The refused write must not advance the position either.
  EXPECT_EQ(stream->position(), MemoryStream::max_size);
}

TEST(MemoryStream, CopyToCopiesFromThePositionAndCountsBothSides) {
  // The pattern repeats only after 256 bytes, so a piece copied to a wrong offset shows unless it
  // is off by a multiple of 256.
  Bytes source(200'000);
  for (std::size_t i = 0; i < source.size(); ++i)
    source[i] = static_cast<std::uint8_t>(i * 7);
  ComPtr<MemoryStream> from = CreateMemoryStream(source);
  ComPtr<MemoryStream> to = CreateMemoryStream();
  seek(*from, 10, STREAM_SEEK_SET);

  std::uint64_t read = 0;
  std::uint64_t written = 0;
  // Only 199,990 bytes remain after position 10. Asking for more is no error; the two counts tell
  // how much was copied.
  EXPECT_EQ(from->CopyTo(to.get(), 1'000'000, &read, &written), S_OK);
  EXPECT_EQ(read, source.size() - 10);
  EXPECT_EQ(written, source.size() - 10);
  EXPECT_EQ(contents(*to), Bytes(source.begin() + 10, source.end()));
  EXPECT_EQ(from->position(), source.size());

  EXPECT_EQ(from->CopyTo(nullptr, 1, &read, &written), STG_E_INVALIDPOINTER);
}

TEST(MemoryStream, CopyToStopsAtTheCountAndAtTheEnd) {
  const Bytes source{1, 2, 3, 4, 5, 6};
  ComPtr<MemoryStream> from = CreateMemoryStream(source);
  ComPtr<MemoryStream> to = CreateMemoryStream(Bytes{9, 9, 9, 9, 9, 9, 9, 9});
  seek(*from, 1, STREAM_SEEK_SET);
  seek(*to, 2, STREAM_SEEK_SET);
  std::uint64_t read = 0;
  std::uint64_t written = 0;
  EXPECT_EQ(from->CopyTo(to.get(), 3, &read, &written), S_OK);
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(written, 3u);
  // Bytes 2, 3 and 4 overwrite indexes 2 to 4 of the target, whose size stays 8.
  EXPECT_EQ(contents(*to), (Bytes{9, 9, 2, 3, 4, 9, 9, 9}));
  EXPECT_EQ(from->position(), 4u);
  EXPECT_EQ(to->position(), 5u);

  // Past the end nothing is copied and nothing moves.
  seek(*from, 100, STREAM_SEEK_SET);
  EXPECT_EQ(from->CopyTo(to.get(), 10, &read, &written), S_OK);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(from->position(), 100u);
  EXPECT_EQ(contents(*to), (Bytes{9, 9, 2, 3, 4, 9, 9, 9}));
}

// A clone shares the bytes: a copy into it over the bytes still to be read copies them as they
// were, and one that grows the bytes (and moves them) copies them whole.
TEST(MemoryStream, CopyToAClonesReadsTheBytesAsTheyWere) {
  Bytes source(300);
  for (std::size_t i = 0; i < source.size(); ++i)
    source[i] = static_cast<std::uint8_t>(i);
  ComPtr<MemoryStream> from = CreateMemoryStream(source);
  ComPtr<IStream> to;
  ASSERT_EQ(from->Clone(to.put()), S_OK);
  // The target starts at 100, inside the 300 bytes still to be read, so a plain copy in pieces
  // could read back what it had just written. The copy also grows the shared bytes to 400: the
  // first 100 as they were, then all 300.
  seek(*to, 100, STREAM_SEEK_SET);
  std::uint64_t read = 0;
  std::uint64_t written = 0;
  EXPECT_EQ(from->CopyTo(to.get(), 300, &read, &written), S_OK);
  EXPECT_EQ(read, 300u);
  EXPECT_EQ(written, 300u);
  Bytes expected(source.begin(), source.begin() + 100);
  expected.insert(expected.end(), source.begin(), source.end());
  EXPECT_EQ(contents(*from), expected);
}

TEST(MemoryStream, StatReportsSizeAndTypeWithoutAName) {
  ComPtr<MemoryStream> stream = CreateMemoryStream(Bytes(42, 1));
  STATSTG stat;
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(stat.type, STGTY_STREAM);
  EXPECT_EQ(stat.cbSize, 42u);
  // STATFLAG_DEFAULT is the flag that asks for the name, and even then none is given, so the
  // caller has nothing to free.
  EXPECT_EQ(stat.pwcsName, nullptr);
  EXPECT_EQ(stream->Stat(nullptr, STATFLAG_NONAME), STG_E_INVALIDPOINTER);
  EXPECT_EQ(stream->LockRegion(0, 1, 0), STG_E_INVALIDFUNCTION);
}

}  // namespace
}  // namespace com
