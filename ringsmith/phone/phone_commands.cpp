/*
 * Carries the upload, import and connection-settings commands from start to end, leaving early
 * when a step fails. Upload passes the sequence through one memory stream into a scratch sequence,
 * and the dialog sends the second stream that this scratch copy writes. Import runs the dialog
 * first and touches the document only afterwards, through the host's hooks and LoadRingtone. A
 * stream has a single position, so upload rewinds each one between writing and reading it.
 */
#include "ringsmith/phone/phone_commands.h"

#include <QFileInfo>

#include "handsetlink/handset_link.h"
#include "platform/com/create_instance.h"
#include "platform/com/memory_stream.h"
#include "platform/com/persist.h"
#include "ringsmith/phone/connection_settings_page.h"
#include "ringsmith/phone/export_import_dialog.h"
#include "tonebase/identifiers.h"
#include "tonebase/midi_sequence.h"

namespace ringsmith::phone {

namespace {

com::HRESULT CreateSequence(const PhoneServices& services,
                            com::ComPtr<tonebase::IMIDISequence>* out) {
  if (services.create_sequence) return services.create_sequence(out);
  return com::CoCreateInstance(tonebase::CLSID_MIDISequence, nullptr, com::CLSCTX_INPROC_SERVER,
                               tonebase::IMIDISequence::iid, out->put_void());
}

// Assigns out only when Save succeeds. The stream is left where writing ended, so the caller must
// seek to the start before reading it.
com::HRESULT SaveToMemory(com::IPersistStream* persist, com::ComPtr<com::IStream>* out) {
  com::ComPtr<com::MemoryStream> stream = com::make<com::MemoryStream>();
  if (com::HRESULT hr = persist->Save(stream.get(), false); com::failed(hr)) return hr;
  *out = com::ComPtr<com::IStream>(stream);
  return com::S_OK;
}

}  // namespace

int UploadToPhone(tonebase::IMIDISequence* sequence, const QString& document_path, QWidget* parent,
                  const PhoneServices& services) {
  PhonePrompts& prompts = *services.prompts;
  com::ComPtr<com::IPersistStream> persist;
  // The null test comes first, so QueryInterface is not called without a sequence; both cases get
  // the same warning.
  if (!sequence ||
      com::failed(sequence->QueryInterface(com::IPersistStream::iid, persist.put_void()))) {
    prompts.Warning(parent, services.String(321));
    return 2;
  }
  com::ComPtr<com::IStream> first;
  if (com::failed(SaveToMemory(persist.get(), &first))) {
    prompts.Warning(parent, services.String(320));
    return 2;
  }
  // The phone gets what a fresh load of the saved bytes writes again: a copy that is known to
  // read back.
  com::ComPtr<tonebase::IMIDISequence> copy;
  // The second test covers a create_sequence hook that reports success but leaves copy null.
  if (com::failed(CreateSequence(services, &copy)) || !copy) {
    prompts.Warning(parent,
                    QStringLiteral("Unable to create a temporary MIDI Sequence object.\r\n"));
    return 2;
  }
  com::ComPtr<com::IPersistStream> copy_persist;
  first->Seek(0, com::STREAM_SEEK_SET, nullptr);
  if (com::failed(copy->QueryInterface(com::IPersistStream::iid, copy_persist.put_void())) ||
      com::failed(copy_persist->Load(first.get()))) {
    prompts.Warning(parent, QStringLiteral("Unable to load temporary sequence.\r\n"));
    return 2;
  }
  com::ComPtr<com::IStream> second;
  std::uint64_t size = 0;
  // Seeking to the end returns the new position, which is the byte count of the rewritten
  // ringtone, not of the first save.
  if (com::failed(SaveToMemory(copy_persist.get(), &second)) ||
      com::failed(second->Seek(0, com::STREAM_SEEK_END, &size))) {
    prompts.Warning(parent, services.String(347));
    return 2;
  }
  // Whole KiB count: 15359 bytes divide to 14 and go through without a question, 15360 divide to
  // 15 and ask.
  if (NeedsSizeQuestion(size) && prompts.AskYesNo(parent, services.String(348)) != PhoneAnswer::yes)
    return 2;
  // Measuring left the position at the end, where a reader would find no bytes.
  second->Seek(0, com::STREAM_SEEK_SET, nullptr);

  CExportImportNewDlg dialog(PhoneMode::upload, sequence, services, parent);
  dialog.SetUploadSource(second);
  if (!document_path.isEmpty()) dialog.SetDefaultName(QFileInfo(document_path).fileName());
  if (dialog.Run() != 1) return 2;
  prompts.Information(parent, services.String(349));
  return 1;
}

com::HRESULT LoadRingtone(tonebase::IMIDISequence* sequence, com::IStream* stream,
                          const QString& mime_type) {
  if (!sequence || !stream) return com::E_POINTER;
  if (mime_type == QString::fromUtf16(handsetlink::kMimeMidi)) {
    com::ComPtr<com::IPersistStream> persist;
    if (com::HRESULT hr = sequence->QueryInterface(com::IPersistStream::iid, persist.put_void());
        com::failed(hr))
      return hr;
    return persist->Load(stream);
  }
  if (mime_type == QString::fromUtf16(handsetlink::kMimeOtaRingtone))
    return sequence->ImportOtaRingtone(stream);
  return com::S_FALSE;
}

int ImportFromPhone(tonebase::IMIDISequence* sequence, QWidget* parent,
                    const PhoneServices& services, const ImportHooks& hooks) {
  CExportImportNewDlg dialog(PhoneMode::import, sequence, services, parent);
  if (dialog.Run() != 1) return 2;
  // Playback stops before the user is asked, and the state reset waits for the consent; an unset
  // may_replace_document counts as consent.
  if (hooks.stop_playback) hooks.stop_playback();
  if (hooks.may_replace_document && !hooks.may_replace_document()) return 2;
  if (hooks.reset_document_state) hooks.reset_document_state();
  com::HRESULT hr =
      LoadRingtone(sequence, dialog.transfer_stream().get(), dialog.transfer_mime_type());
  // S_FALSE is a success code, so com::failed below would not catch an unsupported MIME type.
  if (hr == com::S_FALSE) return 2;
  if (com::failed(hr)) services.prompts->Warning(parent, services.String(317));
  // Runs after a failed load as well, because the reset hook has already run by then.
  if (hooks.refresh_windows) hooks.refresh_windows();
  return com::succeeded(hr) ? 1 : 2;
}

void ShowPhoneConnectionSettings(QWidget* parent, const PhoneServices& services) {
  if (!services.link) return;
  ConnectionSettingsDialog dialog(services.link, parent);
  if (!dialog.Load()) {
    services.prompts->Warning(parent, services.String(357));
    return;
  }
  dialog.exec();
}

}  // namespace ringsmith::phone
