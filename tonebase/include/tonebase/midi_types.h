#pragma once
// The enumerations of the Tonebase type library: event statuses, time division kinds, Standard
// MIDI File formats and the kinds of sequence property change.

#include <cstdint>

namespace tonebase {

// Status of an event. Channel statuses are stored without their channel bits.
enum MIDISTATUS : std::int32_t {
  mcUnknown = 0,
  mcNoteOff = 0x80,
  mcNoteOn = 0x90,
  mcPolyPressure = 0xA0,
  mcControlChange = 0xB0,
  mcProgramChange = 0xC0,
  mcChannelPressure = 0xD0,
  mcPitchBend = 0xE0,
  msSystemExclusive = 0xF0,
  msMidiTimeCode = 0xF1,
  msSongPositionPointer = 0xF2,
  msSongSelect = 0xF3,
  msTuneRequest = 0xF6,
  msEndOfExclusive = 0xF7,
  msTimingClock = 0xF8,
  msStart = 0xFA,
  msContinue = 0xFB,
  msStop = 0xFC,
  msActiveSensing = 0xFE,
  msMeta = 0xFF,
};

// How event times are divided. Only ticks per quarter note occur; files with a time-code
// division are refused when read.
enum MIDIDIVTYPE : std::int32_t {
  mdtTPQ = 0,
  mdtSMPTE = 1,
};

// The Standard MIDI File format a sequence is saved in.
enum MIDITYPES : std::int32_t {
  mtZero = 0,
  mtOne = 1,
  mtTwo = 2,
  mtUnknown = 255,
};

// What changed, in SequencePropertyChanged.
enum SEQUENCEPROPTYPE : std::int32_t {
  sptTPQN = 0,
  sptTrackCount = 1,
  sptGlobal = 2,
  sptTempo = 3,
  sptPriority = 4,
  sptGMMode = 5,
  sptMIPEvent = 6,
  sptTimeSig = 7,
};

}  // namespace tonebase
