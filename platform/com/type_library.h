#pragma once
// A type library: the published description of one component library's late-bound face (its
// dispatch interfaces and the named constants of its enumerations) under the library's ID and
// version. A component library publishes its type library while its code is loaded and records
// it in the classes registry when it registers; a client that knows only the ID reaches it with
// LoadRegTypeLib, and then everything else by name: interfaces, members, arguments, constants.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/dispatch_table.h"
#include "platform/com/enum_table.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace com {

class TypeLibrary {
 public:
  // The tables must outlive the library (they are the function-local statics of their
  // interfaces). Interface names, enumeration names and constant names must each be unique
  // across the library (case-insensitively), so that a name finds one thing; a library that
  // breaks this stops the program when it is built, as a table does.
  TypeLibrary(const GUID& id, std::uint16_t major, std::uint16_t minor, std::string_view name,
              std::string_view help_string, std::initializer_list<const DispatchTable*> interfaces,
              std::initializer_list<const EnumTable*> enumerations);

  const GUID& id() const noexcept { return id_; }
  std::uint16_t major_version() const noexcept { return major_; }
  std::uint16_t minor_version() const noexcept { return minor_; }
  const std::string& name() const noexcept { return name_; }
  const std::string& help_string() const noexcept { return help_string_; }
  std::span<const DispatchTable* const> interfaces() const noexcept { return interfaces_; }
  std::span<const EnumTable* const> enumerations() const noexcept { return enumerations_; }

  // Lookups by name compare case-insensitively, as GetIDsOfNames does; null or nullopt when
  // nothing matches.
  const DispatchTable* find_interface(std::string_view name) const noexcept;
  const DispatchTable* find_interface(const IID& iid) const noexcept;
  const EnumTable* find_enumeration(std::string_view name) const noexcept;
  // The value of the constant called name, in whichever enumeration holds it.
  std::optional<std::int32_t> constant(std::string_view name) const noexcept;

 private:
  GUID id_;
  std::uint16_t major_;
  std::uint16_t minor_;
  std::string name_;
  std::string help_string_;
  std::vector<const DispatchTable*> interfaces_;
  std::vector<const EnumTable*> enumerations_;
};

// Publishes a type library for the lifetime of this object: a component library holds one as a
// static object, so that its type library is found exactly while its code is loaded.
class TypeLibraryPublication {
 public:
  explicit TypeLibraryPublication(const TypeLibrary& library);
  // Publishes the type library of that ID and version that build answers, calling build only when
  // a lookup first asks for it, so that a process that never does builds none of its tables.
  // build answers the same library on every call (a function-local static) and may be called from
  // any thread.
  TypeLibraryPublication(const GUID& id, std::uint16_t major, std::uint16_t minor,
                         const TypeLibrary& (*build)());
  ~TypeLibraryPublication();
  TypeLibraryPublication(const TypeLibraryPublication&) = delete;
  TypeLibraryPublication& operator=(const TypeLibraryPublication&) = delete;

  bool publishes(const GUID& id, std::uint16_t major, std::uint16_t minor) const noexcept;
  const TypeLibrary& library() const;

 private:
  GUID id_;
  std::uint16_t major_;
  std::uint16_t minor_;
  const TypeLibrary* built_ = nullptr;
  const TypeLibrary& (*build_)() = nullptr;
};

// The registry entries of a type library, below TypeLib in the classes registry:
//   TypeLib\{id}\<major>.<minor>          default value: the help string
//   TypeLib\{id}\<major>.<minor>\0\linux  default value: the path of the library that carries it
//   TypeLib\{id}\<major>.<minor>\FLAGS    default value: "0"
//   TypeLib\{id}\<major>.<minor>\HELPDIR  default value: help_folder
// (the version in hex digits, as "1.0"). The version key is replaced whole; the first failing
// write is answered.
HRESULT RegisterTypeLib(const TypeLibrary& library, std::string_view library_path,
                        std::string_view help_folder);
// Removes the version key and then the library's key once no other version is left; never the
// TypeLib key itself. S_OK also when nothing was registered.
HRESULT UnRegisterTypeLib(const GUID& id, std::uint16_t major, std::uint16_t minor);

// The type library registered for id and exactly this version: loads the library that the
// registry names (it stays loaded for the rest of the process, like the in-process servers of
// CoCreateInstance) and answers the type library it publishes, which stays valid as long.
// TYPE_E_LIBNOTREGISTERED when the registry names no library; TYPE_E_CANTLOADLIBRARY when that
// library cannot be loaded or publishes no such type library; E_POINTER for a null out.
HRESULT LoadRegTypeLib(const GUID& id, std::uint16_t major, std::uint16_t minor,
                       const TypeLibrary** library);

// "TypeLib\{id}\1.0": the registry path of a version, for tools and tests.
std::string type_library_key(const GUID& id, std::uint16_t major, std::uint16_t minor);

}  // namespace com
