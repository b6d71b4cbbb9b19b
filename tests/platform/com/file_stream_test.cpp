/*
 * Runs file-backed streams against real files in a temporary directory. One stream either reads an
 * existing file or creates one for writing, and each mode refuses the other direction. The tests
 * compare what passes through a stream with the bytes on disk, follow the position through seeks
 * and clones, and check that operating system errors come back as storage status codes.
 */
#include "platform/com/file_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "tests/support/temp_dir.h"

namespace com {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A failure is recorded but does not stop the test, and the returned pointer may then be null.
ComPtr<IStream> open(const std::filesystem::path& path, FileStreamMode mode) {
  ComPtr<IStream> stream;
  EXPECT_EQ(OpenFileStream(path, mode, stream.put()), S_OK) << path;
  return stream;
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  // The temporary closes the file at the end of the statement, so the text is on disk before a
  // stream opens it.
  std::ofstream(path, std::ios::binary) << text;
}

// Makes a single read of at most 64 bytes, enough for the short files here; longer content would
// be cut off. Reaching the end early still counts as S_OK.
Bytes read_rest(IStream& stream) {
  Bytes out(64);
  std::uint32_t read = 0;
  EXPECT_EQ(stream.Read(out.data(), static_cast<std::uint32_t>(out.size()), &read), S_OK);
  out.resize(read);
  return out;
}

TEST(FileStream, CreateWritesAFileThatReadBack) {
  test_support::TempDir dir;
  const auto path = dir / "song.mid";
  write_file(path, "old content that must go");
  {
    // Create empties the existing file. The enclosing block closes the stream before the content
    // is compared.
    ComPtr<IStream> stream = open(path, FileStreamMode::Create);
    ASSERT_TRUE(stream);
    const std::uint8_t head[] = {'M', 'T'};
    std::uint32_t written = 0;
    ASSERT_EQ(stream->Write(head, 2, &written), S_OK);
    EXPECT_EQ(written, 2u);
    // Moves two bytes past the end. The next write lands at offset 4, which makes the size 5 and
    // leaves bytes 2 and 3 as zeros.
    ASSERT_EQ(stream->Seek(2, STREAM_SEEK_CUR, nullptr), S_OK);
    ASSERT_EQ(stream->Write(head, 1, &written), S_OK);
    EXPECT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize, 5u);
    EXPECT_EQ(stat.grfMode, STGM_WRITE);
    EXPECT_NE(stat.mtime, 0u);
  }
  EXPECT_EQ(read_file(path), (Bytes{'M', 'T', 0, 0, 'M'}));

  ComPtr<IStream> stream = open(path, FileStreamMode::Read);
  ASSERT_TRUE(stream);
  std::uint64_t end = 0;
  ASSERT_EQ(stream->Seek(-1, STREAM_SEEK_END, &end), S_OK);
  // One byte before the end of a 5-byte file is offset 4.
  EXPECT_EQ(end, 4u);
  EXPECT_EQ(read_rest(*stream), (Bytes{'M'}));
  EXPECT_EQ(read_rest(*stream), Bytes{});  // S_OK and nothing at the end
  // Six bytes back from 5 would be offset -1. The seek is refused and reports the unchanged
  // position, 5.
  EXPECT_EQ(stream->Seek(-6, STREAM_SEEK_END, &end), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(end, 5u);
}

TEST(FileStream, EachModeRefusesTheOtherDirection) {
  test_support::TempDir dir;
  const auto path = dir / "a.mid";
  write_file(path, "abc");
  std::uint8_t byte = 0;
  std::uint32_t count = 99;

  ComPtr<IStream> reader = open(path, FileStreamMode::Read);
  EXPECT_EQ(reader->Write(&byte, 1, &count), STG_E_ACCESSDENIED);
  // Refused calls still write the count, replacing the preset 99.
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(reader->SetSize(0), STG_E_ACCESSDENIED);

  ComPtr<IStream> writer = open(dir / "b.mid", FileStreamMode::Create);
  EXPECT_EQ(writer->Read(&byte, 1, &count), STG_E_ACCESSDENIED);
  // Neither the refused write nor the refused SetSize changed the file.
  EXPECT_EQ(read_file(path), (Bytes{'a', 'b', 'c'}));
}

TEST(FileStream, ClonesReadTheFileIndependently) {
  test_support::TempDir dir;
  const auto path = dir / "a.mid";
  write_file(path, "abcdef");
  ComPtr<IStream> stream = open(path, FileStreamMode::Read);
  ASSERT_EQ(stream->Seek(2, STREAM_SEEK_SET, nullptr), S_OK);
  ComPtr<IStream> clone;
  // The clone begins at the original's position, offset 2, and keeps it while the original is read
  // to the end.
  ASSERT_EQ(stream->Clone(clone.put()), S_OK);
  EXPECT_EQ(read_rest(*stream), (Bytes{'c', 'd', 'e', 'f'}));
  stream = nullptr;  // the clone keeps the file open
  EXPECT_EQ(read_rest(*clone), (Bytes{'c', 'd', 'e', 'f'}));
}

TEST(FileStream, OpenFailuresAnswerTheStorageCodes) {
  test_support::TempDir dir;
  write_file(dir / "locked.mid", "x");
  ::chmod((dir / "locked.mid").c_str(), 0);
  std::filesystem::create_directory(dir / "folder");
  write_file(dir / "plain.mid", "x");

  struct Case {
    const char* name;
    FileStreamMode mode;
    HRESULT result;
  };
  // A missing folder and a file used as a folder both answer as not found, for Create as well. An
  // existing folder or a file without permissions answers access denied.
  const Case cases[] = {
      {"missing.mid", FileStreamMode::Read, STG_E_FILENOTFOUND},
      {"no-folder/missing.mid", FileStreamMode::Read, STG_E_FILENOTFOUND},
      {"no-folder/new.mid", FileStreamMode::Create, STG_E_FILENOTFOUND},
      {"plain.mid/inside.mid", FileStreamMode::Create, STG_E_FILENOTFOUND},
      {"folder", FileStreamMode::Read, STG_E_ACCESSDENIED},
      {"folder", FileStreamMode::Create, STG_E_ACCESSDENIED},
      {"locked.mid", FileStreamMode::Read, STG_E_ACCESSDENIED},
      {"locked.mid", FileStreamMode::Create, STG_E_ACCESSDENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Permissions do not bind the superuser.
    if (::geteuid() == 0 && std::string(c.name) == "locked.mid") continue;
    // A non-null dummy, never dereferenced, shows that a failed open sets the pointer to null.
    IStream* stream = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(OpenFileStream(dir / c.name, c.mode, &stream), c.result);
    EXPECT_EQ(stream, nullptr);
  }
  EXPECT_EQ(OpenFileStream(dir / "plain.mid", FileStreamMode::Read, nullptr), E_POINTER);
}

}  // namespace
}  // namespace com
