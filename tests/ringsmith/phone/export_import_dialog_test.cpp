// The phone dialog's algorithms on real widgets, driven with QTest events on the offscreen
// platform, over the HandsetLink component and Tonebase created by class identifier: listing
// and opening phones and folders, the folder order and the MIME filter, upload under an existing
// name (No, Yes, Cancel), abort, import into a sequence, and the size question of Upload.

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <deque>
#include <filesystem>

#include "platform/com/create_instance.h"
#include "platform/com/memory_stream.h"
#include "platform/com/persist.h"
#include "platform/com/utf16.h"
#include "ringsmith/phone/connection_settings_page.h"
#include "ringsmith/phone/export_import_dialog.h"
#include "ringsmith/phone/phone_commands.h"
#include "ringsmith/phone/phone_component.h"
#include "tests/components/handsetlink/handset_link_host.h"
#include "tests/ringsmith/phone/dialog_driver.h"
#include "tests/support/screenshots.h"
#include "tonebase/identifiers.h"
#include "tonebase/midi_sequence.h"

// fontconfig keeps a cache it never frees; it is not ours to fix.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace ringsmith::phone {
namespace {

namespace fs = std::filesystem;
using handsetlink::testing::FileBytes;
using handsetlink::testing::MidiFileOfSize;
using handsetlink::testing::WriteBytes;
using testing::DriveModalDialog;
using ::testing::ElementsAre;
using testing::Entries;
using testing::WaitFor;

// Qt allows one QApplication at a time, so the tests share this one, made on the first call and
// not deleted. argc and argv are static because QApplication keeps referring to them for as long
// as it lives.
QApplication& App() {
  static int argc = 1;
  static char name[] = "ringsmith_phone_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // Qt picks its platform plugin while the application is constructed, so the variable has to be
    // set before that. A platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* made = new QApplication(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    return made;
  }();
  return *app;
}

// Answers questions as scripted and writes down every box.
class ScriptedPrompts final : public PhonePrompts {
 public:
  void Warning(QWidget*, const QString& text) override { shown.push_back("warning:" + text); }
  void Information(QWidget*, const QString& text) override { shown.push_back("info:" + text); }
  PhoneAnswer AskYesNo(QWidget*, const QString& text) override { return Ask(text); }
  PhoneAnswer AskYesNoCancel(QWidget*, const QString& text, const QString&) override {
    return Ask(text);
  }

  std::deque<PhoneAnswer> answers;
  // Each entry starts with the kind of box, so one comparison checks the kind, the text and the
  // order of everything shown.
  QStringList shown;

 private:
  // Answers are taken from the front, one for each question. Once the script is used up the reply
  // is cancel, so a question the test did not expect ends the action instead of confirming it, and
  // its text is still found in shown.
  PhoneAnswer Ask(const QString& text) {
    shown.push_back("question:" + text);
    if (answers.empty()) return PhoneAnswer::cancel;
    const PhoneAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// Wires the dialog's services to the link of the base fixture, to the scripted prompts and to a
// counter of requests for the connection settings. Each test starts with its own sequence and with
// no answers scripted, and chooses its phones itself through UseDummyPhone or UseFolderPhone.
class PhoneDialogTest : public handsetlink::testing::HandsetHostTest {
 protected:
  void SetUp() override {
    App();
    HandsetHostTest::SetUp();
    // The queue is pumped from Qt's loop, as the editor does.
    msgqueue::MessageQueue* queue = queue_.get();
    // The hook only posts a queued call. The pumping then happens later, in the application's
    // thread and from its event loop, whichever thread the hook was called on.
    queue_->set_wake_hook([queue] {
      QMetaObject::invokeMethod(
          qApp, [queue] { queue->pump_pending(); }, Qt::QueuedConnection);
    });
    // Registration has to come before CoCreateInstance, which finds the class by its identifier.
    // The handle is not closed, so the library's code stays mapped while the sequence is in use.
    void* tonebase = ::dlopen(TONEBASE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(tonebase, nullptr);
    auto registration =
        reinterpret_cast<com::HRESULT (*)()>(::dlsym(tonebase, "DllRegisterServer"));
    ASSERT_EQ(registration(), com::S_OK);
    ASSERT_EQ(
        com::CoCreateInstance(tonebase::CLSID_MIDISequence, nullptr, com::CLSCTX_INPROC_SERVER,
                              tonebase::IMIDISequence::iid, sequence_.put_void()),
        com::S_OK);
    services_.link = link_.get();
    services_.prompts = &prompts_;
    services_.request_connection_settings = [this] { ++settings_requests_; };
  }
  void TearDown() override {
    // The hook holds a raw pointer to the queue, so it is taken away before the base fixture tears
    // down what it owns.
    queue_->set_wake_hook({});
    HandsetHostTest::TearDown();
  }

  // The assertion sits in a helper, so a failure leaves the helper only: it is recorded and the
  // calling test goes on with its next line. The same holds for Select and Browse below.
  void DoubleClick(CExportImportNewDlg& dialog, const QString& text) {
    ASSERT_TRUE(testing::DoubleClick(dialog, text))
        << text.toStdString() << " in " << Entries(dialog.list()).join(",").toStdString();
  }
  void Select(CExportImportNewDlg& dialog, const QString& text) {
    ASSERT_TRUE(testing::Select(dialog, text)) << text.toStdString();
  }
  // Opens the first phone, then each folder in turn, waiting for each listing.
  void Browse(CExportImportNewDlg& dialog, const QStringList& path) {
    ASSERT_TRUE(testing::Browse(dialog, path)) << Entries(dialog.list()).join(",").toStdString();
    // A count above 1 means that something besides ".." has been listed. An empty folder cannot
    // meet that, so a test that opens one sets listing_may_be_empty_ first; otherwise this wait
    // would run to its time limit and fail.
    ASSERT_TRUE(WaitFor([&] { return dialog.list()->count() > 1 || listing_may_be_empty_; }));
  }

  // An added folder with an empty "Ringtones" folder, where uploads go (OK uploads once a folder
  // has been opened).
  void UseFolderPhone() {
    fs::create_directories(folder_phone_.path() / "Ringtones");
    ASSERT_EQ(link_->AddFolder(com::Bstr(com::to_utf16(folder_phone_.path().string())).get()),
              com::S_OK);
  }

  com::ComPtr<com::IStream> Bytes(const std::vector<std::uint8_t>& bytes) {
    return handsetlink::testing::StreamOf(bytes);
  }

  ScriptedPrompts prompts_;
  PhoneServices services_;
  com::ComPtr<tonebase::IMIDISequence> sequence_;
  int settings_requests_ = 0;
  bool listing_may_be_empty_ = false;
  test_support::TempDir folder_phone_;
};

// The expected order puts folders before files and ignores case within each group: alpha.ott comes
// before Zebra.mid, although a plain comparison of character codes would put the capital Z first.
// photo.jpg is on the phone but must not be listed.
TEST_F(PhoneDialogTest, ListsFoldersFirstThenSupportedFilesByName) {
  UseDummyPhone();
  WriteBytes(DummyFolder() / "Zebra.mid", MidiFileOfSize(64));
  WriteBytes(DummyFolder() / "alpha.ott", handsetlink::testing::OtaRingtone());
  WriteBytes(DummyFolder() / "photo.jpg", {0xFF, 0xD8, 0xFF, 0xE0});
  fs::create_directories(DummyFolder() / "tones");
  fs::create_directories(DummyFolder() / "Backup");
  CExportImportNewDlg dialog(PhoneMode::import, sequence_.get(), services_, nullptr);
  ASSERT_TRUE(dialog.Begin());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Import - Connected Devices"));
  EXPECT_EQ(dialog.list()->viewMode(), QListView::IconMode);
  Browse(dialog, {QStringLiteral("incoming")});
  // Browse is content with two entries, so the complete listing is awaited here: "..", two folders
  // and two supported files make 5.
  ASSERT_TRUE(WaitFor([&] { return dialog.list()->count() == 5; }));
  EXPECT_EQ(Entries(dialog.list()),
            (QStringList{"..", "Backup", "tones", "alpha.ott", "Zebra.mid"}));
  EXPECT_EQ(dialog.list()->viewMode(), QListView::ListMode);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Import - incoming"));

  // Up twice: the phone's top folder, then the list of phones.
  DoubleClick(dialog, QStringLiteral(".."));
  // Both levels have an entry called "..", so the second double-click has to wait until "incoming"
  // shows that the upper folder's listing has replaced the lower one.
  ASSERT_TRUE(WaitFor([&] { return Entries(dialog.list()).contains(QStringLiteral("incoming")); }));
  DoubleClick(dialog, QStringLiteral(".."));
  // There is no wait here: the list of phones has to be back by the time the double-click returns.
  EXPECT_EQ(dialog.list()->count(), 1);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Import - Connected Devices"));
  EXPECT_TRUE(prompts_.shown.isEmpty()) << prompts_.shown.join("|").toStdString();
}

// No phone is set up, so Begin puts question 297. Yes requests the connection settings once, but
// the dialog does not carry on afterwards: Begin still returns false and the outcome is 2, as for
// a cancelled dialog.
TEST_F(PhoneDialogTest, NoPhoneAsksAndOffersTheConnectionSettings) {
  prompts_.answers = {PhoneAnswer::yes};
  CExportImportNewDlg dialog(PhoneMode::upload, sequence_.get(), services_, nullptr);
  EXPECT_FALSE(dialog.Begin());
  EXPECT_EQ(dialog.outcome(), 2);
  EXPECT_EQ(settings_requests_, 1);
  EXPECT_THAT(prompts_.shown, ElementsAre("question:" + DefaultPhoneString(297)));
}

TEST_F(PhoneDialogTest, UploadUnderAnExistingNameAsksNoThenYes) {
  UseDummyPhone();
  // The two songs differ in size, so comparing the file's bytes tells which of them is on the
  // phone after each answer.
  const std::vector<std::uint8_t> old_song = MidiFileOfSize(100);
  const std::vector<std::uint8_t> new_song = MidiFileOfSize(200);
  WriteBytes(DummyFolder() / "ring.mid", old_song);
  CExportImportNewDlg dialog(PhoneMode::upload, sequence_.get(), services_, nullptr);
  dialog.SetUploadSource(Bytes(new_song));
  dialog.SetDefaultName(QStringLiteral("ring.mid"));
  ASSERT_TRUE(dialog.Begin());
  EXPECT_FALSE(dialog.ok_button()->isEnabled()) << "disabled on the list of phones";
  Browse(dialog, {QStringLiteral("incoming")});
  // Two entries are ".." and ring.mid. The existing name has to be listed before OK is pressed, as
  // this test is about the question it causes.
  ASSERT_TRUE(WaitFor([&] { return dialog.list()->count() == 2; }));
  EXPECT_TRUE(dialog.ok_button()->isEnabled());

  // The answer is scripted before the click because the question is put while the click is being
  // handled; the box is checked right after it without any wait.
  prompts_.answers = {PhoneAnswer::no};
  QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
  EXPECT_EQ(dialog.outcome(), 0) << "No keeps the dialog open";
  EXPECT_EQ(FileBytes(DummyFolder() / "ring.mid"), old_song);
  ASSERT_EQ(prompts_.shown.size(), 1);
  EXPECT_EQ(prompts_.shown[0], "question:" + DefaultPhoneString(325));

  // The same dialog is used again, which works only because No left it open with its source and
  // its name unchanged.
  prompts_.answers = {PhoneAnswer::yes};
  QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
  // The buttons are checked before the test goes back to Qt's loop, where the end of the transfer
  // would be reported and the dialog would finish.
  EXPECT_FALSE(dialog.ok_button()->isEnabled());
  EXPECT_TRUE(dialog.abort_button()->isEnabled());
  // The outcome is 0 for as long as the dialog is undecided, so any other value marks its end. In
  // these tests 1 stands for a completed transfer and 2 for a cancelled one.
  ASSERT_TRUE(WaitFor([&] { return dialog.outcome() != 0; }));
  EXPECT_EQ(dialog.outcome(), 1);
  EXPECT_EQ(FileBytes(DummyFolder() / "ring.mid"), new_song);
}

TEST_F(PhoneDialogTest, UploadUnderAnExistingNameCancelClosesTheDialog) {
  UseDummyPhone();
  WriteBytes(DummyFolder() / "ring.mid", MidiFileOfSize(100));
  // No default name is given, so the name that collides with the existing file can come only from
  // the entry selected below.
  CExportImportNewDlg dialog(PhoneMode::upload, sequence_.get(), services_, nullptr);
  dialog.SetUploadSource(Bytes(MidiFileOfSize(300)));
  ASSERT_TRUE(dialog.Begin());
  Browse(dialog, {QStringLiteral("incoming")});
  ASSERT_TRUE(WaitFor([&] { return dialog.list()->count() == 2; }));
  Select(dialog, QStringLiteral("ring.mid"));
  EXPECT_EQ(dialog.name_box()->text(), QStringLiteral("ring.mid")) << "selection names the upload";
  prompts_.answers = {PhoneAnswer::cancel};
  QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
  // Cancel differs from No in that it ends the dialog at once, with outcome 2; the file on the
  // phone keeps its old content in both cases.
  EXPECT_EQ(dialog.outcome(), 2);
  EXPECT_EQ(FileBytes(DummyFolder() / "ring.mid"), MidiFileOfSize(100));
}

TEST_F(PhoneDialogTest, RefusedNamesAreToldNotListed) {
  UseFolderPhone();
  WriteBytes(folder_phone_.path() / "Ringtones" / "ok.mid", MidiFileOfSize(64));
  // The hexadecimal escape ends at the bracket, which is not a hexadecimal digit, so the name
  // holds exactly one control character, 0x1B, followed by ordinary text.
  WriteBytes(folder_phone_.path() / "Ringtones" / "bad\x1B[2Jname.mid", MidiFileOfSize(64));
  CExportImportNewDlg dialog(PhoneMode::import, sequence_.get(), services_, nullptr);
  ASSERT_TRUE(dialog.Begin());
  Browse(dialog, {QStringLiteral("Ringtones")});
  // Of the two files only ok.mid counts, so the awaited 2 is made up of ".." and that one name.
  ASSERT_TRUE(WaitFor([&] { return dialog.list()->count() == 2; }));
  EXPECT_EQ(Entries(dialog.list()), (QStringList{"..", "ok.mid"}));
  // The note shows U+FFFD where the control character was, so the user can recognise the file
  // without the character itself reaching the label. The rest of the name is kept as it is.
  EXPECT_EQ(dialog.notes()->text(),
            QString::fromUtf16(u"Not shown: \u201Cbad\uFFFD[2Jname.mid\u201D. The name contains a "
                               u"control character."));
}

TEST_F(PhoneDialogTest, TypedNameThatIsNotAPlainNameIsRefused) {
  UseFolderPhone();
  CExportImportNewDlg dialog(PhoneMode::upload, sequence_.get(), services_, nullptr);
  dialog.SetUploadSource(Bytes(MidiFileOfSize(300)));
  ASSERT_TRUE(dialog.Begin());
  // Nothing is in "Ringtones" yet, so Browse must not insist on a second entry. The title is what
  // shows that the folder is open.
  listing_may_be_empty_ = true;
  Browse(dialog, {QStringLiteral("Ringtones")});
  ASSERT_TRUE(WaitFor([&] { return dialog.windowTitle() == "Upload - Ringtones"; }));
  dialog.name_box()->setText(QStringLiteral("../escape.mid"));
  QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
  // A refused name gives a warning rather than a question, so no answer is scripted. The outcome
  // stays 0, which leaves the dialog open for the user to correct the name.
  EXPECT_EQ(dialog.outcome(), 0);
  EXPECT_THAT(
      prompts_.shown,
      ElementsAre(QStringLiteral("warning:The name contains a folder separator (/ or \\).")));
  EXPECT_TRUE(fs::is_empty(folder_phone_.path() / "Ringtones"));
  EXPECT_FALSE(fs::exists(folder_phone_.path().parent_path() / "escape.mid"));
}

TEST_F(PhoneDialogTest, AbortRemovesThePartialUpload) {
  UseFolderPhone();
  CExportImportNewDlg dialog(PhoneMode::upload, sequence_.get(), services_, nullptr);
  dialog.SetUploadSource(Bytes(MidiFileOfSize(16000)));
  dialog.SetDefaultName(QStringLiteral("big.mid"));
  ASSERT_TRUE(dialog.Begin());
  listing_may_be_empty_ = true;
  Browse(dialog, {QStringLiteral("Ringtones")});
  ASSERT_TRUE(WaitFor([&] { return dialog.windowTitle() == "Upload - Ringtones"; }));
  QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
  // Abort is pressed without going back to Qt's loop after OK, so the dialog cannot have been told
  // in between that the upload ended.
  ASSERT_TRUE(dialog.abort_button()->isEnabled());
  QTest::mouseClick(dialog.abort_button(), Qt::LeftButton);
  // The dialog returns to its idle state within the click: buttons, list and progress bar are
  // checked without a wait, although the worker may still be busy with the file at this point.
  EXPECT_FALSE(dialog.abort_button()->isEnabled());
  EXPECT_TRUE(dialog.ok_button()->isEnabled());
  EXPECT_TRUE(dialog.list()->isEnabled());
  EXPECT_EQ(dialog.progress_bar()->value(), 0);
  link_->Shutdown(0);  // waits for the worker to finish with the file
  EXPECT_TRUE(fs::is_empty(folder_phone_.path() / "Ringtones"));
  EXPECT_EQ(dialog.outcome(), 0);
}

TEST_F(PhoneDialogTest, ImportLoadsTheDocumentByItsType) {
  UseDummyPhone();
  fs::copy_file(fs::path(RINGSMITH_SAMPLES_DIR) / "ringsmith-polyphony.mid",
                DummyFolder() / "poly.mid");
  fs::copy_file(fs::path(RINGSMITH_SAMPLES_DIR) / "ringsmith-demo.ott", DummyFolder() / "demo.ott");
  // The files hold the same kind of content in two formats. LoadRingtone is given the stream and
  // the MIME type the transfer reported, not the file name, so the type has to arrive correctly
  // for each of them.
  for (const char* file : {"poly.mid", "demo.ott"}) {
    CExportImportNewDlg dialog(PhoneMode::import, sequence_.get(), services_, nullptr);
    ASSERT_TRUE(dialog.Begin());
    Browse(dialog, {QStringLiteral("incoming")});
    // Both files stay on the phone during both rounds, so the listing is "..", demo.ott and
    // poly.mid, 3 entries each time.
    ASSERT_TRUE(WaitFor([&] { return dialog.list()->count() == 3; }));
    Select(dialog, QString::fromUtf8(file));
    QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return dialog.outcome() != 0; }));
    ASSERT_EQ(dialog.outcome(), 1) << prompts_.shown.join("|").toStdString();
    ASSERT_EQ(
        LoadRingtone(sequence_.get(), dialog.transfer_stream().get(), dialog.transfer_mime_type()),
        com::S_OK)
        << file;
    com::ComPtr<com::IUnknown> tracks;
    std::int32_t notes = 0;
    (void)tracks;
    // A file may put its events on any of the 16 MIDI channels, so the counts of channels 0 to 15
    // are added up instead of looking at one channel.
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
      std::int32_t count = 0;
      sequence_->GetChannelEventCount(channel, &count);
      notes += count;
    }
    EXPECT_GT(notes, 0) << file << " loaded events";
  }
}

TEST_F(PhoneDialogTest, ImportCommandReplacesTheDocumentThroughTheFramesHooks) {
  UseDummyPhone();
  fs::copy_file(fs::path(RINGSMITH_SAMPLES_DIR) / "ringsmith-polyphony.mid",
                DummyFolder() / "poly.mid");
  // The refusal has to come first. The document is still empty in that round, so a count of 0
  // proves that nothing was loaded; after the accepted round the sequence holds events and the
  // check would mean nothing.
  for (const bool replace : {false, true}) {
    std::vector<std::string> calls;
    ImportHooks hooks;
    hooks.stop_playback = [&] { calls.push_back("stop"); };
    // The hook's return value decides the round: false makes the command return 2 with the
    // document untouched, true lets the import go through and return 1.
    hooks.may_replace_document = [&] {
      calls.push_back("may replace");
      return replace;
    };
    hooks.reset_document_state = [&] { calls.push_back("reset"); };
    hooks.refresh_windows = [&] { calls.push_back("refresh"); };
    DriveModalDialog([this](CExportImportNewDlg& dialog) {
      Browse(dialog, {QStringLiteral("incoming")});
      ASSERT_TRUE(WaitFor([&] { return dialog.list()->count() == 2; }));
      Select(dialog, QStringLiteral("poly.mid"));
      QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
    });
    const int result = ImportFromPhone(sequence_.get(), nullptr, services_, hooks);
    std::int32_t events = 0;
    sequence_->GetChannelEventCount(0, &events);
    if (replace) {
      EXPECT_EQ(result, 1);
      // ElementsAre checks the order as well as the calls: playback stops before the user is
      // asked, and the document's state is reset before the windows are refreshed from it. In the
      // refused round the last two must not be called at all.
      EXPECT_THAT(calls, ElementsAre("stop", "may replace", "reset", "refresh"));
      EXPECT_GT(events, 0);
    } else {
      EXPECT_EQ(result, 2);
      EXPECT_THAT(calls, ElementsAre("stop", "may replace"));
      EXPECT_EQ(events, 0) << "the document stays as it was";
    }
  }
  EXPECT_TRUE(prompts_.shown.isEmpty()) << prompts_.shown.join("|").toStdString();
}

TEST_F(PhoneDialogTest, UploadCommandSendsTheSavedDocumentUnderItsFileName) {
  UseFolderPhone();
  com::ComPtr<com::IPersistStream> persist;
  sequence_->QueryInterface(com::IPersistStream::iid, persist.put_void());
  // The document is loaded straight into the sequence. The path passed to UploadToPhone below
  // supplies only the suggested name, its last part "My tune.mid", and no file is created there.
  ASSERT_EQ(persist->Load(handsetlink::testing::StreamOf(MidiFileOfSize(600)).get()), com::S_OK);
  QString suggested;
  DriveModalDialog([this, &suggested](CExportImportNewDlg& dialog) {
    // The box is read before anything is clicked, so this is the name the command itself
    // suggested. It has to be copied out here, while the dialog is up.
    suggested = dialog.name_box()->text();
    listing_may_be_empty_ = true;
    Browse(dialog, {QStringLiteral("Ringtones")});
    ASSERT_TRUE(WaitFor([&] { return dialog.windowTitle() == "Upload - Ringtones"; }));
    QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
  });
  EXPECT_EQ(
      UploadToPhone(sequence_.get(), QStringLiteral("/songs/My tune.mid"), nullptr, services_), 1);
  EXPECT_EQ(suggested, QStringLiteral("My tune.mid"));
  EXPECT_THAT(prompts_.shown, ElementsAre("info:" + DefaultPhoneString(349)));
  // Saving need not reproduce the bytes that were loaded, so the uploaded file is compared with a
  // second save of the same document, not with the 600-byte input.
  auto saved = com::make<com::MemoryStream>();
  persist->Save(saved.get(), false);
  const std::vector<std::uint8_t> expected(saved->bytes().begin(), saved->bytes().end());
  EXPECT_EQ(FileBytes(folder_phone_.path() / "Ringtones" / "My tune.mid"), expected);
}

TEST_F(PhoneDialogTest, PhoneComponentTellsWhenItCannotBeCreatedOrStarted) {
  {
    // The last argument stands in for the creation of the component, which lets the test bring
    // about each failure. This one reports an error and leaves the pointer unset, so get() is null
    // and the user is told text 402.
    const PhoneComponent none(nullptr, services_, [](com::ComPtr<handsetlink::IHandsetLink>*) {
      return com::REGDB_E_CLASSNOTREG;
    });
    EXPECT_EQ(none.get(), nullptr);
  }
  EXPECT_THAT(prompts_.shown, ElementsAre("warning:" + DefaultPhoneString(402)));
  prompts_.shown.clear();
  {
    // A component that does not start: one that has been shut down.
    link_->Shutdown(0);
    const PhoneComponent stopped(nullptr, services_,
                                 [this](com::ComPtr<handsetlink::IHandsetLink>* out) {
                                   *out = link_;
                                   return com::S_OK;
                                 });
    // A component that was created but did not start is still handed out, unlike one that could
    // not be created. A non-null get() therefore does not prove that it is running; the difference
    // shows in the text, 403 instead of 402.
    EXPECT_EQ(stopped.get(), link_.get());
  }
  EXPECT_THAT(prompts_.shown, ElementsAre("warning:" + DefaultPhoneString(403)));
  prompts_.shown.clear();
  {
    // By class identifier, on a thread with a message queue: created and started.
    const PhoneComponent real(nullptr, services_);
    ASSERT_NE(real.get(), nullptr);
    com::ComPtr<com::IEnumUnknown> devices;
    // Listing the devices succeeds only on a component that has been started, so this checks the
    // start as well as the creation.
    EXPECT_EQ(real.get()->EnumDevices(0, devices.put()), com::S_OK);
  }
  EXPECT_TRUE(prompts_.shown.isEmpty());
}

// The saved size of a document loaded from a MIDI file of `bytes` bytes, as Upload measures it.
std::uint64_t SavedSize(tonebase::IMIDISequence* sequence) {
  // The document is written to memory and the bytes are counted, since its saved size can differ
  // from the size of the file it was loaded from.
  com::ComPtr<com::IPersistStream> persist;
  sequence->QueryInterface(com::IPersistStream::iid, persist.put_void());
  auto stream = com::make<com::MemoryStream>();
  persist->Save(stream.get(), false);
  return stream->bytes().size();
}

TEST_F(PhoneDialogTest, UploadAsksAbout14KiBFrom15360BytesOn) {
  // 15360 is 15 times 1024. In whole KiB, 15359 bytes still make 14 while 15360 make 15, so the
  // question starts exactly one byte after the last size that counts as 14 KiB.
  EXPECT_FALSE(NeedsSizeQuestion(15359));
  EXPECT_TRUE(NeedsSizeQuestion(15360));
  for (const std::uint64_t wanted : {std::uint64_t{15359}, std::uint64_t{15360}}) {
    // A document that saves to exactly `wanted` bytes.
    bool made = false;
    // Loading and saving can change the length, so the input size that saves to the wanted one is
    // searched for: for 15360 the loop tries 15320 to 15400. It stops at the first hit, which
    // leaves that very document loaded for the upload.
    for (std::size_t size = wanted - 40; size <= wanted + 40 && !made; ++size) {
      com::ComPtr<com::IPersistStream> persist;
      sequence_->QueryInterface(com::IPersistStream::iid, persist.put_void());
      ASSERT_EQ(persist->Load(handsetlink::testing::StreamOf(MidiFileOfSize(size)).get()),
                com::S_OK);
      made = SavedSize(sequence_.get()) == wanted;
    }
    ASSERT_TRUE(made) << wanted;
    prompts_.shown.clear();
    // No phone is connected: after the size question (answered Yes) the dialog asks 297 and
    // closes.
    prompts_.answers = {PhoneAnswer::yes, PhoneAnswer::no};
    // At 15360 bytes yes goes to question 348 and no to 297. At 15359 the size question is not
    // put, so yes goes to 297 and no is left over. The result is 2 either way, as there is no
    // phone to upload to.
    EXPECT_EQ(UploadToPhone(sequence_.get(), QStringLiteral("/songs/tune.mid"), nullptr, services_),
              2);
    if (wanted == 15360) {
      EXPECT_THAT(prompts_.shown, ElementsAre("question:" + DefaultPhoneString(348),
                                              "question:" + DefaultPhoneString(297)));
    } else {
      EXPECT_THAT(prompts_.shown, ElementsAre("question:" + DefaultPhoneString(297)));
    }
  }
  // No to the size question ends the command before the dialog.
  prompts_.shown.clear();
  prompts_.answers = {PhoneAnswer::no};
  // The sequence still holds the 15360-byte document of the last round, which is what raises the
  // question again. That 297 is missing from the boxes shows that the dialog was not begun.
  EXPECT_EQ(UploadToPhone(sequence_.get(), {}, nullptr, services_), 2);
  EXPECT_THAT(prompts_.shown, ElementsAre("question:" + DefaultPhoneString(348)));
}

// widget in the light and the dark palette at device pixel ratios 1 and 2, as
// <build>/screenshots/<name>-<palette>-dpr<ratio>.png.
void Screenshot(QWidget& widget, const QString& name) {
  test_support::SaveScreenshots(widget, QStringLiteral(RINGSMITH_SCREENSHOT_DIR), name);
}

TEST_F(PhoneDialogTest, Screenshots) {
  UseDummyPhone();
  UseFolderPhone();
  WriteBytes(DummyFolder() / "Morning alarm.mid", MidiFileOfSize(900));
  WriteBytes(DummyFolder() / "Polka.ott", handsetlink::testing::OtaRingtone());
  WriteBytes(DummyFolder() / "bad\x07name.mid", MidiFileOfSize(90));
  fs::create_directories(DummyFolder() / "Tones");
  CExportImportNewDlg dialog(PhoneMode::upload, sequence_.get(), services_, nullptr);
  dialog.SetUploadSource(Bytes(MidiFileOfSize(500)));
  dialog.SetDefaultName(QStringLiteral("Ringsmith tune.mid"));
  ASSERT_TRUE(dialog.Begin());
  dialog.resize(480, 340);
  // The two entries are the dummy phone and the added folder, each of which counts as a phone of
  // its own.
  ASSERT_EQ(dialog.list()->count(), 2);
  Screenshot(dialog, QStringLiteral("phone-dialog-phones"));
  DoubleClick(dialog, dialog.list()->item(0)->text());
  // The phone was opened by its position, so this wait also confirms that it was the dummy one:
  // the added folder contains "Ringtones" and no "incoming".
  ASSERT_TRUE(
      WaitFor([&] { return !dialog.list()->findItems("incoming", Qt::MatchExactly).isEmpty(); }));
  DoubleClick(dialog, QStringLiteral("incoming"));
  // The 4 entries are "..", Tones, Morning alarm.mid and Polka.ott. The name with the control
  // character 0x07 is refused, so it does not count.
  ASSERT_TRUE(WaitFor([&] { return dialog.list()->count() == 4; }));
  Screenshot(dialog, QStringLiteral("phone-dialog-folder"));

  ConnectionSettingsDialog settings(link_.get(), nullptr);
  ASSERT_TRUE(settings.Load());
  EXPECT_EQ(settings.page()->model_box()->currentText(), QStringLiteral("dummy"));
  // Only the directory added by UseFolderPhone belongs in the folder list; the dummy phone shows
  // up as the chosen model instead.
  EXPECT_EQ(settings.page()->folder_list()->count(), 1);
  settings.resize(460, 400);
  settings.show();
  Screenshot(settings, QStringLiteral("phone-connection-settings"));
}

}  // namespace
}  // namespace ringsmith::phone
