#pragma once
// What the tests of the editing operations share: acting on the modal dialog an operation opens
// (the operation's call returns only when that dialog has closed), generated Standard MIDI
// Files, the notes and events of the document's tracks as readable texts, and screenshots of a
// dialog in both palettes at both device pixel ratios.

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "tonebase/midi_sequence.h"
#include "tonebase/midi_track.h"

namespace operations_test {

// Runs act on the first modal widget of type Dialog once one is open (checked on every turn
// of the loop that is running, at most for timeout_ms); act runs once.
template <class Dialog>
void WhenModal(std::function<void(Dialog&)> act, int timeout_ms = 60000) {
  auto* timer = new QTimer;
  auto deadline = std::make_shared<int>(0);
  timer->setInterval(1);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act, deadline, timeout_ms] {
    if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      act(*dialog);
      return;
    }
    if (++*deadline > timeout_ms) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

// A format-1 file of tracks tracks, each with notes notes of 60 ticks every 120 ticks on channel
// (track index), velocity 64, after a program change; 480 ticks per quarter note.
std::vector<std::uint8_t> GeneratedMidiFile(int tracks, int notes);
void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// The document's tracks in track table order.
std::vector<com::ComPtr<tonebase::IMIDITrack>> Tracks(tonebase::IMIDISequence& sequence);
std::uint32_t TrackId(tonebase::IMIDITrack& track);

// Every event of the track, in time order, as "note 2 60 v70 0-960", "program 0 80 @0",
// "control 0 7=127 @0", "meta 0x51 @0", "system 0xf0 @0".
std::vector<std::string> EventTexts(tonebase::IMIDITrack& track);
// Only the note texts.
std::vector<std::string> NoteTexts(tonebase::IMIDITrack& track);
// The velocities of the track's notes, counted: {velocity -> notes}.
std::vector<int> Velocities(tonebase::IMIDITrack& track);

// <build>/screenshots/operations/<name>-<light|dark>-dpr<1|2>.png.
void Screenshot(QWidget& widget, const QString& name);

}  // namespace operations_test
