#pragma once
// The channel collection of a track (coclass EnumInstruments), made by the Instruments property:
// the channels 0..15 that carry at least one channel event when it is made, ascending, handed out
// as VT_UI4 values. Next answers S_OK even when fewer values than asked for remained (the fetched
// count tells); Item moves the cursor to the value it answers; Clone asks the track again, so a
// clone shows the channels as they are at that moment.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_object.h"
#include "platform/com/enum_variant.h"
#include "platform/com/object.h"
#include "tonebase/midi_collections.h"

namespace tonebase {

class CMIDISequence;

class CEnumInstruments final
    : public com::Object<com::IEnumVARIANT, com::Dispatch<IVARIANTCollection>> {
 public:
  CEnumInstruments(CMIDISequence* owner, std::uint32_t track_id,
                   std::vector<std::uint32_t> channels, com::IUnknown* keep_alive);

  // --- IEnumVARIANT: items and fetched must be given -----------------------------------------
  com::HRESULT Next(std::uint32_t celt, com::VARIANT* items, std::uint32_t* fetched) override;
  // S_FALSE, with the cursor at the end, when the list ended first.
  com::HRESULT Skip(std::uint32_t celt) override;
  com::HRESULT Reset() override;
  // A new list from the track in its present state, at the same index (or its end); E_FAIL once
  // the track is gone.
  com::HRESULT Clone(com::IEnumVARIANT** out) override;

  // --- IVARIANTCollection ---------------------------------------------------------------------
  com::HRESULT get_NewEnum(com::IUnknown** ppEnum) override;
  // Resets, skips Index and answers the channel there, leaving the cursor on it; E_FAIL past the
  // last one.
  com::HRESULT Item(std::int32_t Index, com::VARIANT* pvarItem) override;
  com::HRESULT get_Count(std::int32_t* pCount) override;

 private:
  com::HRESULT Rebuilt(std::size_t cursor, com::ComPtr<CEnumInstruments>* out) const;

  std::vector<std::uint32_t> channels_;
  std::size_t cursor_ = 0;
  std::uint32_t track_id_;
  CMIDISequence* owner_;
  com::ComPtr<com::IUnknown> sequence_ref_;
};

}  // namespace tonebase
