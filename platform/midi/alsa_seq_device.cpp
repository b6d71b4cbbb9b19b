/*
 * Offers the ALSA sequencer's writable ports as MIDI output devices. enumerate_alsa_seq_devices
 * lists them, a device's open creates a port of our own connected to the chosen destination, and
 * the resulting AlsaSeqPort encodes each short message into a sequencer event and sends it at
 * once. Devices and ports share one SequencerClient and keep it alive through shared_ptr. Its
 * mutex is not recursive, so code that holds it must not destroy a port, whose destructor takes it
 * too.
 */
#include "platform/midi/alsa_seq_device.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "platform/midi/midi_out.h"

namespace midi {
namespace {

// libasound reports its failures on standard error; a machine without a sequencer is normal for
// us and gets no message.
void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// The program's one sequencer client, opened on first use and kept for the run. snd_seq_t is not
// safe to share between threads, so every use holds mutex.
class SequencerClient {
 public:
  static std::shared_ptr<SequencerClient> get() {
    // Guards only the creation of the client; use of the sequencer handle is guarded by the member
    // of the same name.
    static std::mutex mutex;
    static std::shared_ptr<SequencerClient> client;
    std::lock_guard lock(mutex);
    if (!client) {
      snd_lib_error_set_handler(ignore_alsa_error);
      snd_seq_t* seq = nullptr;
      // A failed open is not remembered, so the next call tries again.
      if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) return nullptr;
      snd_seq_set_client_name(seq, program_invocation_short_name);
      client = std::shared_ptr<SequencerClient>(new SequencerClient(seq));
    }
    return client;
  }

  ~SequencerClient() { snd_seq_close(seq_); }
  SequencerClient(const SequencerClient&) = delete;
  SequencerClient& operator=(const SequencerClient&) = delete;

  std::mutex mutex;
  snd_seq_t* seq() const { return seq_; }
  // Lets the enumeration leave out our own client.
  int id() const { return id_; }

 private:
  explicit SequencerClient(snd_seq_t* seq) : seq_(seq), id_(snd_seq_client_id(seq)) {}

  snd_seq_t* seq_;
  int id_;
};

// One open connection. It owns its sequencer port and the encoder passed to it, and gives both
// back when destroyed.
class AlsaSeqPort final : public detail::OutputPort {
 public:
  AlsaSeqPort(std::shared_ptr<SequencerClient> client, int own_port, int dest_client, int dest_port,
              snd_midi_event_t* encoder)
      : client_(std::move(client)),
        own_port_(own_port),
        dest_client_(dest_client),
        dest_port_(dest_port),
        encoder_(encoder) {}

  ~AlsaSeqPort() override {
    // The lock ends with the destructor's body, before client_ is released, so the mutex outlives
    // its use here.
    std::lock_guard lock(client_->mutex);
    snd_seq_disconnect_to(client_->seq(), own_port_, dest_client_, dest_port_);
    snd_seq_delete_simple_port(client_->seq(), own_port_);
    snd_midi_event_free(encoder_);
  }

  // The time argument is ignored: an event leaves when send is called, so any timing is up to the
  // caller.
  void send(const detail::ShortMessage& message, ClockTime) override {
    const unsigned char bytes[3] = {message.status, message.data1, message.data2};
    std::lock_guard lock(client_->mutex);
    // Each message arrives whole, with its status; the encoder must not carry state between them.
    snd_midi_event_reset_encode(encoder_);
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    // The encoder returns how many bytes it took. A message it does not take whole, or that yields
    // no event, is dropped without a report, as send returns nothing.
    if (snd_midi_event_encode(encoder_, bytes, message.length, &event) != message.length ||
        event.type == SND_SEQ_EVENT_NONE) {
      return;
    }
    snd_seq_ev_set_source(&event, own_port_);
    // The event is addressed to the port's subscribers, which is how it reaches the destination
    // that open connected.
    snd_seq_ev_set_subs(&event);
    // Direct delivery bypasses the sequencer's queues, and the output call below bypasses the
    // library's buffer, so no drain is needed.
    snd_seq_ev_set_direct(&event);
    snd_seq_event_output_direct(client_->seq(), &event);
  }

 private:
  std::shared_ptr<SequencerClient> client_;
  int own_port_;
  int dest_client_;
  int dest_port_;
  snd_midi_event_t* encoder_;
};

class AlsaSeqDevice final : public detail::Device {
 public:
  AlsaSeqDevice(std::shared_ptr<SequencerClient> client, int dest_client, int dest_port,
                std::string name)
      : client_(std::move(client)),
        dest_client_(dest_client),
        dest_port_(dest_port),
        name_(std::move(name)) {}

  std::string name() const override { return name_; }
  std::string key() const override {
    // Built from the address, for example "alsa:128:0", because two devices may well have the same
    // name.
    return "alsa:" + std::to_string(dest_client_) + ":" + std::to_string(dest_port_);
  }
  std::uint16_t technology() const override { return MOD_MIDIPORT; }

  // On failure each step undoes the ones before it and port is left alone. On entry port must not
  // hold an AlsaSeqPort: the assignment would destroy it while the mutex is held.
  MMRESULT open(std::unique_ptr<detail::OutputPort>& port) override {
    snd_midi_event_t* encoder = nullptr;
    // 16 is the size of the encoder's buffer in bytes; send passes it at most three at a time.
    if (snd_midi_event_new(16, &encoder) < 0) return MMSYSERR_NOMEM;
    std::lock_guard lock(client_->mutex);
    const int own_port = snd_seq_create_simple_port(
        client_->seq(), "output", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (own_port < 0) {
      snd_midi_event_free(encoder);
      return MMSYSERR_ERROR;
    }
    const int connected = snd_seq_connect_to(client_->seq(), own_port, dest_client_, dest_port_);
    if (connected < 0) {
      snd_seq_delete_simple_port(client_->seq(), own_port);
      snd_midi_event_free(encoder);
      // The port has gone since the device list was made, or refuses us.
      return connected == -ENOENT || connected == -ENXIO ? MIDIERR_NODEVICE : MMSYSERR_ERROR;
    }
    // From here the new port owns the encoder and the sequencer port, so neither is released in
    // this function.
    port = std::make_unique<AlsaSeqPort>(client_, own_port, dest_client_, dest_port_, encoder);
    return MMSYSERR_NOERROR;
  }

 private:
  std::shared_ptr<SequencerClient> client_;
  int dest_client_;
  int dest_port_;
  std::string name_;
};

}  // namespace

namespace detail {

std::vector<std::shared_ptr<Device>> enumerate_alsa_seq_devices() {
  std::vector<std::shared_ptr<Device>> devices;
  auto client = SequencerClient::get();
  // Without a sequencer the list is simply empty; that is not an error.
  if (!client) return devices;

  std::lock_guard lock(client->mutex);
  snd_seq_client_info_t* client_info = nullptr;
  snd_seq_port_info_t* port_info = nullptr;
  snd_seq_client_info_malloc(&client_info);
  snd_seq_port_info_malloc(&port_info);
  // The query moves to the next higher number, so starting at -1 includes client 0. The port
  // number is set back to -1 for each client for the same reason.
  snd_seq_client_info_set_client(client_info, -1);
  while (snd_seq_query_next_client(client->seq(), client_info) >= 0) {
    const int id = snd_seq_client_info_get_client(client_info);
    const std::string client_name = snd_seq_client_info_get_name(client_info);
    // The system client, this program itself and the "Midi Through" client are not offered as
    // outputs.
    if (id == SND_SEQ_CLIENT_SYSTEM || id == client->id() || client_name == "Midi Through") {
      continue;
    }
    snd_seq_port_info_set_client(port_info, id);
    snd_seq_port_info_set_port(port_info, -1);
    while (snd_seq_query_next_port(client->seq(), port_info) >= 0) {
      const unsigned needed = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
      const unsigned caps = snd_seq_port_info_get_capability(port_info);
      // Both bits are required: a port that can be written to but not subscribed to could not be
      // connected by open. Ports marked as not for export are left out too.
      if ((caps & needed) != needed || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
      // Each device takes its own reference to the client, so it can still be opened after this
      // function returns.
      devices.push_back(std::make_shared<AlsaSeqDevice>(
          client, id, snd_seq_port_info_get_port(port_info),
          client_name + ":" + snd_seq_port_info_get_name(port_info)));
    }
  }
  snd_seq_port_info_free(port_info);
  snd_seq_client_info_free(client_info);
  return devices;
}

}  // namespace detail
}  // namespace midi
