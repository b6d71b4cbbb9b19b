// HandsetLink end to end, created by class identifier: gammu's dummy phone on a fresh folder and
// a folder the user adds, each listed, written, read back, deleted and aborted on the real file
// system, with every event on the test's thread.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/create_instance.h"
#include "platform/com/utf16.h"
#include "tests/components/handsetlink/handset_link_host.h"

namespace handsetlink::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Entries may be listed in whatever order the folder yields them, so tests compare sorted lines.
// Sorting is by byte: "done:0" moves to the front although it arrives last, and "found:Sounds"
// comes before "found:misnamed.bin" because capitals sort first.
std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Adds the steps that the tests share: open the phone's folder, upload, read back. sink_ keeps the
// finds of a listing, while transfers report to sinks of their own, so their logs hold nothing but
// transfer events.
class HandsetLinkTest : public HandsetHostTest {
 protected:
  // The dummy phone's "incoming" folder, listed; its items in sink_.
  com::ComPtr<IHandsetItem> OpenIncoming() {
    // Comes before OpenTopFolder, so that the link has the phone's settings when devices are
    // listed. A test that fills the folder first has already called it; a second call stores the
    // same values and finds the folder in place.
    UseDummyPhone();
    com::ComPtr<IHandsetItem> top = OpenTopFolder(kDeviceGammu);
    if (!top) return nullptr;
    auto sink = com::make<RecordingSink>();
    EXPECT_THAT(List(top.get(), sink.get()),
                ElementsAre("found:incoming:inode/directory", "done:0"));
    com::ComPtr<IHandsetItem> incoming = Named(*sink, "incoming");
    if (incoming) List(incoming.get(), sink_.get());
    return incoming;
  }

  // A file made with CreateFile in folder and written with bytes; waits for the end.
  com::ComPtr<IHandsetItem> Upload(IHandsetItem* folder, const std::u16string& name,
                                   const std::vector<std::uint8_t>& bytes, RecordingSink* sink) {
    com::ComPtr<IHandsetFolder> as_folder;
    folder->QueryInterface(IHandsetFolder::iid, as_folder.put_void());
    com::ComPtr<IHandsetItem> file;
    EXPECT_EQ(as_folder->CreateFile(com::Bstr(name).get(), file.put()), com::S_OK);
    const Connection connection(file.get(), static_cast<IHandsetLinkEvents*>(sink));
    EXPECT_EQ(file->Write(StreamOf(bytes).get()), com::E_PENDING);
    // Unlike List, this does not reset the sink. One whose finished is already true would end the
    // wait at once, so each upload needs a fresh sink.
    EXPECT_TRUE(PumpUntil([&] { return sink->finished; }));
    return file;
  }

  std::vector<std::uint8_t> ReadBack(IHandsetItem* file) {
    auto sink = com::make<RecordingSink>();
    const Connection connection(file, static_cast<IHandsetLinkEvents*>(sink.get()));
    com::ComPtr<com::IStream> stream;
    // The stream is handed out while the read is still pending; its bytes are taken only after
    // finished is set.
    EXPECT_EQ(file->Read(stream.put()), com::E_PENDING);
    EXPECT_TRUE(PumpUntil([&] { return sink->finished; }));
    EXPECT_FALSE(sink->log.empty());
    // A last line other than progress means that the read failed. The empty result then differs
    // from the expected bytes, so the caller's comparison fails too.
    if (sink->log.empty() || !sink->log.back().starts_with("progress:")) return {};
    return StreamBytes(stream.get());
  }

  com::ComPtr<RecordingSink> sink_ = com::make<RecordingSink>();
};

TEST_F(HandsetLinkTest, DummyPhoneListsFoldersAndFilesWithTypesFromContent) {
  UseDummyPhone();
  WriteBytes(DummyFolder() / "ring.mid", MidiFileOfSize(100));
  WriteBytes(DummyFolder() / "tone.ott", OtaRingtone());
  // MIDI content under a name that does not say so: the listing reports application/octet-stream,
  // and the type changes only after the read below.
  WriteBytes(DummyFolder() / "misnamed.bin", MidiFileOfSize(64));
  WriteBytes(DummyFolder() / "photo.jpg", {0xFF, 0xD8, 0xFF, 0xE0});
  fs::create_directories(DummyFolder() / "Sounds");
  ASSERT_NE(OpenIncoming(), nullptr);
  EXPECT_THAT(Sorted(sink_->log),
              ElementsAre("done:0", "found:Sounds:inode/directory",
                          "found:misnamed.bin:application/octet-stream",
                          "found:photo.jpg:application/octet-stream", "found:ring.mid:audio/midi",
                          "found:tone.ott:application/vnd.nokia.ringing-tone"));
  // The content decides once the file has been read.
  com::ComPtr<IHandsetItem> misnamed = Named(*sink_, "misnamed.bin");
  EXPECT_EQ(ReadBack(misnamed.get()), MidiFileOfSize(64));
  com::Bstr mime;
  misnamed->GetMimeType(mime.put());
  EXPECT_EQ(mime.view(), kMimeMidi);
}

TEST_F(HandsetLinkTest, DummyPhoneUploadReadBackAndDelete) {
  com::ComPtr<IHandsetItem> incoming = OpenIncoming();
  ASSERT_NE(incoming, nullptr);
  const std::vector<std::uint8_t> song = MidiFileOfSize(15360);
  auto sink = com::make<RecordingSink>();
  com::ComPtr<IHandsetItem> file = Upload(incoming.get(), u"new song.mid", song, sink.get());
  // The phone reports an upload in one piece, so the single line carries the full size; an added
  // folder reports parts along the way.
  EXPECT_THAT(sink->log, ElementsAre("progress:15360/15360"));
  EXPECT_EQ(FileBytes(DummyFolder() / "new song.mid"), song);

  // sink_ was filled before the upload, so the new file and its ID show up only in a fresh
  // listing.
  List(incoming.get(), sink_.get());
  EXPECT_THAT(sink_->log, Contains("found:new song.mid:audio/midi"));
  com::VARIANT id;
  Named(*sink_, "new song.mid")->GetID(&id);
  com::ComPtr<IHandsetFolder> folder;
  incoming->QueryInterface(IHandsetFolder::iid, folder.put_void());
  com::ComPtr<IHandsetItem> again;
  ASSERT_EQ(folder->GetItem(id, again.put()), com::S_OK);
  EXPECT_EQ(ReadBack(again.get()), song);

  EXPECT_EQ(folder->DeleteItem(id), com::S_OK);
  EXPECT_FALSE(fs::exists(DummyFolder() / "new song.mid"));
  // The ID goes with the file: the folder refuses it for lookup and for a second deletion.
  EXPECT_EQ(folder->GetItem(id, again.put()), com::E_INVALIDARG);
  EXPECT_EQ(folder->DeleteItem(id), com::E_INVALIDARG);
}

TEST_F(HandsetLinkTest, AbortedUploadLeavesNothingOnThePhone) {
  com::ComPtr<IHandsetItem> incoming = OpenIncoming();
  ASSERT_NE(incoming, nullptr);
  com::ComPtr<IHandsetFolder> folder;
  incoming->QueryInterface(IHandsetFolder::iid, folder.put_void());
  com::ComPtr<IHandsetItem> file;
  ASSERT_EQ(folder->CreateFile(com::Bstr(u"aborted.mid").get(), file.put()), com::S_OK);
  auto sink = com::make<RecordingSink>();
  const Connection connection(file.get(), static_cast<IHandsetLinkEvents*>(sink.get()));
  ASSERT_EQ(file->Write(StreamOf(MidiFileOfSize(4000)).get()), com::E_PENDING);
  EXPECT_EQ(file->Abort(), com::S_OK);
  // The first call took the transfer down, so the second has nothing to stop and answers S_FALSE.
  EXPECT_EQ(file->Abort(), com::S_FALSE);
  // Whatever part the worker had reached, the file is gone once it is idle.
  link_->Shutdown(0);
  // Delivers whatever is still queued. Without it, the check for an empty log would pass even if
  // an event had been posted after the abort.
  queue_->pump_pending();
  EXPECT_FALSE(fs::exists(DummyFolder() / "aborted.mid"));
  EXPECT_TRUE(sink->log.empty());
}

TEST_F(HandsetLinkTest, AbortedReadLeavesTheFileAndSendsNoMoreEvents) {
  UseDummyPhone();
  WriteBytes(DummyFolder() / "keep.mid", MidiFileOfSize(2000));
  com::ComPtr<IHandsetItem> incoming = OpenIncoming();
  ASSERT_NE(incoming, nullptr);
  com::ComPtr<IHandsetItem> file = Named(*sink_, "keep.mid");
  auto sink = com::make<RecordingSink>();
  const Connection connection(file.get(), static_cast<IHandsetLinkEvents*>(sink.get()));
  com::ComPtr<com::IStream> stream;
  ASSERT_EQ(file->Read(stream.put()), com::E_PENDING);
  // An item carries one transfer at a time; the refused call leaves the first one pending, so
  // Abort still returns S_OK.
  EXPECT_EQ(file->Read(stream.put()), com::E_UNEXPECTED);
  EXPECT_EQ(file->Abort(), com::S_OK);
  link_->Shutdown(0);
  queue_->pump_pending();
  EXPECT_TRUE(sink->log.empty());
  // Aborting a read must not remove the file, while aborting an upload does.
  EXPECT_EQ(FileBytes(DummyFolder() / "keep.mid"), MidiFileOfSize(2000));
}

TEST_F(HandsetLinkTest, PhoneThatDisappearsGivesAClearErrorAndStaysUsable) {
  com::ComPtr<IHandsetItem> incoming = OpenIncoming();
  ASSERT_NE(incoming, nullptr);
  // Removes the files but not dummy_ itself, the folder that the device setting names. The upload
  // therefore fails, yet the next listing connects and finds an empty folder.
  fs::remove_all(dummy_.path() / "fs");
  auto sink = com::make<RecordingSink>();
  Upload(incoming.get(), u"lost.mid", MidiFileOfSize(500), sink.get());
  ASSERT_EQ(sink->log.size(), 1u);
  EXPECT_THAT(sink->log[0], HasSubstr("failed:Writing to the phone failed"));
  EXPECT_THAT(sink->log[0], HasSubstr("Is the phone still connected?"));
  // The component connects afresh on the next call; the dummy phone comes back empty.
  EXPECT_THAT(List(incoming.get()), ElementsAre("done:0"));

  // The phone comes back: the same objects work again.
  fs::create_directories(DummyFolder());
  sink = com::make<RecordingSink>();
  Upload(incoming.get(), u"back.mid", MidiFileOfSize(500), sink.get());
  EXPECT_THAT(sink->log, ElementsAre("progress:500/500"));
  EXPECT_THAT(List(incoming.get()), ElementsAre("found:back.mid:audio/midi", "done:0"));
}

TEST_F(HandsetLinkTest, UnreachableGammuPhoneSaysWhatItTried) {
  ASSERT_EQ(link_->PutConnectionSetting(com::Bstr(kSettingModel).get(), com::Bstr(u"dummy").get()),
            com::S_OK);
  ASSERT_EQ(link_->PutConnectionSetting(com::Bstr(kSettingDevice).get(),
                                        com::Bstr(u"/nonexistent/phone").get()),
            com::S_OK);
  com::ComPtr<IHandsetItem> top = OpenTopFolder(kDeviceGammu);
  ASSERT_NE(top, nullptr);
  // A failed HRESULT has its top bit set and prints as a negative number, as E_INVALIDARG gives
  // -2147024809. The pattern accepts any failure without fixing the code. The unreachable device
  // shows up only here, as opening it and its top folder succeeded.
  EXPECT_THAT(List(top.get()), ElementsAre(::testing::StartsWith("done:-")));
  EXPECT_THAT(LastError(), HasSubstr("Cannot connect to the phone (model dummy"));
}

// Runs against an ordinary folder given to AddFolder in place of the dummy phone. phone_ is that
// folder; outside_ is a second one, the target of links that lead out of it.
class AddedFolderTest : public HandsetLinkTest {
 protected:
  void SetUp() override {
    HandsetLinkTest::SetUp();
    ASSERT_EQ(link_->AddFolder(com::Bstr(com::to_utf16(phone_.path().string())).get()), com::S_OK);
  }
  test_support::TempDir phone_;
  test_support::TempDir outside_;
};

TEST_F(AddedFolderTest, ListsUploadsReadsAndDeletes) {
  WriteBytes(phone_.path() / "ring.mid", MidiFileOfSize(40));
  fs::create_directories(phone_.path() / "Ringtones");
  com::ComPtr<IHandsetItem> top = OpenTopFolder(kDeviceAddedFolder);
  ASSERT_NE(top, nullptr);
  EXPECT_THAT(
      Sorted(List(top.get(), sink_.get())),
      ElementsAre("done:0", "found:Ringtones:inode/directory", "found:ring.mid:audio/midi"));

  const std::vector<std::uint8_t> song = MidiFileOfSize(9000);
  auto sink = com::make<RecordingSink>();
  Upload(top.get(), u"up.mid", song, sink.get());
  ASSERT_FALSE(sink->log.empty());
  EXPECT_EQ(sink->log.back(), "progress:9000/9000");
  EXPECT_GT(sink->log.size(), 1u) << "progress along the way";
  EXPECT_EQ(FileBytes(phone_.path() / "up.mid"), song);
  EXPECT_EQ(ReadBack(Named(*sink_, "ring.mid").get()), MidiFileOfSize(40));

  com::ComPtr<IHandsetFolder> folder;
  top->QueryInterface(IHandsetFolder::iid, folder.put_void());
  List(top.get(), sink_.get());
  com::VARIANT id;
  Named(*sink_, "up.mid")->GetID(&id);
  EXPECT_EQ(folder->DeleteItem(id), com::S_OK);
  EXPECT_FALSE(fs::exists(phone_.path() / "up.mid"));
}

TEST_F(AddedFolderTest, AbortedUploadLeavesNoPartialFile) {
  com::ComPtr<IHandsetItem> top = OpenTopFolder(kDeviceAddedFolder);
  ASSERT_NE(top, nullptr);
  com::ComPtr<IHandsetFolder> folder;
  top->QueryInterface(IHandsetFolder::iid, folder.put_void());
  com::ComPtr<IHandsetItem> file;
  ASSERT_EQ(folder->CreateFile(com::Bstr(u"big.mid").get(), file.put()), com::S_OK);
  ASSERT_EQ(file->Write(StreamOf(MidiFileOfSize(16000)).get()), com::E_PENDING);
  EXPECT_EQ(file->Abort(), com::S_OK);
  link_->Shutdown(0);
  EXPECT_TRUE(fs::is_empty(phone_.path())) << "no file and no temporary file";
}

// A bounded stress of the worker and the reports: many uploads in flight, every third aborted at
// once, whatever part the worker has reached.
TEST_F(AddedFolderTest, ManyUploadsWithAbortsLeaveExactlyTheFinishedOnes) {
  com::ComPtr<IHandsetItem> top = OpenTopFolder(kDeviceAddedFolder);
  ASSERT_NE(top, nullptr);
  com::ComPtr<IHandsetFolder> folder;
  top->QueryInterface(IHandsetFolder::iid, folder.put_void());
  auto sink = com::make<RecordingSink>();
  std::vector<com::ComPtr<IHandsetItem>> files;
  std::vector<std::unique_ptr<Connection>> connections;
  std::vector<std::string> expected;
  constexpr int kUploads = 60;
  for (int i = 0; i < kUploads; ++i) {
    const std::string name = "tone" + std::to_string(i) + ".mid";
    com::ComPtr<IHandsetItem> file;
    ASSERT_EQ(folder->CreateFile(com::Bstr(com::to_utf16(name)).get(), file.put()), com::S_OK);
    connections.push_back(
        std::make_unique<Connection>(file.get(), static_cast<IHandsetLinkEvents*>(sink.get())));
    // Sizes run from 100 to 5823 bytes (100 + 97 * 59), within what MidiFileOfSize can build, and
    // differ for each upload.
    ASSERT_EQ(file->Write(StreamOf(MidiFileOfSize(100 + 97 * i)).get()), com::E_PENDING);
    // Aborts 0, 3, up to 57: 20 of the 60 uploads, which leaves 40 names in expected.
    if (i % 3 == 0) {
      EXPECT_EQ(file->Abort(), com::S_OK);
    } else {
      expected.push_back(name);
    }
    // Delivers reports at times while later uploads are still being started, so that events and
    // new calls interleave.
    if (i % 7 == 0) queue_->pump_pending();
    files.push_back(file);
  }
  // One sink serves all the uploads, so its finished flag is set by the first to complete. This
  // counts the final lines instead: in "progress:100/100" the prefix is 9 characters and the slash
  // is at 12, so both parts are "100"; "progress:4000/5823" would not count.
  const auto finished = [&] {
    return std::count_if(sink->log.begin(), sink->log.end(), [](const std::string& line) {
      const auto slash = line.find('/');
      return line.starts_with("progress:") && line.substr(9, slash - 9) == line.substr(slash + 1);
    });
  };
  ASSERT_TRUE(PumpUntil([&] { return finished() == static_cast<long>(expected.size()); }));
  // Aborted uploads send no closing event, so the count says nothing about their cleanup. The link
  // is shut down first, and the folder is read after that.
  link_->Shutdown(0);
  std::vector<std::string> on_phone;
  for (const fs::directory_entry& entry : fs::directory_iterator(phone_.path()))
    on_phone.push_back(entry.path().filename().string());
  // Equality works in both directions: a missing upload fails, and so does a leftover of an
  // aborted one.
  EXPECT_EQ(Sorted(on_phone), Sorted(expected));
}

TEST_F(AddedFolderTest, RefusesNamesThatAreNotPlainEntries) {
  WriteBytes(phone_.path() / "good.mid", MidiFileOfSize(40));
  // The escape ends before the n, which is no hex digit, so the name holds the single byte 0x01.
  WriteBytes(phone_.path() / "bad\x01name.mid", MidiFileOfSize(40));
  // A valid MIDI file, so the links to it are refused for where they lead and not for what they
  // contain.
  WriteBytes(outside_.path() / "secret.mid", MidiFileOfSize(40));
  fs::create_symlink(outside_.path() / "secret.mid", phone_.path() / "escape.mid");
  fs::create_directory_symlink(outside_.path(), phone_.path() / "elsewhere");
  com::ComPtr<IHandsetItem> top = OpenTopFolder(kDeviceAddedFolder);
  ASSERT_NE(top, nullptr);
  // Refused entries do not fail the listing: good.mid is still found and the status is 0.
  EXPECT_THAT(Sorted(List(top.get())),
              ElementsAre("done:0", "found:good.mid:audio/midi",
                          "refused:bad\x01name.mid:The name contains a control character.",
                          "refused:elsewhere:The entry leads outside the phone's folder.",
                          "refused:escape.mid:The entry leads outside the phone's folder."));

  com::ComPtr<IHandsetFolder> folder;
  top->QueryInterface(IHandsetFolder::iid, folder.put_void());
  for (const std::u16string name : {u"", u".", u"..", u"../up.mid", u"a/b", u"x\ty"}) {
    com::ComPtr<IHandsetItem> file;
    EXPECT_EQ(folder->CreateFile(com::Bstr(name).get(), file.put()), com::E_INVALIDARG)
        << com::to_utf8(name);
    EXPECT_EQ(file, nullptr);
    EXPECT_FALSE(LastError().empty());
  }
  // An ID the folder did not list is never taken as a path.
  com::ComPtr<IHandsetItem> item;
  EXPECT_EQ(folder->GetItem(com::VARIANT(std::u16string_view(u"../")), item.put()),
            com::E_INVALIDARG);
  // Begins with the listed name good.mid, so matching a prefix would accept it; the whole ID has
  // to match.
  EXPECT_EQ(folder->DeleteItem(com::VARIANT(std::u16string_view(u"good.mid/../../x"))),
            com::E_INVALIDARG);
}

TEST_F(AddedFolderTest, FolderRemovedDuringUseGivesAClearError) {
  com::ComPtr<IHandsetItem> top = OpenTopFolder(kDeviceAddedFolder);
  ASSERT_NE(top, nullptr);
  fs::remove_all(phone_.path());
  EXPECT_THAT(List(top.get()), ElementsAre(::testing::StartsWith("done:-")));
  EXPECT_THAT(LastError(), HasSubstr("is no longer there. Is the phone still connected?"));
  fs::create_directories(phone_.path());
}

TEST_F(HandsetLinkTest, DevicesKeepTheirIdsAndSettingsPersist) {
  UseDummyPhone();
  com::Bstr model;
  ASSERT_EQ(link_->GetConnectionSetting(com::Bstr(kSettingModel).get(), model.put()), com::S_OK);
  EXPECT_EQ(model.view(), u"dummy");
  EXPECT_EQ(link_->GetConnectionSetting(com::Bstr(u"Speed").get(), model.put()), com::E_INVALIDARG);
  EXPECT_EQ(link_->AddFolder(com::Bstr(u"relative/path").get()), com::E_INVALIDARG);
  EXPECT_EQ(link_->AddFolder(com::Bstr(u"/nonexistent/folder").get()), com::E_INVALIDARG);
  com::ComPtr<IHandsetDevice> none;
  EXPECT_EQ(link_->OpenDevice(999, none.put()), com::E_INVALIDARG);

  // A second object reads what the first stored.
  com::ComPtr<IHandsetLink> second;
  // link_ is still running, so the settings must be stored by now, not at shutdown. The second
  // object reads them without a call to Start.
  ASSERT_EQ(com::CoCreateInstance(CLSID_HandsetLink, nullptr, com::CLSCTX_INPROC_SERVER,
                                  IHandsetLink::iid, second.put_void()),
            com::S_OK);
  ASSERT_EQ(second->GetConnectionSetting(com::Bstr(kSettingDevice).get(), model.put()), com::S_OK);
  EXPECT_EQ(com::to_utf8(model.view()), dummy_.path().string());
}

}  // namespace
}  // namespace handsetlink::testing
