/*
 * Carries out listings, reads, uploads and deletions through libgammu on one state machine, which
 * holds the connection. Operations call Connect before they talk to the phone; it returns at once
 * while the connection is up and otherwise builds a new one. Failed drops the state machine after
 * errors other than a missing file, so the next operation reconnects. Names and IDs pass through
 * Decode and Encode. Listings and transfers are loops that fetch or send one piece per call until
 * gammu answers ERR_EMPTY.
 */
#include "components/handsetlink/gammu_backend.h"

#include <gammu.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "handsetlink/file_name_check.h"
#include "handsetlink/mime_type.h"
#include "platform/com/utf16.h"

namespace handsetlink {

namespace {

// gammu's "Unicode" strings: UCS-2 big-endian, two zero bytes at the end, in fixed arrays.
template <std::size_t N>
std::u16string Decode(const unsigned char (&text)[N]) {
  std::u16string out;
  // The bytes 00 41 become the letter A. Reading stops at the first zero character or at the
  // array's end, so a text without a terminator is not read past it.
  for (std::size_t i = 0; i + 1 < N; i += 2) {
    const char16_t c = static_cast<char16_t>((text[i] << 8) | text[i + 1]);
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

// False when text does not fit (with its terminator).
template <std::size_t N>
bool Encode(std::u16string_view text, unsigned char (&out)[N]) {
  // Two bytes per character and two for the terminator: an array of 8 bytes holds at most 3
  // characters, since 3 * 2 + 2 = 8. Clearing the whole array below also sets the terminator.
  if (text.size() * 2 + 2 > N) return false;
  std::memset(out, 0, N);
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[2 * i] = static_cast<unsigned char>(text[i] >> 8);
    out[2 * i + 1] = static_cast<unsigned char>(text[i] & 0xFF);
  }
  return true;
}

std::u16string ErrorText(GSM_Error error) {
  const char* text = GSM_ErrorString(error);
  return com::to_utf16(text ? text : "unknown error");
}

char* Duplicate(const std::string& text) {
  // gammu frees the configuration's strings with free() when the state machine goes.
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Ends an open connection before freeing the state machine, so resetting the pointer is all it
// takes to hang up.
struct StateMachineDeleter {
  void operator()(GSM_StateMachine* s) const {
    if (GSM_IsConnected(s)) GSM_TerminateConnection(s);
    GSM_FreeStateMachine(s);
  }
};

// Frees what gammu allocated for a file's data.
struct FileBuffer {
  // Starts zeroed, so Buffer is null until something is allocated, and free() accepts null.
  GSM_File file{};
  FileBuffer() = default;
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;
  ~FileBuffer() { std::free(file.Buffer); }
};

// Keeps the three settings for its whole life, because each new connection fills a fresh state
// machine from them.
class GammuBackend final : public PhoneBackend {
 public:
  GammuBackend(std::string model, std::string connection, std::string device)
      : model_(std::move(model)), connection_(std::move(connection)), device_(std::move(device)) {}

  Status List(const std::u16string& folder_id, Listing* listing) override {
    if (Status s = Connect(); !s.ok()) return s;
    // Phones that name their memories (a:, c:, ...) list them as the top folder; the others,
    // the dummy phone among them, list their top folder like any other.
    if (folder_id.empty()) {
      bool supported = true;
      // If supported is still true, the phone answered the question about its memories, perhaps
      // with none, and that answer is final. Otherwise the code goes on to list the empty ID like
      // an ordinary folder.
      if (Status s = ListRoots(listing, &supported); !s.ok() || supported) return s;
    }
    auto file = std::make_unique<GSM_File>();
    // The struct serves both ways: it carries the folder's ID into the first call, and each
    // successful call leaves an entry in it, with that entry's own ID in the same field.
    if (!Encode(folder_id, file->ID_FullName))
      return Status::Failure(com::E_INVALIDARG, u"The folder's name is too long.");
    // start is true for the first call alone. The continue of a refused entry still passes through
    // start = false, so the listing does not begin again.
    for (bool start = true;; start = false) {
      const GSM_Error error = GSM_GetFolderListing(state_.get(), file.get(), start);
      if (error == ERR_EMPTY) break;
      if (error != ERR_NONE) return Failed(u"The phone did not list the folder", error);
      if (listing->entries.size() + listing->refused.size() >= kMaxListingEntries)
        return Status::Failure(com::E_FAIL, u"The folder holds more than 10000 entries.");
      std::u16string name = Decode(file->Name);
      if (std::u16string why = CheckFileName(name); !why.empty()) {
        listing->refused.push_back({std::move(name), std::move(why)});
        continue;
      }
      PhoneEntry entry;
      // Taken as the phone gave it, not put together from the folder and the name.
      entry.id = Decode(file->ID_FullName);
      entry.name = std::move(name);
      entry.folder = file->Folder;
      entry.size = file->Used;
      // The content is not read for a listing, so the type comes from gammu's own mark for MIDI or
      // else from the name.
      entry.mime = entry.folder ? std::u16string(kMimeDirectory)
                                : std::u16string(file->Type == GSM_File_Sound_MIDI
                                                     ? std::u16string_view(kMimeMidi)
                                                     : MimeTypeOfName(entry.name));
      listing->entries.push_back(std::move(entry));
    }
    return {};
  }

  // Adds the phone's memories as folders. It writes supported only to make it false, so the caller
  // must set it to true beforehand. A phone without this call is no failure: the status is then
  // still a success.
  Status ListRoots(Listing* listing, bool* supported) {
    auto file = std::make_unique<GSM_File>();
    for (;;) {
      // This call takes no start flag. The struct begins zeroed by make_unique and is handed back
      // each time as the round before left it.
      const GSM_Error error = GSM_GetNextRootFolder(state_.get(), file.get());
      if (error == ERR_NOTSUPPORTED || error == ERR_NOTIMPLEMENTED) {
        *supported = false;
        return {};
      }
      if (error == ERR_EMPTY) return {};
      if (error != ERR_NONE) return Failed(u"The phone did not list its memories", error);
      if (listing->entries.size() + listing->refused.size() >= kMaxListingEntries)
        return Status::Failure(com::E_FAIL, u"The phone lists more than 10000 memories.");
      std::u16string name = Decode(file->Name);
      if (std::u16string why = CheckFileName(name); !why.empty()) {
        listing->refused.push_back({std::move(name), std::move(why)});
        continue;
      }
      listing->entries.push_back(
          {Decode(file->ID_FullName), std::move(name), true, 0, std::u16string(kMimeDirectory)});
    }
  }

  Status ReadFile(const std::u16string& id, TransferControl& control,
                  std::vector<std::uint8_t>* data) override {
    if (Status s = Connect(); !s.ok()) return s;
    FileBuffer buffer;
    if (!Encode(id, buffer.file.ID_FullName))
      return Status::Failure(com::E_INVALIDARG, u"The file's name is too long.");
    // gammu keeps its place in the file in the handle and the struct, so both must live on
    // unchanged from one part to the next.
    int handle = 0;
    std::size_t size = 0;
    for (;;) {
      if (control.cancelled) return Status::Failure(com::E_ABORT, u"The transfer was aborted.");
      const GSM_Error error = GSM_GetFilePart(state_.get(), &buffer.file, &handle, &size);
      // Checked ahead of the error code and against both numbers: a size announced by the phone
      // stops the transfer early, and without one the bytes received do.
      if (buffer.file.Used >= kMaxFileSize || size >= kMaxFileSize)
        return Status::Failure(com::E_INVALIDARG, u"The file is larger than 16 MiB.");
      if (error == ERR_EMPTY) break;
      if (error != ERR_NONE) return Failed(u"Reading from the phone failed", error);
      // A phone may announce no size. With 3000 bytes received and a size of 0, the report is 3000
      // of 3000, so done is never more than total.
      if (control.progress) control.progress(buffer.file.Used, std::max(size, buffer.file.Used));
    }
    const std::uint8_t* bytes = buffer.file.Buffer;
    // An empty file may leave Buffer null; the range is then empty and data ends up empty too.
    data->assign(bytes, bytes + (bytes ? buffer.file.Used : 0));
    return {};
  }

  Status WriteFile(const std::u16string& folder_id, const std::u16string& name,
                   std::span<const std::uint8_t> data, TransferControl& control,
                   std::u16string* id) override {
    if (std::u16string why = CheckFileName(name); !why.empty())
      return Status::Failure(com::E_INVALIDARG, why);
    if (Status s = Connect(); !s.ok()) return s;
    FileBuffer buffer;
    GSM_File& file = buffer.file;
    // ID_FullName goes in as the folder's ID and is read after the loop as the ID of the new file.
    if (!Encode(folder_id, file.ID_FullName) || !Encode(name, file.Name))
      return Status::Failure(com::E_INVALIDARG, u"The file's name is too long.");
    // Must come from malloc because FileBuffer releases it with free(). At least one byte is asked
    // for, since malloc(0) may return null, which would make an empty file look like a lack of
    // memory.
    file.Buffer = static_cast<unsigned char*>(std::malloc(std::max<std::size_t>(data.size(), 1)));
    if (!file.Buffer) return Status::Failure(com::E_OUTOFMEMORY, u"Out of memory.");
    std::copy(data.begin(), data.end(), file.Buffer);
    file.Used = data.size();
    file.Type = GSM_File_Other;
    // Tells gammu that the struct carries no modification date.
    file.ModifiedEmpty = TRUE;
    // Where the file lands while it is incomplete: the phone names it only at the end.
    const std::u16string expected = folder_id.empty() ? name : folder_id + u"/" + name;
    std::size_t position = 0;
    int handle = 0;
    for (;;) {
      const GSM_Error error = GSM_AddFilePart(state_.get(), &file, &position, &handle);
      if (error == ERR_EMPTY) break;
      if (error != ERR_NONE) {
        Status failed = Failed(u"Writing to the phone failed", error);
        // Failed has usually dropped the state machine by now, so this connects again to delete
        // what had arrived. The caller still gets the first failure.
        RemoveQuietly(expected);
        return failed;
      }
      if (control.progress) control.progress(position, data.size());
      if (control.cancelled) {
        RemoveQuietly(expected);
        return Status::Failure(com::E_ABORT, u"The transfer was aborted.");
      }
    }
    *id = Decode(file.ID_FullName);
    // The flag may be set while the last part is under way; gammu then answers ERR_EMPTY and the
    // check in the loop is skipped. The phone has named the file by now, so its real ID is removed
    // instead of the expected one.
    if (control.cancelled) {
      RemoveQuietly(*id);
      return Status::Failure(com::E_ABORT, u"The transfer was aborted.");
    }
    return {};
  }

  Status Delete(const std::u16string& id) override {
    if (Status s = Connect(); !s.ok()) return s;
    // Room for the longest ID in two-byte characters and its terminator.
    unsigned char encoded[2 * (GSM_MAX_FILENAME_ID_LENGTH + 1)];
    if (!Encode(id, encoded)) return Status::Failure(com::E_INVALIDARG, u"The name is too long.");
    const GSM_Error error = GSM_DeleteFile(state_.get(), encoded);
    if (error == ERR_FILENOTEXIST)
      return Status::Failure(com::STG_E_FILENOTFOUND, u"The file is no longer on the phone.");
    if (error != ERR_NONE) return Failed(u"Deleting on the phone failed", error);
    return {};
  }

 private:
  Status Connect() {
    if (state_ && GSM_IsConnected(state_.get())) return {};
    // A state machine that lost its connection is not used again; reset frees it and a new one is
    // set up from the start.
    state_.reset(GSM_AllocStateMachine());
    if (!state_) return Status::Failure(com::E_OUTOFMEMORY, u"Out of memory.");
    GSM_Config* config = GSM_GetConfig(state_.get(), 0);
    // The model is stored in a fixed array, so a name that leaves no room for the terminating zero
    // is refused, not cut short.
    if (!config || model_.size() >= sizeof(config->Model))
      return Status::Failure(com::E_INVALIDARG, u"The phone model is not valid.");
    std::strncpy(config->Model, model_.c_str(), sizeof(config->Model) - 1);
    config->Device = Duplicate(device_);
    config->Connection = Duplicate(connection_);
    config->DebugFile = Duplicate("");
    std::strncpy(config->DebugLevel, "", sizeof(config->DebugLevel) - 1);
    config->UseGlobalDebugFile = FALSE;
    config->LockDevice = FALSE;
    config->StartInfo = FALSE;
    config->SyncTime = FALSE;
    std::strncpy(config->TextReminder, "Reminder", sizeof(config->TextReminder) - 1);
    // One configuration was filled in, the one at index 0, and gammu has to be told that count.
    GSM_SetConfigNum(state_.get(), 1);
    const GSM_Error error = GSM_InitConnection(state_.get(), 1);
    if (error != ERR_NONE) {
      // Leaves no half-opened state machine behind, so the next call begins with a new one.
      state_.reset();
      return Status::Failure(com::STG_E_PATHNOTFOUND,
                             u"Cannot connect to the phone (model " + com::to_utf16(model_) +
                                 u", connection " + com::to_utf16(connection_) + u", device " +
                                 com::to_utf16(device_) + u"): " + ErrorText(error));
    }
    return {};
  }

  // A failure of the phone. Anything but a missing file may mean the phone went away, so the
  // next call connects afresh.
  Status Failed(std::u16string what, GSM_Error error) {
    const bool missing = error == ERR_FILENOTEXIST;
    if (!missing) state_.reset();
    return Status::Failure(missing ? com::STG_E_FILENOTFOUND : com::STG_E_PATHNOTFOUND,
                           what + u": " + ErrorText(error) + u" Is the phone still connected?");
  }

  // Does its best and reports nothing. An ID too long to encode is skipped, which can happen when
  // folder and name each fit but not both together.
  void RemoveQuietly(const std::u16string& id) {
    if (!state_ || !GSM_IsConnected(state_.get())) {
      if (!Connect().ok()) return;
    }
    unsigned char encoded[2 * (GSM_MAX_FILENAME_ID_LENGTH + 1)];
    if (Encode(id, encoded)) GSM_DeleteFile(state_.get(), encoded);
  }

  std::string model_;
  std::string connection_;
  std::string device_;
  // Null before the first connection and again after Failed or a connection attempt that did not
  // succeed.
  std::unique_ptr<GSM_StateMachine, StateMachineDeleter> state_;
};

}  // namespace

std::unique_ptr<PhoneBackend> MakeGammuBackend(const std::string& model,
                                               const std::string& connection,
                                               const std::string& device) {
  return std::make_unique<GammuBackend>(model, connection, device);
}

}  // namespace handsetlink
