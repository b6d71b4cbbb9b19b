#pragma once
// The main frame's three phone commands as plain functions: Upload (command 223) sends a copy of
// the document, Import (command 231) replaces the document with a ringtone from a phone, and
// the connection settings (command 222) edit how the component reaches phones. Each reports its
// failures through the services' prompts and leaves the document as it was on failure.

#include <QString>
#include <cstdint>
#include <functional>

#include "platform/com/stream.h"
#include "ringsmith/phone/phone_services.h"

class QWidget;

namespace tonebase {
struct IMIDISequence;
}

namespace ringsmith::phone {

inline constexpr int kCommandPhoneConnection = 222;
inline constexpr int kCommandPhoneUpload = 223;
inline constexpr int kCommandPhoneImport = 231;

// True when a ringtone of this many bytes makes Upload ask first: more than 14 whole KiB.
constexpr bool NeedsSizeQuestion(std::uint64_t bytes) {
  return bytes / 1024 > 14;
}

// Upload: saves the document, checks the copy loads, asks about a large file, runs the phone
// dialog and tells the user when the ringtone arrived. document_path: the document's file path
// (its file name is suggested), empty for a new document. Returns 1 when uploaded.
int UploadToPhone(tonebase::IMIDISequence* sequence, const QString& document_path, QWidget* parent,
                  const PhoneServices& services);

// What Import asks of the main frame once a ringtone has arrived.
struct ImportHooks {
  std::function<void()> stop_playback;
  // False when the user chose not to go on (unsaved changes kept).
  std::function<bool()> may_replace_document;
  // Resets the playback position, markers, time selection and undo history.
  std::function<void()> reset_document_state;
  std::function<void()> refresh_windows;
};

// Loads a ringtone fetched from a phone into sequence by its MIME type: a Standard MIDI File
// through the sequence's persistent-stream load, an OTA ringtone through ImportOtaRingtone.
// S_FALSE (nothing done) for any other type.
com::HRESULT LoadRingtone(tonebase::IMIDISequence* sequence, com::IStream* stream,
                          const QString& mime_type);

// Import: runs the phone dialog and loads the fetched ringtone into sequence by its MIME type.
// Returns 1 when the document was replaced.
int ImportFromPhone(tonebase::IMIDISequence* sequence, QWidget* parent,
                    const PhoneServices& services, const ImportHooks& hooks);

// The connection-settings page of the component in a dialog titled "Mobile Phone Connection".
// Nothing happens without a component.
void ShowPhoneConnectionSettings(QWidget* parent, const PhoneServices& services);

}  // namespace ringsmith::phone
