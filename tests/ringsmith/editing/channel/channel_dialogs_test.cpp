// The program change and instrument properties dialogs on their own, driven through their
// widgets: what they offer, which controls each choice leaves usable, and what OK answers.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <functional>

#include "ringsmith/editing/channel/instrument_properties_dialog.h"
#include "ringsmith/editing/channel/program_change_dialog.h"
#include "tests/ringsmith/editing/channel/channel_test_support.h"
#include "tests/ringsmith/shell/shell_test_support.h"

namespace ringsmith::editing {
namespace {

using Dlg = CInstrumentPropertiesDlg;

// Loads the profile from the source tree. A function that returns a value cannot use ASSERT, so a
// failed load is only recorded as a test failure and the profile is still returned, unfilled;
// later name checks then fail as well.
profiles::PhoneProfile Pip() {
  profiles::PhoneProfile profile;
  EXPECT_TRUE(com::succeeded(profile.Load(std::filesystem::path(RINGSMITH_SOURCE_DIR) /
                                          "resources/profiles/Kestrel Pip.ini")));
  return profile;
}

// The two settings differ only in their first flag. With it set, the names come from the phone
// profile, so program 20 of the Pip reads "Organ"; with it clear, the General MIDI names are
// shown.
constexpr profiles::NameSettings kGeneralMidiNames{false, true};
constexpr profiles::NameSettings kProfileNames{true, true};

// The source keeps the address of profile, not a copy, so the profile must outlive each dialog
// built on it. The settings are captured by value. open_profile_settings stays unset here, which
// is what leaves the profile button disabled in a dialog made from this source alone.
InstrumentNameSource Names(const profiles::PhoneProfile& profile, profiles::NameSettings names) {
  InstrumentNameSource source;
  source.profile = &profile;
  source.settings = [names] { return names; };
  source.list_header = QStringLiteral("Instrument");
  return source;
}

// The dialogs give each control its decimal id as object name, so the lookup is by that text and
// by widget type. A wrong id or type is recorded and null is returned; most callers dereference
// the result at once, so the reported id is the clue to a crash that follows.
template <class Widget>
Widget* Control(QWidget& dialog, int id) {
  auto* widget = dialog.findChild<Widget*>(QString::number(id));
  EXPECT_NE(widget, nullptr) << id;
  return widget;
}

// Finds the box by type alone, which relies on the dialog having a single QDialogButtonBox.
QPushButton* OkButton(QDialog& dialog) {
  return dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

// Keeps the entries in combo order, so one comparison of the joined texts checks both which
// entries exist and how they are sorted.
QStringList ComboTexts(QComboBox& combo) {
  QStringList texts;
  for (int i = 0; i < combo.count(); ++i)
    texts << combo.itemText(i);
  return texts;
}

// Member initialisers run before the constructor body, so pip_ is loaded before
// shell_test::Application() is called, and loading must not depend on that call. general_midi_ is
// deliberately never loaded: it serves the cases that show General MIDI names.
class ChannelDialogsTest : public ::testing::Test {
 protected:
  ChannelDialogsTest() { shell_test::Application(); }
  profiles::PhoneProfile pip_ = Pip();
  profiles::PhoneProfile general_midi_;
};

// The controls whose states the enabling rules set, in the order the texts below list them.
constexpr int kRuledControls[] = {Dlg::kMelodicButton, Dlg::kPercussionButton, Dlg::kVibraButton,
                                  Dlg::kSpMidiCheck,   Dlg::kProgramCombo,     Dlg::kInstrumentList,
                                  Dlg::kChannelCombo,  Dlg::kPriorityCombo,    Dlg::kMipField};

// The ids of the ruled controls that pass test, as one text.
std::string ControlsWhere(QWidget& dialog, const std::function<bool(QWidget&)>& test) {
  // A control that is not found is left out without a message, so it shows up as an id absent from
  // the text and the comparison with the expected text fails.
  std::string text;
  for (int id : kRuledControls) {
    auto* widget = dialog.findChild<QWidget*>(QString::number(id));
    if (widget && test(*widget)) text += (text.empty() ? "" : " ") + std::to_string(id);
  }
  return text;
}
// isEnabled() is the effective state: a control inside a disabled parent counts as disabled even
// if it was never disabled itself.
std::string EnabledControls(QWidget& dialog) {
  return ControlsWhere(dialog, [](QWidget& w) { return w.isEnabled(); });
}
// Combos, the list and the MIP field are no QAbstractButton, so only the three kind buttons and
// the SP-MIDI check box can appear in this text.
std::string CheckedControls(QWidget& dialog) {
  return ControlsWhere(dialog, [](QWidget& w) {
    auto* button = qobject_cast<QAbstractButton*>(&w);
    return button && button->isChecked();
  });
}

// Each case opens a fresh dialog, makes at most one click and compares two id texts. The ids stand
// in the order of kRuledControls: 1025 melodic, 1026 percussion, 1027 vibra, 225 SP-MIDI, 201
// program, 1009 list, 218 channel, 224 priority, 1017 MIP.
TEST_F(ChannelDialogsTest, EnablingFollowsTheKindTheChannelsAndSpMidi) {
  InstrumentProperties melodic;
  // Channels are counted from 0 in the properties and from 1 in the dialog, so this is the channel
  // shown as 3.
  melodic.channel = 2;
  InstrumentProperties sp_midi = melodic;
  sp_midi.sp_midi = true;
  sp_midi.priority = 1;
  sp_midi.mip = 3;
  InstrumentProperties sp_midi_new = melodic;  // a new channel: no MIP known yet
  sp_midi_new.sp_midi = true;
  InstrumentProperties no_vibra = melodic;
  no_vibra.vibra_allowed = false;
  // The current kind stays selectable: with vibra already set, its button is enabled although
  // vibra_allowed is false. Vibra also holds SP-MIDI checked and locked, so 225 is among the
  // checked ids but not among the enabled ones.
  InstrumentProperties vibra_current = no_vibra;
  vibra_current.vibra = true;
  // Index 9 is channel 10, the one percussion needs. Once it is taken, only the percussion button
  // drops out.
  InstrumentProperties percussion_taken = melodic;
  percussion_taken.free_channels[9] = false;
  // The opposite case: with nothing but channel 10 free, the dialog opens as percussion although
  // the properties describe a melodic channel, and the other two kinds cannot be chosen.
  InstrumentProperties only_nine = melodic;
  only_nine.free_channels.fill(false);
  only_nine.free_channels[9] = true;

  struct Case {
    const char* name;
    InstrumentProperties properties;
    int click;  // a control clicked after opening, 0 for none
    const char* enabled;
    const char* checked;
  };
  const Case cases[] = {
      {"melodic, all free", melodic, 0, "1025 1026 1027 225 201 1009 218", "1025"},
      {"SP-MIDI with a MIP", sp_midi, 0, "1025 1026 1027 225 201 1009 218 224 1017", "1025 225"},
      {"SP-MIDI without a MIP", sp_midi_new, 0, "1025 1026 1027 225 201 1009 218 224", "1025 225"},
      {"SP-MIDI unchecked", sp_midi, Dlg::kSpMidiCheck, "1025 1026 1027 225 201 1009 218", "1025"},
      {"vibra not allowed", no_vibra, 0, "1025 1026 225 201 1009 218", "1025"},
      {"vibra not allowed but current", vibra_current, 0, "1025 1026 1027 218 224", "1027 225"},
      {"vibra chosen", melodic, Dlg::kVibraButton, "1025 1026 1027 218 224", "1027 225"},
      {"percussion chosen", melodic, Dlg::kPercussionButton, "1025 1026 1027 225", "1026"},
      {"percussion back to melodic", melodic, Dlg::kMelodicButton,
       "1025 1026 1027 225 201 1009 218", "1025"},
      {"channel 10 has a window", percussion_taken, 0, "1025 1027 225 201 1009 218", "1025"},
      {"only channel 10 free", only_nine, 0, "1026 225", "1026"},
  };
  for (const Case& c : cases) {
    Dlg dialog(c.properties, Names(general_midi_, kGeneralMidiNames));
    dialog.show();
    // A click value of 0 checks the state right after opening; otherwise the click goes through
    // the widget, so the dialog's own handlers must apply the new rules.
    if (c.click != 0) QTest::mouseClick(Control<QAbstractButton>(dialog, c.click), Qt::LeftButton);
    EXPECT_EQ(EnabledControls(dialog), c.enabled) << c.name;
    EXPECT_EQ(CheckedControls(dialog), c.checked) << c.name;
    // A label reads as usable exactly when its field is.
    for (int id : {Dlg::kProgramCombo, Dlg::kInstrumentList, Dlg::kChannelCombo,
                   Dlg::kPriorityCombo, Dlg::kMipField}) {
      // Labels are named after the field they describe, for example "label201" for the program
      // combo. ASSERT is needed here because the pointer is used on the next line.
      auto* label = dialog.findChild<QLabel*>(QStringLiteral("label%1").arg(id));
      ASSERT_NE(label, nullptr) << id;
      EXPECT_EQ(label->isEnabled(), Control<QWidget>(dialog, id)->isEnabled()) << c.name << id;
    }
  }
}

// The combo holds one entry more than there are channels with windows, and priority is stored from
// 0: with 8 windows there are 9 entries, and priority 2 selects "3". A priority of -1 selects the
// last entry, and so does one past the end, as with priority 7 among 4 entries.
TEST_F(ChannelDialogsTest, PrioritiesRunFromOneToOneMoreThanTheChannelsWithWindows) {
  struct Case {
    int windows;  // channels with a window
    int priority;
    int count;
    const char* selected;
  };
  for (const Case& c : {Case{0, -1, 1, "1"}, Case{3, -1, 4, "4"}, Case{8, -1, 9, "9"},
                        Case{8, 2, 9, "3"}, Case{15, 0, 16, "1"}, Case{3, 7, 4, "4"}}) {
    InstrumentProperties properties;
    // Only the number of taken channels matters for the entries, so the lowest ones are marked. At
    // 15 this includes channel 10 and leaves channel 16 alone free.
    for (int i = 0; i < c.windows; ++i)
      properties.free_channels[i] = false;
    properties.priority = c.priority;
    properties.sp_midi = true;
    Dlg dialog(properties, Names(general_midi_, kGeneralMidiNames));
    QComboBox* priorities = Control<QComboBox>(dialog, Dlg::kPriorityCombo);
    ASSERT_EQ(priorities->count(), c.count) << c.windows;
    EXPECT_EQ(priorities->itemText(0), QStringLiteral("1"));
    EXPECT_EQ(priorities->itemText(c.count - 1), QString::number(c.count));
    EXPECT_EQ(priorities->currentText(), QString::fromLatin1(c.selected))
        << c.windows << " windows, priority " << c.priority;
  }
}

// With one window the combo has two entries, so priority 4 cannot be shown and "2" appears
// instead. OK must not write that substitute back: without a choice by the user the answer is
// still 4.
TEST_F(ChannelDialogsTest, APriorityBeyondTheEntriesStaysUnlessAnotherIsChosen) {
  InstrumentProperties properties;
  properties.free_channels[0] = false;  // entries 1 and 2
  properties.sp_midi = true;
  properties.priority = 4;  // the sequence lists channels that have no window
  for (const bool choose : {false, true}) {
    Dlg dialog(properties, Names(general_midi_, kGeneralMidiNames));
    dialog.show();
    auto* priorities = Control<QComboBox>(dialog, Dlg::kPriorityCombo);
    EXPECT_EQ(priorities->currentText(), QStringLiteral("2"));
    if (choose) {
      priorities->setFocus();
      // Up moves from "2" to "1", a real change of entry, so the answer becomes 0, the stored form
      // of "1".
      QTest::keyClick(priorities, Qt::Key_Up);
    }
    QTest::mouseClick(OkButton(dialog), Qt::LeftButton);
    EXPECT_EQ(dialog.properties().priority, choose ? 0 : 4) << choose;
  }
}

// Taking indexes 0, 1 and 4 removes the numbers 1, 2 and 5. Number 10 is missing too, although its
// channel is free, because it is reached through the percussion button and not through this combo.
TEST_F(ChannelDialogsTest, ChannelsOfferedAreTheFreeOnesButTen) {
  InstrumentProperties properties;
  for (int c : {0, 1, 4})
    properties.free_channels[c] = false;
  properties.channel = 3;
  Dlg dialog(properties, Names(general_midi_, kGeneralMidiNames));
  QComboBox* channels = Control<QComboBox>(dialog, Dlg::kChannelCombo);
  EXPECT_EQ(ComboTexts(*channels).join(' '), QStringLiteral("3 4 6 7 8 9 11 12 13 14 15 16"));
  EXPECT_EQ(channels->currentText(), QStringLiteral("4"));

  properties.channel = 9;  // percussion: no entry matches, the first is chosen
  Dlg percussion(properties, Names(general_midi_, kGeneralMidiNames));
  EXPECT_EQ(Control<QComboBox>(percussion, Dlg::kChannelCombo)->currentText(), QStringLiteral("3"));
  // Setting the channel to 9 is enough for the dialog to open as percussion; the test leaves the
  // percussion flag alone.
  EXPECT_TRUE(Control<QRadioButton>(percussion, Dlg::kPercussionButton)->isChecked());
}

// Both dialogs start from the same properties object, so what the first one accepts must not be
// written back to it: the second still expects program 5.
TEST_F(ChannelDialogsTest, OkAnswersTheChoicesAndCancelKeepsWhatCame) {
  InstrumentProperties properties;
  properties.channel = 2;
  properties.program = 5;
  {
    Dlg dialog(properties, Names(general_midi_, kGeneralMidiNames));
    dialog.show();
    // Keyboard only: the program combo, then the channel combo, then SP-MIDI and its priority.
    QComboBox* program = Control<QComboBox>(dialog, Dlg::kProgramCombo);
    program->setFocus();
    QTest::keyClick(program, Qt::Key_Down);
    QComboBox* channel = Control<QComboBox>(dialog, Dlg::kChannelCombo);
    channel->setFocus();
    // Channels 1 to 9 are free and in order here, so one step down from index 2 gives index 3.
    QTest::keyClick(channel, Qt::Key_Down);
    QCheckBox* sp_midi = Control<QCheckBox>(dialog, Dlg::kSpMidiCheck);
    sp_midi->setFocus();
    // Space toggles the focused check box; the priority combo must be usable right afterwards,
    // without reopening the dialog.
    QTest::keyClick(sp_midi, Qt::Key_Space);
    QComboBox* priority = Control<QComboBox>(dialog, Dlg::kPriorityCombo);
    EXPECT_TRUE(priority->isEnabled());
    QTest::keyClick(OkButton(dialog), Qt::Key_Space);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    // A reference into the dialog, valid only while the dialog of this block lives.
    const InstrumentProperties& chosen = dialog.properties();
    EXPECT_EQ(chosen.program, 6);
    EXPECT_EQ(chosen.channel, 3);
    EXPECT_TRUE(chosen.sp_midi);
    EXPECT_EQ(chosen.priority, 0);  // the only entry, "1"
    EXPECT_FALSE(chosen.vibra);
    EXPECT_FALSE(chosen.percussion);
  }
  {
    Dlg dialog(properties, Names(general_midi_, kGeneralMidiNames));
    dialog.show();
    // The click changes the button on screen, but Escape rejects the dialog, so properties() must
    // still give the values it was opened with.
    QTest::mouseClick(Control<QAbstractButton>(dialog, Dlg::kPercussionButton), Qt::LeftButton);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.properties().percussion);
    EXPECT_EQ(dialog.properties().program, 5);
  }
}

// The combo lists all 128 programs, so its index is the program number. The list has one row per
// distinct name, so several programs can share a row. The test goes both ways between them: from a
// row to a program, and from a program to its row.
TEST_F(ChannelDialogsTest, TheListAndTheProgramComboFollowEachOther) {
  InstrumentProperties properties;
  properties.program = 20;  // an organ on the profile
  Dlg dialog(properties, Names(pip_, kProfileNames));
  dialog.show();
  auto* list = Control<QTreeWidget>(dialog, Dlg::kInstrumentList);
  QComboBox* program = Control<QComboBox>(dialog, Dlg::kProgramCombo);
  EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Instrument"));
  ASSERT_EQ(list->topLevelItemCount(), static_cast<int>(pip_.GetDistinctProgramNames().size()));
  ASSERT_NE(list->currentItem(), nullptr);
  EXPECT_EQ(list->currentItem()->text(0), QStringLiteral("Organ"));
  EXPECT_EQ(program->count(), 128);
  EXPECT_EQ(program->currentIndex(), 20);

  // A click in the list chooses the first program of that sound.
  QTreeWidgetItem* first = list->topLevelItem(0);
  // An item view takes mouse events on its viewport, and visualItemRect() is in viewport
  // coordinates, so the click must be sent there and not to the list itself.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(first).center());
  EXPECT_EQ(program->currentIndex(), pip_.FindProgramByName(first->text(0).toStdString()));

  // Choosing a program selects the row of its sound.
  program->setFocus();
  // Every key press is a change of its own that the list has to follow. The final program is read
  // back from the combo, since the start depends on which sound the first row holds.
  for (int i = 0; i < 40; ++i)
    QTest::keyClick(program, Qt::Key_Down);
  const int chosen = program->currentIndex();
  EXPECT_EQ(list->currentItem()->text(0), QString::fromStdString(pip_.GetProgramName(chosen)));
  // Comparing the row number as well as the text makes sure that the selected item is the
  // profile's own row for this program.
  EXPECT_EQ(list->indexOfTopLevelItem(list->currentItem()), pip_.GetDistinctIndex(chosen));
}

// The profile is replaced in place while the dialog is open. The dialog's name source points at
// this same object, so after the callback it only has to read the names again.
TEST_F(ChannelDialogsTest, TheProfileButtonRefillsTheList) {
  profiles::PhoneProfile profile;
  InstrumentNameSource names = Names(profile, kProfileNames);
  int opened = 0;
  // Captures opened and profile by reference; both are declared before the dialog and so outlive
  // it.
  names.open_profile_settings = [&] {
    ++opened;
    profile = Pip();
  };
  InstrumentProperties properties;
  properties.program = 16;
  Dlg dialog(properties, std::move(names));
  dialog.show();
  auto* list = Control<QTreeWidget>(dialog, Dlg::kInstrumentList);
  EXPECT_EQ(list->topLevelItemCount(), 1);  // a profile never loaded names every program alike
  QTest::mouseClick(Control<QPushButton>(dialog, Dlg::kProfileButton), Qt::LeftButton);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(list->topLevelItemCount(), static_cast<int>(pip_.GetDistinctProgramNames().size()));
  // The refill must also select again: program 16 belongs to a row that did not exist when the
  // dialog opened.
  EXPECT_EQ(list->currentItem()->text(0), QStringLiteral("Organ"));

  Dlg without(InstrumentProperties{}, Names(profile, kProfileNames));
  EXPECT_FALSE(Control<QPushButton>(without, Dlg::kProfileButton)->isEnabled());
}

// With profile names the combo has fewer entries than there are programs, so its index is not a
// program number. The answer has to be found from the chosen name, which ProgramForChoice does
// here for comparison.
TEST_F(ChannelDialogsTest, ProgramChangeOffersTheShownNamesAndAnswersTheirProgram) {
  struct Case {
    const char* name;
    const profiles::PhoneProfile& profile;
    profiles::NameSettings names;
    int current;
    int entries;
    const char* shown;
  };
  const Case cases[] = {
      {"General MIDI", general_midi_, kGeneralMidiNames, 33, 128, "Electric Bass (finger)"},
      {"profile", pip_, kProfileNames, 20, static_cast<int>(pip_.GetDistinctProgramNames().size()),
       "Organ"},
  };
  for (const Case& c : cases) {
    int refused = 0;
    // The last argument is called when OK is refused; counting the calls shows that a valid choice
    // never gets there.
    CProgramChangeDlg dialog(c.profile, c.names, c.current, [&] { ++refused; });
    dialog.show();
    QComboBox* combo = Control<QComboBox>(dialog, CProgramChangeDlg::kProgramCombo);
    EXPECT_EQ(combo->count(), c.entries) << c.name;
    EXPECT_EQ(combo->currentText(), QString::fromLatin1(c.shown)) << c.name;
    QTest::keyClick(combo, Qt::Key_Down);
    // The name is read before Return closes the dialog, one entry below the one that was current
    // at opening.
    const std::string next = combo->currentText().toStdString();
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.name;
    EXPECT_EQ(refused, 0) << c.name;
    EXPECT_EQ(dialog.program(), profiles::ProgramForChoice(c.profile, c.names, next)) << c.name;
  }
}

// Program 200 lies outside the 128 entries, so nothing is selected. OK then calls the refusal
// callback once, leaves the dialog open and keeps 200 as the answer.
TEST_F(ChannelDialogsTest, ProgramChangeWithNothingChosenIsRefusedAndStaysOpen) {
  int refused = 0;
  CProgramChangeDlg dialog(general_midi_, kGeneralMidiNames, 200, [&] { ++refused; });
  dialog.show();
  EXPECT_EQ(Control<QComboBox>(dialog, CProgramChangeDlg::kProgramCombo)->currentIndex(), -1);
  QTest::mouseClick(OkButton(dialog), Qt::LeftButton);
  EXPECT_EQ(refused, 1);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.program(), 200);
}

// Makes pictures for a person to look at and compares nothing. Pending events are processed after
// each show() so that layout and painting are done before the picture is taken.
TEST_F(ChannelDialogsTest, Screenshots) {
  InstrumentProperties properties;
  properties.channel = 3;
  properties.program = 20;
  properties.sp_midi = true;
  properties.priority = 1;
  properties.mip = 3;
  // Index 9 is among the taken channels, so the picture also shows the percussion button disabled.
  for (int c : {0, 1, 9})
    properties.free_channels[c] = false;
  Dlg instrument(properties, Names(pip_, kProfileNames));
  instrument.show();
  QApplication::processEvents();
  channel_test::Screenshot(instrument, QStringLiteral("instrument-properties"));

  properties.vibra = true;
  Dlg vibra(properties, Names(pip_, kProfileNames));
  vibra.show();
  QApplication::processEvents();
  channel_test::Screenshot(vibra, QStringLiteral("instrument-properties-vibra"));

  CProgramChangeDlg program(pip_, kProfileNames, 20, [] {});
  program.show();
  QApplication::processEvents();
  channel_test::Screenshot(program, QStringLiteral("program-change"));
}

}  // namespace
}  // namespace ringsmith::editing
