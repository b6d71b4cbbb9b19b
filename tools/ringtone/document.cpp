/*
 * Loads a ringtone into a new Tonebase sequence and saves a sequence back, answering with an
 * HRESULT and, on failure, a line of text. A named file and standard input meet in one helper,
 * which creates the sequence, asks it for IPersistFile and hands it over only when the load
 * succeeded. Because IPersistFile works on named files, both standard streams go through a
 * temporary file. Named files are checked for name, existence, kind and access before the library
 * sees them, so that the message can say which failed; after a refusal the file's first bytes are
 * read to word the reason.
 */
#include "tools/ringtone/document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/com/persist.h"
#include "platform/com/utf16.h"
#include "platform/files/save_failure_text.h"
#include "tools/ringtone/component_library.h"
#include "tools/ringtone/json_text.h"
#include "tools/ringtone/report.h"
#include "tools/ringtone/temporary_file.h"

namespace ringtone {

namespace {

// Compares byte by byte up to the tag's closing zero. Data shorter than the tag does not match, so
// an empty vector is not taken for a MIDI file.
bool StartsWith(const std::vector<unsigned char>& bytes, const char* tag) {
  for (std::size_t i = 0; tag[i]; ++i)
    if (i >= bytes.size() || bytes[i] != static_cast<unsigned char>(tag[i])) return false;
  return true;
}

// The first bytes of a file as a reader recognises them: as text when they are text, else hex.
std::string Opening(const std::vector<unsigned char>& bytes) {
  const std::size_t shown = std::min<std::size_t>(bytes.size(), 8);
  bool text = true;
  // One unprintable byte, or a double quote that would break the quoted form, turns the whole
  // opening to hex: the three bytes 2, 74, 58 come out as 02 4A 3A, while RIFF comes out as
  // "RIFF".
  for (std::size_t i = 0; i < shown; ++i)
    text = text && std::isprint(bytes[i]) && bytes[i] != '"';
  std::string out;
  if (text)
    return "\"" + std::string(bytes.begin(), bytes.begin() + static_cast<long>(shown)) + "\"";
  for (std::size_t i = 0; i < shown; ++i) {
    // Room for a space, two hex digits and the closing zero.
    char hex[4];
    std::snprintf(hex, sizeof hex, "%s%02X", i ? " " : "", bytes[i]);
    out += hex;
  }
  return out;
}

std::vector<unsigned char> FirstBytes(const std::string& path, std::size_t count) {
  std::vector<unsigned char> bytes(count);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return {};
  // A file shorter than count gives a shorter vector, which StartsWith and Opening both allow for.
  bytes.resize(std::fread(bytes.data(), 1, count, file));
  std::fclose(file);
  return bytes;
}

// What a load that the library refused tells of the file.
std::string UnreadableFile(const std::string& shown, const std::string& path) {
  const std::vector<unsigned char> bytes = FirstBytes(path, 8);
  if (bytes.empty()) return shown + " is empty";
  if (StartsWith(bytes, "MThd") || StartsWith(bytes, "MTrk")) {
    return shown + " is a Standard MIDI File that cannot be read (it is damaged or cut short)";
  }
  return shown + " is not a Standard MIDI File or an OTA ringtone (it starts with " +
         Opening(bytes) + ")";
}

// path is what the library opens and shown is what messages call it; the two differ for standard
// input, whose temporary file the user never named. *out is set only on success.
com::HRESULT LoadPath(const std::string& path, const std::string& shown,
                      com::ComPtr<tonebase::IMIDISequence>* out, std::string* message) {
  com::ComPtr<tonebase::IMIDISequence> sequence;
  std::string detail;
  if (com::HRESULT hr = CreateSequence(&sequence, &detail); com::failed(hr)) {
    *message = "the Tonebase library could not be started: " + detail;
    return hr;
  }
  auto file = sequence.query<com::IPersistFile>();
  if (!file) {
    *message = "the Tonebase library cannot read files";
    return com::E_NOINTERFACE;
  }
  if (com::HRESULT hr = file->Load(com::to_utf16(path).c_str(), 0); com::failed(hr)) {
    *message = UnreadableFile(shown, path);
    return hr;
  }
  *out = std::move(sequence);
  return com::S_OK;
}

// Standard input, read whole into a temporary file named for what it holds, so that the library
// reads it as it reads any file (an OTA ringtone is known by its extension).
com::HRESULT LoadStandardInput(com::ComPtr<tonebase::IMIDISequence>* out, std::string* message) {
  std::vector<unsigned char> bytes;
  unsigned char block[1 << 16];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, block, sizeof block);
    if (got == 0) break;
    if (got < 0) {
      // A signal interrupted the read before any data came; nothing is lost by asking again.
      if (errno == EINTR) continue;
      *message = "cannot read standard input: " + ErrnoText(errno);
      return com::hresult_from_errno(errno);
    }
    // Checked before the block is added, so bytes never grows past kLargestInput; exactly 256 MiB
    // is still accepted.
    if (bytes.size() + static_cast<std::size_t>(got) > kLargestInput) {
      *message = "standard input holds more than a ringtone can (" +
                 std::to_string(kLargestInput >> 20) + " MiB)";
      return com::E_INVALIDARG;
    }
    bytes.insert(bytes.end(), block, block + got);
  }
  if (bytes.empty()) {
    *message = "standard input is empty";
    return com::E_INVALIDARG;
  }
  // Four bytes decide the extension: MThd or MTrk gives .mid, and anything else is offered to the
  // library as .ott.
  const bool midi = StartsWith(bytes, "MThd") || StartsWith(bytes, "MTrk");
  TemporaryFile copy;
  if (const com::HRESULT hr =
          copy.Create(std::filesystem::temp_directory_path() / "ringtone", midi ? ".mid" : ".ott");
      com::failed(hr)) {
    *message = "cannot keep standard input in a temporary file: " + ErrnoText(errno);
    return hr;
  }
  if (const com::HRESULT hr = copy.Write(bytes.data(), bytes.size()); com::failed(hr)) {
    *message = "cannot keep standard input in a temporary file";
    return hr;
  }
  copy.Close();
  const com::HRESULT hr = LoadPath(copy.path(), "standard input", out, message);
  if (com::failed(hr) && !midi) {
    *message = "standard input is not a Standard MIDI File or an OTA ringtone (it starts with " +
               Opening(bytes) + ")";
  }
  return hr;
}

}  // namespace

com::HRESULT LoadDocument(const std::string& path, com::ComPtr<tonebase::IMIDISequence>* out,
                          std::string* message) {
  // Taken before the file checks, so a file really named - has to be given as ./-.
  if (path == "-") return LoadStandardInput(out, message);
  // The library takes file names as Unicode text; bytes that are not UTF-8 would name another file.
  if (!IsUtf8(path)) {
    *message = "cannot open " + Quoted(path) + ": its name is not UTF-8 text";
    return com::E_INVALIDARG;
  }
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    *message = "cannot open " + Quoted(path) + ": " + ErrnoText(errno);
    return errno == ENOENT ? com::STG_E_FILENOTFOUND : com::hresult_from_errno(errno);
  }
  if (S_ISDIR(info.st_mode)) {
    *message = Quoted(path) + " is a folder";
    return com::STG_E_ACCESSDENIED;
  }
  if (access(path.c_str(), R_OK) != 0) {
    *message = "cannot open " + Quoted(path) + ": " + ErrnoText(errno);
    return com::STG_E_ACCESSDENIED;
  }
  return LoadPath(path, Quoted(path), out, message);
}

std::string WriteFailure(const std::string& path, com::HRESULT hr) {
  return "cannot write " + Quoted(path) + ": " + files::describe_save_failure(path, hr);
}

com::HRESULT SaveDocument(tonebase::IMIDISequence& sequence, const std::string& path,
                          std::string* message) {
  auto file = com::ComPtr<tonebase::IMIDISequence>::share(&sequence).query<com::IPersistFile>();
  if (!file) {
    *message = "the Tonebase library cannot write files";
    return com::E_NOINTERFACE;
  }
  if (path != "-" && !IsUtf8(path)) {
    *message = "cannot write " + Quoted(path) + ": its name is not UTF-8 text";
    return com::E_INVALIDARG;
  }
  if (path != "-") {
    // true asks IPersistFile to make path the document's current file; the temporary copy below is
    // saved with false, so that the sequence is not tied to it.
    const com::HRESULT hr = file->Save(com::to_utf16(path).c_str(), true);
    if (com::failed(hr)) *message = WriteFailure(path, hr);
    return hr;
  }
  // Standard output: saved whole into a temporary file first, so that a failing save writes
  // nothing at all to the pipe.
  TemporaryFile copy;
  if (const com::HRESULT hr =
          copy.Create(std::filesystem::temp_directory_path() / "ringtone", ".mid");
      com::failed(hr)) {
    *message = "cannot make a temporary file: " + ErrnoText(errno);
    return hr;
  }
  // Only the name is needed from here on: the library opens and writes the file itself.
  copy.Close();
  if (const com::HRESULT hr = file->Save(com::to_utf16(copy.path()).c_str(), false);
      com::failed(hr)) {
    *message = "the ringtone could not be saved";
    return hr;
  }
  if (const com::HRESULT hr = CopyToStandardOutput(copy.path()); com::failed(hr)) {
    *message = "cannot write standard output: " + ErrnoText(errno);
    return hr;
  }
  return com::S_OK;
}

}  // namespace ringtone
