/*
 * Holds the tables of a component library's interfaces and enumerations, keeps a process-wide list
 * of the type libraries published by loaded code, and ties both to the classes registry.
 * RegisterTypeLib writes a library's path under its ID and version. LoadRegTypeLib reads that path
 * back, loads the code and then searches the list, which the static constructors of the loaded
 * code have filled by the time dlopen returns. Publications enter the list in their constructors
 * and leave it in their destructors, so one mutex guards it against lookups from other threads.
 */
#include "platform/com/type_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/registry/registry.h"

namespace com {

namespace {

// Folds ASCII letters only, whatever the locale: 'A' (65) becomes 'a' (97), while digits,
// punctuation and the bytes of non-ASCII UTF-8 characters must match exactly.
char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool same_name(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal takes no end for b and would read
  // past a shorter one.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return fold(x) == fold(y); });
}

[[noreturn]] void duplicate_name(const std::string& library, std::string_view kind,
                                 const std::string& name) {
  // A mistake in the source, found the first time the library is built.
  std::fprintf(stderr, "com: type library %s names the %s %s twice\n", library.c_str(),
               std::string(kind).c_str(), name.c_str());
  std::abort();
}

// The type libraries published in this process, most recent last. A library is looked up only
// after LoadRegTypeLib has made sure its code is loaded.
class Publications {
 public:
  void add(const TypeLibraryPublication& publication) {
    std::lock_guard lock(mutex_);
    // Keeps the address, not a copy, so a publication must stay where it is until remove() takes
    // it out.
    publications_.push_back(&publication);
  }
  void remove(const TypeLibraryPublication& publication) {
    std::lock_guard lock(mutex_);
    std::erase(publications_, &publication);
  }
  const TypeLibrary* find(const GUID& id, std::uint16_t major, std::uint16_t minor) {
    std::lock_guard lock(mutex_);
    // Goes from newest to oldest: when two publications carry the same ID and version, the later
    // one answers until it is withdrawn.
    for (auto it = publications_.rbegin(); it != publications_.rend(); ++it) {
      // library() may run a build function here with mutex_ still held. A build function must
      // therefore not publish, withdraw or look up a type library itself, since std::mutex is not
      // recursive and the thread would wait for itself.
      if ((*it)->publishes(id, major, minor)) return &(*it)->library();
    }
    return nullptr;
  }

 private:
  std::mutex mutex_;
  std::vector<const TypeLibraryPublication*> publications_;
};

// Made on first use, so static publications in other source files can register during static
// initialization whatever the order. The list is complete before the first publication's
// constructor ends, and so is destroyed after that static object.
Publications& publications() {
  static Publications all;
  return all;
}

HRESULT set_default(const registry::Key& parent, std::string_view subkey, std::string_view text) {
  registry::Key key;
  if (const HRESULT hr = parent.create_subkey(subkey, key); failed(hr)) return hr;
  // The empty value name stands for the key's default value.
  return key.set_string("", text);
}

// Deletes the subkey; one that is already gone is not a failure.
HRESULT remove_subtree(const registry::Key& parent, std::string_view path) {
  const HRESULT hr = parent.delete_subtree(path);
  return hr == registry::kNotFound ? S_OK : hr;
}

// "1.0": the version as the registry names it, in hex digits.
std::string version_name(std::uint16_t major, std::uint16_t minor) {
  // Large enough for the longest version: "ffff.ffff" is 9 characters and the terminator. Version
  // 10.2 gives "a.2".
  char text[16];
  std::snprintf(text, sizeof text, "%x.%x", static_cast<unsigned>(major),
                static_cast<unsigned>(minor));
  return text;
}

}  // namespace

TypeLibrary::TypeLibrary(const GUID& id, std::uint16_t major, std::uint16_t minor,
                         std::string_view name, std::string_view help_string,
                         std::initializer_list<const DispatchTable*> interfaces,
                         std::initializer_list<const EnumTable*> enumerations)
    : id_(id),
      major_(major),
      minor_(minor),
      name_(name),
      help_string_(help_string),
      interfaces_(interfaces),
      enumerations_(enumerations) {
  for (std::size_t i = 0; i < interfaces_.size(); ++i) {
    // Compares with the earlier entries only, so each pair is checked once and no table is
    // compared with itself.
    for (std::size_t k = 0; k < i; ++k) {
      if (same_name(interfaces_[k]->name(), interfaces_[i]->name()))
        duplicate_name(name_, "interface", interfaces_[i]->name());
    }
  }
  // The constant names of the enumerations already passed, as views into tables that outlive this
  // constructor.
  std::vector<std::string_view> constants;
  for (std::size_t i = 0; i < enumerations_.size(); ++i) {
    for (std::size_t k = 0; k < i; ++k) {
      if (same_name(enumerations_[k]->name(), enumerations_[i]->name()))
        duplicate_name(name_, "enumeration", enumerations_[i]->name());
    }
    // Within one enumeration EnumTable has checked already; here across them.
    for (const EnumConstant& constant : enumerations_[i]->constants()) {
      if (std::ranges::any_of(
              constants, [&](std::string_view seen) { return same_name(seen, constant.name); }))
        duplicate_name(name_, "constant", constant.name);
    }
    // Added only after the whole enumeration has been checked; otherwise its constants would be
    // found as duplicates of themselves.
    for (const EnumConstant& constant : enumerations_[i]->constants())
      constants.push_back(constant.name);
  }
}

const DispatchTable* TypeLibrary::find_interface(std::string_view name) const noexcept {
  for (const DispatchTable* table : interfaces_) {
    if (same_name(table->name(), name)) return table;
  }
  return nullptr;
}

// Matches the table's own IID exactly; an IID that an interface merely inherits from its base is
// not found through it.
const DispatchTable* TypeLibrary::find_interface(const IID& iid) const noexcept {
  for (const DispatchTable* table : interfaces_) {
    if (table->iid() == iid) return table;
  }
  return nullptr;
}

const EnumTable* TypeLibrary::find_enumeration(std::string_view name) const noexcept {
  for (const EnumTable* table : enumerations_) {
    if (same_name(table->name(), name)) return table;
  }
  return nullptr;
}

std::optional<std::int32_t> TypeLibrary::constant(std::string_view name) const noexcept {
  for (const EnumTable* table : enumerations_) {
    // Tests whether a value is present, not the value itself, so a constant equal to 0 is found
    // too.
    if (std::optional<std::int32_t> value = table->value_of(name)) return value;
  }
  return std::nullopt;
}

TypeLibraryPublication::TypeLibraryPublication(const TypeLibrary& library)
    : id_(library.id()),
      major_(library.major_version()),
      minor_(library.minor_version()),
      built_(&library) {
  // Comes last, when every field is set, because another thread's lookup may reach this object as
  // soon as it is listed.
  publications().add(*this);
}

// Takes the ID and version apart from the library so that a lookup can compare them without
// calling build. They must equal those of the library that build answers, as nothing here compares
// the two.
TypeLibraryPublication::TypeLibraryPublication(const GUID& id, std::uint16_t major,
                                               std::uint16_t minor, const TypeLibrary& (*build)())
    : id_(id), major_(major), minor_(minor), build_(build) {
  publications().add(*this);
}

TypeLibraryPublication::~TypeLibraryPublication() {
  // Waits for a lookup in progress to release the mutex, and runs before the members go, so find()
  // never reads a half-destroyed entry.
  publications().remove(*this);
}

bool TypeLibraryPublication::publishes(const GUID& id, std::uint16_t major,
                                       std::uint16_t minor) const noexcept {
  // An exact match: a request for 1.0 is not served by 1.1.
  return id_ == id && major_ == major && minor_ == minor;
}

const TypeLibrary& TypeLibraryPublication::library() const {
  // Each constructor sets just one of the two pointers, so build_ is non-null whenever built_ is
  // null.
  return built_ ? *built_ : build_();
}

std::string type_library_key(const GUID& id, std::uint16_t major, std::uint16_t minor) {
  return "TypeLib\\" + format_guid(id) + "\\" + version_name(major, minor);
}

HRESULT RegisterTypeLib(const TypeLibrary& library, std::string_view library_path,
                        std::string_view help_folder) {
  const std::string path =
      type_library_key(library.id(), library.major_version(), library.minor_version());
  // Written as one; within a registration's own batch, with it.
  registry::Batch batch(registry::Root::Classes);
  registry::Key root;
  if (const HRESULT hr = registry::Key::open(registry::Root::Classes, "", root); failed(hr))
    return hr;
  // Replaced whole, so that nothing of an older registration of this version stays behind.
  if (const HRESULT hr = remove_subtree(root, path); failed(hr)) return hr;
  registry::Key version;
  if (const HRESULT hr = root.create_subkey(path, version); failed(hr)) return hr;
  if (const HRESULT hr = version.set_string("", library.help_string()); failed(hr)) return hr;
  // The same subkey that LoadRegTypeLib opens; the two must change together.
  if (const HRESULT hr = set_default(version, "0\\linux", library_path); failed(hr)) return hr;
  if (const HRESULT hr = set_default(version, "FLAGS", "0"); failed(hr)) return hr;
  if (const HRESULT hr = set_default(version, "HELPDIR", help_folder); failed(hr)) return hr;
  // Every earlier return leaves the batch uncommitted. A failure of the commit itself is answered
  // to the caller as well.
  return batch.commit();
}

HRESULT UnRegisterTypeLib(const GUID& id, std::uint16_t major, std::uint16_t minor) {
  registry::Key types;
  const HRESULT opened = registry::Key::open(registry::Root::Classes, "TypeLib", types);
  if (opened == registry::kNotFound) return S_OK;
  if (failed(opened)) return opened;
  const std::string library_key = format_guid(id);
  const std::string version_key = library_key + "\\" + version_name(major, minor);
  // Removes only this version; one that was not there counts as removed, and the library's key is
  // still tidied up below.
  if (const HRESULT hr = remove_subtree(types, version_key); failed(hr)) return hr;
  registry::Key library;
  if (failed(types.open_subkey(library_key, library))) return S_OK;
  // With 1.0 and 1.1 registered, removing 1.0 leaves the subkey 1.1 and the library's key stays;
  // removing 1.1 then takes the key too. A value stored directly on the key also keeps it.
  if (!library.subkey_names().empty() || !library.value_names().empty()) return S_OK;
  return remove_subtree(types, library_key);
}

HRESULT LoadRegTypeLib(const GUID& id, std::uint16_t major, std::uint16_t minor,
                       const TypeLibrary** library) {
  // The out pointer is checked and then cleared before anything else can fail, so each later
  // failure leaves the caller with null.
  if (!library) return E_POINTER;
  *library = nullptr;
  registry::Key key;
  if (failed(registry::Key::open(registry::Root::Classes,
                                 type_library_key(id, major, minor) + "\\0\\linux", key)))
    return TYPE_E_LIBNOTREGISTERED;
  const std::optional<std::string> path = key.query_string("");
  // A missing default value and an empty one both count as not registered, and neither reaches
  // dlopen.
  if (!path || path->empty()) return TYPE_E_LIBNOTREGISTERED;
  // Never closed: the type library and every table in it live in the library's memory. A
  // library loaded already only gains a reference.
  if (!::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL)) return TYPE_E_CANTLOADLIBRARY;
  *library = publications().find(id, major, minor);
  // The search goes by ID and version, not by path, so a file that loads but publishes another
  // version, say 1.1 for a request of 1.0, ends here with null and the load error.
  return *library ? S_OK : TYPE_E_CANTLOADLIBRARY;
}

}  // namespace com
