#pragma once
// The track collection of a sequence (coclass EnumMIDITracks), made by EnumMIDITracks and the
// Tracks property. It copies nothing: every step reads the sequence's track table as it is then,
// in ascending track ID, so tracks added or destroyed meanwhile are seen or missed according to
// where the cursor stands. Next answers S_OK even when fewer tracks than asked for remained (the
// fetched count tells); Item moves the cursor to the track it answers.

#include <cstdint>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_object.h"
#include "platform/com/enum_unknown.h"
#include "platform/com/enum_variant.h"
#include "platform/com/object.h"
#include "tonebase/midi_collections.h"
#include "tonebase/midi_track.h"

namespace tonebase {

class CMIDISequence;

class CEnumMIDITracks final
    : public com::Object<com::IEnumUnknown, com::IEnumVARIANT, com::Dispatch<IDispCollection>> {
 public:
  // flags is stored and not used. keep_alive is the counted reference on owner.
  CEnumMIDITracks(CMIDISequence* owner, std::uint32_t flags, com::IUnknown* keep_alive);

  std::uint32_t flags() const { return flags_; }

  // --- IEnumUnknown and IEnumVARIANT: items and fetched must be given -----------------------
  com::HRESULT Next(std::uint32_t celt, com::IUnknown** items, std::uint32_t* fetched) override;
  com::HRESULT Next(std::uint32_t celt, com::VARIANT* items, std::uint32_t* fetched) override;
  // S_FALSE when the table ended first.
  com::HRESULT Skip(std::uint32_t celt) override;
  com::HRESULT Reset() override;
  com::HRESULT Clone(com::IEnumUnknown** out) override;
  com::HRESULT Clone(com::IEnumVARIANT** out) override;

  // --- IDispCollection ------------------------------------------------------------------------
  com::HRESULT get_NewEnum(com::IUnknown** ppEnum) override;
  // Resets, skips Index and answers the track there, leaving the cursor on it; E_FAIL past the
  // last track.
  com::HRESULT Item(std::int32_t Index, com::IDispatch** ppItem) override;
  com::HRESULT get_Count(std::int32_t* pCount) override;

 private:
  // The object of the next track from the cursor on, moving the cursor past it; null at the end.
  com::ComPtr<IMIDITrack> NextTrack();
  com::ComPtr<CEnumMIDITracks> Copy() const;

  CMIDISequence* owner_;
  com::ComPtr<com::IUnknown> sequence_ref_;
  std::uint32_t flags_;
  // The cursor: the lowest track ID not passed yet. A track ID is never reused, so this stays
  // meaningful while tracks come and go.
  std::uint64_t next_id_ = 0;
};

}  // namespace tonebase
