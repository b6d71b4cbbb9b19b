/*
 * Drives the settings pages and the settings sheet with simulated keys and mouse clicks, then
 * checks what the controls read back and what the frame did with it. The first two tests build a
 * page straight from values. The others go through a real frame: a callback is parked in act_, the
 * sheet_opened hook runs it while the sheet is up, and the test body then inspects the player, the
 * settings, the status panes or the registry. Each callback has to end the sheet itself, with OK,
 * Cancel or reject.
 */
#include "ringsmith/settings/settings_sheet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "platform/midi/midi_out.h"
#include "platform/registry/registry.h"
#include "ringsmith/editing/channel/channel_commands.h"
#include "ringsmith/editing/channel/instrument_properties_dialog.h"
#include "ringsmith/editing/document_windows.h"
#include "ringsmith/settings/general_settings_page.h"
#include "ringsmith/settings/phone_profile_page.h"
#include "ringsmith/shell/app_identity.h"
#include "ringsmith/shell/command_ids.h"
#include "ringsmith/shell/status_panes.h"
#include "tests/ringsmith/shell/shell_test_support.h"
#include "tests/support/screenshots.h"
#include "tests/support/temp_dir.h"

namespace ringsmith::settings {
namespace {

using Page = CGeneralSettings;
using Profile = CPhoneProfileDlg;

// Controls are found by object name, which is the control number in decimal, and findChild
// searches all levels, so the parent may be a page, the whole sheet or another dialog. The class
// is part of the match: a control of a different type counts as missing. A miss records a failure
// with the number and still returns null.
template <class Widget>
Widget* Control(QWidget& parent, int number) {
  auto* widget = parent.findChild<Widget*>(QString::number(number));
  EXPECT_NE(widget, nullptr) << "no control " << number;
  return widget;
}

// Presses the space bar on a check box, as a user tabbing through the page would.
void Toggle(QWidget& page, int number) {
  auto* box = Control<QCheckBox>(page, number);
  // A disabled widget drops key events, so toggling a box that the page has greyed out changes
  // nothing. Callers must therefore enable a box before they toggle it.
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Space);
}

// Selecting all and pressing Backspace empties the field first, so the typed text replaces the old
// value instead of joining it, and an empty text leaves the field empty.
void TypeInto(QWidget& page, int number, const QString& text) {
  auto* edit = Control<QLineEdit>(page, number);
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

// The button is looked up by its standard role and not by its caption, so the tests do not depend
// on the wording or on the order of the buttons.
void Press(CSettingsSheet& sheet, QDialogButtonBox::StandardButton which) {
  QTest::mouseClick(sheet.findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
}

// RINGSMITH_SCREENSHOT_DIR must be defined by the build as a string literal, because
// QStringLiteral accepts nothing else.
void Screenshot(QWidget& widget, const QString& name) {
  test_support::SaveScreenshots(widget, QStringLiteral(RINGSMITH_SCREENSHOT_DIR), name);
}

// Max Poly needs both the profile off and the limit checked, while the device list follows its own
// box alone. In the first row the limit is set but the profile is on, so Max Poly stays disabled.
TEST(GeneralSettingsPage, EnablingRules) {
  shell_test::Application();
  struct Case {
    const char* name;
    bool profile_off, limit, use_device;  // as the page opens
    std::vector<int> toggled;             // then these boxes, in order
    bool gm_mapping, limit_box, max_poly, device;
  };
  // The order inside toggled matters. With the profile on, kLimitPolyphony is disabled, so
  // kProfileOff has to be pressed first for the second key press to count.
  const Case cases[] = {
      {"profile on, no device", false, true, false, {}, false, false, false, false},
      {"profile off, not limited", true, false, true, {}, true, true, false, true},
      {"profile off and limited", true, true, true, {}, true, true, true, true},
      {"checking 1035 and 1037 enables Max Poly",
       false,
       false,
       true,
       {Page::kProfileOff, Page::kLimitPolyphony},
       true,
       true,
       true,
       true},
      {"unchecking 1035 disables 1036, 1037, 1022 and 1023 together",
       true,
       true,
       true,
       {Page::kProfileOff},
       false,
       false,
       false,
       true},
      {"unchecking 1038 disables the device list",
       true,
       false,
       true,
       {Page::kUseDevice},
       true,
       true,
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneralSettingsValues values;
    // The box says the opposite of the stored value: kProfileOff is checked when enable_profile is
    // false.
    values.enable_profile = !c.profile_off;
    values.limit_polyphony = c.limit;
    values.use_device = c.use_device;
    values.device_names = {"Synthesizer", "Port"};
    Page page(values);
    page.show();
    for (int number : c.toggled)
      Toggle(page, number);
    EXPECT_EQ(Control<QWidget>(page, Page::kUseGmMapping)->isEnabled(), c.gm_mapping);
    EXPECT_EQ(Control<QWidget>(page, Page::kLimitPolyphony)->isEnabled(), c.limit_box);
    // The number field and its label are of different classes, so both are looked up as plain
    // QWidget. The device loop below does the same.
    for (int number : {Page::kMaxPoly, Page::kMaxPolyLabel})
      EXPECT_EQ(Control<QWidget>(page, number)->isEnabled(), c.max_poly) << number;
    for (int number : {Page::kDevice, Page::kDeviceLabel, Page::kDeviceNote})
      EXPECT_EQ(Control<QWidget>(page, number)->isEnabled(), c.device) << number;
  }
}

TEST(GeneralSettingsPage, ReadsTheControlsBack) {
  shell_test::Application();
  struct Case {
    const char* typed;
    std::int32_t read;
  };
  // Text that is no number reads as 0; nothing is range-checked.
  const Case cases[] = {{"12", 12}, {"-3", -3}, {"", 0}, {"-", 0}, {"0", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    GeneralSettingsValues values;
    values.device_names = {"Synthesizer", "Port", "Other"};
    // A device of -1 matches no entry, and the list then shows index 0. The single Down key
    // further on moves it to 1, which is what Read must return.
    values.device = -1;
    values.use_device = true;
    values.enable_profile = false;
    values.limit_polyphony = true;
    Page page(values);
    page.show();
    auto* devices = Control<QComboBox>(page, Page::kDevice);
    EXPECT_EQ(devices->count(), 3);
    EXPECT_EQ(devices->currentIndex(), 0) << "no device: the first entry";
    devices->setFocus();
    QTest::keyClick(devices, Qt::Key_Down);
    // Max Poly is typed while the profile is off and the limit is on, the state in which the field
    // accepts keys. Toggling kProfileOff afterwards disables the field, and its value must still
    // be read back.
    TypeInto(page, Page::kMaxPoly, QString::fromLatin1(c.typed));
    TypeInto(page, Page::kUndoHistorySize, QString::fromLatin1(c.typed));
    // preview_note is not set above, so the false expected below relies on its default being true.
    Toggle(page, Page::kPreviewNote);
    Toggle(page, Page::kProfileOff);
    const GeneralSettingsValues read = page.Read();
    EXPECT_EQ(read.device, 1);
    EXPECT_EQ(read.max_poly, c.read);
    EXPECT_EQ(read.undo_history_size, c.read);
    EXPECT_FALSE(read.preview_note);
    EXPECT_TRUE(read.enable_profile);
    EXPECT_TRUE(read.use_device);
  }
}

// The sheet opened by the frame's command, with the capture device beside the synthesizer.
class SettingsSheetTest : public ::testing::Test {
 protected:
  // The variable is set during construction, before SetUp builds the frame, so the frame starts
  // with two output devices.
  SettingsSheetTest() : capture_("RINGSMITH_MIDI_CAPTURE", "1") {}

  void SetUp() override {
    frame_ = std::make_unique<shell_test::FrameUnderTest>();
    ASSERT_TRUE(frame_->created);
    SettingsHooks hooks;
    hooks.undo_history_size_changed = [this](std::uint32_t size) { undo_sizes_.push_back(size); };
    // The sheet is shown before the callback runs, so the keys and clicks reach visible widgets.
    hooks.sheet_opened = [this](CSettingsSheet& sheet) {
      sheet.show();
      if (act_) act_(sheet);
      // Cleared after the call has returned, because assigning during it would destroy the closure
      // while it runs. The null also tells RunSettings that the sheet opened, and keeps a later
      // opening from repeating the actions.
      act_ = nullptr;
    };
    InstallSettings(frame(), std::move(hooks));
  }

  // Runs the settings command; act does what the user does in the sheet.
  void RunSettings(std::function<void(CSettingsSheet&)> act) {
    act_ = std::move(act);
    // A failed ASSERT leaves this helper but not the test that called it. The callback has run by
    // the time RunCommand returns, so it may capture the caller's locals by reference.
    ASSERT_TRUE(frame().RunCommand(shell::cmd::kSettings));
    EXPECT_EQ(act_, nullptr) << "the sheet never opened";
    frame_->Settle();
  }

  shell::CMainFrame& frame() { return frame_->frame(); }
  // Titles come in the order of ForEach, so two lists can be compared index by index as long as no
  // window opens or closes between the calls.
  QStringList WindowTitles() {
    QStringList titles;
    frame().windows().ForEach(
        [&](shell::DocumentWindow& window) { titles << window.windowTitle(); });
    return titles;
  }
  QString DevicePane() { return frame().status().Text(shell::StatusPanes::kDevice); }

  // Declared first, so it is built before the frame and destroyed after it.
  shell_test::Sandbox sandbox_;
  test_support::ScopedEnv capture_;
  std::unique_ptr<shell_test::FrameUnderTest> frame_;
  std::function<void(CSettingsSheet&)> act_;
  // Holds one entry for each reported change of the undo history size; empty means that nothing
  // was reported.
  std::vector<std::uint32_t> undo_sizes_;
};

TEST_F(SettingsSheetTest, TheDeviceListShowsEveryOutputDeviceAndOkSelectsTheChosenOne) {
  ASSERT_EQ(midi::midiOutGetNumDevs(), 2u);
  // Starting from device 0 makes the single Down key in the sheet land on device 1, the capture
  // device.
  ASSERT_EQ(frame().player().SelectDevice(0), com::S_OK);
  QStringList listed;
  RunSettings([&](CSettingsSheet& sheet) {
    EXPECT_EQ(sheet.windowTitle(), frame().String(kStringSettingsCaption));
    EXPECT_EQ(sheet.tabs().currentIndex(), 0);
    auto* devices = Control<QComboBox>(sheet, Page::kDevice);
    for (int i = 0; i < devices->count(); ++i)
      listed << devices->itemText(i);
    EXPECT_TRUE(Control<QCheckBox>(sheet, Page::kUseDevice)->isChecked());
    devices->setFocus();
    QTest::keyClick(devices, Qt::Key_Down);
    TypeInto(sheet, Page::kUndoHistorySize, QStringLiteral("9"));
    Press(sheet, QDialogButtonBox::Ok);
  });
  EXPECT_EQ(listed, (QStringList{QString::fromLatin1(midi::kBuiltinSynthName),
                                 QString::fromLatin1(midi::kCaptureDeviceName)}));
  EXPECT_EQ(frame().player().GetDeviceNumber(), 1);
  EXPECT_EQ(DevicePane(), QString::fromLatin1(midi::kCaptureDeviceName));
  EXPECT_EQ(frame().settings().undo_history_size, 9u);
  EXPECT_EQ(undo_sizes_, std::vector<std::uint32_t>{9});
  EXPECT_TRUE(frame().preview()->IsOutputOpen());

  // The choice is kept by name for the next start.
  frame_.reset();
  registry::Key key;
  // The key is read after the frame is destroyed, so the value comes from the registry and not
  // from the frame's memory.
  ASSERT_TRUE(com::succeeded(
      registry::Key::open(registry::Root::CurrentUser, shell::kApplicationKey, key)));
  EXPECT_EQ(key.query_string("Selected MIDI Device Label"),
            std::optional<std::string>(midi::kCaptureDeviceName));
}

TEST_F(SettingsSheetTest, UncheckingTheDeviceStoresNoneAndCancelChangesNothing) {
  ASSERT_EQ(frame().player().SelectDevice(0), com::S_OK);
  // A copy, so the comparisons after Cancel are made against the values from before the sheet
  // opened.
  const shell::FrameSettings before = frame().settings();
  RunSettings([](CSettingsSheet& sheet) {
    Toggle(sheet, Page::kUseDevice);
    Toggle(sheet, Page::kProfileOff);
    TypeInto(sheet, Page::kMaxPoly, QStringLiteral("3"));
    Press(sheet, QDialogButtonBox::Cancel);
  });
  EXPECT_EQ(frame().player().GetDeviceNumber(), 0);
  EXPECT_EQ(frame().settings().enable_profile, before.enable_profile);
  EXPECT_EQ(frame().settings().max_poly, before.max_poly);
  EXPECT_TRUE(undo_sizes_.empty());
  EXPECT_TRUE(frame().preview()->IsOutputOpen()) << "the preview opens again after Cancel";

  // One toggle unchecks the box only if Cancel really dropped the earlier one. Had that change
  // been kept, the box would open unchecked and this toggle would select a device again.
  RunSettings([](CSettingsSheet& sheet) {
    Toggle(sheet, Page::kUseDevice);
    Press(sheet, QDialogButtonBox::Ok);
  });
  EXPECT_EQ(frame().player().GetDeviceNumber(), playback::CMIDIStreamPlayer::kNoDevice);
  EXPECT_EQ(DevicePane(), frame().String(kStringDeviceNotAvailable));
  // Play does nothing without a device.
  ASSERT_TRUE(frame().RunCommand(shell::cmd::kPlay));
  frame_->Settle();
  EXPECT_EQ(frame().transport().state(), playback::TransportState::stopped);
}

TEST_F(SettingsSheetTest, TheProfilePageShowsTheCurrentProfileAndOkMakesTheChosenOneCurrent) {
  // Document windows have to be installed before the file is opened, since the titles compared
  // below are theirs.
  editing::DocumentWindows::Install(frame());
  ASSERT_TRUE(frame().OpenDocument(shell_test::SamplePath()));
  frame_->Settle();
  const QStringList titles = WindowTitles();
  ASSERT_FALSE(titles.isEmpty());
  const std::filesystem::path general = frame().profile().GetPath();
  ASSERT_EQ(general.filename(), "General MIDI.ini");
  RunSettings([&](CSettingsSheet& sheet) {
    sheet.tabs().setCurrentIndex(1);
    auto* list = Control<QComboBox>(sheet, Profile::kProfileList);
    EXPECT_EQ(list->currentText(), QStringLiteral("General MIDI"));
    EXPECT_EQ(Control<QLabel>(sheet, Profile::kPath)->text(),
              QString::fromStdString(general.string()));
    // The user's folder did not exist: it is made, and the shipped profiles are listed.
    EXPECT_TRUE(std::filesystem::is_directory(
        std::filesystem::path(qEnvironmentVariable("XDG_DATA_HOME").toStdString()) /
        "ringsmith/Profiles"));
    const int pip = list->findText(QStringLiteral("Kestrel Pip"));
    ASSERT_GE(pip, 0);
    list->setFocus();
    // The position of the profile in the list is not fixed, so the loop steps one entry at a time
    // towards it, up or down. The labels checked next must follow the selection before OK is
    // pressed.
    while (list->currentIndex() != pip)
      QTest::keyClick(list, list->currentIndex() < pip ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(Control<QLabel>(sheet, Profile::kPolyphony)->text(), QStringLiteral("4"));
    EXPECT_TRUE(Control<QCheckBox>(sheet, Profile::kVibra)->isChecked());
    EXPECT_GT(Control<QListWidget>(sheet, Profile::kProgramNames)->count(), 0);
    EXPECT_EQ(Control<QListWidget>(sheet, Profile::kProgramNames)->item(0)->text(),
              QStringLiteral("Piano"));
    Screenshot(sheet, QStringLiteral("settings-profile"));
    // OK is then pressed with the general page in front, so the choice made on the hidden profile
    // page must be applied as well.
    sheet.tabs().setCurrentIndex(0);
    Screenshot(sheet, QStringLiteral("settings-general"));
    Press(sheet, QDialogButtonBox::Ok);
  });
  EXPECT_EQ(frame().profile().GetPath().filename(), "Kestrel Pip.ini");
  EXPECT_EQ(frame().profile().GetPolyphony(), 4);
  EXPECT_THAT(frame().status().Text(shell::StatusPanes::kProfile).toStdString(),
              testing::HasSubstr("Kestrel Pip"));
  // The melodic windows are named through the new profile at once.
  const QStringList renamed = WindowTitles();
  // Equal sizes are required before the loop, which uses one index for both lists.
  ASSERT_EQ(renamed.size(), titles.size());
  for (qsizetype i = 0; i < titles.size(); ++i) {
    if (titles[i].startsWith(QStringLiteral("Percussion"))) continue;
    EXPECT_NE(renamed[i], titles[i]) << titles[i].toStdString();
  }
}

TEST_F(SettingsSheetTest, AnImportedProfileIsListedSelectedAndUsedAtOnce) {
  test_support::TempDir elsewhere;
  const std::filesystem::path source = elsewhere / "Phone.ini";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // import reads it.
  std::ofstream(source) << "[general]\ndescription=A phone of the test\nmip=6\nvibra=0\n"
                           "[program names]\n0=Bell\n";
  RunSettings([&](CSettingsSheet& sheet) {
    sheet.tabs().setCurrentIndex(1);
    // The chooser stands in for the file dialog, which would otherwise wait for a user.
    sheet.profile_page().SetFileChooser([&](QWidget*) { return source; });
    QTest::mouseClick(Control<QPushButton>(sheet, Profile::kImport), Qt::LeftButton);
    auto* list = Control<QComboBox>(sheet, Profile::kProfileList);
    EXPECT_EQ(list->currentText(), QStringLiteral("Phone"));
    EXPECT_EQ(Control<QLabel>(sheet, Profile::kPolyphony)->text(), QStringLiteral("6"));
    EXPECT_EQ(Control<QLabel>(sheet, Profile::kDescription)->text(),
              QStringLiteral("A phone of the test"));
    EXPECT_FALSE(Control<QCheckBox>(sheet, Profile::kVibra)->isChecked());
    Screenshot(sheet, QStringLiteral("settings-imported"));
    Press(sheet, QDialogButtonBox::Ok);
  });
  const std::filesystem::path copy =
      std::filesystem::path(qEnvironmentVariable("XDG_DATA_HOME").toStdString()) /
      "ringsmith/Profiles/Phone.ini";
  EXPECT_TRUE(std::filesystem::is_regular_file(copy));
  // The profile in use must be the copy in the user's folder, not the source file outside it.
  EXPECT_EQ(frame().profile().GetPath(), copy);
  EXPECT_EQ(frame().profile().GetPolyphony(), 6);
  EXPECT_THAT(frame_->prompts.warnings, testing::IsEmpty());

  // The copy is in the list the next time the page opens.
  RunSettings([&](CSettingsSheet& sheet) {
    EXPECT_EQ(Control<QComboBox>(sheet, Profile::kProfileList)->currentText(),
              QStringLiteral("Phone"));
    Press(sheet, QDialogButtonBox::Cancel);
  });
}

TEST_F(SettingsSheetTest, ARefusedImportIsExplainedAndTheListStays) {
  test_support::TempDir elsewhere;
  RunSettings([&](CSettingsSheet& sheet) {
    auto* list = Control<QComboBox>(sheet, Profile::kProfileList);
    const int before = list->count();
    // Nothing creates Missing.ini, so the import gets a path to a file that does not exist.
    sheet.profile_page().SetFileChooser([&](QWidget*) { return elsewhere / "Missing.ini"; });
    sheet.profile_page().Import();
    EXPECT_EQ(list->count(), before);
    Press(sheet, QDialogButtonBox::Cancel);
  });
  // Fatal on a wrong count, because front() on an empty list is undefined.
  ASSERT_EQ(frame_->prompts.warnings.size(), 1);
  EXPECT_THAT(frame_->prompts.warnings.front().toStdString(), testing::HasSubstr("Missing.ini"));
}

TEST_F(SettingsSheetTest, TheInstrumentDialogsProfileButtonOpensTheProfilePage) {
  auto& windows = editing::DocumentWindows::Install(frame());
  editing::ChannelCommands& channels = editing::ChannelCommands::Install(frame(), windows, nullptr);
  channels.SetProfileSettingsOpener([this] { OpenSettings(frame(), SettingsPage::kPhoneProfile); });
  int opened_at = -1;
  // act_ is set directly and not through RunSettings, since here the dialog's button opens the
  // sheet and not the settings command.
  act_ = [&](CSettingsSheet& sheet) {
    opened_at = sheet.tabs().currentIndex();
    EXPECT_EQ(sheet.tabs().currentWidget(), &sheet.profile_page());
    sheet.reject();
  };
  bool clicked = false;
  // RunCommand below does not return while the dialog is open, so the clicks are queued beforehand
  // and run inside the dialog's own event loop. The final reject lets RunCommand return.
  QTimer::singleShot(0, [&] {
    auto* dialog =
        qobject_cast<editing::CInstrumentPropertiesDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* button = Control<QPushButton>(*dialog, editing::CInstrumentPropertiesDlg::kProfileButton);
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    clicked = true;
    dialog->reject();
  });
  ASSERT_TRUE(frame().RunCommand(shell::cmd::kAddInstrument));
  // An ASSERT that fails inside the lambda leaves only the lambda. clicked then stays false and
  // shows that the steps did not finish.
  EXPECT_TRUE(clicked);
  EXPECT_EQ(opened_at, static_cast<int>(SettingsPage::kPhoneProfile));
  EXPECT_EQ(act_, nullptr) << "the sheet never opened";
}

}  // namespace
}  // namespace ringsmith::settings
