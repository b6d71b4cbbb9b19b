/*
 * Turns a sequence into its saved bytes, and runs the library's asynchronous commands as if they
 * were blocking calls. A sink connected for the whole life of AsyncCommands counts the End events,
 * and Run pumps messages until that count moves.
 */
#include "tests/ringsmith/editing/undo/undo_test_support.h"

#include <chrono>
#include <functional>
#include <thread>

#include "platform/com/connection_point.h"
#include "platform/com/memory_stream.h"
#include "platform/com/persist.h"

namespace undo_test {

// Each failure gives an empty vector, which callers can test for. The false passed to Save leaves
// the sequence's dirty flag as it was.
std::vector<std::uint8_t> SavedBytes(tonebase::IMIDISequence& sequence) {
  auto persist =
      com::ComPtr<tonebase::IMIDISequence>::share(&sequence).query<com::IPersistStream>();
  auto stream = com::CreateMemoryStream();
  if (!persist || !stream || com::failed(persist->Save(stream.get(), false))) return {};
  const auto bytes = stream->bytes();
  return {bytes.begin(), bytes.end()};
}

// Counts ends instead of setting a flag, so nothing has to be reset between commands.
class AsyncCommands::EndSink final : public com::DispatchSink<tonebase::IMIDIAsyncCommandEvents> {
 public:
  com::HRESULT Progress(std::int32_t) override { return com::S_OK; }
  com::HRESULT End() override {
    ++ends;
    return com::S_OK;
  }
  com::HRESULT SetString(std::uint32_t, std::uint32_t, std::int32_t, std::int32_t) override {
    return com::S_OK;
  }
  int ends = 0;
};

AsyncCommands::AsyncCommands(tonebase::IMIDISequence& sequence)
    : sequence_(com::ComPtr<tonebase::IMIDISequence>::share(&sequence)),
      sink_(com::make<EndSink>()) {
  auto container = sequence_.query<com::IConnectionPointContainer>();
  if (container && com::succeeded(container->FindConnectionPoint(
                       tonebase::IMIDIAsyncCommandEvents::iid, point_.put())))
    point_->Advise(sink_.get(), &cookie_);
}

AsyncCommands::~AsyncCommands() {
  if (point_) point_->Unadvise(cookie_);
}

bool AsyncCommands::Run(std::uint32_t command, std::uint32_t param1, std::uint32_t param2,
                        const std::function<void()>& pump) {
  auto async = sequence_.query<tonebase::IMIDIAsyncCommand>();
  if (!async || !point_) return false;
  // Read before Exec, so that an End arriving during the call itself is not missed.
  const int ends = sink_->ends;
  // The notify window of the previous command closes on a message of its own.
  com::HRESULT hr = com::E_FAIL;
  // E_FAIL is taken as busy and tried again after pumping, up to 1000 times; another result ends
  // the loop at once.
  for (int i = 0; i < 1000 && (hr = async->Exec(command, param1, param2)) == com::E_FAIL; ++i)
    pump();
  // Only E_PENDING means that the command has started and that an End will follow.
  if (hr != com::E_PENDING) return false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (sink_->ends == ends) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    pump();
    std::this_thread::yield();
  }
  return true;
}

}  // namespace undo_test
