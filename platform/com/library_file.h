#pragma once
// Helpers for the exports of a component library: the full path of the library's own file,
// which DllRegisterServer writes into the registry, and a guard that turns an escaping exception
// into a status code, since no exception may cross the library's boundary.

#include <new>
#include <string>

#include "platform/com/hresult.h"

namespace com {

// The full, normalised path of the loaded file that holds address (pass a function of the library
// itself). E_POINTER without path; E_FAIL when the loader cannot name a regular file for it.
HRESULT library_file_path(const void* address, std::string* path);

// call(), or E_OUTOFMEMORY / E_UNEXPECTED for an exception it lets escape.
template <class Call>
HRESULT call_guarded(Call&& call) noexcept {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace com
