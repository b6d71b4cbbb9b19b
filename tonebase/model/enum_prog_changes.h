#pragma once
// The program-change collection of a track (coclass EnumProgChanges), made by the ProgChanges
// property (all channels, channel 0 first) and GetProgChangesTest (one channel): a copy of the
// sorted entries, event IDs and implicit-instrument markers alike, handed out as VT_I4 values.
// Unlike the other collections, Item reads an entry without moving the cursor and answers
// E_INVALIDARG for an index outside the array; Next answers S_OK even when fewer values than
// asked for remained (the fetched count tells).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_object.h"
#include "platform/com/enum_variant.h"
#include "platform/com/object.h"
#include "tonebase/midi_collections.h"

namespace tonebase {

class CEnumProgChanges final
    : public com::Object<com::IEnumVARIANT, com::Dispatch<IVARIANTCollection>> {
 public:
  using Entries = std::vector<std::int32_t>;

  // An empty collection without a sequence: what a client that creates the class gets.
  CEnumProgChanges();
  // keep_alive is the counted reference on the sequence the entries come from (may be null).
  CEnumProgChanges(Entries entries, com::IUnknown* keep_alive);
  // A clone's: the same entries at a cursor.
  CEnumProgChanges(std::shared_ptr<const Entries> entries, std::size_t cursor,
                   com::IUnknown* keep_alive);

  // --- IEnumVARIANT: items and fetched must be given -----------------------------------------
  com::HRESULT Next(std::uint32_t celt, com::VARIANT* items, std::uint32_t* fetched) override;
  // Moves the index by celt; past the end it stops at the end and answers S_FALSE.
  com::HRESULT Skip(std::uint32_t celt) override;
  com::HRESULT Reset() override;
  com::HRESULT Clone(com::IEnumVARIANT** out) override;

  // --- IVARIANTCollection ---------------------------------------------------------------------
  com::HRESULT get_NewEnum(com::IUnknown** ppEnum) override;
  com::HRESULT Item(std::int32_t Index, com::VARIANT* pvarItem) override;
  com::HRESULT get_Count(std::int32_t* pCount) override;

 private:
  // Shared between clones: no one changes it once made.
  std::shared_ptr<const Entries> entries_;
  std::size_t cursor_;
  com::ComPtr<com::IUnknown> sequence_ref_;
};

}  // namespace tonebase
