#pragma once
// The document: a sequence of tracks with its time division, file format and SP-MIDI data. The
// editor creates one by class identifier (CLSID_MIDISequence) and reaches tracks and events
// through it. Every change is announced to the listeners of IMIDISequenceEvents. Called on the
// thread that created the sequence.

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/variant.h"
#include "tonebase/identifiers.h"
#include "tonebase/midi_track.h"
#include "tonebase/midi_types.h"

namespace tonebase {

struct IMIDISequence : com::IDispatch {
  using Base = com::IDispatch;
  static constexpr com::IID iid = com::make_guid("{D418B830-2264-4AE2-9B15-072F60675716}");
  static const com::DispatchTable& dispatch_table();

  virtual com::HRESULT EnumMIDITracks(std::uint32_t dwFlags, com::IUnknown** ppEnum) = 0;
  // nCommandFilter: -1, a command nibble below 16, or 0xFF51 for the tempo events.
  virtual com::HRESULT EnumMIDIEvents(std::int32_t nChannelFilter, std::int32_t nCommandFilter,
                                      std::uint32_t dwFlags, com::IUnknown** ppEnum) = 0;
  virtual com::HRESULT get_TimeDivisionType(MIDIDIVTYPE* pType) = 0;
  virtual com::HRESULT get_TicksPerQuarterNote(std::uint32_t* pTicks) = 0;
  // Stored unchecked; existing time stamps are not rescaled.
  virtual com::HRESULT put_TicksPerQuarterNote(std::uint32_t ticks) = 0;
  virtual com::HRESULT GetTrack(std::uint32_t ulTrackID, IMIDITrack** ppTrack) = 0;
  virtual com::HRESULT AddTrack(IMIDITrack** ppTrack) = 0;
  virtual com::HRESULT DestroyTrack(std::uint32_t ulTrackID) = 0;
  virtual com::HRESULT get_Tracks(com::IDispatch** ppCollection) = 0;
  virtual com::HRESULT GetSPPriority(std::uint8_t byChannel, std::int32_t* pnPriority) = 0;
  virtual com::HRESULT GetMIP(std::uint8_t byChannel, std::int32_t bCumulative,
                              std::int32_t* pnMIP) = 0;
  virtual com::HRESULT PutSPPriority(std::uint8_t byChannel, std::int32_t nPriority) = 0;
  virtual com::HRESULT Reset() = 0;
  virtual com::HRESULT GetChannelEventCount(std::uint8_t byChannel, std::int32_t* pnCount) = 0;
  virtual com::HRESULT DestroyMIPEvent() = 0;
  virtual com::HRESULT get_TimeSigNumerator(std::int32_t* pnNumerator) = 0;
  virtual com::HRESULT get_PersistType(MIDITYPES* pType) = 0;
  virtual com::HRESULT put_PersistType(MIDITYPES type) = 0;
  // S_OK when the sequence carries an SP-MIDI MIP message, S_FALSE otherwise.
  virtual com::HRESULT IsSPMIDI() = 0;
  virtual com::HRESULT SwapChannels(std::uint8_t byChannelA, std::uint8_t byChannelB) = 0;
  virtual com::HRESULT GetChannelByPriority(std::int32_t nPriority, std::uint8_t* pbyChannel) = 0;
  // The time of the latest event of any track, in ticks.
  virtual com::HRESULT get_Duration(std::uint32_t* pulTicks) = 0;
  virtual com::HRESULT SetTimeSignature(std::int32_t nNumerator, std::int32_t nDenominator) = 0;
  virtual com::HRESULT get_TimeSigDenominator(std::int32_t* pnDenominator) = 0;
  virtual com::HRESULT ImportOtaRingtone(com::IUnknown* pStream) = 0;
  virtual com::HRESULT get_OptimisedSaveMode(std::int32_t* pnMode) = 0;
  virtual com::HRESULT put_OptimisedSaveMode(std::int32_t mode) = 0;
  virtual com::HRESULT get_SequenceName(com::BSTR* pbstrName) = 0;
  virtual com::HRESULT put_SequenceName(com::BSTR bstrName) = 0;
  virtual com::HRESULT get_CopyrightNotice(com::BSTR* pbstrNotice) = 0;
  virtual com::HRESULT put_CopyrightNotice(com::BSTR bstrNotice) = 0;
};

struct IMIDIAsyncCommand : com::IDispatch {
  using Base = com::IDispatch;
  static constexpr com::IID iid = com::make_guid("{874A7EE1-CEC0-4BDD-8B85-FF659FD0B366}");
  static const com::DispatchTable& dispatch_table();

  // Starts a command on a worker thread: E_PENDING when it runs, E_FAIL while another one is
  // alive. Progress and the end arrive through IMIDIAsyncCommandEvents on the calling thread,
  // which must keep dispatching messages until End.
  virtual com::HRESULT Exec(std::uint32_t ulCommandID, std::uint32_t ulParam1,
                            std::uint32_t ulParam2) = 0;
  virtual com::HRESULT StartCommand(std::uint32_t ulCommandID, std::uint32_t ulParam1,
                                    std::uint32_t ulParam2) = 0;
  // Asks the running command to stop and waits for it, dispatching messages meanwhile.
  virtual com::HRESULT Abort() = 0;
  virtual com::HRESULT SetProgressRange(std::int32_t nLow, std::int32_t nHigh) = 0;
  virtual com::HRESULT SetAbortTimeout(std::int32_t nTimeout) = 0;
};

}  // namespace tonebase
