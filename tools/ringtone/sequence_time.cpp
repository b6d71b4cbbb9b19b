/*
 * Adds up playing time piece by piece between tempo changes, then adds the stretch from the last
 * change to the end. For example, with 480 ticks per quarter note, a duration of 960 and a change
 * to 1,000,000 at tick 480, the result is 0.5 + 1.0 = 1.5 seconds.
 */
#include "tools/ringtone/sequence_time.h"

#include <span>

#include "platform/com/enum_unknown.h"
#include "platform/com/safe_array.h"
#include "platform/com/variant.h"
#include "tonebase/midi_event.h"

namespace ringtone {

double PlayingSeconds(tonebase::IMIDISequence& sequence, std::uint32_t duration,
                      std::uint32_t tpqn) {
  if (tpqn == 0) return 0;
  double seconds = 0;
  std::uint32_t at = 0;
  std::uint32_t tempo = 500000;  // microseconds per quarter note until the first Set Tempo
  com::ComPtr<com::IUnknown> unknown;
  // If the events cannot be listed, the whole duration is counted at the default tempo.
  if (com::succeeded(sequence.EnumMIDIEvents(-1, 0xFF51, 0, unknown.put()))) {
    auto events = unknown.query<com::IEnumUnknown>();
    com::ComPtr<com::IUnknown> item;
    std::uint32_t fetched = 0;
    while (events && events->Next(1, item.put(), &fetched) == com::S_OK && fetched == 1) {
      auto meta = item.query<tonebase::IMIDIMetaEvent>();
      std::uint32_t time = 0;
      com::VARIANT data;
      if (!meta || com::failed(meta->get_TimeStamp(&time)) ||
          com::failed(meta->get_MetaData(&data)))
        continue;
      const auto* array = data.get_if<com::SafeArray>();
      const auto bytes = array ? array->elements<std::uint8_t>() : std::span<const std::uint8_t>();
      // Skipping changes past the end keeps at no greater than duration, so the unsigned
      // subtraction in the return cannot wrap.
      if (bytes.size() < 3 || time > duration) continue;
      // The elapsed stretch is charged at the old tempo, so this must come before tempo is
      // replaced.
      seconds += double(time - at) * tempo / tpqn / 1e6;
      at = time;
      tempo = (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | bytes[2];
    }
  }
  return seconds + double(duration - at) * tempo / tpqn / 1e6;
}

}  // namespace ringtone
