#pragma once
// The implementation side of IUnknown. A class derives from Object<I1, I2, ...> with the
// interfaces it implements; QueryInterface answers each of them and every interface they extend,
// IUnknown identity being the first interface's. Objects are made with make<T>(args...), which
// hands back the object's first reference; Release deletes it at zero. Every object counts as
// living in the module (module.h) of the library whose code constructs it, so that the library
// is not unloaded under it; aggregation.h lets an object be the inner part of another.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/com/com_ptr.h"
#include "platform/com/module.h"
#include "platform/com/unknown.h"

namespace com {

namespace detail {

[[noreturn]] inline void reference_count_underflow() {
  std::fputs("com: Release on an object whose reference count is already zero\n", stderr);
  std::abort();
}

}  // namespace detail

template <Interface... Interfaces>
class Object : public Interfaces... {
  static_assert(sizeof...(Interfaces) > 0, "Object<> needs at least one interface to implement");

 public:
  HRESULT QueryInterface(const IID& riid, void** object) override {
    if (!object) return E_POINTER;
    *object = find_interface(riid);
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  std::uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t Release() override {
    const std::uint32_t before = refs_.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 0) detail::reference_count_underflow();
    if (before == 1) delete this;
    return before - 1;
  }

  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

 protected:
  // Hidden, like this_module(): two libraries may hold the same instantiation, and each must
  // count in its own module.
  [[gnu::visibility("hidden")]] Object() noexcept { this_module().object_created(); }
  // For objects that must not keep their library loaded, such as the class objects a library
  // keeps for its whole life.
  struct Uncounted {};
  [[gnu::visibility("hidden")]] explicit Object(Uncounted) noexcept : counted_(false) {}
  [[gnu::visibility("hidden")]] virtual ~Object() {
    if (counted_) this_module().object_destroyed();
  }

  // The interface pointer for riid without a reference added, or null. A class that answers
  // more than its base list (a tear-off, a conditional interface) overrides this and calls the
  // base for the rest.
  virtual void* find_interface(const IID& riid) {
    if (riid == IUnknown::iid) return identity();
    void* found = nullptr;
    // The first listed interface whose chain has riid answers; || stops the fold there.
    (void)((interface_chain_has<Interfaces>(riid) && (found = static_cast<Interfaces*>(this))) ||
           ...);
    return found;
  }

  // This object's IUnknown: the one every QueryInterface for IUnknown answers.
  IUnknown* identity() { return static_cast<First*>(this); }

  // For an owner that keeps objects to hand out again: when the owner's reference is the only
  // one, adds a second and answers true. No other holder exists then, so nothing can change the
  // count meanwhile and a plain store does; the load pairs with the last other holder's Release,
  // so whatever that holder did to the object comes before the owner's reuse of it.
  bool share_if_sole() noexcept {
    if (refs_.load(std::memory_order_acquire) != 1) return false;
    refs_.store(2, std::memory_order_relaxed);
    return true;
  }

 private:
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
  std::atomic<std::uint32_t> refs_{1};
  bool counted_ = true;
};

// Makes a new object; the returned pointer holds its one reference.
template <class T, class... Args>
[[nodiscard]] ComPtr<T> make(Args&&... args) {
  return ComPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

}  // namespace com
