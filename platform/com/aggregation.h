#pragma once
// Aggregation: an object made as the inner part of an outer object. The inner object delegates
// QueryInterface, AddRef and Release of every one of its interfaces to the outer one, so that
// clients see a single object with the outer identity; the outer object alone holds the inner
// one's own IUnknown (the non-delegating one), answers its interfaces by asking it, and destroys
// it by releasing it. make_aggregated<T>(outer) makes such an inner object of any non-final
// Object<...> class T.

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "platform/com/com_ptr.h"
#include "platform/com/object.h"
#include "platform/com/unknown.h"

namespace com {

// T living inside an aggregate: every IUnknown member goes to the outer object. The outer
// pointer is not a reference; the outer object outlives its parts.
template <class T>
class Contained final : public T {
 public:
  template <class... Args>
  explicit Contained(IUnknown* outer, Args&&... args)
      : T(std::forward<Args>(args)...), outer_(outer) {}

  HRESULT QueryInterface(const IID& riid, void** object) override {
    return outer_->QueryInterface(riid, object);
  }
  std::uint32_t AddRef() override { return outer_->AddRef(); }
  std::uint32_t Release() override { return outer_->Release(); }

  // T's own interface for riid (IUnknown excluded), without a reference; null if T has none.
  void* own_interface(const IID& riid) {
    if (riid == IUnknown::iid) return nullptr;
    return this->find_interface(riid);
  }

 private:
  IUnknown* outer_;
};

// The non-delegating IUnknown of an inner object: the one pointer the outer object holds. It
// counts the references of the inner object and deletes it at zero; its QueryInterface answers
// itself for IUnknown and the inner object's interfaces, whose references (like every reference
// to them) are references to the outer object.
template <class T>
class Aggregated final : public IUnknown {
 public:
  template <class... Args>
  explicit Aggregated(IUnknown* outer, Args&&... args)
      : contained_(outer, std::forward<Args>(args)...) {}
  Aggregated(const Aggregated&) = delete;
  Aggregated& operator=(const Aggregated&) = delete;

  HRESULT QueryInterface(const IID& riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IUnknown::iid) {
      *object = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *object = contained_.own_interface(riid);
    if (!*object) return E_NOINTERFACE;
    contained_.AddRef();
    return S_OK;
  }
  std::uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t Release() override {
    const std::uint32_t before = refs_.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 0) detail::reference_count_underflow();
    if (before == 1) delete this;
    return before - 1;
  }

  // The inner object, for the code that made it.
  T& object() { return contained_; }

 private:
  ~Aggregated() = default;

  std::atomic<std::uint32_t> refs_{1};
  Contained<T> contained_;
};

// Makes T as the inner part of `outer` (which must not be null) and answers its non-delegating
// IUnknown with the one reference, for the outer object to keep. May throw what T's constructor
// or the allocation throws.
template <class T, class... Args>
[[nodiscard]] ComPtr<IUnknown> make_aggregated(IUnknown* outer, Args&&... args) {
  static_assert(!std::is_final_v<T>, "make_aggregated<T>: a final class cannot be aggregated");
  return ComPtr<IUnknown>::adopt(new Aggregated<T>(outer, std::forward<Args>(args)...));
}

}  // namespace com
