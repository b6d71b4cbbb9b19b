#pragma once
// The MIDI output of the platform: numbered output devices, plain outputs that send single short
// messages at once (note preview), and streams that play queued buffers of timed events (the
// stream player). Each open stream has a scheduler thread of its own that sends every event at its
// time and reports through the stream's callback, always on that thread. Every call answers an
// MMRESULT; none throws. All calls may be made from any thread unless said otherwise.
//
// Devices: 0 is the built-in synthesizer, always present; the capture device follows when the
// environment asks for it (capture_log.h); then the ALSA sequencer's output ports.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/midi/midi_header.h"
#include "platform/midi/mm_result.h"
#include "platform/midi/stream_event.h"

namespace midi {

// Handles name an open output or stream. Their values are never reused within a run, so a closed
// or made-up handle is refused with MMSYSERR_INVALHANDLE; the zero value is no handle.
enum class HMIDIOUT : std::uintptr_t {};
enum class HMIDISTRM : std::uintptr_t {};

// The device number that stands for "whichever device the system prefers": the built-in
// synthesizer.
inline constexpr std::uint32_t MIDI_MAPPER = 0xFFFFFFFF;

// Names of the devices this layer provides itself, as midiOutGetDevCapsA reports them.
inline constexpr char kBuiltinSynthName[] = "Built-in FluidSynth";
inline constexpr char kCaptureDeviceName[] = "MIDI Capture";
inline constexpr char kMapperName[] = "MIDI Mapper";

// The SoundFont the built-in synthesizer loads unless told otherwise.
inline constexpr char kDefaultSoundFont[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";

inline constexpr std::size_t MAXPNAMELEN = 32;

// wTechnology
inline constexpr std::uint16_t MOD_MIDIPORT = 1;  // an outside port (ALSA sequencer)
inline constexpr std::uint16_t MOD_SYNTH = 2;
inline constexpr std::uint16_t MOD_MAPPER = 5;
inline constexpr std::uint16_t MOD_SWSYNTH = 7;  // the built-in synthesizer, the capture device

// dwSupport
inline constexpr std::uint32_t MIDICAPS_STREAM = 0x8;

struct MIDIOUTCAPSA {
  std::uint16_t wMid = 0;
  std::uint16_t wPid = 0;
  std::uint32_t vDriverVersion = 0;
  // The device's name, NUL-terminated; a longer name is cut at a character boundary.
  char szPname[MAXPNAMELEN] = {};
  std::uint16_t wTechnology = 0;
  std::uint16_t wVoices = 0;
  std::uint16_t wNotes = 0;
  std::uint16_t wChannelMask = 0;
  std::uint32_t dwSupport = 0;
};

// Stream properties: one of MIDIPROP_SET or MIDIPROP_GET together with the property's flag.
inline constexpr std::uint32_t MIDIPROP_SET = 0x80000000;
inline constexpr std::uint32_t MIDIPROP_GET = 0x40000000;
inline constexpr std::uint32_t MIDIPROP_TIMEDIV = 0x00000001;
inline constexpr std::uint32_t MIDIPROP_TEMPO = 0x00000002;

struct MIDIPROPTIMEDIV {
  std::uint32_t cbStruct = sizeof(MIDIPROPTIMEDIV);
  std::uint32_t dwTimeDiv = 0;  // ticks per quarter note, 1 to 0x7FFF; 96 until set
};

struct MIDIPROPTEMPO {
  std::uint32_t cbStruct = sizeof(MIDIPROPTEMPO);
  std::uint32_t dwTempo = 0;  // microseconds per quarter note, 1 to 0xFFFFFF; 500,000 until set
};

// wType of MMTIME. Streams answer in ticks whatever is asked and say so in wType.
inline constexpr std::uint32_t TIME_MS = 0x0001;
inline constexpr std::uint32_t TIME_TICKS = 0x0020;

struct MMTIME {
  std::uint32_t wType = TIME_TICKS;
  union {
    std::uint32_t ms;
    std::uint32_t ticks;
  } u = {0};
};

// Messages of the stream callback.
enum MidiOutMessage : std::uint32_t {
  MOM_OPEN = 0x3C7,        // the stream has opened (header: null)
  MOM_CLOSE = 0x3C8,       // the stream has closed; its handle is gone (header: null)
  MOM_DONE = 0x3C9,        // a buffer came back, played or stopped (header: that buffer's)
  MOM_POSITIONCB = 0x3CA,  // an event with MEVT_F_CALLBACK was played (header: its buffer's,
                           // whose dwOffset gives the event's byte offset)
};

// Called on the stream's scheduler thread, one call at a time, with no lock of the output held:
// it may call midiOutUnprepareHeader, midiStreamPosition, midiStreamOut and midiOutShortMsg on its
// stream. midiStreamClose is refused there (MMSYSERR_HANDLEBUSY); midiStreamStop is carried out
// right after the callback returns.
using MidiStreamCallback =
    std::function<void(HMIDISTRM stream, MidiOutMessage message, MIDIHDR* header)>;

// --- Devices -------------------------------------------------------------------------------

// The number of output devices. Each call looks for devices anew (ports come and go); device
// numbers in the other calls refer to the latest look. Never 0: the built-in synthesizer is
// always there.
std::uint32_t midiOutGetNumDevs();

// Fills caps (size is sizeof *caps; a smaller size gets that many bytes). MIDI_MAPPER describes
// the mapper. MMSYSERR_BADDEVICEID for a number not below the count, MMSYSERR_INVALPARAM for a
// null caps.
MMRESULT midiOutGetDevCapsA(std::uint32_t device_id, MIDIOUTCAPSA* caps, std::uint32_t size);

// The built-in synthesizer loads this SoundFont when it next starts (an empty path: the one named
// by the environment variable RINGSMITH_SOUNDFONT, else kDefaultSoundFont).
void set_synthesizer_soundfont(const std::string& path);

// --- Errors --------------------------------------------------------------------------------

// Writes the text for error into text, NUL-terminated and cut to size - 1 bytes. An unknown
// number gets a text that says so and the answer MMSYSERR_BADERRNUM; a null text or size 0 gets
// MMSYSERR_INVALPARAM.
MMRESULT midiOutGetErrorTextA(MMRESULT error, char* text, std::uint32_t size);

// --- Plain output --------------------------------------------------------------------------

// Opens device_id (or MIDI_MAPPER) for single messages. A device is open at most once at a time,
// as an output or as a stream: MMSYSERR_ALLOCATED otherwise. MMSYSERR_BADDEVICEID for an
// unknown number, MMSYSERR_INVALPARAM for a null out.
MMRESULT midiOutOpen(HMIDIOUT* out, std::uint32_t device_id);

// Closes the output after a note-off for every note it left sounding.
MMRESULT midiOutClose(HMIDIOUT out);

// Sends one message at once: status in bits 0-7, data bytes in bits 8-15 and 16-23; a message
// without a status byte repeats the handle's last channel status (running status).
// MMSYSERR_INVALPARAM for what is not a short message (system exclusive, undefined status, data
// bytes above 0x7F, no status to repeat).
MMRESULT midiOutShortMsg(HMIDIOUT out, std::uint32_t message);
MMRESULT midiOutShortMsg(HMIDISTRM stream, std::uint32_t message);

// Marks a buffer usable (MHDR_PREPARED). MMSYSERR_INVALPARAM for a null header, a size below
// sizeof(MIDIHDR), no data or a zero buffer length. Preparing twice is harmless.
MMRESULT midiOutPrepareHeader(HMIDIOUT out, MIDIHDR* header, std::uint32_t size);
MMRESULT midiOutPrepareHeader(HMIDISTRM stream, MIDIHDR* header, std::uint32_t size);

// Releases a prepared buffer. MIDIERR_STILLPLAYING while it is queued; an unprepared header is
// left as it is and succeeds.
MMRESULT midiOutUnprepareHeader(HMIDIOUT out, MIDIHDR* header, std::uint32_t size);
MMRESULT midiOutUnprepareHeader(HMIDISTRM stream, MIDIHDR* header, std::uint32_t size);

// --- Streams -------------------------------------------------------------------------------

// Opens a stream on *device_id (MIDI_MAPPER allowed); streams is the number of devices, which
// must be 1. The stream starts paused at tick 0, at 96 ticks per quarter note and 500,000
// microseconds per quarter note, timed by current_clock(). MOM_OPEN has been delivered when the
// call returns.
MMRESULT midiStreamOpen(HMIDISTRM* stream, std::uint32_t* device_id, std::uint32_t streams,
                        MidiStreamCallback callback);

// Stops the stream (as midiStreamStop, without the all-channel messages), reports MOM_CLOSE,
// ends the scheduler thread and frees the handle; all before it returns. MMSYSERR_HANDLEBUSY from
// the stream's own callback.
MMRESULT midiStreamClose(HMIDISTRM stream);

// Sets or reads the time division or the tempo, from now on. MMSYSERR_INVALFLAG unless flags
// hold exactly one of MIDIPROP_SET and MIDIPROP_GET and the property of the record given;
// MMSYSERR_INVALPARAM for a null record, a wrong cbStruct or a value out of range.
MMRESULT midiStreamProperty(HMIDISTRM stream, MIDIPROPTIMEDIV* property, std::uint32_t flags);
MMRESULT midiStreamProperty(HMIDISTRM stream, MIDIPROPTEMPO* property, std::uint32_t flags);

// Queues a prepared buffer; buffers play back to back, each event delta ticks after the one
// before it, and each buffer comes back through MOM_DONE once its last event has played (or at
// once when it holds none, or when the stream stops). The events are read from lpData during this
// call. MIDIERR_UNPREPARED for a header not prepared, MIDIERR_STILLPLAYING for one already
// queued, MMSYSERR_INVALPARAM when dwBytesRecorded exceeds dwBufferLength or does not divide into
// whole events. A stream that runs out of buffers holds its position; the next buffer continues
// from there.
MMRESULT midiStreamOut(HMIDISTRM stream, MIDIHDR* header, std::uint32_t size);

// Starts (or resumes) the stream's clock. Harmless when it runs.
MMRESULT midiStreamRestart(HMIDISTRM stream);

// The position in ticks since the stream started: the tick of the last event played, plus the
// ticks that have passed since then while the stream waits for the next one. Answers in ticks
// (wType TIME_TICKS) whatever is asked. MMSYSERR_INVALPARAM for a null time or a size below
// sizeof(MMTIME).
MMRESULT midiStreamPosition(HMIDISTRM stream, MMTIME* time, std::uint32_t size);

// Stops the stream: a note-off for every note it left sounding, then All Notes Off and All Sound
// Off on all sixteen channels; every queued buffer comes back through MOM_DONE, in queue order;
// the position returns to 0 and the stream is paused. All of it has happened when the call
// returns (unless it is made from the stream's own callback).
MMRESULT midiStreamStop(HMIDISTRM stream);

}  // namespace midi
