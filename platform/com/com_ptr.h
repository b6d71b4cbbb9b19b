#pragma once
// An owning pointer to a reference-counted interface. How a reference enters it is said at the
// call: ComPtr<T>::adopt(p) takes over a reference the caller owns, ComPtr<T>::share(p) adds one
// of its own; copies share, moves transfer. put() hands out the address of the pointer for an
// out-parameter that delivers a new reference.

#include <cstddef>
#include <type_traits>
#include <utility>

#include "platform/com/unknown.h"

namespace com {

template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}

  [[nodiscard]] static ComPtr adopt(T* p) noexcept {
    ComPtr r;
    r.p_ = p;
    return r;
  }
  [[nodiscard]] static ComPtr share(T* p) noexcept {
    ComPtr r;
    r.p_ = p;
    if (p) p->AddRef();
    return r;
  }

  ComPtr(const ComPtr& other) noexcept : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> ComPtr(const ComPtr<U>& other)
  noexcept : p_(other.get()) {
    if (p_) p_->AddRef();
  }
  template <class U>
  requires std::is_convertible_v<U*, T*> ComPtr(ComPtr<U>&& other)
  noexcept : p_(other.detach()) {}

  ~ComPtr() { reset(); }

  ComPtr& operator=(const ComPtr& other) noexcept {
    ComPtr(other).swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr(std::move(other)).swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // Releases what is held and answers the slot for an out-parameter.
  T** put() noexcept {
    reset();
    return &p_;
  }
  void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

  // Gives up ownership of the reference without releasing it.
  [[nodiscard]] T* detach() noexcept { return std::exchange(p_, nullptr); }

  void reset() noexcept {
    if (T* old = std::exchange(p_, nullptr)) old->Release();
  }
  void swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

  // QueryInterface for U; an empty pointer when this is empty or U is not answered.
  template <Interface U>
  [[nodiscard]] ComPtr<U> query() const noexcept {
    ComPtr<U> out;
    if (p_) p_->QueryInterface(U::iid, out.put_void());
    return out;
  }

  // Hands a new reference out through an out-parameter: E_POINTER for a null out.
  HRESULT copy_to(T** out) const noexcept {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }
  template <Interface U>
  HRESULT copy_to(U** out) const noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!p_) return E_NOINTERFACE;
    return p_->QueryInterface(U::iid, reinterpret_cast<void**>(out));
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

// Two pointers name the same object when their IUnknown identities are equal.
template <class A, class B>
bool same_object(const ComPtr<A>& a, const ComPtr<B>& b) {
  return a.template query<IUnknown>().get() == b.template query<IUnknown>().get();
}

}  // namespace com
