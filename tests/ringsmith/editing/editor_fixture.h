#pragma once
// The editor as the program puts it together, for the tests of document files, drops and the
// clipboard: the real frame with the document windows, the clipboard routing and the undo
// history installed as the program does, the real library and grid component.
#include <QAction>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>
#include <QApplication>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/com/enum_unknown.h"
#include "platform/com/persist.h"
#include "platform/msgqueue/window.h"
#include "ringsmith/editing/child_frame.h"
#include "ringsmith/editing/document_clipboard.h"
#include "ringsmith/editing/document_windows.h"
#include "ringsmith/editing/event_list_clipboard.h"
#include "ringsmith/editing/selector_wnd.h"
#include "ringsmith/editing/undo/install_undo_history.h"
#include "ringsmith/shell/command_ids.h"
#include "ringsmith/shell/document_drop.h"
#include "ringsmith/shell/frame_messages.h"
#include "tests/ringsmith/editing/child_frames.h"
#include "tests/ringsmith/shell/shell_test_support.h"
#include "tests/support/screenshots.h"
#include "tonebase/midi_collections.h"
#include "tonebase/midi_event.h"

namespace ringsmith::editing {

namespace cmd = shell::cmd;
using shell::Answer;

inline QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray bytes;
  for (const int v : values)
    bytes.append(static_cast<char>(v));
  return bytes;
}

// A Standard MIDI File of a format at ticks a quarter with one track chunk per body.
inline QByteArray MidiFile(int format, int ticks, std::initializer_list<QByteArray> bodies) {
  QByteArray file = Bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, format, 0,
                           static_cast<int>(bodies.size()), ticks >> 8, ticks & 0xFF});
  for (const QByteArray& body : bodies)
    file += QByteArray("MTrk") + Bytes({0, 0, 0, static_cast<int>(body.size())}) + body;
  return file;
}
// A format-0 Standard MIDI File at ticks a quarter holding one track of body.
inline QByteArray MidiFile(int ticks, const QByteArray& body) {
  return MidiFile(0, ticks, {body});
}

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_test::Application();
    QGuiApplication::clipboard()->clear();
    frame_ = std::make_unique<shell_test::FrameUnderTest>();
    ASSERT_TRUE(frame_->created);
    windows_ = &DocumentWindows::Install(frame());
    undo_ = InstallUndoHistory(frame());
    ASSERT_NE(undo_, nullptr);
    windows_->SetEditGroupHandler([this](CChildFrame& window, const std::string& name) {
      undo_->history().BeginGroup(
          QString::fromStdString(name),
          reinterpret_cast<std::uintptr_t>(static_cast<const shell::DocumentWindow*>(&window)));
    });
    CSelectorWnd::Install(frame(), *windows_);
    clipboard_ = DocumentClipboard::Install(frame(), *windows_);
    ASSERT_NE(clipboard_, nullptr);
  }
  void TearDown() override {
    undo_.reset();
    frame_.reset();
    QGuiApplication::clipboard()->clear();
  }

  shell::CMainFrame& frame() { return frame_->frame(); }
  shell_test::RecordingPrompts& prompts() { return frame_->prompts; }
  tonebase::IMIDISequence& sequence() { return *frame().sequence(); }

  void Open(const QString& path) {
    ASSERT_TRUE(frame().OpenDocument(path)) << path.toStdString();
    frame_->Settle();
  }

  std::vector<CChildFrame*> Windows() { return ChildFrames(frame()); }

  std::int32_t ChannelEvents(std::uint8_t channel) {
    std::int32_t count = -1;
    EXPECT_EQ(sequence().GetChannelEventCount(channel, &count), com::S_OK);
    return count;
  }

  // Note-ons and note-offs of a channel, over every track.
  int NoteEvents(std::int32_t channel) {
    int count = 0;
    for (const std::int32_t command : {8, 9}) {
      com::ComPtr<com::IUnknown> object;
      EXPECT_EQ(sequence().EnumMIDIEvents(channel, command, 0, object.put()), com::S_OK);
      auto all = object.query<com::IEnumUnknown>();
      com::ComPtr<com::IUnknown> item;
      std::uint32_t fetched = 0;
      while (all && all->Next(1, item.put(), &fetched) == com::S_OK && fetched == 1)
        ++count;
    }
    return count;
  }

  // Every event of the document, by kind: channel events and the rest.
  std::pair<int, int> EventKinds() {
    com::ComPtr<com::IUnknown> object;
    EXPECT_EQ(sequence().EnumMIDIEvents(-1, -1, 0, object.put()), com::S_OK);
    auto all = object.query<com::IEnumUnknown>();
    int channel = 0, other = 0;
    com::ComPtr<com::IUnknown> item;
    std::uint32_t fetched = 0;
    while (all && all->Next(1, item.put(), &fetched) == com::S_OK && fetched == 1) {
      (item.query<tonebase::IMIDIChannelEvent>() ? channel : other)++;
    }
    return {channel, other};
  }

  void Modify() {
    sequence().SetTimeSignature(3, 4);
    frame_->Settle();
    ASSERT_TRUE(frame().IsModified());
  }

  QString TempFile(const char* name, const QByteArray& bytes) {
    const QString path = QString::fromStdString((sandbox_.dir() / name).string());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  // The file manager's drop of paths on target: true when the drag was accepted on entering.
  bool DropFiles(QWidget& target, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
      urls.push_back(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    const QPoint at(target.width() / 2, target.height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    const bool accepted = enter.isAccepted();
    if (accepted) {
      QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&target, &drop);
    }
    frame_->Settle();
    frame_->Settle();
    return accepted;
  }

  shell_test::Sandbox sandbox_;
  std::unique_ptr<shell_test::FrameUnderTest> frame_;
  DocumentWindows* windows_ = nullptr;
  std::unique_ptr<InstalledUndoHistory> undo_;
  DocumentClipboard* clipboard_ = nullptr;
};

}  // namespace ringsmith::editing
