// Document files and drops as the user meets them, on the shipped samples.
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/msgqueue/window.h"
#include "ringsmith/shell/document_drop.h"
#include "tests/ringsmith/editing/editor_fixture.h"

namespace ringsmith::editing {
namespace {

using DocumentFilesTest = EditorTest;

// --- Document files ---------------------------------------------------------------------------

TEST_F(DocumentFilesTest, OpeningWhileModifiedAndAnsweringCancelChangesNothing) {
  Open(shell_test::SamplePath());
  Modify();
  // The windows and the title are taken after the edit, so the comparisons below measure only what
  // the refused open does, not the modified mark the edit itself puts in the title.
  const std::vector<CChildFrame*> before = Windows();
  const QString title = frame().windowTitle();
  prompts().save_answer = Answer::cancel;
  EXPECT_FALSE(frame().OpenDocument(shell_test::SamplePath("ringsmith-demo.ott")));
  frame_->Settle();
  // Exactly one question, and a fatal check because the next line indexes the list.
  ASSERT_EQ(prompts().questions.size(), 1);
  EXPECT_EQ(prompts().questions[0], "Save changes to ringsmith-polyphony.mid?");
  EXPECT_EQ(Windows(), before);
  EXPECT_EQ(frame().windowTitle(), title);
  EXPECT_EQ(frame().DocumentPath(), shell_test::SamplePath());
  EXPECT_TRUE(frame().IsModified());
  // New asks the same and stops the same way.
  EXPECT_FALSE(frame().NewDocument());
  EXPECT_EQ(Windows(), before);
}

// No file is opened first, so the document has no path and a Yes has to go on to the save dialog.
// The answer stays yes for both rounds and only save_path differs: unset, the dialog counts as
// cancelled and the edited document stays; set, the save goes through and the new document
// replaces it.
TEST_F(DocumentFilesTest, YesForAnUnnamedDocumentAsksWhereToSaveAndCancelThereStops) {
  Modify();
  prompts().save_answer = Answer::yes;
  EXPECT_FALSE(frame().NewDocument()) << "the save dialog was cancelled";
  // value(0) gives an empty string when no question was asked, so that case fails the comparison
  // instead of reading past the end of the list.
  EXPECT_EQ(prompts().questions.value(0), "Save changes to Untitled?");
  EXPECT_EQ(prompts().save_dialogs.size(), 1);
  EXPECT_TRUE(frame().IsModified());
  prompts().save_path = QString::fromStdString((sandbox_.dir() / "kept.mid").string());
  EXPECT_TRUE(frame().NewDocument());
  EXPECT_TRUE(QFile::exists(prompts().save_path));
  EXPECT_FALSE(frame().IsModified());
  EXPECT_TRUE(frame().DocumentPath().isEmpty()) << "the new document, not the saved one";
}

TEST_F(DocumentFilesTest, ANewDocumentHasOneTrackInFourFourNoWindowAndNoChanges) {
  Open(shell_test::SamplePath());
  // Without windows to begin with, finding none after New would prove nothing.
  ASSERT_FALSE(Windows().empty());
  EXPECT_TRUE(frame().NewDocument());
  frame_->Settle();
  EXPECT_TRUE(Windows().empty());
  EXPECT_FALSE(frame().IsModified());
  EXPECT_EQ(frame().windowTitle(), "Untitled - Ringsmith Studio");
  // get_Tracks hands back a plain IDispatch, so the count is read by asking that object for its
  // collection interface.
  com::ComPtr<com::IDispatch> tracks;
  ASSERT_EQ(sequence().get_Tracks(tracks.put()), com::S_OK);
  std::int32_t count = 0;
  ASSERT_EQ(tracks.query<tonebase::IDispCollection>()->get_Count(&count), com::S_OK);
  EXPECT_EQ(count, 1);
  // The results of the two getters are not checked; starting from 0 makes a call that fills in
  // nothing show up as a mismatch with 4.
  std::int32_t numerator = 0, denominator = 0;
  sequence().get_TimeSigNumerator(&numerator);
  sequence().get_TimeSigDenominator(&denominator);
  EXPECT_EQ(numerator, 4);
  EXPECT_EQ(denominator, 4);
}

TEST_F(DocumentFilesTest, AFailedOpenLeavesAnEmptyUnmodifiedDocument) {
  Open(shell_test::SamplePath());
  // The header announces six bytes of data but only four follow, the format (1) and the track
  // count (7), so the division is missing. The length 12 is passed because the literal holds zero
  // bytes, and without it the array would end at the first of them.
  const QString broken = TempFile("broken.mid", QByteArray("MThd\0\0\0\6\0\1\0\7", 12));
  EXPECT_FALSE(frame().OpenDocument(broken));
  frame_->Settle();
  ASSERT_EQ(prompts().warnings.size(), 1);
  EXPECT_EQ(prompts().warnings[0], frame().String(353));
  // The sample that was open does not come back: the failed open has already replaced it, and what
  // remains matches a new document in title, path and modified state.
  EXPECT_TRUE(Windows().empty());
  EXPECT_FALSE(frame().IsModified());
  EXPECT_TRUE(frame().DocumentPath().isEmpty());
  EXPECT_EQ(EventKinds().first, 0);
  EXPECT_EQ(frame().windowTitle(), "Untitled - Ringsmith Studio");
  EXPECT_FALSE(undo_->history().CanUndo());
}

TEST_F(DocumentFilesTest, AFailedSaveSaysWhyAndKeepsTheDocumentModified) {
  // The document gets a folder of its own, so the folder can vanish while the document is open. If
  // only the file were gone, a save could write it anew.
  std::filesystem::create_directories(sandbox_.dir() / "gone");
  const QString path = QString::fromStdString((sandbox_.dir() / "gone" / "tune.mid").string());
  ASSERT_TRUE(QFile::copy(shell_test::SamplePath(), path));
  Open(path);
  Modify();
  std::filesystem::remove_all(sandbox_.dir() / "gone");
  frame().RunCommand(cmd::kFileSave);
  frame_->Settle();
  ASSERT_EQ(prompts().warnings.size(), 1);
  // Only the start of the message is compared, since the reason after the colon comes from the
  // failure itself.
  EXPECT_TRUE(prompts().warnings[0].startsWith("The file " + path + " could not be saved: "))
      << prompts().warnings[0].toStdString();
  EXPECT_TRUE(frame().IsModified());
  EXPECT_TRUE(frame().windowTitle().startsWith("tune.mid*"));
}

TEST_F(DocumentFilesTest, DocumentNamesEndInMidOttOrOtaWhateverTheirCase) {
  // None of these files is created, because the name alone decides. The ending must match in full
  // with its dot: ".mid" passes with nothing before it, while "mid" and ".midi" do not.
  const struct {
    const char* path;
    bool accepted;
  } cases[] = {
      {"/music/tune.mid", true},
      {"/music/TUNE.MID", true},
      {"/music/tone.Ott", true},
      {"/music/tone.ota", true},
      {".mid", true},
      {"/music/tune.midi", false},
      {"/music/tune.txt", false},
      {"mid", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::IsDocumentFileName(QString::fromUtf8(c.path)), c.accepted) << c.path;
}

TEST_F(DocumentFilesTest, OfSeveralFilesDroppedOnTheFrameOnlyTheFirstOpens) {
  // The sample's bytes under an upper-case name, so the drop depends on the name check ignoring
  // case. The lambda uses EXPECT because a fatal assertion cannot stand in a function that returns
  // a value.
  const QString upper = TempFile("FIRST.MID", [] {
    QFile sample(shell_test::SamplePath());
    EXPECT_TRUE(sample.open(QIODevice::ReadOnly));
    return sample.readAll();
  }());
  EXPECT_TRUE(DropFiles(frame(), {upper, shell_test::SamplePath()}));
  EXPECT_EQ(frame().DocumentPath(), upper);
  EXPECT_EQ(Windows().size(), 4u);

  // A first file named ".midi" refuses the whole drag, even with a ringtone after it.
  const QString midi = TempFile("second.midi", QByteArray("MThd"));
  EXPECT_FALSE(DropFiles(frame(), {midi, shell_test::SamplePath()}));
  EXPECT_EQ(frame().DocumentPath(), upper);
  EXPECT_TRUE(prompts().warnings.isEmpty()) << prompts().warnings.join('\n').toStdString();
}

TEST_F(DocumentFilesTest, AFileDroppedOnAGridOpensAndAnotherNameDoesNot) {
  Open(shell_test::SamplePath());
  CChildFrame* lead = Windows().front();
  ASSERT_NE(lead->grid_widget(), nullptr);
  const QString text = TempFile("notes.txt", "not a ringtone");
  DropFiles(*lead->grid_widget(), {text});
  EXPECT_EQ(frame().DocumentPath(), shell_test::SamplePath());
  EXPECT_TRUE(prompts().warnings.isEmpty());

  // Asked for again rather than reused, so the drop goes to a window the frame has at this moment.
  lead = Windows().front();
  DropFiles(*lead->grid_widget(),
            {shell_test::SamplePath("ringsmith-demo.ott"), shell_test::SamplePath()});
  // The second file dropped is the one already open, so a changed path can only come from the
  // first.
  EXPECT_EQ(frame().DocumentPath(), shell_test::SamplePath("ringsmith-demo.ott"));
}

TEST_F(DocumentFilesTest, ASaveAndTheChannelWindowMessagesClearTheHistory) {
  // The test saves, so it works on a copy and leaves the shipped sample as it is.
  const QString path = QString::fromStdString((sandbox_.dir() / "tune.mid").string());
  ASSERT_TRUE(QFile::copy(shell_test::SamplePath(), path));
  Open(path);
  CUndoHistory& history = undo_->history();
  // Draws a note in the given window, so there is something to undo. The closing check matters to
  // each part below: it shows that the history was filled before the step that should clear it.
  // Being fatal, it leaves only the lambda, not the test.
  const auto draw = [&](CChildFrame& window) {
    frame().windows().Activate(&window);
    QTest::keyClick(window.grid_widget(), Qt::Key_N);
    frame_->Settle();
    ASSERT_TRUE(history.CanUndo());
  };
  std::vector<CChildFrame*> windows = Windows();
  ASSERT_EQ(windows.size(), 4u);
  draw(*windows[0]);
  frame().RunCommand(cmd::kFileSave);
  frame_->Settle();
  EXPECT_FALSE(history.CanUndo()) << "a save starts a new history";
  EXPECT_FALSE(frame().IsModified());

  draw(*windows[0]);
  // The message is posted, not handled on the spot, so the results may be looked at only after
  // Settle.
  msgqueue::post_message(frame().queue_window(), shell::msg::kShowChannel, windows[2]->track_id(),
                         windows[2]->channel());
  frame_->Settle();
  EXPECT_FALSE(history.CanUndo()) << "a window made on request clears the history";
  EXPECT_EQ(frame().windows().Active(), windows[2]);

  draw(*windows[0]);
  // Read before the message goes out: it removes this window, so its pointer must not be used
  // afterwards, and the lookup below needs both values.
  const std::uint32_t track_id = windows[0]->track_id();
  const std::uint8_t channel = windows[0]->channel();
  msgqueue::post_message(frame().queue_window(), shell::msg::kChannelRemoved, track_id, channel);
  frame_->Settle();
  EXPECT_FALSE(history.CanUndo()) << "a removed channel clears the history";
  EXPECT_EQ(windows_->FindWindow(track_id, channel), nullptr);
  EXPECT_EQ(Windows().size(), 3u);
  EXPECT_NE(frame().windows().Active(), nullptr) << "the next window comes up";
}

}  // namespace
}  // namespace ringsmith::editing
