// DllRegisterServer and DllUnregisterServer of libtonebase.so against a classes registry of the
// test's own: the exact entries, their order, what removal leaves, the thread's locale, and
// object creation through the registry.

#include <locale.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/create_instance.h"
#include "tests/tonebase/frame/component_library.h"
#include "tonebase/identifiers.h"
#include "tonebase/midi_sequence.h"

namespace frame_test {
namespace {

using Lines = std::vector<std::string>;
using Registration = ComponentLibraryTest;

// Stands in the dump twice over: as a key of its own below AppID, and as the AppID value of each
// class key, so both places must carry the same text.
constexpr const char* kAppId = "{2A28D255-25FE-4FA2-8971-7BD6556F88A8}";
constexpr const char* kLibId = "{2ADC2CF5-8EC6-4A73-9378-1F0FEE7F647F}";

// The name is the bare middle part from which the other texts are built: "MIDISequence" gives the
// key "Tonebase.MIDISequence.1", its version-independent form "Tonebase.MIDISequence" and the
// description "MIDISequence Class".
struct ClassRow {
  std::string name;
  std::string clsid;
};
// In registration order, with the identifiers clients depend on.
const ClassRow kClasses[] = {
    {"EnumMIDISequenceEvents", "{A8D143FF-4FE3-4BC1-B7C4-B966D68C7B99}"},
    {"MIDISequence", "{CB2E5100-B76B-4523-8E03-1C44680A896A}"},
    {"EnumProgChanges", "{E4ADEA77-E4E4-48B8-81DB-8321A2B917C2}"},
};

// A line without "|" is a key; "key|name=data" is a value, with "@" for the key's default value.
// The independent key repeats the versioned one and adds CurVer, which leads back to the versioned
// name.
Lines ProgIdEntries(const ClassRow& c) {
  const std::string progid = "Tonebase." + c.name + ".1";
  const std::string independent = "Tonebase." + c.name;
  const std::string description = c.name + " Class";
  return {
      progid,
      progid + "|@=" + description,
      progid + "\\CLSID",
      progid + "\\CLSID|@=" + c.clsid,
      independent,
      independent + "|@=" + description,
      independent + "\\CLSID",
      independent + "\\CLSID|@=" + c.clsid,
      independent + "\\CurVer",
      independent + "\\CurVer|@=" + progid,
  };
}

// The lines stand in the order the dump gives them, since the vectors are compared element by
// element. Programmable has one line because the bare key is expected, with no value.
Lines ClassEntries(const ClassRow& c) {
  const std::string key = "CLSID\\" + c.clsid;
  return {
      key,
      key + "|@=" + c.name + " Class",
      key + "|AppID=" + kAppId,
      key + "\\ProgID",
      key + "\\ProgID|@=Tonebase." + c.name + ".1",
      key + "\\VersionIndependentProgID",
      key + "\\VersionIndependentProgID|@=Tonebase." + c.name,
      key + "\\Programmable",
      key + "\\InprocServer32",
      key + "\\InprocServer32|@=" + kLibraryPath,
      key + "\\InprocServer32|ThreadingModel=Apartment",
      key + "\\TypeLib",
      key + "\\TypeLib|@=" + kLibId,
  };
}

// Neither sorts nor drops duplicates, so the order of the arguments is the order the dump must
// have.
Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Cuts at the last slash: "/a/b/lib.so" gives "/a/b". A path without a slash comes back whole, as
// rfind then gives npos.
std::string LibraryFolder() {
  const std::string path = kLibraryPath;
  return path.substr(0, path.rfind('/'));
}

TEST_F(Registration, WritesTheEntriesOfEveryClassInOrder) {
  ASSERT_EQ(Register(), com::S_OK);
  const std::string typelib = std::string("TypeLib\\") + kLibId;
  // The first class's ProgIDs stand ahead of the CLSID root, while those of the other two follow
  // all class keys: entries are grouped below their root, and a root keeps the place it got when
  // the first class needed it.
  const Lines expected = Join({
      {"AppID", std::string("AppID\\") + kAppId, std::string("AppID\\") + kAppId + "|@=Tonebase",
       "AppID\\Tonebase.DLL", std::string("AppID\\Tonebase.DLL|AppID=") + kAppId},
      ProgIdEntries(kClasses[0]),
      {"CLSID"},
      ClassEntries(kClasses[0]),
      ClassEntries(kClasses[1]),
      ClassEntries(kClasses[2]),
      ProgIdEntries(kClasses[1]),
      ProgIdEntries(kClasses[2]),
      {"TypeLib", typelib, typelib + "\\1.0", typelib + "\\1.0|@=Tonebase 1.0 Type Library",
       typelib + "\\1.0\\0", typelib + "\\1.0\\0\\linux",
       typelib + "\\1.0\\0\\linux|@=" + kLibraryPath, typelib + "\\1.0\\FLAGS",
       typelib + "\\1.0\\FLAGS|@=0", typelib + "\\1.0\\HELPDIR",
       typelib + "\\1.0\\HELPDIR|@=" + LibraryFolder()},
  });
  EXPECT_EQ(DumpClasses(), expected);
}

TEST_F(Registration, IsWrittenOnceAsAWholeAndSoIsUnregistration) {
  Register();  // the registry exists
  // Every version of the file that another process could see: the files renamed into place.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ::inotify_add_watch(watch, config_.path().c_str(), IN_MOVED_TO);
  // Empties the queue on each call, so a count covers the renames since the call before. The
  // descriptor is non-blocking: read returns -1 once nothing is left, which ends the loop instead
  // of waiting.
  const auto versions = [watch] {
    int count = 0;
    // The kernel fills the buffer with inotify_event records that are read in place, hence the
    // alignment.
    alignas(inotify_event) char buffer[16 * 1024];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // A record with len 0 carries no name, so len is tested before name is read. The
        // comparison adds 1 or 0.
        count += event->len > 0 && std::string(event->name) == "classes.reg";
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count;
  };
  ASSERT_EQ(Register(), com::S_OK);
  // One rename for all entries together; a registry saved key by key would give a higher count
  // here.
  EXPECT_EQ(versions(), 1);
  ASSERT_EQ(Unregister(), com::S_OK);
  EXPECT_EQ(versions(), 1);
  ::close(watch);
}

TEST_F(Registration, UnregisteringLeavesTheRegistryAsItWasAndKeepsTheRoots) {
  // Entries of another library under the same roots, and a stale subkey under our class key
  // that registration replaces.
  for (const char* path :
       {"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32",
        "AppID\\{11111111-2222-3333-4444-555555555555}",
        "TypeLib\\{11111111-2222-3333-4444-555555555555}\\2.0", "Other.Thing.1\\CLSID"}) {
    registry::Key key;
    ASSERT_EQ(registry::Key::create(registry::Root::Classes, path, key), com::S_OK);
    // A value of its own on each foreign key lets the later comparison notice lost data as well as
    // lost keys.
    ASSERT_EQ(key.set_string("", "other"), com::S_OK);
  }
  // Taken before the stale key is made: the dump after unregistration must match a registry that
  // never had that key.
  const Lines before = DumpClasses();
  registry::Key stale;
  ASSERT_EQ(registry::Key::create(registry::Root::Classes,
                                  std::string("CLSID\\") + kClasses[1].clsid + "\\Stale", stale),
            com::S_OK);

  ASSERT_EQ(Register(), com::S_OK);
  registry::Key found;
  // The class key is replaced as a whole, not merged with what stood below it.
  EXPECT_EQ(registry::Key::open(registry::Root::Classes,
                                std::string("CLSID\\") + kClasses[1].clsid + "\\Stale", found),
            registry::kNotFound);
  ASSERT_EQ(Unregister(), com::S_OK);
  EXPECT_EQ(DumpClasses(), before);

  // Alone in the registry, the library takes everything but the roots with it; a second
  // unregistration finds nothing to remove and does not mind.
  ASSERT_EQ(Register(), com::S_OK);
  for (const char* path : {"CLSID\\{11111111-2222-3333-4444-555555555555}",
                           "AppID\\{11111111-2222-3333-4444-555555555555}",
                           "TypeLib\\{11111111-2222-3333-4444-555555555555}", "Other.Thing.1"}) {
    registry::Key root;
    // The empty path opens the root of the classes registry itself, from which the foreign
    // subtrees are then deleted by their relative paths.
    ASSERT_EQ(registry::Key::open(registry::Root::Classes, "", root), com::S_OK);
    ASSERT_EQ(root.delete_subtree(path), com::S_OK);
  }
  ASSERT_EQ(Unregister(), com::S_OK);
  // CLSID comes before AppID here, unlike in a fresh registration, because the loop above created
  // the roots in this order and they have stayed since.
  EXPECT_EQ(DumpClasses(), (Lines{"CLSID", "AppID", "TypeLib"}));
  EXPECT_EQ(Unregister(), com::S_OK);
}

TEST_F(Registration, MakesTheSequenceCreatableByClassIdentifier) {
  com::ComPtr<tonebase::IMIDISequence> sequence;
  // The same call is made before, during and after registration, so the difference in its answer
  // comes from the registry entries alone.
  EXPECT_EQ(com::CoCreateInstance(tonebase::CLSID_MIDISequence, nullptr, com::CLSCTX_INPROC_SERVER,
                                  tonebase::IMIDISequence::iid, sequence.put_void()),
            com::REGDB_E_CLASSNOTREG);

  ASSERT_EQ(Register(), com::S_OK);
  ASSERT_EQ(com::CoCreateInstance(tonebase::CLSID_MIDISequence, nullptr, com::CLSCTX_INPROC_SERVER,
                                  tonebase::IMIDISequence::iid, sequence.put_void()),
            com::S_OK)
      << com::last_error_text();
  std::uint32_t ticks = 0;
  EXPECT_EQ(sequence->get_TicksPerQuarterNote(&ticks), com::S_OK);
  // A new sequence starts with 480 ticks, which shows that the call reached a working object and
  // not just a non-null pointer.
  EXPECT_EQ(ticks, 480u);
  EXPECT_EQ(CanUnloadNow(), com::S_FALSE) << "the object lives in the loaded library";
  // Drops the one reference to the object; CanUnloadNow turns from S_FALSE to S_OK on that.
  sequence = nullptr;
  EXPECT_EQ(CanUnloadNow(), com::S_OK);

  ASSERT_EQ(Unregister(), com::S_OK);
  EXPECT_EQ(com::CoCreateInstance(tonebase::CLSID_MIDISequence, nullptr, com::CLSCTX_INPROC_SERVER,
                                  tonebase::IMIDISequence::iid, sequence.put_void()),
            com::REGDB_E_CLASSNOTREG);
}

TEST_F(Registration, ARegistrationNamingAMissingLibraryFailsCleanly) {
  ASSERT_EQ(Register(), com::S_OK);
  const std::string missing = (config_.path() / "gone" / "libtonebase.so").string();
  registry::Key server;
  ASSERT_EQ(
      registry::Key::open(registry::Root::Classes,
                          std::string("CLSID\\") + kClasses[1].clsid + "\\InprocServer32", server),
      com::S_OK);
  // Changes the server path alone. The class is still registered, so creation must get past the
  // lookup and fail on loading, with CO_E_DLLNOTFOUND instead of REGDB_E_CLASSNOTREG.
  ASSERT_EQ(server.set_string("", missing), com::S_OK);

  com::ComPtr<tonebase::IMIDISequence> sequence;
  EXPECT_EQ(com::CoCreateInstance(tonebase::CLSID_MIDISequence, nullptr, com::CLSCTX_INPROC_SERVER,
                                  tonebase::IMIDISequence::iid, sequence.put_void()),
            com::CO_E_DLLNOTFOUND);
  EXPECT_EQ(sequence, nullptr);
  EXPECT_NE(com::last_error_text().find(missing), std::string::npos) << com::last_error_text();
}

TEST_F(Registration, GivesTheThreadItsLocaleBackAlsoAfterAFailure) {
  // A configuration folder below a plain file cannot be written.
  const std::filesystem::path blocker = config_.path() / "blocker";
  // The temporary stream is closed at the end of this statement, so the file exists before a path
  // below it is tried.
  std::ofstream(blocker) << "not a folder";

  const locale_t own = ::newlocale(LC_ALL_MASK, "C", locale_t{});
  ASSERT_NE(own, locale_t{});
  struct Case {
    const char* name;
    locale_t thread_locale;
    bool writable;
  };
  const Case cases[] = {
      {"global locale, writable", LC_GLOBAL_LOCALE, true},
      {"own locale, writable", own, true},
      {"global locale, write fails", LC_GLOBAL_LOCALE, false},
      {"own locale, write fails", own, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one iteration. It has to be set before reload, so that the registry works on this
    // row's folder.
    test_support::ScopedEnv folder(
        "RINGSMITH_CONFIG_DIR",
        c.writable ? (config_.path() / "registry").string() : (blocker / "registry").string());
    registry::reload();
    // Returns the locale the thread had, which is put back before the checks at the end of the
    // row; the thread must no longer use "own" when it is freed after the loop.
    const locale_t before = ::uselocale(c.thread_locale);
    const com::HRESULT registered = Register();
    // uselocale with a null locale asks without changing anything, so the check itself does not
    // disturb the unregistration that follows.
    EXPECT_EQ(::uselocale(locale_t{}), c.thread_locale);
    const com::HRESULT unregistered = Unregister();
    EXPECT_EQ(::uselocale(locale_t{}), c.thread_locale);
    ::uselocale(before);
    if (c.writable) {
      EXPECT_EQ(registered, com::S_OK);
      EXPECT_EQ(unregistered, com::S_OK);
    } else {
      // Rows that cannot write ask for some failure, not a particular code, and leave the result
      // of unregistering open.
      EXPECT_TRUE(com::failed(registered)) << com::describe_hresult(registered);
    }
  }
  ::freelocale(own);
}

}  // namespace
}  // namespace frame_test
