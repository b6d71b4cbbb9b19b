/*
 * Keeps one registry of devices, reserved device keys and open handles, and routes each MIDI
 * output call through it. Opening reserves the device's key, opens its port outside the registry
 * lock and hands the port to a PlainOutput or a StreamScheduler. Later calls look the handle up,
 * take shared ownership of what it names and work with the lock dropped. Closing removes the
 * handle first, then shuts the port or scheduler down, and frees the key last, so that the device
 * is not reserved anew while its old port is still in use. Callbacks may call back in here, so the
 * registry lock must not be held while a scheduler starts, stops or closes.
 */
#include "platform/midi/midi_out.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/midi/clock.h"
#include "platform/midi/device_factory.h"
#include "platform/midi/header_flags.h"
#include "platform/midi/sounding_notes.h"
#include "platform/midi/stream_buffer.h"
#include "platform/midi/stream_scheduler.h"

namespace midi {
namespace {

using detail::Device;
using detail::OutputPort;
using detail::StreamScheduler;

// An open plain output: messages go straight to the port on the caller's thread.
class PlainOutput {
 public:
  PlainOutput(std::unique_ptr<OutputPort> port, std::shared_ptr<Clock> clock, std::string key)
      : port_(std::move(port)), clock_(std::move(clock)), key_(std::move(key)) {}

  // Needs no lock: key_ does not change after construction.
  const std::string& key() const { return key_; }

  // The lock covers decoding, note tracking and sending together, so notes_ matches what the port
  // was given and a close cannot slip in between. For example, 0x00643C90 is status 0x90, note
  // 0x3C, velocity 0x64.
  MMRESULT send(std::uint32_t packed) {
    std::lock_guard lock(mutex_);
    // Reached when another thread closes the output after find_output has handed it to this
    // caller.
    if (!port_) return MMSYSERR_INVALHANDLE;
    const auto message = detail::decode_short_message(packed, running_status_);
    if (!message) return MMSYSERR_INVALPARAM;
    notes_.track(*message);
    port_->send(*message, clock_->now());
    return MMSYSERR_NOERROR;
  }

  // A closed output leaves no note sounding on a device that the next opener shares.
  void close() {
    // Waits for a send in progress; sends that come after it find port_ null and are refused. A
    // second close does nothing.
    std::lock_guard lock(mutex_);
    if (!port_) return;
    const ClockTime now = clock_->now();
    for (const auto& off : notes_.release_all())
      port_->send(off, now);
    // The port is destroyed here, not with the object, because a late caller may still hold a
    // reference to the output after its key has been freed.
    port_.reset();
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<OutputPort> port_;
  std::shared_ptr<Clock> clock_;
  std::string key_;
  detail::SoundingNotes notes_;
  // The status that decode_short_message may fall back on, carried from one send to the next; 0
  // means there is none to repeat yet.
  std::uint8_t running_status_ = 0;
};

// The key is kept beside the scheduler because midiStreamClose needs it to free the device once
// the scheduler has closed.
struct OpenStream {
  std::shared_ptr<StreamScheduler> scheduler;
  std::string key;
};

// The device list and every open handle of the run.
struct Registry {
  // Guards the fields below. It is not recursive, so code that holds it must not call find_output,
  // find_stream or release_key.
  std::mutex mutex;
  std::vector<std::shared_ptr<Device>> devices;
  bool listed = false;
  // Keys of devices that are open or being opened, shared by outputs and streams so that either
  // kind blocks the other.
  std::set<std::string> open_keys;
  std::unordered_map<std::uintptr_t, std::shared_ptr<PlainOutput>> outputs;
  std::unordered_map<std::uintptr_t, OpenStream> streams;
  // Shared by outputs and streams and only ever counted up. Starting at 1 keeps 0 free to mean no
  // handle.
  std::uintptr_t next_handle = 1;

  // With mutex held.
  void list_devices_once() {
    if (!listed) {
      devices = detail::enumerate_devices();
      listed = true;
    }
  }
  // Call with mutex held. Gives null for a number outside the list; the mapper takes device 0. The
  // shared pointer keeps the device alive if midiOutGetNumDevs replaces the list after the lock is
  // dropped.
  std::shared_ptr<Device> device(std::uint32_t id) {
    list_devices_once();
    if (id == MIDI_MAPPER) id = 0;
    return id < devices.size() ? devices[id] : nullptr;
  }
};

Registry& registry() {
  static Registry instance;
  return instance;
}

// Returns a shared reference, so the output outlives the lock even if another thread closes the
// handle in the meantime. Null means the handle is not open.
std::shared_ptr<PlainOutput> find_output(HMIDIOUT handle) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto found = r.outputs.find(static_cast<std::uintptr_t>(handle));
  return found == r.outputs.end() ? nullptr : found->second;
}

std::shared_ptr<StreamScheduler> find_stream(HMIDISTRM handle) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto found = r.streams.find(static_cast<std::uintptr_t>(handle));
  return found == r.streams.end() ? nullptr : found->second.scheduler;
}

// Takes the registry lock itself, so the caller must not hold it. Call it only for a key this
// caller reserved, and after the port is done with.
void release_key(const std::string& key) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.open_keys.erase(key);
}

// Reserves the device under the lock and opens it without: loading a SoundFont takes a while,
// and calls on other handles must not wait for it.
MMRESULT open_port(std::uint32_t device_id, std::unique_ptr<OutputPort>& port, std::string& key) {
  Registry& r = registry();
  std::shared_ptr<Device> device;
  {
    std::lock_guard lock(r.mutex);
    device = r.device(device_id);
    if (!device) return MMSYSERR_BADDEVICEID;
    key = device->key();
    // A failed insert means someone else holds the device. The callers return at once without
    // freeing the key, which would drop the other holder's reservation.
    if (!r.open_keys.insert(key).second) return MMSYSERR_ALLOCATED;
  }
  const MMRESULT result = device->open(port);
  // A device that failed to open must not stay reserved, or later attempts would get
  // MMSYSERR_ALLOCATED.
  if (result != MMSYSERR_NOERROR) release_key(key);
  return result;
}

// No exception crosses the interface: running out of memory (or threads) is an answer.
template <typename Body>
MMRESULT guarded(Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return MMSYSERR_NOMEM;
  } catch (...) {
    return MMSYSERR_ERROR;
  }
}

// Copies name into a fixed field, cut at a UTF-8 character boundary.
void copy_name(const std::string& name, char (&field)[MAXPNAMELEN]) {
  // One byte is left for the NUL, so at most 31 bytes of the name fit.
  std::size_t length = std::min(name.size(), MAXPNAMELEN - 1);
  // Steps back while the first byte left out is a continuation byte (10xxxxxx). With a 40-byte
  // name and a two-byte character at offsets 30 and 31, length goes from 31 to 30 and the
  // character is dropped whole. A name that fits is not shortened.
  while (length > 0 && length < name.size() &&
         (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
    --length;
  }
  std::memcpy(field, name.data(), length);
  field[length] = '\0';
}

struct ErrorText {
  MMRESULT code;
  const char* text;
};

// Searched by code rather than indexed, since the numbers jump from 12 to 64. A code without a row
// here is reported as unknown.
constexpr ErrorText kErrorTexts[] = {
    {MMSYSERR_NOERROR, "The MIDI output call succeeded."},
    {MMSYSERR_ERROR, "The MIDI output failed for a reason it could not tell."},
    {MMSYSERR_BADDEVICEID, "There is no MIDI output device with this number."},
    {MMSYSERR_NOTENABLED, "The MIDI output device is not enabled."},
    {MMSYSERR_ALLOCATED,
     "The MIDI output device is already in use. Close what uses it and try again."},
    {MMSYSERR_INVALHANDLE, "The MIDI output handle is not open."},
    {MMSYSERR_NODRIVER, "There is no driver for this MIDI output device."},
    {MMSYSERR_NOMEM, "There is not enough memory for the MIDI output."},
    {MMSYSERR_NOTSUPPORTED, "The MIDI output device cannot do this."},
    {MMSYSERR_BADERRNUM, "The MIDI output error number is not known."},
    {MMSYSERR_INVALFLAG, "The MIDI output was given flags it does not accept."},
    {MMSYSERR_INVALPARAM, "The MIDI output was given a value it does not accept."},
    {MMSYSERR_HANDLEBUSY,
     "The MIDI stream cannot do this from its own callback; try again from another thread."},
    {MIDIERR_UNPREPARED, "The MIDI buffer has not been prepared."},
    {MIDIERR_STILLPLAYING, "The MIDI buffer is still queued for playing."},
    {MIDIERR_NOMAP, "There is no MIDI mapping to play through."},
    {MIDIERR_NOTREADY, "The MIDI output device is busy. Try again later."},
    {MIDIERR_NODEVICE, "The MIDI output device is no longer there."},
    {MIDIERR_INVALIDSETUP, "The MIDI setup is not valid."},
    {MIDIERR_BADOPENMODE, "The MIDI output was opened in a way that does not allow this."},
    {MIDIERR_DONT_CONTINUE, "The MIDI output stopped at the receiver's request."},
};

// Flags are checked before the record. Setting the time division takes exactly 0x80000001;
// 0xC0000001 asks for both directions and is refused, as is any extra bit. The size test catches a
// record of another type or one left unfilled.
template <typename Property>
MMRESULT check_property(const Property* property, std::uint32_t flags, std::uint32_t kind) {
  const std::uint32_t direction = flags & (MIDIPROP_SET | MIDIPROP_GET);
  if (direction != MIDIPROP_SET && direction != MIDIPROP_GET) return MMSYSERR_INVALFLAG;
  if ((flags & ~(MIDIPROP_SET | MIDIPROP_GET)) != kind) return MMSYSERR_INVALFLAG;
  if (!property || property->cbStruct != sizeof(Property)) return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}

}  // namespace

std::uint32_t midiOutGetNumDevs() {
  Registry& r = registry();
  try {
    // Looks for devices before taking the lock, so calls on open handles do not wait for the
    // search.
    auto devices = detail::enumerate_devices();
    std::lock_guard lock(r.mutex);
    r.devices = std::move(devices);
    r.listed = true;
    return static_cast<std::uint32_t>(r.devices.size());
  } catch (...) {
    // If the search fails, the previous list stays in force and its size is the answer.
    std::lock_guard lock(r.mutex);
    return static_cast<std::uint32_t>(r.devices.size());
  }
}

MMRESULT midiOutGetDevCapsA(std::uint32_t device_id, MIDIOUTCAPSA* caps, std::uint32_t size) {
  return guarded([&] {
    if (!caps) return MMSYSERR_INVALPARAM;
    MIDIOUTCAPSA filled;
    filled.wChannelMask = 0xFFFF;
    filled.dwSupport = MIDICAPS_STREAM;
    if (device_id == MIDI_MAPPER) {
      copy_name(kMapperName, filled.szPname);
      filled.wTechnology = MOD_MAPPER;
    } else {
      Registry& r = registry();
      std::shared_ptr<Device> device;
      {
        std::lock_guard lock(r.mutex);
        device = r.device(device_id);
      }
      if (!device) return MMSYSERR_BADDEVICEID;
      copy_name(device->name(), filled.szPname);
      filled.wTechnology = device->technology();
    }
    // Fills a local record first, so caps stays untouched on failure, and a short size receives
    // only the leading bytes.
    std::memcpy(caps, &filled, std::min<std::size_t>(size, sizeof filled));
    return MMSYSERR_NOERROR;
  });
}

MMRESULT midiOutGetErrorTextA(MMRESULT error, char* text, std::uint32_t size) {
  if (!text || size == 0) return MMSYSERR_INVALPARAM;
  const auto known = std::find_if(std::begin(kErrorTexts), std::end(kErrorTexts),
                                  [&](const ErrorText& entry) { return entry.code == error; });
  // Declared outside the branch because chosen may point into it until the copy below.
  char unknown[64];
  std::string_view chosen;
  if (known != std::end(kErrorTexts)) {
    chosen = known->text;
  } else {
    std::snprintf(unknown, sizeof unknown, "Unknown MIDI output error %u.",
                  static_cast<unsigned>(error));
    chosen = unknown;
  }
  // size is at least 1 here, so the subtraction cannot wrap; a size of 1 yields an empty string.
  // An unknown code such as 13 still gets its text written, along with MMSYSERR_BADERRNUM.
  const std::size_t length = std::min<std::size_t>(chosen.size(), size - 1);
  std::memcpy(text, chosen.data(), length);
  text[length] = '\0';
  return known != std::end(kErrorTexts) ? MMSYSERR_NOERROR : MMSYSERR_BADERRNUM;
}

MMRESULT midiOutOpen(HMIDIOUT* out, std::uint32_t device_id) {
  return guarded([&] {
    if (!out) return MMSYSERR_INVALPARAM;
    std::unique_ptr<OutputPort> port;
    std::string key;
    if (const MMRESULT result = open_port(device_id, port, key); result != MMSYSERR_NOERROR) {
      return result;
    }
    auto output = std::make_shared<PlainOutput>(std::move(port), current_clock(), key);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const std::uintptr_t id = r.next_handle++;
    r.outputs.emplace(id, std::move(output));
    *out = HMIDIOUT{id};
    return MMSYSERR_NOERROR;
  });
}

MMRESULT midiOutClose(HMIDIOUT out) {
  return guarded([&] {
    std::shared_ptr<PlainOutput> output;
    {
      Registry& r = registry();
      std::lock_guard lock(r.mutex);
      const auto found = r.outputs.find(static_cast<std::uintptr_t>(out));
      if (found == r.outputs.end()) return MMSYSERR_INVALHANDLE;
      // Removing the entry under the lock makes this caller the only one to close it; a second
      // close gets MMSYSERR_INVALHANDLE.
      output = std::move(found->second);
      r.outputs.erase(found);
    }
    // The note-offs are sent without the registry lock, and the key is freed only once the port is
    // gone.
    output->close();
    release_key(output->key());
    return MMSYSERR_NOERROR;
  });
}

MMRESULT midiOutShortMsg(HMIDIOUT out, std::uint32_t message) {
  return guarded([&] {
    const auto output = find_output(out);
    return output ? output->send(message) : MMSYSERR_INVALHANDLE;
  });
}

// A stream's port belongs to its scheduler, so the immediate message has to go through it too.
MMRESULT midiOutShortMsg(HMIDISTRM stream, std::uint32_t message) {
  return guarded([&] {
    const auto scheduler = find_stream(stream);
    return scheduler ? scheduler->send_now(message) : MMSYSERR_INVALHANDLE;
  });
}

// The handle only has to be open; it is not passed on, so the header is not tied to it here.
MMRESULT midiOutPrepareHeader(HMIDIOUT out, MIDIHDR* header, std::uint32_t size) {
  if (!find_output(out)) return MMSYSERR_INVALHANDLE;
  return detail::prepare_header(header, size);
}

MMRESULT midiOutPrepareHeader(HMIDISTRM stream, MIDIHDR* header, std::uint32_t size) {
  if (!find_stream(stream)) return MMSYSERR_INVALHANDLE;
  return detail::prepare_header(header, size);
}

MMRESULT midiOutUnprepareHeader(HMIDIOUT out, MIDIHDR* header, std::uint32_t size) {
  if (!find_output(out)) return MMSYSERR_INVALHANDLE;
  return detail::unprepare_header(header, size);
}

MMRESULT midiOutUnprepareHeader(HMIDISTRM stream, MIDIHDR* header, std::uint32_t size) {
  if (!find_stream(stream)) return MMSYSERR_INVALHANDLE;
  return detail::unprepare_header(header, size);
}

MMRESULT midiStreamOpen(HMIDISTRM* stream, std::uint32_t* device_id, std::uint32_t streams,
                        MidiStreamCallback callback) {
  return guarded([&] {
    // The arguments are checked before open_port, so a refused call reserves nothing.
    if (!stream || !device_id || streams != 1) return MMSYSERR_INVALPARAM;
    std::unique_ptr<OutputPort> port;
    std::string key;
    if (const MMRESULT result = open_port(*device_id, port, key); result != MMSYSERR_NOERROR) {
      return result;
    }
    Registry& r = registry();
    std::uintptr_t id = 0;
    std::shared_ptr<StreamScheduler> scheduler;
    try {
      std::lock_guard lock(r.mutex);
      id = r.next_handle++;
      scheduler = std::make_shared<StreamScheduler>(HMIDISTRM{id}, current_clock(), std::move(port),
                                                    std::move(callback));
      // Listed before the thread starts, so that the callback can use the handle from MOM_OPEN on.
      r.streams.emplace(id, OpenStream{scheduler, key});
    } catch (...) {
      // Unwinding has already released the lock taken in the try block, so release_key can take it
      // again.
      release_key(key);
      throw;
    }
    try {
      // Runs without the registry lock, since a callback during MOM_OPEN that uses its handle
      // needs that lock. The caller's *stream is still unwritten then; the callback has the handle
      // as its argument.
      scheduler->start();
    } catch (...) {
      {
        // Undoes both registrations under one lock. The key is erased directly because release_key
        // would lock the same mutex again.
        std::lock_guard lock(r.mutex);
        r.streams.erase(id);
        r.open_keys.erase(key);
      }
      throw;
    }
    *stream = HMIDISTRM{id};
    return MMSYSERR_NOERROR;
  });
}

MMRESULT midiStreamClose(HMIDISTRM stream) {
  return guarded([&] {
    OpenStream closing;
    {
      Registry& r = registry();
      std::lock_guard lock(r.mutex);
      const auto found = r.streams.find(static_cast<std::uintptr_t>(stream));
      if (found == r.streams.end()) return MMSYSERR_INVALHANDLE;
      // Closing joins the scheduler thread, which cannot wait for itself.
      if (found->second.scheduler->on_scheduler_thread()) return MMSYSERR_HANDLEBUSY;
      closing = std::move(found->second);
      r.streams.erase(found);
    }
    // The callback may still run while the scheduler closes and look up handles, which would
    // deadlock if the registry lock were held here.
    closing.scheduler->close();
    release_key(closing.key);
    return MMSYSERR_NOERROR;
  });
}

MMRESULT midiStreamProperty(HMIDISTRM stream, MIDIPROPTIMEDIV* property, std::uint32_t flags) {
  return guarded([&] {
    const auto scheduler = find_stream(stream);
    if (!scheduler) return MMSYSERR_INVALHANDLE;
    if (const MMRESULT result = check_property(property, flags, MIDIPROP_TIMEDIV);
        result != MMSYSERR_NOERROR) {
      return result;
    }
    // For a read, dwTimeDiv receives the value, so its old content is not range-checked.
    if (flags & MIDIPROP_GET) return scheduler->time_division(property->dwTimeDiv);
    // Only ticks per quarter note: a negative high byte would be a frame rate, which the
    // players never use.
    if (property->dwTimeDiv == 0 || property->dwTimeDiv > 0x7FFF) return MMSYSERR_INVALPARAM;
    return scheduler->set_time_division(property->dwTimeDiv);
  });
}

MMRESULT midiStreamProperty(HMIDISTRM stream, MIDIPROPTEMPO* property, std::uint32_t flags) {
  return guarded([&] {
    const auto scheduler = find_stream(stream);
    if (!scheduler) return MMSYSERR_INVALHANDLE;
    if (const MMRESULT result = check_property(property, flags, MIDIPROP_TEMPO);
        result != MMSYSERR_NOERROR) {
      return result;
    }
    if (flags & MIDIPROP_GET) return scheduler->tempo(property->dwTempo);
    // The upper limit is the largest 24-bit number, as wide as the tempo in a MIDI file. 500,000
    // microseconds per quarter note is 120 beats per minute.
    if (property->dwTempo == 0 || property->dwTempo > 0xFFFFFF) return MMSYSERR_INVALPARAM;
    return scheduler->set_tempo(property->dwTempo);
  });
}

MMRESULT midiStreamOut(HMIDISTRM stream, MIDIHDR* header, std::uint32_t size) {
  return guarded([&] {
    const auto scheduler = find_stream(stream);
    if (!scheduler) return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
    std::vector<detail::StreamRecord> records;
    // Decoding comes before marking, so a malformed buffer is refused without its header being
    // marked as queued.
    if (const MMRESULT result = detail::decode_stream_buffer(*header, records);
        result != MMSYSERR_NOERROR) {
      return result;
    }
    // Marked before queueing because the scheduler thread may play and return the buffer before
    // queue returns; marking it afterwards could flag a buffer that is already back.
    if (const MMRESULT result = detail::mark_queued(header); result != MMSYSERR_NOERROR) {
      return result;
    }
    const MMRESULT result = scheduler->queue(header, std::move(records));
    // A refused buffer will not come back through the callback, so the mark is taken off here.
    if (result != MMSYSERR_NOERROR) detail::unmark_queued(header);
    return result;
  });
}

MMRESULT midiStreamRestart(HMIDISTRM stream) {
  return guarded([&] {
    const auto scheduler = find_stream(stream);
    return scheduler ? scheduler->restart() : MMSYSERR_INVALHANDLE;
  });
}

MMRESULT midiStreamPosition(HMIDISTRM stream, MMTIME* time, std::uint32_t size) {
  return guarded([&] {
    const auto scheduler = find_stream(stream);
    if (!scheduler) return MMSYSERR_INVALHANDLE;
    if (!time || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
    std::uint32_t ticks = 0;
    const MMRESULT result = scheduler->position(ticks);
    // The caller's record is written only on success; a wType of TIME_MS is then replaced by
    // TIME_TICKS.
    if (result == MMSYSERR_NOERROR) {
      time->wType = TIME_TICKS;
      time->u.ticks = ticks;
    }
    return result;
  });
}

// find_stream has dropped the registry lock before stop runs, so callbacks for returned buffers
// can look the handle up.
MMRESULT midiStreamStop(HMIDISTRM stream) {
  return guarded([&] {
    const auto scheduler = find_stream(stream);
    return scheduler ? scheduler->stop() : MMSYSERR_INVALHANDLE;
  });
}

}  // namespace midi
