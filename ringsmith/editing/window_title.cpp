/*
 * Builds the title of a channel's window from what the track holds. ChannelInstrumentText picks
 * the instrument part, using ChannelPrograms for the program changes, and MakeWindowTitle joins it
 * with the channel number and the mark for unsaved changes, which TrackIsModified can supply.
 */
#include "ringsmith/editing/window_title.h"

#include <string>

#include "platform/com/com_ptr.h"
#include "platform/com/persist.h"
#include "platform/com/safe_array.h"
#include "platform/com/variant.h"
#include "tonebase/midi_event.h"

namespace ringsmith::editing {

std::vector<int> ChannelPrograms(tonebase::IMIDITrack& track, std::uint8_t channel) {
  std::vector<int> programs;
  com::VARIANT list;
  if (com::failed(track.GetProgChanges(channel, &list))) return programs;
  const auto* array = list.get_if<com::SafeArray>();
  if (!array) return programs;
  for (std::int32_t entry : array->elements<std::int32_t>()) {
    // Negative entries are no event ids and would turn into huge ones in the cast below.
    if (entry < 0) continue;  // the marker of notes that sound before any program change
    com::ComPtr<tonebase::IMIDIEvent> event;
    if (com::failed(track.GetEvent(static_cast<std::uint32_t>(entry), event.put()))) continue;
    std::uint8_t program = 0;
    if (auto channel_event = event.query<tonebase::IMIDIChannelEvent>();
        channel_event && com::succeeded(channel_event->get_Data1(&program))) {
      programs.push_back(program);
    }
  }
  return programs;
}

QString ChannelInstrumentText(tonebase::IMIDITrack& track, std::uint8_t channel,
                              const profiles::PhoneProfile& profile, profiles::NameSettings names) {
  // The order of the tests decides: vibration wins over percussion, and both over the program's
  // name.
  std::int32_t vibra = 0;
  if (com::succeeded(track.IsVibraAlert(channel, &vibra)) && vibra != 0) {
    return QStringLiteral("Vibra Alert");
  }
  if (channel == kPercussionChannel) return QStringLiteral("Percussion");
  const std::vector<int> programs = ChannelPrograms(track, channel);
  std::string name;
  // A channel without program changes is named after program 0. With programs 24 and 30, the name
  // of 24 is shown, followed by the dots.
  profiles::GetInstrumentName(profile, names, programs.empty() ? 0 : programs.front(), &name);
  QString text = QString::fromStdString(name);
  if (programs.size() > 1) text += QStringLiteral(",...");
  return text;
}

QString MakeWindowTitle(const QString& instrument, const QString& channel_word,
                        std::uint8_t channel, bool modified) {
  // Channels count from 0 but are shown from 1, so channel 9 reads 10. The number follows
  // channel_word directly, so any space between them must be part of that word.
  QString title = instrument + QStringLiteral(" :: ") + channel_word + QString::number(channel + 1);
  if (modified) title += QLatin1Char('*');
  return title;
}

bool TrackIsModified(tonebase::IMIDITrack& track) {
  auto persist = com::ComPtr<tonebase::IMIDITrack>::share(&track).query<com::IPersistStream>();
  // S_FALSE, the answer for an unchanged track, is also a success code, so the test must be for
  // S_OK itself.
  return persist && persist->IsDirty() == com::S_OK;
}

}  // namespace ringsmith::editing
