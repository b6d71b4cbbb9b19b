#pragma once
// IEnumUnknown, the enumerator that hands out objects as IUnknown references, and a ready
// implementation over a fixed list of objects. Collections that walk a list they took when made
// answer make_enum_unknown(list); clones are independent cursors over the same list, and the
// enumerator keeps a reference on every object in it.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/snapshot_enumerator.h"
#include "platform/com/unknown.h"

namespace com {

struct IEnumUnknown : IUnknown {
  static constexpr IID iid = make_guid("{00000100-0000-0000-C000-000000000046}");

  // Writes up to count references into items, each owned by the caller; *fetched (which may be
  // null only when count is 1) receives how many. S_OK when count were written, S_FALSE when the
  // enumeration ended first; a null items array answers E_POINTER.
  virtual HRESULT Next(std::uint32_t count, IUnknown** items, std::uint32_t* fetched) = 0;
  // S_FALSE when fewer than count remained; the cursor is then at the end.
  virtual HRESULT Skip(std::uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  // A new enumerator at the same position, moving on its own from then on.
  virtual HRESULT Clone(IEnumUnknown** out) = 0;
};

struct EnumUnknownTraits {
  using Interface = IEnumUnknown;
  using Item = ComPtr<IUnknown>;
  using Out = IUnknown*;
  static IUnknown* hand_out(const ComPtr<IUnknown>& item) {
    return ComPtr<IUnknown>(item).detach();
  }
};

using EnumUnknown = SnapshotEnumerator<EnumUnknownTraits>;
extern template class SnapshotEnumerator<EnumUnknownTraits>;

// An enumerator over items in their order; null entries are handed out as null.
[[nodiscard]] ComPtr<IEnumUnknown> make_enum_unknown(std::vector<ComPtr<IUnknown>> items);

// Reads items to their end in batches and hands each to visit(const ComPtr<IUnknown>&), which
// answers false to stop. Every reference is released after its visit, also those of a batch cut
// short. The failure of Next, or S_OK.
template <class Visit>
HRESULT for_each_item(IEnumUnknown& items, Visit visit) {
  std::array<IUnknown*, 256> batch{};
  for (;;) {
    std::uint32_t fetched = 0;
    const HRESULT hr = items.Next(static_cast<std::uint32_t>(batch.size()), batch.data(), &fetched);
    if (failed(hr)) return hr;
    bool go_on = true;
    for (std::uint32_t i = 0; i < fetched; ++i) {
      const auto item = ComPtr<IUnknown>::adopt(batch[i]);
      go_on = go_on && visit(item);
    }
    if (!go_on || hr == S_FALSE || fetched == 0) return S_OK;
  }
}

}  // namespace com
