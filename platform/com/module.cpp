#include "platform/com/module.h"

namespace com {

void Module::object_created() noexcept {
  objects_.fetch_add(1, std::memory_order_relaxed);
}

void Module::object_destroyed() noexcept {
  objects_.fetch_sub(1, std::memory_order_acq_rel);
}

void Module::lock() noexcept {
  locks_.fetch_add(1, std::memory_order_relaxed);
}

HRESULT Module::unlock() noexcept {
  std::uint32_t current = locks_.load(std::memory_order_relaxed);
  do {
    // An unbalanced unlock would wrap the count and keep the library loaded for good.
    if (current == 0) return E_UNEXPECTED;
  } while (!locks_.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel,
                                         std::memory_order_relaxed));
  return S_OK;
}

HRESULT Module::can_unload_now() const noexcept {
  return objects() == 0 && locks() == 0 ? S_OK : S_FALSE;
}

}  // namespace com
