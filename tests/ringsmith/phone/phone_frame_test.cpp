// The phone commands as the main frame runs them: the component the frame created is started,
// and Import (231), Upload (223) and the connection settings (222) reach the phone part's dialogs
// through the frame's command identifiers.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "handsetlink/handset_link.h"
#include "platform/com/utf16.h"
#include "ringsmith/phone/connection_settings_page.h"
#include "ringsmith/phone/export_import_dialog.h"
#include "ringsmith/shell/command_ids.h"
#include "tests/ringsmith/phone/dialog_driver.h"
#include "tests/ringsmith/shell/shell_test_support.h"
#include "tonebase/midi_sequence.h"

namespace ringsmith::phone {
namespace {

namespace fs = std::filesystem;
using namespace ringsmith::phone::testing;
namespace cmd = ringsmith::shell::cmd;

// The sequence counts events one channel at a time, so the total over the 16 MIDI channels is what
// tells an empty document from a loaded one.
std::int32_t ChannelEvents(tonebase::IMIDISequence* sequence) {
  std::int32_t total = 0;
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    std::int32_t count = 0;
    sequence->GetChannelEventCount(channel, &count);
    total += count;
  }
  return total;
}

class PhoneFrameTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, so the sandbox exists before the
  // environment is changed and outlives that change. The frame is created later, in the test
  // itself, and sees all of it.
  shell_test::Sandbox sandbox_;
  test_support::ScopedEnv runtime_{"XDG_RUNTIME_DIR", ""};
  test_support::TempDir dummy_;
};

TEST_F(PhoneFrameTest, TheFramesPhoneCommandsImportUploadAndOpenTheSettings) {
  // The dummy phone serves the files below "fs" in the directory that its device setting names, so
  // "incoming" has to lie there to be found.
  const fs::path incoming = dummy_.path() / "fs" / "incoming";
  fs::create_directories(incoming);
  fs::copy_file(shell_test::SamplePath().toStdString(), incoming / "poly.mid");
  shell_test::FrameUnderTest t;
  ASSERT_TRUE(t.created);
  shell::CMainFrame& frame = t.frame();
  ASSERT_NE(frame.phone_component(), nullptr) << t.prompts.warnings.join("|").toStdString();
  com::ComPtr<handsetlink::IHandsetLink> link;
  frame.phone_component()->QueryInterface(handsetlink::IHandsetLink::iid, link.put_void());
  ASSERT_NE(link, nullptr);
  com::ComPtr<com::IEnumUnknown> devices;
  ASSERT_EQ(link->EnumDevices(0, devices.put()), com::S_OK) << "started by the frame";
  // The settings go to the link the frame already started, so the phone becomes available without
  // creating the frame again. All three have to be in place before the first command opens the
  // dialog.
  for (const auto& [name, value] :
       {std::pair{handsetlink::kSettingModel, std::u16string(u"dummy")},
        std::pair{handsetlink::kSettingConnection, std::u16string(u"none")},
        std::pair{handsetlink::kSettingDevice, com::to_utf16(dummy_.path().string())}}) {
    ASSERT_EQ(link->PutConnectionSetting(com::Bstr(name).get(), com::Bstr(value).get()), com::S_OK);
  }
  // Warnings given while the frame was created are not this test's concern; the last check
  // compares against this count, so only the phone commands can make it fail.
  const qsizetype warnings = t.prompts.warnings.size();

  DriveModalDialog([](CExportImportNewDlg& dialog) {
    ASSERT_TRUE(Browse(dialog, {QStringLiteral("incoming")}));
    ASSERT_TRUE(WaitFor([&] { return dialog.list()->count() == 2; }));
    ASSERT_TRUE(Select(dialog, QStringLiteral("poly.mid")));
    QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
  });
  ASSERT_TRUE(frame.RunCommand(cmd::kPhoneImport));
  EXPECT_GT(ChannelEvents(frame.sequence()), 0) << "the ringtone from the phone is the document";

  DriveModalDialog([](CExportImportNewDlg& dialog) {
    ASSERT_TRUE(Browse(dialog, {QStringLiteral("incoming")}));
    // copy.mid is not on the phone yet, so the upload goes ahead without a question about an
    // existing name.
    dialog.name_box()->setText(QStringLiteral("copy.mid"));
    QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
  });
  ASSERT_TRUE(frame.RunCommand(cmd::kPhoneUpload));
  // RunCommand returns after the modal dialog has closed, which happens when the transfer is
  // complete, so the file can be checked without a wait.
  EXPECT_TRUE(fs::exists(incoming / "copy.mid"));
  ASSERT_FALSE(t.prompts.informations.isEmpty());
  EXPECT_EQ(t.prompts.informations.back(), QStringLiteral("The ringtone is now on the phone."));

  QString title;
  // DriveModalDialog accepts the phone dialog only, so the same pattern is written out here for
  // the settings dialog. Capturing title by reference works because RunCommand keeps this function
  // waiting while the timer's code runs.
  QTimer::singleShot(0, [&title] {
    QDialog* dialog = nullptr;
    if (!WaitFor([&] {
          dialog = dynamic_cast<ConnectionSettingsDialog*>(QApplication::activeModalWidget());
          return dialog != nullptr;
        }))
      return;
    title = dialog->windowTitle();
    // The modal loop has to be ended from in here, or RunCommand would not return.
    dialog->reject();
  });
  ASSERT_TRUE(frame.RunCommand(cmd::kPhoneConnection));
  EXPECT_EQ(title, QStringLiteral("Mobile Phone Connection"));
  EXPECT_EQ(t.prompts.warnings.size(), warnings) << t.prompts.warnings.join("|").toStdString();
}

}  // namespace
}  // namespace ringsmith::phone
