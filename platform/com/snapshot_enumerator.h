#pragma once
// The one implementation behind the enumerator interfaces that walk a fixed list: IEnumUnknown
// over objects, IEnumConnections over connections, IEnumConnectionPoints over points. The list
// is taken when the enumerator is made and never changes; each enumerator and each of its clones
// has its own cursor over it, and the list lives as long as any of them does.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/object.h"

namespace com {

// Traits name the interface, what the list stores and what Next writes out:
//   using Interface = IEnumUnknown;                // Next / Skip / Reset / Clone
//   using Item = ComPtr<IUnknown>;                 // the stored element
//   using Out = IUnknown*;                         // the element type of Next's array
//   static Out hand_out(const Item&);              // an element the caller owns (a new reference)
template <class Traits>
class SnapshotEnumerator final : public Object<typename Traits::Interface> {
 public:
  using Interface = typename Traits::Interface;
  using Item = typename Traits::Item;
  using Out = typename Traits::Out;
  using Items = std::vector<Item>;

  [[nodiscard]] static ComPtr<Interface> make(Items items) {
    return com::make<SnapshotEnumerator>(std::make_shared<const Items>(std::move(items)), 0);
  }

  SnapshotEnumerator(std::shared_ptr<const Items> items, std::size_t cursor)
      : items_(std::move(items)), cursor_(cursor) {}

  // Writes up to count elements, each owned by the caller, and moves the cursor past them.
  // S_OK when all count were written, S_FALSE when the list ended first. fetched may be null
  // only when count is 1, since otherwise the caller could not tell how many elements it owns.
  HRESULT Next(std::uint32_t count, Out* out, std::uint32_t* fetched) override {
    if (fetched) *fetched = 0;
    if (count == 0) return S_OK;
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    const std::size_t n = std::min<std::size_t>(count, items_->size() - cursor_);
    for (std::size_t i = 0; i < n; ++i)
      out[i] = Traits::hand_out((*items_)[cursor_ + i]);
    cursor_ += n;
    if (fetched) *fetched = static_cast<std::uint32_t>(n);
    return n == count ? S_OK : S_FALSE;
  }

  // Moves the cursor by count; S_FALSE, with the cursor at the end, when fewer remained.
  HRESULT Skip(std::uint32_t count) override {
    const std::size_t remaining = items_->size() - cursor_;
    if (count > remaining) {
      cursor_ = items_->size();
      return S_FALSE;
    }
    cursor_ += count;
    return S_OK;
  }

  HRESULT Reset() override {
    cursor_ = 0;
    return S_OK;
  }

  // A new enumerator over the same list at the same cursor; from then on the two move apart.
  HRESULT Clone(Interface** out) override {
    if (!out) return E_POINTER;
    *out = com::make<SnapshotEnumerator>(items_, cursor_).detach();
    return S_OK;
  }

 private:
  std::shared_ptr<const Items> items_;
  std::size_t cursor_;
};

}  // namespace com
