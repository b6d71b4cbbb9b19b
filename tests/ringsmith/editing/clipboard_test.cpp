// Cut, copy and paste through the desktop's clipboard, as the user meets them on the shipped
// sample: between windows, from another program's Standard MIDI File, and Paste's enabled state.
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <algorithm>

#include <gtest/gtest.h>

#include "platform/com/memory_stream.h"
#include "tests/ringsmith/editing/editor_fixture.h"

namespace ringsmith::editing {
namespace {

// Drives Copy and Paste through the application's clipboard and looks at the bytes that pass over
// it. Events travel in two forms: the grid's event list, whose ticks mean something only together
// with a division, and a Standard MIDI File, which carries its own. A paste picks one of them,
// brings the times to the document's division and puts the notes on the active window's channel.
// CopyAllNotes is the usual first step; it activates the window before sending keys to its grid.
class ClipboardTest : public EditorTest {
 protected:
  // Ctrl+A and Ctrl+C in the window's grid, as the user copies every note of a channel.
  void CopyAllNotes(CChildFrame& window) {
    frame().windows().Activate(&window);
    QTest::keyClick(window.grid_widget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window.grid_widget(), Qt::Key_C, Qt::ControlModifier);
  }
};

// The caller owns the stream. In calls such as PutEvents(StreamOfBytes(list).get()) the temporary
// keeps it alive until the whole expression has ended, so the raw pointer must not be stored
// beyond that.
com::ComPtr<com::MemoryStream> StreamOfBytes(const QByteArray& bytes) {
  return com::CreateMemoryStream(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                    static_cast<std::size_t>(bytes.size())));
}

// Everything in stream, from its start.
QByteArray StreamBytes(com::IStream& stream) {
  // Seeking to the end gives the length; the second seek is needed because Read starts at the
  // current position and would otherwise find nothing.
  std::uint64_t size = 0;
  EXPECT_EQ(stream.Seek(0, com::STREAM_SEEK_END, &size), com::S_OK);
  EXPECT_EQ(stream.Seek(0, com::STREAM_SEEK_SET, nullptr), com::S_OK);
  QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
  std::uint32_t read = 0;
  EXPECT_EQ(stream.Read(bytes.data(), static_cast<std::uint32_t>(size), &read), com::S_OK);
  // Cuts off the uninitialised tail if fewer bytes were read than the stream announced.
  bytes.truncate(read);
  return bytes;
}

// Asks for the state the frame keeps for the command; the enabled state of the menu action is a
// separate check.
bool PasteEnabled(shell::CMainFrame& frame) {
  return frame.ui_state().IsEnabled(cmd::kEditPaste);
}

// Copies from channel 0 and pastes into the window of channel 1, so the events have to change
// channel on the way. A single Undo must then take back the whole paste.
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
  // The twelve bytes say: header length 6, format 0, one track. The two division bytes that follow
  // are not compared. The explicit length is needed because the text contains zero bytes.
  EXPECT_TRUE(file.startsWith(QByteArray("MThd\0\0\0\6\0\0\0\1", 12)));
  EXPECT_TRUE(PasteEnabled(frame()));
  ASSERT_NE(frame().Action(cmd::kEditPaste), nullptr);
  EXPECT_TRUE(frame().Action(cmd::kEditPaste)->isEnabled());
  // Other programs get the same events: read back, the file gives the stream again.
  QByteArray again;
  // Reading the file at 480 ticks a quarter must give the event list byte for byte, so both
  // formats hold the same events and times.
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
  // The Undo entry has no name left, so the paste was one step and not one step per note.
  EXPECT_EQ(frame().Action(cmd::kEditUndo)->text(), "&Undo\tCtrl+Z");
}

// The file holds things a paste must leave behind: a tempo track, end-of-track events and a
// foreign channel. Only its two notes may arrive, on the channel of the active window.
TEST_F(ClipboardTest, AStandardMidiFileCopiedByAnotherProgramPastesItsNotes) {
  Open(shell_test::SamplePath());
  CChildFrame& bass = *Windows()[2];
  const std::int32_t bass_before = ChannelEvents(1);
  const std::int32_t channel_3_before = ChannelEvents(3);
  const int others_before = EventKinds().second;
  // Format 1 at 96 ticks a quarter: a tempo track, and two notes of a quarter on channel 4.
  QByteArray file = Bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96});
  // A tempo event of 0x07A120, or 500000 microseconds a quarter, followed by the end of the track.
  const QByteArray tempo = Bytes({0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20, 0, 0xFF, 0x2F, 0});
  // The low half of a status byte is the channel from 0, so 0x93 and 0x83 are note on and note off
  // on channel 4.
  const QByteArray notes = Bytes(
      {0, 0x93, 60, 100, 96, 0x83, 60, 64, 0, 0x93, 64, 90, 96, 0x83, 64, 64, 0, 0xFF, 0x2F, 0});
  for (const QByteArray& body : {tempo, notes}) {
    // A track's length takes four bytes, and only the last is filled in here, so a body must stay
    // below 256 bytes; these have 11 and 20.
    file += QByteArray("MTrk") + Bytes({0, 0, 0, static_cast<int>(body.size())}) + body;
  }
  // The clipboard takes ownership in setMimeData, so the object is not deleted here.
  auto* data = new QMimeData;
  data->setData(kMidiFileMimeType, file);
  QGuiApplication::clipboard()->setMimeData(data);
  frame_->Settle();
  EXPECT_TRUE(PasteEnabled(frame()));

  // The stream a paste gets: the channel events alone, in the document's 480 ticks.
  QByteArray events;
  ASSERT_EQ(EventsOfMidiFile(file, 480, &events), com::S_OK);
  // The 96 ticks of a quarter become 480, which as a variable-length number is 0x83 0x60: 3 * 128
  // + 96. The tempo and both end-of-track events are gone, and the channel is still the file's
  // own; the move to the window's channel comes with the paste.
  EXPECT_EQ(events, Bytes({0, 0x93, 60, 100, 0x83, 0x60, 0x83, 60, 64, 0, 0x93, 64, 90, 0x83, 0x60,
                           0x83, 64, 64}));

  frame().windows().Activate(&bass);
  ASSERT_TRUE(frame().RunCommand(cmd::kEditPaste));
  frame_->Settle();
  // Two notes, each with an on and an off, make four events.
  EXPECT_EQ(ChannelEvents(1), bass_before + 4) << "onto the window's channel";
  EXPECT_EQ(ChannelEvents(3), channel_3_before);
  EXPECT_EQ(EventKinds().second, others_before) << "no tempo or end of track comes along";
}

// Copies from a document of 96 ticks a quarter, opens another in its place and pastes there. A
// length of 48 ticks is half a quarter, so at 480 it must become 48 * 480 / 96 = 240, while at 96
// the times stay as they are.
TEST_F(ClipboardTest, APasteIntoADocumentOfAnotherDivisionLandsAtTheSameMusicalTimes) {
  // Quarter notes of an eighth's length on pitches 60, 62 and 64 of channel 1, at 96 a quarter.
  const QString copied = TempFile(
      "copied.mid",
      MidiFile(96, Bytes({0,  0x90, 60, 100,  48, 0x80, 60, 0,    48, 0x90, 62, 100,  48,   0x80,
                          62, 0,    48, 0x90, 64, 100,  48, 0x80, 64, 0,    0,  0xFF, 0x2F, 0})));
  const struct {
    int ticks;                            // of the document pasted into
    std::vector<std::uint32_t> expected;  // the pasted notes' ons and offs, from the first on
  } cases[] = {
      {96, {0, 48, 96, 144, 192, 240}},
      {480, {0, 240, 480, 720, 960, 1200}},
  };
  for (const auto& c : cases) {
    // One long note of pitch 72 on channel 1, so that the document has a window for it.
    const QString target = TempFile(
        "target.mid",
        MidiFile(c.ticks, Bytes({0, 0x90, 72, 100, 0x81, 0x00, 0x80, 72, 0, 0, 0xFF, 0x2F, 0})));
    Open(copied);
    ASSERT_EQ(Windows().size(), 1u);
    CopyAllNotes(*Windows()[0]);
    frame_->Settle();
    Open(target);
    ASSERT_EQ(Windows().size(), 1u);
    // Makes sure that the target really has the division of this case; otherwise the expected
    // times would be compared against the wrong scale.
    std::uint32_t ticks = 0;
    ASSERT_EQ(sequence().get_TicksPerQuarterNote(&ticks), com::S_OK);
    ASSERT_EQ(ticks, static_cast<std::uint32_t>(c.ticks));
    frame().windows().Activate(Windows()[0]);
    ASSERT_TRUE(frame().RunCommand(cmd::kEditPaste));
    frame_->Settle();

    std::vector<std::uint32_t> times;
    // 8 and 9 are the upper halves of the note off and note on status bytes. The two kinds are
    // collected one after the other, which is why the times are sorted before the comparison.
    for (const std::int32_t command : {8, 9}) {
      com::ComPtr<com::IUnknown> object;
      ASSERT_EQ(sequence().EnumMIDIEvents(0, command, 0, object.put()), com::S_OK);
      auto all = object.query<com::IEnumUnknown>();
      com::ComPtr<com::IUnknown> item;
      std::uint32_t fetched = 0;
      while (all && all->Next(1, item.put(), &fetched) == com::S_OK && fetched == 1) {
        auto event = item.query<tonebase::IMIDIChannelEvent>();
        std::uint8_t pitch = 0;
        std::uint32_t time = 0;
        ASSERT_TRUE(event);
        ASSERT_EQ(event->get_Data1(&pitch), com::S_OK);
        ASSERT_EQ(event->get_TimeStamp(&time), com::S_OK);
        // Pitch 72 is the target's own note, chosen so that it differs from the three pasted
        // pitches and can be left out here.
        if (pitch != 72) times.push_back(time);
      }
    }
    std::sort(times.begin(), times.end());
    ASSERT_EQ(times.size(), c.expected.size()) << c.ticks;
    // Times are taken relative to the first pasted event, so the test checks the spacing and not
    // the position where the paste lands.
    const std::uint32_t first = times.front();
    for (std::uint32_t& time : times)
      time -= first;
    EXPECT_EQ(times, c.expected) << "pasted into a document of " << c.ticks;
  }
}

// Checks which of the two formats is believed. The list is taken unchanged when its stated
// division is the document's, or when there is neither a division nor a file to go by. A different
// division leads to rescaled times even without a file; a missing or unreadable one makes the file
// decide.
TEST_F(ClipboardTest, TheEventListIsTakenAsItIsOnlyInItsOwnDivision) {
  Open(TempFile("480.mid", MidiFile(480, Bytes({0, 0x90, 72, 100, 0x83, 0x60, 0x80, 72, 0, 0, 0xFF,
                                                0x2F, 0}))));
  auto clipboard = com::make<EventListClipboard>(sequence());
  // A quarter note of pitch 60 on channel 1, 96 ticks long in its list and in its file.
  const QByteArray list = Bytes({0, 0x90, 60, 100, 96, 0x80, 60, 0});
  const QByteArray file = MidiFile(96, list + Bytes({0, 0xFF, 0x2F, 0}));
  // The same note in the document's ticks: 96 has become 480, written as 0x83 0x60.
  const QByteArray rescaled = Bytes({0, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0});
  const struct {
    const char* what;
    const char* division;  // null: none beside the list
    bool with_file;
    QByteArray expected;
  } cases[] = {
      {"the document's division", "480", true, list},
      {"another division", "96", true, rescaled},
      {"another division and no file", "96", false, rescaled},
      {"a division that is not one", "x96", true, rescaled},
      {"no division, from an older copy of the program", nullptr, true, rescaled},
      {"no division and no file", nullptr, false, list},
  };
  for (const auto& c : cases) {
    // A new object for each case, since the clipboard owns the previous one and may delete it as
    // soon as this one is set.
    auto* data = new QMimeData;
    data->setData(grid::kEventListMimeType, list);
    if (c.division) data->setData(kEventListDivisionMimeType, c.division);
    if (c.with_file) data->setData(kMidiFileMimeType, file);
    QGuiApplication::clipboard()->setMimeData(data);
    com::ComPtr<com::IStream> stream;
    ASSERT_EQ(clipboard->GetEvents(stream.put()), com::S_OK) << c.what;
    EXPECT_EQ(StreamBytes(*stream), c.expected) << c.what;
    // A drop with the same data, from another window or program, reads the same events.
    com::ComPtr<com::IStream> dropped;
    // The clipboard owns data by now, so the pointer is used only before the next setMimeData.
    ASSERT_EQ(clipboard->GetEventsOf(data, dropped.put()), com::S_OK) << c.what;
    EXPECT_EQ(StreamBytes(*dropped), c.expected) << c.what;
  }
  // What this object puts there carries the document's division.
  ASSERT_EQ(clipboard->PutEvents(StreamOfBytes(list).get()), com::S_OK);
  // The label comes from the document's division, not from the list: its 96-tick bytes are stored
  // unchanged and marked "480".
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(kEventListDivisionMimeType), "480");
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(grid::kEventListMimeType), list)
      << "the list's own bytes stay as they were";

  // A drag carries what a copy puts on the clipboard, format by format.
  QMimeData drag;
  drag.setData("text/plain", "kept");
  ASSERT_EQ(clipboard->PutEventsOn(StreamOfBytes(list).get(), &drag), com::S_OK);
  const QMimeData& copied = *QGuiApplication::clipboard()->mimeData();
  for (const QString& format : copied.formats())
    EXPECT_EQ(drag.data(format), copied.data(format)) << format.toStdString();
  // The one extra format is the text/plain entry that was on the drag beforehand.
  EXPECT_EQ(drag.formats().size(), copied.formats().size() + 1);
  EXPECT_EQ(drag.data("text/plain"), "kept") << "what the drag held stays";
  // A null stream and a null target are each answered with E_POINTER.
  EXPECT_EQ(clipboard->PutEventsOn(nullptr, &drag), com::E_POINTER);
  EXPECT_EQ(clipboard->PutEventsOn(StreamOfBytes(list).get(), nullptr), com::E_POINTER);
}

// Neither plain text, even text that looks like pitches, nor an image may enable Paste. The
// command and the key are then tried all the same, and the document must not change.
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
    // Calls the clipboard handler directly and then sends the frame an activation change, so that
    // Paste is checked after both notices and does not depend on when the desktop delivers them.
    windows_->OnClipboardChanged();
    QEvent activation(QEvent::ActivationChange);
    QApplication::sendEvent(&frame(), &activation);
    frame_->Settle();
    EXPECT_FALSE(PasteEnabled(frame())) << c.what;
    CChildFrame& lead = *Windows()[0];
    const std::int32_t before = ChannelEvents(0);
    frame().windows().Activate(&lead);
    frame().RunCommand(cmd::kEditPaste);
    // Ctrl+V goes straight to the grid and not through RunCommand, so this second way to paste is
    // tried as well.
    QTest::keyClick(lead.grid_widget(), Qt::Key_V, Qt::ControlModifier);
    frame_->Settle();
    EXPECT_EQ(ChannelEvents(0), before) << c.what;
  }
}

// With no window open there is nothing to copy from, so Copy and Cut must leave the text that is
// already on the clipboard.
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
  // Takes the program down in the middle of the test, so frame() and the windows must not be used
  // after this.
  undo_.reset();
  frame_.reset();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  // An empty clipboard and one with other formats both pass; only the event list must be gone.
  EXPECT_TRUE(!data || !data->hasFormat(grid::kEventListMimeType));
}

// Compares nothing. The fixed size keeps the pictures alike from run to run, and the frame settles
// again after the resize, before they are taken.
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
