/*
 * Enumerates a fixed array of 32-bit entries as VARIANT values. The array is shared by an
 * enumerator and its clones, so cloning copies a pointer and a cursor, not the entries. Next and
 * Skip keep the cursor between 0 and the array size, which their subtractions rely on.
 */
#include "tonebase/model/enum_prog_changes.h"

#include <algorithm>
#include <utility>

namespace tonebase {

CEnumProgChanges::CEnumProgChanges() : CEnumProgChanges(Entries{}, nullptr) {}

CEnumProgChanges::CEnumProgChanges(Entries entries, com::IUnknown* keep_alive)
    : CEnumProgChanges(std::make_shared<const Entries>(std::move(entries)), 0, keep_alive) {}

CEnumProgChanges::CEnumProgChanges(std::shared_ptr<const Entries> entries, std::size_t cursor,
                                   com::IUnknown* keep_alive)
    : entries_(std::move(entries)),
      cursor_(cursor),
      sequence_ref_(com::ComPtr<com::IUnknown>::share(keep_alive)) {}

com::HRESULT CEnumProgChanges::Next(std::uint32_t celt, com::VARIANT* items,
                                    std::uint32_t* fetched) {
  if (!items || !fetched) return com::E_POINTER;
  // With 5 entries, the cursor at 3 and celt 4, two values are copied and the cursor ends at 5. At
  // the end n is 0, and the call still succeeds.
  const std::size_t n = std::min<std::size_t>(celt, entries_->size() - cursor_);
  for (std::size_t i = 0; i < n; ++i)
    items[i] = com::VARIANT((*entries_)[cursor_ + i]);
  cursor_ += n;
  *fetched = static_cast<std::uint32_t>(n);
  return com::S_OK;
}

com::HRESULT CEnumProgChanges::Skip(std::uint32_t celt) {
  // Comparing with what remains avoids adding celt to the cursor before the range is known.
  // Skipping exactly to the end is still S_OK.
  if (celt > entries_->size() - cursor_) {
    cursor_ = entries_->size();
    return com::S_FALSE;
  }
  cursor_ += celt;
  return com::S_OK;
}

com::HRESULT CEnumProgChanges::Reset() {
  cursor_ = 0;
  return com::S_OK;
}

com::HRESULT CEnumProgChanges::Clone(com::IEnumVARIANT** out) {
  if (!out) return com::E_POINTER;
  *out = com::make<CEnumProgChanges>(entries_, cursor_, sequence_ref_.get()).detach();
  return com::S_OK;
}

com::HRESULT CEnumProgChanges::get_NewEnum(com::IUnknown** ppEnum) {
  if (!ppEnum) return com::E_POINTER;
  *ppEnum = static_cast<com::IEnumVARIANT*>(
      com::make<CEnumProgChanges>(entries_, std::size_t{0}, sequence_ref_.get()).detach());
  return com::S_OK;
}

com::HRESULT CEnumProgChanges::Item(std::int32_t Index, com::VARIANT* pvarItem) {
  if (!pvarItem) return com::E_POINTER;
  // The index is checked against the whole array, not against what the cursor has left, so an
  // entry already passed can be read again. An empty collection refuses every index.
  if (Index < 0 || static_cast<std::size_t>(Index) >= entries_->size()) return com::E_INVALIDARG;
  *pvarItem = com::VARIANT((*entries_)[static_cast<std::size_t>(Index)]);
  return com::S_OK;
}

com::HRESULT CEnumProgChanges::get_Count(std::int32_t* pCount) {
  if (!pCount) return com::E_POINTER;
  *pCount = static_cast<std::int32_t>(entries_->size());
  return com::S_OK;
}

}  // namespace tonebase
