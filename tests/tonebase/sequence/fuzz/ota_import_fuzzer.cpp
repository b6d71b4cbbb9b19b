// libFuzzer target for the OTA ringtone import: arbitrary bytes handed to ImportOtaRingtone, as a
// file or a phone would hand them. The first byte chooses the sequence's resolution, so that the
// length rules and the time limit are reached at every scale. Beyond the sanitizers' checks it
// traps when the result is neither S_OK nor E_FAIL, when the track comes out of time order, or
// when the track holds other events than the parser produced for the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/com/memory_stream.h"
#include "tonebase/model/local_track.h"
#include "tonebase/sequence/midi_sequence.h"
#include "tonebase/sequence/ota_import.h"

namespace {

constexpr std::uint32_t kResolutions[] = {480, 96, 1, 0, 0x7FFF, 0x80000000u, 0xFFFFFFFFu};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckTimeOrder(const tonebase::CLocalMIDITrack& track) {
  std::uint32_t previous = 0;
  for (auto it = track.list().begin(); !it.at_end(); ++it) {
    const std::uint32_t t = track.Find(*it)->time_stamp();
    Check(t >= previous);
    previous = t;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t resolution = kResolutions[data[0] % std::size(kResolutions)];
  const auto bytes = std::span<const std::uint8_t>(data + 1, size - 1);

  // One sequence for every input: the import clears it first, and making a sequence costs more
  // than importing a small ringtone.
  static const auto sequence = com::make<tonebase::CMIDISequence>();
  sequence->put_TicksPerQuarterNote(resolution);
  auto stream = com::CreateMemoryStream(bytes);
  const com::HRESULT hr = sequence->ImportOtaRingtone(static_cast<com::IStream*>(stream.get()));
  Check(hr == com::S_OK || hr == com::E_FAIL);
  for (const auto& [id, track] : sequence->tracks())
    CheckTimeOrder(*track);

  const bool midi_file = bytes.size() >= 4 && std::memcmp(bytes.data(), "MThd", 4) == 0;
  if (bytes.size() < 4 || midi_file) return 0;

  // One track with what the parser makes of the same bytes: a note-on and a note-off on
  // channel 0 for each note, a tempo event for each tempo.
  Check(sequence->tracks().size() == 1);
  auto again = com::CreateMemoryStream(bytes);
  static tonebase::OtaRingtone tone;
  tonebase::ParseOtaRingtone(*again, resolution, &tone);
  Check(tone.status() == hr);
  std::size_t expected = 0;
  for (const tonebase::OtaEvent& e : tone.events)
    expected += e.kind == tonebase::OtaEvent::Kind::Note ? 2 : 1;
  const tonebase::CLocalMIDITrack& track = *sequence->FirstTrack();
  Check(track.event_count() == expected);
  Check(expected <= 2 * tonebase::kMaxOtaNotes + tonebase::kMaxOtaTempoEvents);
  for (auto it = track.list().begin(); !it.at_end(); ++it) {
    const auto* channel = tonebase::AsChannel(track.Find(*it));
    if (channel)
      Check(channel->channel() == 0 && channel->data1() >= 60 && channel->data1() <= 107);
  }
  return 0;
}
