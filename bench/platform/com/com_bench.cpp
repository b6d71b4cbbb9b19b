// The hot paths of the component runtime: moving 64 KiB chunks through a memory stream (files
// and event streams travel this way), and the reference counting and interface lookup that
// every call across an interface pays for.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/com/memory_stream.h"
#include "platform/com/object.h"

namespace {

constexpr std::uint32_t kChunk = 64 * 1024;

// Writes `range(0)` chunks into a fresh stream, rewinds it and reads them all back.
void BM_MemoryStreamWriteRead64KiB(benchmark::State& state) {
  const auto chunks = static_cast<int>(state.range(0));
  std::vector<std::uint8_t> in(kChunk, 0x5A);
  std::vector<std::uint8_t> out(kChunk);
  for (auto _ : state) {
    com::ComPtr<com::MemoryStream> stream = com::CreateMemoryStream();
    for (int i = 0; i < chunks; ++i)
      stream->Write(in.data(), kChunk, nullptr);
    stream->Seek(0, com::STREAM_SEEK_SET, nullptr);
    for (int i = 0; i < chunks; ++i)
      stream->Read(out.data(), kChunk, nullptr);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{chunks} * kChunk * 2);
}
BENCHMARK(BM_MemoryStreamWriteRead64KiB)->Arg(16)->Arg(256);

// Rewrites the same 64 KiB chunks in place: the copying alone, without growth.
void BM_MemoryStreamRewrite64KiB(benchmark::State& state) {
  std::vector<std::uint8_t> in(kChunk, 0x5A);
  std::vector<std::uint8_t> out(kChunk);
  com::ComPtr<com::MemoryStream> stream = com::CreateMemoryStream();
  for (auto _ : state) {
    stream->Seek(0, com::STREAM_SEEK_SET, nullptr);
    stream->Write(in.data(), kChunk, nullptr);
    stream->Seek(0, com::STREAM_SEEK_SET, nullptr);
    stream->Read(out.data(), kChunk, nullptr);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{kChunk} * 2);
}
BENCHMARK(BM_MemoryStreamRewrite64KiB);

struct IFirst : com::IUnknown {
  static constexpr com::IID iid = com::make_guid("{9F3E2A10-0000-4000-8000-000000000001}");
  virtual int First() = 0;
};
struct ISecond : com::IUnknown {
  static constexpr com::IID iid = com::make_guid("{9F3E2A10-0000-4000-8000-000000000002}");
  virtual int Second() = 0;
};
struct IThird : com::IUnknown {
  static constexpr com::IID iid = com::make_guid("{9F3E2A10-0000-4000-8000-000000000003}");
  virtual int Third() = 0;
};

class Sample final : public com::Object<IFirst, ISecond, IThird> {
 public:
  int First() override { return 1; }
  int Second() override { return 2; }
  int Third() override { return 3; }
};

// One AddRef and one Release per iteration, through an interface pointer.
void BM_AddRefRelease(benchmark::State& state) {
  com::ComPtr<IFirst> object = com::make<Sample>();
  com::IUnknown* unknown = object.get();
  for (auto _ : state) {
    benchmark::DoNotOptimize(unknown);
    unknown->AddRef();
    unknown->Release();
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_AddRefRelease);

// QueryInterface for the last listed interface and the Release of what it answered.
void BM_QueryInterface(benchmark::State& state) {
  com::ComPtr<IFirst> object = com::make<Sample>();
  com::IUnknown* unknown = object.get();
  for (auto _ : state) {
    benchmark::DoNotOptimize(unknown);
    void* third = nullptr;
    unknown->QueryInterface(IThird::iid, &third);
    benchmark::DoNotOptimize(third);
    static_cast<IThird*>(third)->Release();
  }
}
BENCHMARK(BM_QueryInterface);

}  // namespace
