#pragma once
// Opening and saving a document through the sequence's IPersistFile, as the editor does: the file
// kind follows from the extension (.mid, or .ott/.ota for Smart Messaging ringtones). "-" stands
// for standard input when opening and for standard output when saving. Failures come with a line
// in words that names the file and what is wrong with it.

#include <string>

#include "platform/com/com_ptr.h"
#include "platform/com/hresult.h"
#include "tonebase/midi_sequence.h"

namespace ringtone {

// The most a ringtone read from standard input may hold.
inline constexpr std::size_t kLargestInput = 256u << 20;

// A new sequence holding the file at path. *message says what failed: "cannot open 'x.mid': no
// such file", "'dir' is a folder", "'x.mid' is not a Standard MIDI File or an OTA ringtone (it
// starts with ...)".
com::HRESULT LoadDocument(const std::string& path, com::ComPtr<tonebase::IMIDISequence>* out,
                          std::string* message);

// Saves the sequence to path; the old file stays as it was when the save fails. *message says
// what failed: "cannot write 'out.mid': is a folder".
com::HRESULT SaveDocument(tonebase::IMIDISequence& sequence, const std::string& path,
                          std::string* message);

// The words for a file that cannot be written: "cannot write 'x': is a folder". hr is what the
// write answered; the file system is asked what stands in the way first.
std::string WriteFailure(const std::string& path, com::HRESULT hr);

}  // namespace ringtone
