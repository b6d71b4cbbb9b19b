#pragma once
// The living objects and explicit locks of one component library, from which the library's
// DllCanUnloadNow answers whether the host may unload it. Every shared library (and program)
// has counts of its own: this_module() is hidden from the dynamic linker, so the code of a
// library always reaches its own counts, never those of the shared runtime or of another library.

#include <atomic>
#include <cstdint>

#include "platform/com/hresult.h"

namespace com {

// All members may be called from any thread; the counts change atomically.
class Module {
 public:
  constexpr Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Object<> calls these from its constructor and destructor.
  void object_created() noexcept;
  void object_destroyed() noexcept;

  // The explicit locks of IClassFactory::LockServer. unlock answers E_UNEXPECTED, and changes
  // nothing, when there is no lock to release.
  void lock() noexcept;
  HRESULT unlock() noexcept;

  std::uint32_t objects() const noexcept { return objects_.load(std::memory_order_acquire); }
  std::uint32_t locks() const noexcept { return locks_.load(std::memory_order_acquire); }

  // S_OK when no object and no lock is alive, S_FALSE otherwise: DllCanUnloadNow's answer.
  HRESULT can_unload_now() const noexcept;

 private:
  std::atomic<std::uint32_t> objects_{0};
  std::atomic<std::uint32_t> locks_{0};
};

// The counts of the library (or program) whose code makes this call. The state lives in
// constant-initialised storage, so objects made or destroyed during static construction or
// destruction still count safely.
[[gnu::visibility("hidden")]] inline Module& this_module() noexcept {
  static constinit Module module;
  return module;
}

}  // namespace com
