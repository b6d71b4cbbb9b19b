#pragma once
// What the channel tests share: screenshots into the build folder, and small documents built
// through the library's own track operations.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/enum_unknown.h"
#include "tests/support/screenshots.h"
#include "tonebase/midi_event.h"
#include "tonebase/midi_sequence.h"
#include "tonebase/midi_track.h"

namespace channel_test {

// <build>/screenshots/channel/<name>-<light|dark>-dpr<1|2>.png.
inline void Screenshot(QWidget& widget, const QString& name) {
  test_support::SaveScreenshots(widget, QStringLiteral(RINGSMITH_SCREENSHOT_DIR), name);
}

// A new track of sequence with one note of 480 ticks at 0 on each channel, after a program
// change of program (channel + 1) at 0 on each channel but the percussion channel.
inline com::ComPtr<tonebase::IMIDITrack> AddTrack(tonebase::IMIDISequence& sequence,
                                                  const std::vector<std::uint8_t>& channels) {
  com::ComPtr<tonebase::IMIDITrack> track;
  if (com::failed(sequence.AddTrack(track.put()))) return {};
  for (std::uint8_t channel : channels) {
    com::ComPtr<tonebase::IMIDIEvent> program;
    if (channel != 9)
      track->InsertChannelEvent(tonebase::mcProgramChange, channel, 0,
                                static_cast<std::uint8_t>(channel + 1), 0, program.put());
    com::ComPtr<tonebase::IMIDIChannelEvent> note;
    track->InsertNote(channel, 0, 480, 60, 100, note.put());
  }
  return track;
}

inline std::uint32_t TrackId(tonebase::IMIDITrack& track) {
  std::uint32_t id = 0;
  track.get_TrackID(&id);
  return id;
}

// The channel events of track as "channel:status:data1@time", in list order.
inline std::vector<std::string> ChannelEvents(tonebase::IMIDITrack& track) {
  std::vector<std::string> texts;
  com::ComPtr<com::IUnknown> unknown;
  if (com::failed(track.EnumEvents(-1, -1, unknown.put()))) return texts;
  auto items = unknown.query<com::IEnumUnknown>();
  com::ComPtr<com::IUnknown> item;
  std::uint32_t fetched = 0;
  while (items && items->Next(1, item.put(), &fetched) == com::S_OK && fetched == 1) {
    auto event = item.query<tonebase::IMIDIChannelEvent>();
    if (!event) continue;
    tonebase::MIDISTATUS status{};
    std::uint8_t channel = 0, data1 = 0;
    std::uint32_t time = 0;
    event->get_Status(&status);
    event->get_Channel(&channel);
    event->get_Data1(&data1);
    event->get_TimeStamp(&time);
    const char* kind = status == tonebase::mcNoteOn          ? "on"
                       : status == tonebase::mcNoteOff       ? "off"
                       : status == tonebase::mcProgramChange ? "program"
                       : status == tonebase::mcControlChange ? "control"
                                                             : "other";
    texts.push_back(std::to_string(channel) + ":" + kind + ":" + std::to_string(data1) + "@" +
                    std::to_string(time));
  }
  return texts;
}

}  // namespace channel_test
