#include "tonebase/sequence/async_command_worker.h"

#include <array>
#include <system_error>

#include "platform/msgqueue/window.h"
#include "tonebase/sequence/command_thread.h"

namespace tonebase {

namespace {

// Carries the worker's reports to the notify window: progress posted, the rest sent, so that
// the worker goes on only once the window's thread has handled them.
class WindowReporter final : public CommandReporter {
 public:
  explicit WindowReporter(msgqueue::WindowId window) : window_(window) {}

  void SetString(std::uint32_t placement, std::uint32_t string, std::int32_t item,
                 std::int32_t count) override {
    const std::array<std::uint32_t, 4> values = {
        placement, string, static_cast<std::uint32_t>(item), static_cast<std::uint32_t>(count)};
    msgqueue::send_message(window_, WM_SEQCMD_SETSTRING,
                           reinterpret_cast<msgqueue::WParam>(values.data()));
  }
  void Progress(std::int32_t percent) override {
    msgqueue::post_message(window_, WM_SEQCMD_PROGRESS, static_cast<msgqueue::WParam>(percent));
  }
  void TrackState(std::uint32_t track_id, com::IStream* snapshot) override {
    msgqueue::send_message(window_, WM_SEQCMD_TRACKSTATE, track_id,
                           reinterpret_cast<msgqueue::LParam>(snapshot));
  }

 private:
  const msgqueue::WindowId window_;
};

}  // namespace

CAsyncCommandWorker::CAsyncCommandWorker(CMIDISequence& sequence)
    : window_(sequence), sequence_(sequence) {}

CAsyncCommandWorker::~CAsyncCommandWorker() {
  Stop();
}

com::HRESULT CAsyncCommandWorker::Exec(std::uint32_t command, std::uint32_t param1,
                                       std::uint32_t param2) {
  if (window_.exists() || !window_.Create()) return com::E_FAIL;
  const com::HRESULT hr = Start(CommandRequest{command, param1, param2}, window_.id());
  if (com::failed(hr)) {
    // The caller holds the sequence, so the window's reference is not the last.
    window_.Destroy();
    return hr;
  }
  return com::E_PENDING;
}

com::HRESULT CAsyncCommandWorker::StartCommand(std::uint32_t command, std::uint32_t param1,
                                               std::uint32_t param2) {
  // Without Exec there is no window of this command to report to.
  return Start(CommandRequest{command, param1, param2}, msgqueue::kNoWindow);
}

com::HRESULT CAsyncCommandWorker::Start(const CommandRequest& request, msgqueue::WindowId window) {
  if (worker_running_.load()) return com::E_FAIL;
  // A worker that is no longer running has at most its last message to post: quick to wait for.
  if (worker_.joinable()) worker_.join();
  // Here rather than on the worker: an Abort right after the start must find the worker busy,
  // and an abort that did not wait for the last command must not stop this one.
  abort_.reset();
  idle_.reset();
  worker_running_.store(true);
  try {
    worker_ = std::thread(&CAsyncCommandWorker::Run, this, request, window);
  } catch (const std::system_error&) {
    worker_running_.store(false);
    idle_.set();
    return com::E_FAIL;
  }
  return com::S_OK;
}

com::HRESULT CAsyncCommandWorker::Abort() {
  if (idle_.is_set()) return com::S_OK;
  if (abort_.is_set()) return com::E_PENDING;
  abort_.set();
  // The worker waits for this very thread to finish handling its text: it sees the abort once
  // the handler returns, and End follows.
  if (window_.blocks_worker()) return com::E_PENDING;
  idle_.wait_dispatching();
  abort_.reset();
  return com::S_OK;
}

com::HRESULT CAsyncCommandWorker::SetAbortTimeout(std::int32_t timeout) {
  abort_timeout_ = timeout;
  return com::S_OK;
}

void CAsyncCommandWorker::Stop() {
  if (!worker_.joinable()) return;
  if (worker_running_.load()) abort_.set();
  worker_.join();
}

void CAsyncCommandWorker::Run(CommandRequest request, msgqueue::WindowId window) {
  const CommandWorkerScope scope;
  WindowReporter reporter(window);
  RunCommand(sequence_, request, abort_, reporter);
  worker_running_.store(false);
  idle_.set();
  msgqueue::post_message(window, WM_SEQCMD_END);
}

}  // namespace tonebase
