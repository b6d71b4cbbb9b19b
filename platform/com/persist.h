#pragma once
// The persistence interfaces through which a document object is loaded and saved: IPersist names
// the object's class, IPersistStream reads and writes it through a stream, IPersistFile through
// a path. Paths are zero-terminated UTF-16 strings (not BSTRs); a path handed out by GetCurFile
// comes from the task allocator (task_memory.h) and is freed by the caller with CoTaskMemFree.

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"

namespace com {

struct IPersist : IUnknown {
  static constexpr IID iid = make_guid("{0000010C-0000-0000-C000-000000000046}");

  // The class identifier of the object, as registered.
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

struct IPersistStream : IPersist {
  using Base = IPersist;
  static constexpr IID iid = make_guid("{00000109-0000-0000-C000-000000000046}");

  // S_OK when the object changed since it was last loaded or saved with clear_dirty, S_FALSE
  // otherwise.
  virtual HRESULT IsDirty() = 0;
  // Reads the object from the stream's position.
  virtual HRESULT Load(IStream* stream) = 0;
  // Writes the object at the stream's position; clear_dirty clears the changed flag.
  virtual HRESULT Save(IStream* stream, bool clear_dirty) = 0;
  // An estimate of the bytes that Save would write.
  virtual HRESULT GetSizeMax(std::uint64_t* size) = 0;
};

struct IPersistFile : IPersist {
  using Base = IPersist;
  static constexpr IID iid = make_guid("{0000010B-0000-0000-C000-000000000046}");

  virtual HRESULT IsDirty() = 0;
  // mode carries the platform's STGM_ access flags; implementations may ignore it.
  virtual HRESULT Load(const OLECHAR* file_name, std::uint32_t mode) = 0;
  // Saves to file_name, or to the current file when it is null; remember makes file_name the
  // current file.
  virtual HRESULT Save(const OLECHAR* file_name, bool remember) = 0;
  virtual HRESULT SaveCompleted(const OLECHAR* file_name) = 0;
  // *file_name receives the current file (or the object's default pattern with S_FALSE) in a
  // block of the task allocator that the caller frees.
  virtual HRESULT GetCurFile(OLECHAR** file_name) = 0;
};

}  // namespace com
