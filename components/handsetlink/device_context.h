#pragma once
// What every object of one opened phone shares: the backend (used on the worker only), the
// worker, the host's mailbox, the phone's name and the component's last-error text (host
// thread only). Items keep it alive, so a folder or file outlives the device object.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/handsetlink/phone_backend.h"
#include "components/handsetlink/transfer_worker.h"

namespace handsetlink {

// The transfers that Shutdown must stop. Any thread.
class TransferRegistry {
 public:
  void Add(const std::shared_ptr<TransferControl>& control) {
    const std::lock_guard lock(mutex_);
    std::erase_if(controls_, [](const auto& weak) { return weak.expired(); });
    controls_.push_back(control);
  }
  void CancelAll() {
    const std::lock_guard lock(mutex_);
    for (const auto& weak : controls_) {
      if (const auto control = weak.lock()) control->cancelled = true;
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<TransferControl>> controls_;
};

struct ComponentState {
  std::shared_ptr<TransferWorker> worker;
  std::shared_ptr<HostMailbox> mailbox;
  TransferRegistry transfers;
  std::u16string last_error;  // host thread only
};

struct DeviceContext {
  std::shared_ptr<ComponentState> component;
  std::shared_ptr<PhoneBackend> backend;
  std::uint32_t device_id = 0;
  std::u16string device_name;

  void SetError(std::u16string text) const { component->last_error = std::move(text); }
};

}  // namespace handsetlink
