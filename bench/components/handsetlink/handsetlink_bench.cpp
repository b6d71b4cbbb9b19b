// How long the worker takes to list a folder of a phone and to move one ringtone, for the two
// backends: a folder the user added (or the desktop mounted) and gammu's dummy phone. The host's
// thread spends none of this time: it only posts the job and receives the reports.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "components/handsetlink/phone_backend.h"

namespace {

namespace fs = std::filesystem;
using handsetlink::Listing;
using handsetlink::MakeBackend;
using handsetlink::TransferControl;

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchFolder {
 public:
  // mkdtemp writes the generated name over the six X's in the string's own buffer, so pattern is
  // the real folder name only after the call succeeds; path_ is set in that case alone.
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "handsetlink-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  // The error_code overload reports a failed removal through its argument, so a file that cannot
  // be deleted does not throw out of the destructor.
  ~ScratchFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Only the first eight bytes look like a MIDI file: the MThd tag and a big-endian header length of
// 6. The rest is 0x40 filler. The copy does not check the vector's length, so size must be at
// least 8.
std::vector<std::uint8_t> Ringtone(std::size_t size) {
  std::vector<std::uint8_t> bytes(size, 0x40);
  const char header[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  std::copy(std::begin(header), std::end(header), bytes.begin());
  return bytes;
}

// Writes files named "tone 0.mid", "tone 1.mid" and so on, 2,000 bytes each, creating missing
// parent folders first. Each stream is a temporary, so the file is flushed and closed before the
// next one is opened.
void FillFolder(const fs::path& folder, int files) {
  fs::create_directories(folder);
  const std::vector<std::uint8_t> bytes = Ringtone(2000);
  for (int i = 0; i < files; ++i) {
    std::ofstream(folder / ("tone " + std::to_string(i) + ".mid"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
}

void BM_FolderPhoneListing(benchmark::State& state) {
  ScratchFolder scratch;
  FillFolder(scratch.path(), static_cast<int>(state.range(0)));
  auto backend = MakeBackend({handsetlink::kDeviceAddedFolder, "", "", scratch.path().string()});
  for (auto _ : state) {
    // A new Listing for each pass keeps entries and their storage from carrying over, so each pass
    // pays for its own allocations.
    Listing listing;
    if (!backend->List(u"", &listing).ok()) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(listing.entries.data());
  }
  // Counts files, not listings: with an argument of 1000, each iteration adds 1,000 items, which
  // makes runs of both sizes comparable per file.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FolderPhoneListing)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_DummyPhoneListing(benchmark::State& state) {
  ScratchFolder scratch;
  // The dummy phone is given the scratch folder itself as its last setting, and its file system
  // lies in "fs" below that. What is written to fs/incoming here is therefore listed as plain
  // "incoming".
  FillFolder(scratch.path() / "fs" / "incoming", static_cast<int>(state.range(0)));
  auto backend = MakeBackend({handsetlink::kDeviceGammu, "dummy", "none", scratch.path().string()});
  for (auto _ : state) {
    Listing listing;
    if (!backend->List(u"incoming", &listing).ok()) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(listing.entries.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DummyPhoneListing)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Upload, read back and delete of one 15 KiB ringtone.
void RoundTrip(benchmark::State& state, handsetlink::PhoneBackend& backend,
               const std::u16string& folder) {
  const std::vector<std::uint8_t> bytes = Ringtone(15360);
  for (auto _ : state) {
    TransferControl control;
    std::u16string id;
    std::vector<std::uint8_t> read;
    // The order matters: WriteFile yields the id that ReadFile and Delete use, and || stops at the
    // first step that fails. Comparing the bytes catches a transfer that reports success but
    // alters the data. The final Delete lets the next iteration upload bench.mid into a folder
    // without it.
    if (!backend.WriteFile(folder, u"bench.mid", bytes, control, &id).ok() ||
        !backend.ReadFile(id, control, &read).ok() || read != bytes || !backend.Delete(id).ok())
      state.SkipWithError("round trip failed");
  }
  // Each iteration moves the ringtone twice, up and back: 2 * 15,360 = 30,720 bytes. The delete
  // adds time but no bytes.
  state.SetBytesProcessed(state.iterations() * 2 * static_cast<std::int64_t>(bytes.size()));
}

void BM_FolderPhoneRoundTrip15KiB(benchmark::State& state) {
  ScratchFolder scratch;
  auto backend = MakeBackend({handsetlink::kDeviceAddedFolder, "", "", scratch.path().string()});
  RoundTrip(state, *backend, u"");
}
BENCHMARK(BM_FolderPhoneRoundTrip15KiB)->Unit(benchmark::kMicrosecond);

void BM_DummyPhoneRoundTrip15KiB(benchmark::State& state) {
  ScratchFolder scratch;
  // No FillFolder call here, so the folder that receives the upload has to be made by hand.
  fs::create_directories(scratch.path() / "fs" / "incoming");
  auto backend = MakeBackend({handsetlink::kDeviceGammu, "dummy", "none", scratch.path().string()});
  RoundTrip(state, *backend, u"incoming");
}
BENCHMARK(BM_DummyPhoneRoundTrip15KiB)->Unit(benchmark::kMicrosecond);

}  // namespace
