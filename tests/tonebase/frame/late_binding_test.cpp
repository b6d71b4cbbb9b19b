// libtonebase.so as a script sees it: the type library found by its ID through the registry,
// and then nothing but names. Every call goes through GetIDsOfNames and Invoke; notifications
// arrive at a plain IDispatch.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/connection_point.h"
#include "platform/com/create_instance.h"
#include "platform/com/memory_stream.h"
#include "platform/com/safe_array.h"
#include "platform/com/type_library.h"
#include "platform/com/utf16.h"
#include "tests/tonebase/frame/component_library.h"
#include "tests/tonebase/frame/late_bound.h"
#include "tonebase/identifiers.h"

namespace frame_test {
namespace {

using com::ComPtr;
using com::IDispatch;
using com::VARIANT;

// Registers the library in the test's own registry and loads its type library from there, so the
// tests start with library_ as their only source of names, IIDs and constants.
class LateBinding : public ComponentLibraryTest {
 protected:
  void SetUp() override {
    // The base goes first so that the registry is reloaded before Register() writes its keys.
    ComponentLibraryTest::SetUp();
    ASSERT_EQ(Register(), com::S_OK);
    ASSERT_EQ(com::LoadRegTypeLib(tonebase::LIBID_TonebaseLib, 1, 0, &library_), com::S_OK);
  }

  // A new document, asked for its IDispatch only.
  ComPtr<IDispatch> NewSequence() {
    ComPtr<IDispatch> sequence;
    EXPECT_EQ(com::CoCreateInstance(tonebase::CLSID_MIDISequence, nullptr,
                                    com::CLSCTX_INPROC_SERVER, IDispatch::iid, sequence.put_void()),
              com::S_OK)
        << com::last_error_text();
    return sequence;
  }

  // Looks a constant up by name, as a script would. An unknown name records a failure and yields
  // -1, so the test goes on without reading an empty optional.
  VARIANT Constant(const char* name) {
    const std::optional<std::int32_t> value = library_->constant(name);
    EXPECT_TRUE(value) << name;
    return VARIANT(value.value_or(-1));
  }

  const com::TypeLibrary* library_ = nullptr;
};

TEST_F(LateBinding, TypeLibraryIsFoundByItsIdentifierOnlyOnceRegistered) {
  EXPECT_EQ(library_->name(), "TonebaseLib");
  EXPECT_EQ(library_->help_string(), "Tonebase 1.0 Type Library");
  std::vector<std::string> interfaces;
  for (const com::DispatchTable* table : library_->interfaces())
    interfaces.push_back(table->name());
  // Whole vectors are compared, so the order of the interfaces is fixed here as well as their
  // names.
  EXPECT_EQ(interfaces,
            (std::vector<std::string>{"IMIDISequence", "IMIDIAsyncCommand", "IMIDITrack",
                                      "IMIDIEvent", "IMIDIChannelEvent", "IMIDIMetaEvent",
                                      "IMIDISystemEvent", "IDispCollection", "IVARIANTCollection",
                                      "IEnumMIDISequenceEvents", "_IMIDISequenceEvents",
                                      "_IMIDITrackEvents", "_IMIDIAsyncCommandEvents"}));

  // Both failing loads below get this pointer, and it must still be null after them.
  const com::TypeLibrary* other = nullptr;
  // Version 1.0 is registered at this point, but a request for major version 2 is not answered
  // with it.
  EXPECT_EQ(com::LoadRegTypeLib(tonebase::LIBID_TonebaseLib, 2, 0, &other),
            com::TYPE_E_LIBNOTREGISTERED);
  ASSERT_EQ(Unregister(), com::S_OK);
  // The request that succeeded in SetUp() now fails although the library is still loaded in the
  // process, so the answer depends on the registration alone.
  EXPECT_EQ(com::LoadRegTypeLib(tonebase::LIBID_TonebaseLib, 1, 0, &other),
            com::TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(other, nullptr);
}

TEST_F(LateBinding, EnumerationsNameTheirMembersAndValues) {
  struct Case {
    const char* enumeration;
    std::size_t members;
  };
  for (const Case& c : {Case{"MIDISTATUS", 20}, Case{"MIDIDIVTYPE", 2}, Case{"MIDITYPES", 4},
                        Case{"SEQUENCEPROPTYPE", 8}}) {
    const com::EnumTable* table = library_->find_enumeration(c.enumeration);
    // A missing enumeration ends the test here, before the null table is used on the next line.
    ASSERT_NE(table, nullptr) << c.enumeration;
    EXPECT_EQ(table->constants().size(), c.members) << c.enumeration;
  }
  struct Constant {
    const char* name;
    std::int32_t value;
  };
  // The last row is written in capitals, unlike the mixed case of the others, so it also covers
  // lookup without regard to case.
  for (const Constant& c :
       {Constant{"mcUnknown", 0}, Constant{"mcNoteOn", 0x90}, Constant{"mcPitchBend", 0xE0},
        Constant{"msSystemExclusive", 0xF0}, Constant{"msActiveSensing", 0xFE},
        Constant{"msMeta", 0xFF}, Constant{"mdtSMPTE", 1}, Constant{"mtUnknown", 255},
        Constant{"sptTrackCount", 1}, Constant{"sptTimeSig", 7}, Constant{"MCNOTEOFF", 0x80}}) {
    EXPECT_EQ(library_->constant(c.name), c.value) << c.name;
  }
  // One letter too many gives an empty optional, not the value of the nearest name.
  EXPECT_EQ(library_->constant("mcNoteOnn"), std::nullopt);
}

// Follows one note through insertion, reading, changing, counting and saving while a listener logs
// the notifications. The log is compared whole near the end, so a missing, extra or reordered
// notification fails the test, and so does one from a step that should be silent, such as a read.
TEST_F(LateBinding, ScriptMakesATrackInsertsANoteReadsItBackAndSavesIt) {
  ComPtr<IDispatch> sequence = NewSequence();
  ASSERT_NE(sequence, nullptr);

  // A listener that knows the outgoing interface by its type library name only.
  const com::DispatchTable* events = library_->find_interface("_IMIDISequenceEvents");
  ASSERT_NE(events, nullptr);
  // Shared with the sink, so the log can be read here however long the sink lives.
  auto log = std::make_shared<std::vector<std::string>>();
  ComPtr<NamedCallSink> sink = com::make<NamedCallSink>(*events, log);
  ComPtr<com::IConnectionPoint> point;
  // The IID comes from the type library's table, so the connection is made without a typed
  // declaration of the events.
  ASSERT_EQ(sequence.query<com::IConnectionPointContainer>()->FindConnectionPoint(events->iid(),
                                                                                  point.put()),
            com::S_OK);
  std::uint32_t cookie = 0;
  // Connected before the first change, since a sink hears only what happens after Advise. The
  // cookie identifies this connection for Unadvise.
  ASSERT_EQ(point->Advise(sink.get(), &cookie), com::S_OK);

  ComPtr<IDispatch> track = ObjectOf(Call(sequence.get(), "AddTrack"));
  ASSERT_NE(track, nullptr);
  // A new sequence already has track 0, so the added one gets ID 1.
  EXPECT_EQ(NumberOf(Get(track.get(), "TrackID")), 1);
  // The lambda is called on the spot and only builds the list: status, channel 3, time 480, note
  // 60 and velocity 100, in declaration order.
  ComPtr<IDispatch> note = ObjectOf(Call(track.get(), "InsertChannelEvent", [&] {
    std::vector<VARIANT> arguments;
    arguments.push_back(Constant("mcNoteOn"));
    arguments.emplace_back(std::uint8_t{3});
    arguments.emplace_back(std::uint32_t{480});
    arguments.emplace_back(std::uint8_t{60});
    arguments.emplace_back(std::uint8_t{100});
    return arguments;
  }()));
  ASSERT_NE(note, nullptr);

  struct Property {
    const char* name;
    std::int64_t value;
  };
  // Status reads back as 0x90, without the channel that a MIDI status byte carries in its low four
  // bits; channel 3 is a property of its own.
  for (const Property& p :
       {Property{"Status", 0x90}, Property{"Channel", 3}, Property{"TimeStamp", 480},
        Property{"Data1", 60}, Property{"Data2", 100}, Property{"TrackID", 1},
        Property{"EventID", 0}}) {
    EXPECT_EQ(NumberOf(Get(note.get(), p.name)), p.value) << p.name;
  }
  // The change from 100 to 90 shows up twice more below: as the last byte of the saved stream and
  // as the last line of the log.
  Put(note.get(), "Data2", VARIANT(std::uint8_t{90}));
  EXPECT_EQ(NumberOf(Get(note.get(), "Data2")), 90);
  EXPECT_EQ(NumberOf(Call(sequence.get(), "GetChannelEventCount",
                          [] {
                            std::vector<VARIANT> arguments;
                            arguments.emplace_back(std::uint8_t{3});
                            return arguments;
                          }())),
            1);

  // The note as an event stream: delta 480 from the start, then the note-on on channel 3.
  ComPtr<com::MemoryStream> stream = com::CreateMemoryStream();
  std::vector<VARIANT> save;
  save.emplace_back(ComPtr<com::IUnknown>(stream));
  // The array holds 0, the EventID that the note reported above.
  save.emplace_back(com::SafeArray::of<std::uint32_t>({0}));
  Call(track.get(), "SaveEvents", std::move(save));
  const auto bytes = stream->bytes();
  // 480 is 3 * 128 + 96, which as a MIDI variable-length number is 0x83 0x60. Then 0x93 is note-on
  // 0x90 plus channel 3, 0x3C is note 60, and 0x5A is the velocity 90 set by Put().
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
            (std::vector<std::uint8_t>{0x83, 0x60, 0x93, 0x3C, 0x5A}));

  // The first note of channel 3 sounds before any program change: a new implicit instrument.
  EXPECT_EQ(*log, (std::vector<std::string>{"InstrumentAdded(1,0)", "EventAdded(1,0)",
                                            "TrackPropertyChanged(1)",
                                            "EventPropertyChanged(1,0,object)"}));
  EXPECT_EQ(point->Unadvise(cookie), com::S_OK);
}

// Shows the stages at which a late-bound call can fail: the name is unknown, an argument has the
// wrong type, or the member itself fails. In the last case Invoke answers DISP_E_EXCEPTION and the
// member's own code arrives in scode.
TEST_F(LateBinding, ScriptGetsTheFailuresOfNamesArgumentsAndMembers) {
  ComPtr<IDispatch> sequence = NewSequence();
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(Invoke(sequence.get(), "AddTracks", com::DISPATCH_METHOD).hr, com::DISP_E_UNKNOWNNAME);

  std::vector<VARIANT> text;
  // GetTrack takes a number, and this text cannot be converted to one.
  text.emplace_back(std::u16string_view(u"first"));
  EXPECT_EQ(Invoke(sequence.get(), "GetTrack", com::DISPATCH_METHOD, std::move(text)).hr,
            com::DISP_E_TYPEMISMATCH);

  std::vector<VARIANT> missing;
  // The type is right this time, but a new sequence has no track 7, so the failure comes from the
  // member and not from the conversion.
  missing.emplace_back(std::uint32_t{7});
  const Outcome no_track = Invoke(sequence.get(), "GetTrack", com::DISPATCH_METHOD, missing);
  EXPECT_EQ(no_track.hr, com::DISP_E_EXCEPTION);
  EXPECT_EQ(no_track.scode, com::E_FAIL);

  // Track 0 exists from the start, so no AddTrack is needed.
  ComPtr<IDispatch> track = ObjectOf(Call(sequence.get(), "GetTrack", [] {
    std::vector<VARIANT> arguments;
    arguments.emplace_back(std::uint32_t{0});
    return arguments;
  }()));
  std::vector<VARIANT> channel16;
  channel16.push_back(Constant("mcNoteOn"));
  // MIDI channels run from 0 to 15, so 16 is the first value out of range. The other arguments
  // would make an ordinary note-on, which leaves the channel as the only reason to refuse.
  channel16.emplace_back(std::uint8_t{16});
  channel16.emplace_back(std::uint32_t{0});
  channel16.emplace_back(std::uint8_t{60});
  channel16.emplace_back(std::uint8_t{100});
  const Outcome refused =
      Invoke(track.get(), "InsertChannelEvent", com::DISPATCH_METHOD, std::move(channel16));
  EXPECT_EQ(refused.hr, com::DISP_E_EXCEPTION);
  EXPECT_EQ(refused.scode, com::E_INVALIDARG);
}

// Every object that a script reaches answers its dual interface, as the type library names it,
// and knows every member name of that interface under the type library's dispatch ID.
TEST_F(LateBinding, EveryDualInterfaceIsReachableAndKnowsItsNames) {
  ComPtr<IDispatch> sequence = NewSequence();
  ASSERT_NE(sequence, nullptr);
  ComPtr<IDispatch> track = ObjectOf(Call(sequence.get(), "AddTrack"));
  ASSERT_NE(track, nullptr);
  // Builds an argument list from values of different types. The fold over the comma operator
  // appends them from left to right, so declaration order is kept.
  const auto arguments = [](auto... values) {
    std::vector<VARIANT> list;
    (list.emplace_back(values), ...);
    return list;
  };
  // Three kinds of event are inserted because the channel, meta and system interfaces are each
  // answered by a different object in the table below.
  ComPtr<IDispatch> note =
      ObjectOf(Call(track.get(), "InsertNote",
                    arguments(std::uint8_t{0}, std::uint32_t{0}, std::uint32_t{240},
                              std::uint8_t{60}, std::uint8_t{100})));
  ComPtr<IDispatch> meta = ObjectOf(
      Call(track.get(), "InsertMetaEvent",
           arguments(std::uint8_t{1}, std::uint32_t{0}, com::SafeArray::of<std::uint8_t>({'h'}))));
  // The status 0xF0 is passed apart from the data, which ends with 0xF7, the MIDI end-of-exclusive
  // byte.
  ComPtr<IDispatch> sysex =
      ObjectOf(Call(track.get(), "InsertSystemEvent",
                    arguments(*library_->constant("msSystemExclusive"), std::uint32_t{0},
                              com::SafeArray::of<std::uint8_t>({0x43, 0xF7}))));
  ComPtr<IDispatch> tracks = ObjectOf(Get(sequence.get(), "Tracks"));
  ComPtr<IDispatch> programs = ObjectOf(Get(track.get(), "ProgChanges"));
  ComPtr<IDispatch> all_events = ObjectOf(
      Call(sequence.get(), "EnumMIDIEvents", arguments(std::int32_t{-1}, std::int32_t{-1}, 0u)));

  struct Case {
    const char* interface_name;
    IDispatch* object;
  };
  // The sequence and the note appear twice because each must answer two of the interfaces. The
  // pointers are borrowed from the ComPtrs above, which outlive the loop.
  const Case cases[] = {
      {"IMIDISequence", sequence.get()},
      {"IMIDIAsyncCommand", sequence.get()},
      {"IMIDITrack", track.get()},
      {"IMIDIEvent", note.get()},
      {"IMIDIChannelEvent", note.get()},
      {"IMIDIMetaEvent", meta.get()},
      {"IMIDISystemEvent", sysex.get()},
      {"IDispCollection", tracks.get()},
      {"IVARIANTCollection", programs.get()},
      {"IEnumMIDISequenceEvents", all_events.get()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interface_name);
    ASSERT_NE(c.object, nullptr);
    const com::DispatchTable* table = library_->find_interface(c.interface_name);
    ASSERT_NE(table, nullptr);
    ComPtr<IDispatch> face;
    // The names are asked of the face for this very interface, since an object with two dual
    // interfaces has a separate set of names and IDs for each.
    ASSERT_EQ(c.object->QueryInterface(table->iid(), face.put_void()), com::S_OK);
    for (const com::DispatchMember& member : table->members()) {
      // Kept in a local because names holds only a pointer into it.
      const std::u16string name = com::to_utf16(member.name());
      const com::OLECHAR* names[] = {name.c_str()};
      // Starts as an ID that no member has, so a call that returns S_OK without writing an ID
      // fails the comparison below.
      com::DISPID id = com::DISPID_UNKNOWN;
      EXPECT_EQ(face->GetIDsOfNames(com::GUID{}, names, 1, 0, &id), com::S_OK) << member.name();
      EXPECT_EQ(id, member.id()) << member.name();
    }
  }
}

}  // namespace
}  // namespace frame_test
