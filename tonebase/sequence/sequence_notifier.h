/*
 * Turns typed C++ calls into dispatch calls on the listeners of a connection point. The methods of
 * the three derived classes only name an interface member and pass arguments to Notifier::Fire,
 * which checks for listeners, builds the call once and lets the connection point deliver it. The
 * only state is a reference to that connection point.
 */
#pragma once
// Typed senders of the notifications of a sequence and of a track. Each wraps the connection
// point of one outgoing interface and calls every connected listener through IDispatch::Invoke
// with the dispatch IDs and argument types of the type library. A notification's result is the
// result of the last listener called, S_OK when none is connected.

#include <cstdint>
#include <utility>

#include "platform/com/connection_point.h"
#include "platform/com/dispatch_fire.h"
#include "platform/com/stream.h"
#include "tonebase/midi_events.h"
#include "tonebase/sequence/command_thread.h"

namespace tonebase {

// Events is the outgoing interface, which fixes the type of connection point a notifier can be
// bound to.
template <class Events>
class Notifier {
 public:
  // Only a reference is stored, so the connection point must outlive the notifier.
  explicit Notifier(com::ConnectionPointFor<Events>& point) : point_(point) {}
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // False on a command's worker thread, which reports its changes only at the command's end.
  bool has_listeners() const { return !OnCommandWorkerThread() && point_.connection_count() > 0; }

 protected:
  // Member is a pointer to the interface method, given at compile time; the arguments are deduced
  // from the call, so senders must pass them in the types the interface expects.
  template <auto Member, class... Args>
  com::HRESULT Fire(const Args&... args) {
    // Leaves before any VARIANT is built. S_OK therefore also comes back on a command's worker
    // thread, where the notification is dropped rather than queued.
    if (!has_listeners()) return com::S_OK;
    // The arguments become VARIANTs once; every listener reads the same ones.
    com::EventCall<Member> call(args...);
    // The lambda holds call by reference, so call has to live until deliver() returns.
    return point_.deliver([&call](com::IDispatch* sink) { return call.invoke(sink); });
  }

 private:
  com::ConnectionPointFor<Events>& point_;
};

// Notifications for a whole sequence. Where one concerns a track, the track id comes first, since
// a listener here hears about all tracks.
class SequenceNotifier : public Notifier<IMIDISequenceEvents> {
 public:
  using Notifier::Notifier;
  using E = IMIDISequenceEvents;

  com::HRESULT DataChanged() { return Fire<&E::DataChanged>(); }
  com::HRESULT Loaded() { return Fire<&E::Loaded>(); }
  com::HRESULT EventPropertyChanged(std::uint32_t track, std::uint32_t event, com::IStream* old) {
    // The cast makes Fire deduce IUnknown, the type used for every stream argument in this class;
    // without it, IStream would be deduced.
    return Fire<&E::EventPropertyChanged>(track, event, static_cast<com::IUnknown*>(old));
  }
  com::HRESULT EventAdded(std::uint32_t track, std::uint32_t event) {
    return Fire<&E::EventAdded>(track, event);
  }
  // The channel is a signed 32-bit value here but an unsigned byte in the instrument
  // notifications. Keep each width, as it determines the argument type that Fire deduces.
  com::HRESULT EventRemoved(std::uint32_t track, std::uint32_t event, std::int32_t channel,
                            com::IStream* old) {
    return Fire<&E::EventRemoved>(track, event, channel, static_cast<com::IUnknown*>(old));
  }
  com::HRESULT InstrumentAdded(std::uint32_t track, std::uint8_t channel) {
    return Fire<&E::InstrumentAdded>(track, channel);
  }
  com::HRESULT TrackPropertyChanged(std::uint32_t track) {
    return Fire<&E::TrackPropertyChanged>(track);
  }
  com::HRESULT SequencePropertyChanged(SEQUENCEPROPTYPE type) {
    return Fire<&E::SequencePropertyChanged>(type);
  }
  com::HRESULT EventOrderChanged(std::uint32_t track) { return Fire<&E::EventOrderChanged>(track); }
  com::HRESULT InstrumentRemoved(std::uint32_t track, std::uint8_t channel) {
    return Fire<&E::InstrumentRemoved>(track, channel);
  }
  com::HRESULT NoteAdded(std::uint32_t track, std::uint32_t note_on) {
    return Fire<&E::NoteAdded>(track, note_on);
  }
  com::HRESULT NoteRemoved(std::uint32_t track, std::uint32_t note_on, std::int32_t channel,
                           com::IStream* old) {
    return Fire<&E::NoteRemoved>(track, note_on, channel, static_cast<com::IUnknown*>(old));
  }
  com::HRESULT NotePropertyChanged(std::uint32_t track, std::uint32_t note_on, com::IStream* old) {
    return Fire<&E::NotePropertyChanged>(track, note_on, static_cast<com::IUnknown*>(old));
  }
  // The ids arrive already packed in a VARIANT, so one call can report many events of a track.
  com::HRESULT EventsAdded(std::uint32_t track, std::int32_t channel, const com::VARIANT& ids,
                           com::IStream* events) {
    return Fire<&E::EventsAdded>(track, channel, ids, static_cast<com::IUnknown*>(events));
  }
  com::HRESULT GlobalChange(std::uint32_t track, com::IStream* old) {
    return Fire<&E::GlobalChange>(track, static_cast<com::IUnknown*>(old));
  }
};

// Notifications for a single track. They carry no track id and no stream of old data, only event
// ids and channels, so a listener that needs either must take it from the sequence's
// notifications.
class TrackNotifier : public Notifier<IMIDITrackEvents> {
 public:
  using Notifier::Notifier;
  using E = IMIDITrackEvents;

  com::HRESULT DataChanged() { return Fire<&E::DataChanged>(); }
  com::HRESULT EventPropertyChanged(std::uint32_t event, std::int32_t channel) {
    return Fire<&E::EventPropertyChanged>(event, channel);
  }
  com::HRESULT NoteAdded(std::uint32_t event, std::int32_t channel) {
    return Fire<&E::NoteAdded>(event, channel);
  }
  com::HRESULT Loaded() { return Fire<&E::Loaded>(); }
  com::HRESULT EventsChanged() { return Fire<&E::EventsChanged>(); }
  com::HRESULT SwapChannels(std::uint8_t a, std::uint8_t b) { return Fire<&E::SwapChannels>(a, b); }
  com::HRESULT EventRemoved(std::uint32_t event, std::int32_t channel) {
    return Fire<&E::EventRemoved>(event, channel);
  }
  com::HRESULT EventAdded(std::uint32_t event, std::int32_t channel) {
    return Fire<&E::EventAdded>(event, channel);
  }
};

// Notifications about a running command. The worker-thread check in Fire holds here too: Progress,
// End and SetString reach listeners only when sent from a thread other than the command's worker.
class AsyncCommandNotifier : public Notifier<IMIDIAsyncCommandEvents> {
 public:
  using Notifier::Notifier;
  using E = IMIDIAsyncCommandEvents;

  com::HRESULT Progress(std::int32_t percent) { return Fire<&E::Progress>(percent); }
  com::HRESULT End() { return Fire<&E::End>(); }
  com::HRESULT SetString(std::uint32_t placement, std::uint32_t string, std::int32_t item,
                         std::int32_t count) {
    return Fire<&E::SetString>(placement, string, item, count);
  }
};

}  // namespace tonebase
