/*
 * Carries work from the host's thread to a worker and results back. TransferWorker queues jobs
 * under a mutex and runs them in Run; HostMailbox queues reports under its own mutex and posts a
 * window message so that RunReports executes them on the window's thread. Neither class holds its
 * lock while running queued functions, so these may queue more.
 */
#include "components/handsetlink/transfer_worker.h"

#include <future>

namespace handsetlink {

namespace {
constexpr std::uint32_t WM_HANDSET_REPORTS = msgqueue::WM_USER + 1;
}  // namespace

std::shared_ptr<HostMailbox> HostMailbox::Create() {
  std::shared_ptr<HostMailbox> mailbox(new HostMailbox());
  // The window belongs to the mailbox, so a shared pointer in its handler would form a cycle and
  // neither would be freed.
  std::weak_ptr<HostMailbox> weak = mailbox;
  mailbox->window_ = msgqueue::Window::create([weak](const msgqueue::Message& message) {
    if (message.number == WM_HANDSET_REPORTS) {
      if (std::shared_ptr<HostMailbox> self = weak.lock()) self->RunReports();
    }
    return msgqueue::LResult{0};
  });
  if (!mailbox->window_) return nullptr;
  mailbox->id_ = mailbox->window_->id();
  return mailbox;
}

HostMailbox::~HostMailbox() = default;

void HostMailbox::Deliver(std::function<void()> report) {
  msgqueue::WindowId id = msgqueue::kNoWindow;
  {
    const std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
    id = id_;
  }
  if (id != msgqueue::kNoWindow) msgqueue::post_message(id, WM_HANDSET_REPORTS);
}

void HostMailbox::RunReports() {
  std::vector<std::function<void()>> due;
  {
    const std::lock_guard lock(mutex_);
    // One message takes every waiting report; messages posted for the others then find an empty
    // list.
    due.swap(reports_);
  }
  for (std::function<void()>& report : due)
    report();
}

void HostMailbox::Close() {
  // Declared outside the locked block so that the reports are destroyed after the mutex is
  // released.
  std::vector<std::function<void()>> dropped;
  {
    const std::lock_guard lock(mutex_);
    dropped.swap(reports_);
    id_ = msgqueue::kNoWindow;
  }
  window_.reset();
}

TransferWorker::TransferWorker() : thread_([this] { Run(); }) {}

TransferWorker::~TransferWorker() {
  Stop();
}

bool TransferWorker::Post(std::function<void()> job) {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

// Capturing by reference works because this waits until the job has run. Called from a job it
// would wait forever, as the worker is busy with the caller.
bool TransferWorker::Call(const std::function<void()>& job) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  if (!Post([&job, &done] {
        job();
        done.set_value();
      }))
    return false;
  finished.wait();
  return true;
}

void TransferWorker::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void TransferWorker::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // An empty queue here means stopping, so jobs accepted before Stop still run.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace handsetlink
