/*
 * Passes each command report to the current receiver and manages the connection the reports arrive
 * on.
 */
#include "ringsmith/editing/operations/progress_sink.h"

namespace ringsmith::editing {

com::HRESULT CProgressSink::Connect(com::IUnknown& source) {
  return connection_.connect(&source, tonebase::IMIDIAsyncCommandEvents::iid,
                             static_cast<tonebase::IMIDIAsyncCommandEvents*>(this));
}

// Disconnecting twice is harmless: S_FALSE from the connection is answered as S_OK, so OnEnd and
// the dialog's destructor can both call it.
com::HRESULT CProgressSink::Disconnect() {
  const com::HRESULT hr = connection_.disconnect();
  return hr == com::S_FALSE ? com::S_OK : hr;
}

// Without a receiver the report is dropped, yet still answered with S_OK.
com::HRESULT CProgressSink::Progress(std::int32_t percent) {
  if (receiver_) receiver_->OnProgress(percent);
  return com::S_OK;
}

com::HRESULT CProgressSink::End() {
  if (receiver_) receiver_->OnEnd();
  return com::S_OK;
}

com::HRESULT CProgressSink::SetString(std::uint32_t placement, std::uint32_t string_id,
                                      std::int32_t context, std::int32_t count) {
  if (receiver_) receiver_->OnText(placement, string_id, context, count);
  return com::S_OK;
}

}  // namespace ringsmith::editing
