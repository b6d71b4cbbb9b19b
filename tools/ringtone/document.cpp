#include "tools/ringtone/document.h"

#include "platform/com/persist.h"
#include "platform/com/utf16.h"
#include "tools/ringtone/component_library.h"

namespace ringtone {

com::HRESULT LoadDocument(const std::string& path, com::ComPtr<tonebase::IMIDISequence>* out,
                          std::string* detail) {
  com::ComPtr<tonebase::IMIDISequence> sequence;
  if (com::HRESULT hr = CreateSequence(&sequence, detail); com::failed(hr)) return hr;
  auto file = sequence.query<com::IPersistFile>();
  if (!file) {
    *detail = "the sequence cannot read files";
    return com::E_NOINTERFACE;
  }
  if (com::HRESULT hr = file->Load(com::to_utf16(path).c_str(), 0); com::failed(hr)) return hr;
  *out = std::move(sequence);
  return com::S_OK;
}

com::HRESULT SaveDocument(tonebase::IMIDISequence& sequence, const std::string& path) {
  auto file = com::ComPtr<tonebase::IMIDISequence>::share(&sequence).query<com::IPersistFile>();
  if (!file) return com::E_NOINTERFACE;
  return file->Save(com::to_utf16(path).c_str(), true);
}

}  // namespace ringtone
