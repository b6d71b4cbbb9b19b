// Cut, copy and paste through the desktop's clipboard, as the user meets them on the shipped
// sample: between windows, from another program's Standard MIDI File, and Paste's enabled state.
#include <QClipboard>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/ringsmith/editing/editor_fixture.h"

namespace ringsmith::editing {
namespace {

class ClipboardTest : public EditorTest {
 protected:
  // Ctrl+A and Ctrl+C in the window's grid, as the user copies every note of a channel.
  void CopyAllNotes(CChildFrame& window) {
    frame().windows().Activate(&window);
    QTest::keyClick(window.grid_widget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window.grid_widget(), Qt::Key_C, Qt::ControlModifier);
  }
};

QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray bytes;
  for (const int v : values)
    bytes.append(static_cast<char>(v));
  return bytes;
}

bool PasteEnabled(shell::CMainFrame& frame) {
  return frame.ui_state().IsEnabled(cmd::kEditPaste);
}

TEST_F(ClipboardTest, CopyInOneWindowAndPasteInAnotherThenOneUndo) {
  Open(shell_test::SamplePath());
  const std::vector<CChildFrame*> windows = Windows();
  ASSERT_EQ(windows.size(), 4u);
  CChildFrame& lead = *windows[0];
  CChildFrame& bass = *windows[2];
  ASSERT_EQ(lead.channel(), 0);
  ASSERT_EQ(bass.channel(), 1);
  const std::int32_t lead_notes = NoteEvents(0);
  const std::int32_t bass_before = ChannelEvents(1);
  EXPECT_FALSE(PasteEnabled(frame())) << "disabled at creation";

  CopyAllNotes(lead);
  frame_->Settle();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  const QByteArray events = data->data(grid::kEventListMimeType);
  const QByteArray file = data->data(kMidiFileMimeType);
  ASSERT_FALSE(events.isEmpty());
  EXPECT_TRUE(file.startsWith(QByteArray("MThd\0\0\0\6\0\0\0\1", 12)));
  EXPECT_TRUE(PasteEnabled(frame()));
  ASSERT_NE(frame().Action(cmd::kEditPaste), nullptr);
  EXPECT_TRUE(frame().Action(cmd::kEditPaste)->isEnabled());
  // Other programs get the same events: read back, the file gives the stream again.
  QByteArray again;
  ASSERT_EQ(EventsOfMidiFile(file, 480, &again), com::S_OK);
  EXPECT_EQ(again, events);

  frame().windows().Activate(&bass);
  frame_->Settle();
  ASSERT_TRUE(frame().RunCommand(cmd::kEditPaste));
  frame_->Settle();
  EXPECT_EQ(ChannelEvents(1), bass_before + lead_notes);
  EXPECT_EQ(NoteEvents(0), lead_notes) << "the copy leaves the lead as it was";
  EXPECT_EQ(frame().Action(cmd::kEditUndo)->text(), "&Undo Paste\tCtrl+Z");
  frame().RunCommand(cmd::kEditUndo);
  frame_->Settle();
  EXPECT_EQ(ChannelEvents(1), bass_before);
  EXPECT_EQ(frame().Action(cmd::kEditRedo)->text(), "&Redo Paste\tCtrl+Y");
  EXPECT_EQ(frame().Action(cmd::kEditUndo)->text(), "&Undo\tCtrl+Z");
}

TEST_F(ClipboardTest, AStandardMidiFileCopiedByAnotherProgramPastesItsNotes) {
  Open(shell_test::SamplePath());
  CChildFrame& bass = *Windows()[2];
  const std::int32_t bass_before = ChannelEvents(1);
  const std::int32_t channel_3_before = ChannelEvents(3);
  const int others_before = EventKinds().second;
  // Format 1 at 96 ticks a quarter: a tempo track, and two notes of a quarter on channel 4.
  QByteArray file = Bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96});
  const QByteArray tempo = Bytes({0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20, 0, 0xFF, 0x2F, 0});
  const QByteArray notes = Bytes(
      {0, 0x93, 60, 100, 96, 0x83, 60, 64, 0, 0x93, 64, 90, 96, 0x83, 64, 64, 0, 0xFF, 0x2F, 0});
  for (const QByteArray& body : {tempo, notes}) {
    file += QByteArray("MTrk") + Bytes({0, 0, 0, static_cast<int>(body.size())}) + body;
  }
  auto* data = new QMimeData;
  data->setData(kMidiFileMimeType, file);
  QGuiApplication::clipboard()->setMimeData(data);
  frame_->Settle();
  EXPECT_TRUE(PasteEnabled(frame()));

  // The stream a paste gets: the channel events alone, in the document's 480 ticks.
  QByteArray events;
  ASSERT_EQ(EventsOfMidiFile(file, 480, &events), com::S_OK);
  EXPECT_EQ(events, Bytes({0, 0x93, 60, 100, 0x83, 0x60, 0x83, 60, 64, 0, 0x93, 64, 90, 0x83, 0x60,
                           0x83, 64, 64}));

  frame().windows().Activate(&bass);
  ASSERT_TRUE(frame().RunCommand(cmd::kEditPaste));
  frame_->Settle();
  EXPECT_EQ(ChannelEvents(1), bass_before + 4) << "onto the window's channel";
  EXPECT_EQ(ChannelEvents(3), channel_3_before);
  EXPECT_EQ(EventKinds().second, others_before) << "no tempo or end of track comes along";
}

TEST_F(ClipboardTest, PasteStaysDisabledWithoutEventsOnTheClipboard) {
  Open(shell_test::SamplePath());
  const struct {
    const char* what;
    const char* format;
    QByteArray bytes;
  } cases[] = {
      {"text", "text/plain", "60 62 64"},
      {"an image", "image/png", QByteArray("\x89PNG", 4)},
  };
  for (const auto& c : cases) {
    auto* data = new QMimeData;
    data->setData(c.format, c.bytes);
    QGuiApplication::clipboard()->setMimeData(data);
    windows_->OnClipboardChanged();
    QEvent activation(QEvent::ActivationChange);
    QApplication::sendEvent(&frame(), &activation);
    frame_->Settle();
    EXPECT_FALSE(PasteEnabled(frame())) << c.what;
    CChildFrame& lead = *Windows()[0];
    const std::int32_t before = ChannelEvents(0);
    frame().windows().Activate(&lead);
    frame().RunCommand(cmd::kEditPaste);
    QTest::keyClick(lead.grid_widget(), Qt::Key_V, Qt::ControlModifier);
    frame_->Settle();
    EXPECT_EQ(ChannelEvents(0), before) << c.what;
  }
}

TEST_F(ClipboardTest, CopyWithoutADocumentWindowDoesNothing) {
  ASSERT_TRUE(Windows().empty());
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  frame().RunCommand(cmd::kEditCopy);
  frame().RunCommand(cmd::kEditCut);
  frame_->Settle();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

TEST_F(ClipboardTest, TheEventsCopiedDuringTheRunLeaveTheClipboardAtExit) {
  Open(shell_test::SamplePath());
  CopyAllNotes(*Windows()[0]);
  ASSERT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(grid::kEventListMimeType));
  undo_.reset();
  frame_.reset();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  EXPECT_TRUE(!data || !data->hasFormat(grid::kEventListMimeType));
}

TEST_F(ClipboardTest, ScreenshotsOfTheEditMenuWithPasteEnabled) {
  Open(shell_test::SamplePath());
  CopyAllNotes(*Windows()[0]);
  frame_->Settle();
  frame().resize(1000, 700);
  frame_->Settle();
  test_support::SaveScreenshots(frame(), QStringLiteral(RINGSMITH_SCREENSHOT_DIR),
                                QStringLiteral("frame-after-copy"));
}

}  // namespace
}  // namespace ringsmith::editing
