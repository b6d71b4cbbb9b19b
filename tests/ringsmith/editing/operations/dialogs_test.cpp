/*
 * Checks the helpers and dialogs of the editing operations one at a time, without a document or
 * main window. Length arithmetic and counter text are called as plain functions, while the number
 * field and the two option dialogs are driven by simulated keys, clicks and clipboard text and
 * then read back. Widgets need a running application, so both fixtures create it before a test
 * body runs.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ringsmith/editing/operations/editing_operations.h"
#include "ringsmith/editing/operations/floating_point_edit.h"
#include "ringsmith/editing/operations/max_volume_dialog.h"
#include "ringsmith/editing/operations/operation_dialog.h"
#include "ringsmith/editing/operations/time_selection_dialog.h"
#include "tests/ringsmith/editing/operations/operations_test_support.h"
#include "tests/ringsmith/shell/shell_test_support.h"

namespace ringsmith::editing {
namespace {

TEST(InsertTimeLengthTest, BarsBecomeTicksOfTheTimeSignature) {
  struct Case {
    double bars;
    int numerator, denominator;
    std::uint32_t ticks_per_quarter;
    // Empty means the length is refused, which differs from 0. A bar is numerator * 4 /
    // denominator quarter notes, so 7/16 at 480 gives 7 * 120 = 840.
    std::optional<std::uint32_t> ticks;
  };
  const Case cases[] = {
      {1.0, 3, 4, 480, 1440},           // one bar of 3/4
      {0.5, 4, 4, 96, 192},             // half a bar of 4/4
      {2.0, 6, 8, 480, 2880},           // two bars of 6/8
      {1.0, 7, 16, 480, 840},           // an odd metre
      {0.3, 4, 4, 96, 115},             // 115.2 truncated toward zero
      {0.0, 4, 4, 480, 0},              // nothing to insert
      {1.0, 0, 0, 480, 1920},           // an unreadable signature counts as 4/4
      {1e12, 4, 4, 480, std::nullopt},  // longer than any command can shift
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InsertTimeLength(c.bars, c.numerator, c.denominator, c.ticks_per_quarter), c.ticks)
        << c.bars << " bars of " << c.numerator << "/" << c.denominator << " at "
        << c.ticks_per_quarter;
  }
}

// A negative argument means there is none. A count without an item shows nothing, while an item
// without a count stands alone.
TEST(OperationDialogTest, CounterShowsTheItemAndTheCountWhenThereIsOne) {
  EXPECT_EQ(COperationDlg::CounterText(-1, -1), QString());
  EXPECT_EQ(COperationDlg::CounterText(-1, 5), QString());
  EXPECT_EQ(COperationDlg::CounterText(9, -1), QStringLiteral("9"));
  EXPECT_EQ(COperationDlg::CounterText(2, 5), QStringLiteral("2/5"));
}

// The application exists before any widget of the fixture.
struct WithApplication {
  WithApplication() { shell_test::Application(); }
};

// The application comes from a base class because bases are constructed before members. Created in
// the constructor body it would come too late for edit_.
class FloatingPointEditTest : public ::testing::Test, private WithApplication {
 protected:
  FloatingPointEditTest() {
    edit_.show();
    QApplication::setActiveWindow(&edit_);
    edit_.setFocus();
  }
  CFloatingPointEditCtrl edit_;
};

// Each character is judged by itself, so a refused one does not stop those after it: "1.2.3" loses
// only its second point and reads 1.23. Sign and exponent letters are refused too, which turns
// "2e5" into 25. A lone point may stand in the field but has no value.
TEST_F(FloatingPointEditTest, TakesDigitsAndOnePointAndRefusesTheRest) {
  struct Case {
    const char* typed;
    const char* shown;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"1.5", "1.5", 1.5},      {"abc", "", std::nullopt}, {"1a2", "12", 12.0},
      {"1.2.3", "1.23", 1.23},  {"-3", "3", 3.0},          {"2e5", "25", 25.0},
      {".", ".", std::nullopt}, {" 4 ", "4", 4.0},         {"0.25", "0.25", 0.25},
  };
  for (const Case& c : cases) {
    edit_.clear();
    QTest::keyClicks(&edit_, QString::fromLatin1(c.typed));
    EXPECT_EQ(edit_.text(), QString::fromLatin1(c.shown)) << c.typed;
    EXPECT_EQ(edit_.Value(), c.value) << c.typed;
  }
}

// A point inside the selection is about to be overwritten, so it does not count as the one point
// allowed. In the second half "1." gives way to ".", leaving ".5", and the 7 goes in after the new
// point.
TEST_F(FloatingPointEditTest, APointReplacesASelectedPoint) {
  edit_.setText(QStringLiteral("1.5"));
  edit_.setSelection(1, 1);  // the point
  QTest::keyClick(&edit_, '.');
  EXPECT_EQ(edit_.text(), QStringLiteral("1.5"));
  edit_.setSelection(0, 2);  // "1."
  QTest::keyClicks(&edit_, QStringLiteral(".7"));
  EXPECT_EQ(edit_.text(), QStringLiteral(".75"));
  EXPECT_EQ(edit_.Value(), 0.75);
}

// Pasted text is taken or refused whole: "x7" does not leave its 7 behind, as typing it would.
TEST_F(FloatingPointEditTest, PastedTextThatIsNotANumberIsRefused) {
  edit_.setText(QStringLiteral("2"));
  // Puts the cursor after the 2 with nothing selected, so the accepted paste appends and gives
  // "2.5".
  edit_.end(false);
  QGuiApplication::clipboard()->setText(QStringLiteral("x7"));
  edit_.paste();
  EXPECT_EQ(edit_.text(), QStringLiteral("2"));
  QGuiApplication::clipboard()->setText(QStringLiteral(".5"));
  edit_.paste();
  EXPECT_EQ(edit_.text(), QStringLiteral("2.5"));
}

// Six significant digits are kept, so 1234567 is rounded and gets an exponent. Text set this way
// may therefore hold characters that typing refuses.
TEST_F(FloatingPointEditTest, WritesValuesAsPrintfGDoes) {
  for (const auto& [value, text] :
       {std::pair{1.0, "1"}, std::pair{0.5, "0.5"}, std::pair{1234567.0, "1.23457e+06"}}) {
    edit_.SetValue(value);
    EXPECT_EQ(edit_.text(), QString::fromLatin1(text));
  }
}

class OperationDialogsTest : public ::testing::Test {
 protected:
  OperationDialogsTest() { shell_test::Application(); }
};

// Null when the dialog has no button box or the box lacks that button.
QPushButton* Button(QDialog& dialog, QDialogButtonBox::StandardButton which) {
  auto* box = dialog.findChild<QDialogButtonBox*>();
  return box ? box->button(which) : nullptr;
}

TEST_F(OperationDialogsTest, TimeSelectionOpensAtOneBarAndTakesTheTypedLength) {
  CTimeSelectionDlg dialog;
  // Child widgets are found by object name, which here is a control number written as text.
  auto* field = dialog.findChild<CFloatingPointEditCtrl*>(QStringLiteral("1011"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), QStringLiteral("1"));
  EXPECT_EQ(dialog.bars(), 1.0);

  dialog.show();
  field->setFocus();
  // Without the selection the typed digits would join the "1" already in the field.
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("0.5"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.bars(), 0.5);
}

TEST_F(OperationDialogsTest, AnEmptyLengthKeepsTheLengthItHad) {
  CTimeSelectionDlg dialog;
  dialog.show();
  dialog.field().clear();
  QTest::mouseClick(Button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.bars(), 1.0);
}

// Resetting the volume is bit 0 and the velocities are bit 1, so both together give 3. Both boxes
// start checked, so a row only has to clear the ones it wants off, and each row needs a fresh
// dialog.
TEST_F(OperationDialogsTest, MaxVolumeBoxesGiveTheCommandsOptionBits) {
  struct Case {
    bool reset_volume, velocities;
    std::uint32_t bits;
  };
  for (const Case& c :
       {Case{true, true, 3}, Case{true, false, 1}, Case{false, true, 2}, Case{false, false, 0}}) {
    CMaxVolumeDlg dialog;
    dialog.show();
    auto* reset = dialog.findChild<QCheckBox*>(QStringLiteral("1036"));
    auto* velocities = dialog.findChild<QCheckBox*>(QStringLiteral("1045"));
    ASSERT_TRUE(reset && velocities);
    EXPECT_TRUE(reset->isChecked());
    EXPECT_TRUE(velocities->isChecked());
    // The keyboard reaches both boxes: Space toggles the focused one.
    if (!c.reset_volume) {
      reset->setFocus();
      QTest::keyClick(reset, Qt::Key_Space);
    }
    if (!c.velocities) QTest::mouseClick(velocities, Qt::LeftButton);
    EXPECT_EQ(dialog.option_bits(), c.bits) << c.reset_volume << c.velocities;
  }
}

TEST_F(OperationDialogsTest, Screenshots) {
  CTimeSelectionDlg time_selection;
  time_selection.show();
  // Handles the events that showing the dialog has queued before the picture is taken.
  QApplication::processEvents();
  operations_test::Screenshot(time_selection, QStringLiteral("time-selection"));
  CMaxVolumeDlg max_volume;
  max_volume.show();
  QApplication::processEvents();
  operations_test::Screenshot(max_volume, QStringLiteral("max-volume"));
}

}  // namespace
}  // namespace ringsmith::editing
