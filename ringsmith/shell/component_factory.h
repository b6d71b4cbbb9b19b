#pragma once
// How the editor reaches its component libraries (Tonebase, the grid, the selector, the phone
// link): by class identifier through the component runtime, never by linking them. When a class
// is not registered yet (a fresh build, a first start), the factory looks among the shared
// libraries shipped beside the program for the one that serves the class, registers it through
// its DllRegisterServer and tries once more; so every component that is there works at once, and
// one that is missing answers the runtime's failure for its caller to report.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace ringsmith::shell {

// The folder that holds the shipped libraries, ../lib/ringsmith beside the program's folder in the
// build tree as after installing, when it exists. (Never ../lib itself: installed in /usr, that
// is the system's folder, whose libraries are not ours to load.)
std::vector<std::filesystem::path> ShippedLibraryFolders();

// A new instance of clsid asked for iid in *object (null on failure). *detail (may be null)
// names what failed. Answers the runtime's codes: REGDB_E_CLASSNOTREG when no shipped library
// serves the class either.
com::HRESULT CreateComponent(const com::CLSID& clsid, const com::IID& iid, void** object,
                             std::string* detail = nullptr);

// Finds the shipped library whose class object answers clsid and registers it. S_OK when one was
// registered; REGDB_E_CLASSNOTREG when none serves the class.
com::HRESULT RegisterShippedServer(const com::CLSID& clsid, std::string* detail = nullptr);

}  // namespace ringsmith::shell
