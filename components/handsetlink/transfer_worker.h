#pragma once
// The component's worker thread and the way back to the host: jobs run on the worker one after
// another in the order posted; a job hands its report to the HostMailbox, which runs it on the
// host's thread through a hidden msgqueue window. Reports are always run or dropped on the host,
// so the component objects they hold are released there.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/msgqueue/message.h"
#include "platform/msgqueue/window.h"

namespace handsetlink {

class HostMailbox {
 public:
  // A mailbox on the calling thread's queue; null when the thread has none.
  static std::shared_ptr<HostMailbox> Create();
  ~HostMailbox();

  // Any thread: queues report for the host and wakes it.
  void Deliver(std::function<void()> report);
  // Host thread: drops the window and every report not yet run.
  void Close();

 private:
  HostMailbox() = default;
  void RunReports();

  std::mutex mutex_;
  std::vector<std::function<void()>> reports_;
  std::unique_ptr<msgqueue::Window> window_;
  msgqueue::WindowId id_ = msgqueue::kNoWindow;
};

class TransferWorker {
 public:
  TransferWorker();
  // Stops like Stop.
  ~TransferWorker();
  TransferWorker(const TransferWorker&) = delete;
  TransferWorker& operator=(const TransferWorker&) = delete;

  // Any thread: queues job; false once stopping.
  bool Post(std::function<void()> job);
  // Runs job on the worker and waits for it: for the short calls that answer at once. False
  // once stopping (job not run).
  bool Call(const std::function<void()>& job);
  // Runs the jobs queued so far, then ends the thread. Not from a job.
  void Stop();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace handsetlink
