/*
 * Subscribes to the events of an asynchronous command and forwards each report to a receiver, if
 * one is set. Connect and Disconnect keep the connection point and its cookie as a pair, so the
 * sink has at most one connection.
 */
#include "ringsmith/editing/operations/progress_sink.h"

namespace ringsmith::editing {

com::HRESULT CProgressSink::Connect(com::IUnknown& source) {
  Disconnect();
  auto container =
      com::ComPtr<com::IUnknown>::share(&source).query<com::IConnectionPointContainer>();
  if (!container) return com::E_NOINTERFACE;
  com::ComPtr<com::IConnectionPoint> point;
  if (const com::HRESULT hr =
          container->FindConnectionPoint(tonebase::IMIDIAsyncCommandEvents::iid, point.put());
      com::failed(hr)) {
    return hr;
  }
  std::uint32_t cookie = 0;
  // The members are filled only after Advise has succeeded, so a failed Connect leaves the sink
  // disconnected.
  if (const com::HRESULT hr = point->Advise(this, &cookie); com::failed(hr)) return hr;
  point_ = std::move(point);
  cookie_ = cookie;
  return com::S_OK;
}

com::HRESULT CProgressSink::Disconnect() {
  if (!point_) return com::S_OK;
  const com::HRESULT hr = point_->Unadvise(cookie_);
  point_ = nullptr;
  cookie_ = 0;
  return hr;
}

com::HRESULT CProgressSink::Progress(std::int32_t percent) {
  if (receiver_) receiver_->OnProgress(percent);
  return com::S_OK;
}

com::HRESULT CProgressSink::End() {
  // The dialog's OnEnd clears the receiver and disconnects this sink from inside the call, so the
  // receiver must not be used after it.
  if (receiver_) receiver_->OnEnd();
  return com::S_OK;
}

com::HRESULT CProgressSink::SetString(std::uint32_t placement, std::uint32_t string_id,
                                      std::int32_t context, std::int32_t count) {
  if (receiver_) receiver_->OnText(placement, string_id, context, count);
  return com::S_OK;
}

}  // namespace ringsmith::editing
