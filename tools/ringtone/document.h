#pragma once
// Opening and saving a document through the sequence's IPersistFile, as the editor does: the file
// kind follows from the extension (.mid, or .ott/.ota for Smart Messaging ringtones).

#include <string>

#include "platform/com/com_ptr.h"
#include "platform/com/hresult.h"
#include "tonebase/midi_sequence.h"

namespace ringtone {

// A new sequence holding the file at path. *detail says what failed.
com::HRESULT LoadDocument(const std::string& path, com::ComPtr<tonebase::IMIDISequence>* out,
                          std::string* detail);

// Saves the sequence to path; the old file stays as it was when the save fails.
com::HRESULT SaveDocument(tonebase::IMIDISequence& sequence, const std::string& path);

}  // namespace ringtone
