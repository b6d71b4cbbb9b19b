// The editing commands: crop, insert-time, delete-time and maximize-volume run the library's
// asynchronous commands (the tool pumps its message queue until the command ends, as the editor's
// progress dialog does); priority sets or clears the SP-MIDI channel priorities. Each saves the
// result with IPersistFile::Save, which never leaves a half-written file.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/com/connection_point.h"
#include "platform/com/dispatch_sink.h"
#include "platform/com/enum_unknown.h"
#include "platform/msgqueue/message_queue.h"
#include "tonebase/midi_collections.h"
#include "tonebase/midi_events.h"
#include "tools/ringtone/command_line.h"
#include "tools/ringtone/commands.h"
#include "tools/ringtone/document.h"
#include "tools/ringtone/report.h"
#include "tools/ringtone/sequence_tracks.h"

namespace ringtone {

namespace {

// The command numbers of IMIDIAsyncCommand::Exec.
enum AsyncCommand : std::uint32_t {
  kInsertTime = 1,
  kDeleteTime = 2,
  kCrop = 3,
  kMaximizeVolume = 4,
};

// Follows one command: a progress bar on a terminal, and the end.
class ProgressListener final : public com::DispatchSink<tonebase::IMIDIAsyncCommandEvents> {
 public:
  explicit ProgressListener(bool show) : show_(show) {}

  com::HRESULT Progress(std::int32_t percent) override {
    if (show_) {
      // The bar is 40 characters wide, so 50 percent fills 20 of them. The carriage return redraws
      // it in place, and standard error keeps it out of a ringtone written to standard output.
      const int filled = percent * 40 / 100;
      std::fprintf(stderr, "\r[%-40s] %3d%%",
                   std::string(static_cast<std::size_t>(filled), '#').c_str(), percent);
    }
    return com::S_OK;
  }
  com::HRESULT End() override {
    // Sixty spaces cover the 47 columns of the finished bar, and the second carriage return leaves
    // the cursor at the start of a blank line.
    if (show_) std::fprintf(stderr, "\r%60s\r", "");
    // RunAsync pumps its queue until this turns true, so it must be set whether or not the bar is
    // shown.
    ended_ = true;
    return com::S_OK;
  }
  com::HRESULT SetString(std::uint32_t, std::uint32_t, std::int32_t, std::int32_t) override {
    return com::S_OK;
  }
  bool ended() const { return ended_; }

 private:
  bool show_;
  bool ended_ = false;
};

// The order of the steps matters: the queue first, then the listener's subscription, then Exec. A
// listener subscribed after Exec could miss the end, and the pumping would not stop. queue is
// declared first so that it is destroyed last, after the interface pointers and the listener.
com::HRESULT RunAsync(tonebase::IMIDISequence& sequence, std::uint32_t command, std::uint32_t p1,
                      std::uint32_t p2) {
  // The command reports to the thread that starts it through that thread's message queue.
  std::unique_ptr<msgqueue::MessageQueue> queue = msgqueue::MessageQueue::create();
  if (!queue) return com::E_UNEXPECTED;
  auto self = com::ComPtr<tonebase::IMIDISequence>::share(&sequence);
  auto commands = self.query<tonebase::IMIDIAsyncCommand>();
  auto container = self.query<com::IConnectionPointContainer>();
  if (!commands || !container) return com::E_NOINTERFACE;
  com::ComPtr<com::IConnectionPoint> point;
  if (com::HRESULT hr =
          container->FindConnectionPoint(tonebase::IMIDIAsyncCommandEvents::iid, point.put());
      com::failed(hr))
    return hr;
  // The bar is for people only: it stays off when standard error is a file or a pipe, or when
  // Quiet asks for silence.
  auto listener = com::make<ProgressListener>(isatty(STDERR_FILENO) == 1 && !Quiet());
  std::uint32_t cookie = 0;
  if (com::HRESULT hr = point->Advise(listener.get(), &cookie); com::failed(hr)) return hr;
  com::HRESULT hr = commands->Exec(command, p1, p2);
  // E_PENDING is a failure code by its sign, but here it means that the command was started and
  // will report its end; it becomes S_OK once End has come. Other answers are returned as they
  // are, without waiting for End.
  if (hr == com::E_PENDING) {
    queue->pump_until([&] { return listener->ended(); });
    hr = com::S_OK;
  }
  // The end is followed by the notify window's closing; let it go before the queue does.
  queue->pump_pending();
  point->Unadvise(cookie);
  return hr;
}

// FILE and -o OUT of an editing command, and the loaded document.
struct Edit {
  std::string in;
  std::string out;
  com::ComPtr<tonebase::IMIDISequence> sequence;
};

// Adds -o itself, so a caller's spec lists only the options of its own command. *status is written
// only when nothing is returned, and the caller then returns it as the exit code.
std::optional<CommandLine> ParseEdit(const char* name, const std::vector<std::string>& args,
                                     OptionSpec spec, int* status) {
  spec.with_value.insert("-o");
  std::string error;
  auto line = CommandLine::Parse(args, spec, &error);
  if (!line) {
    *status = UsageError(name, error);
    return std::nullopt;
  }
  if (line->operands().size() != 1 || !line->value("-o")) {
    *status = UsageError(name, "FILE and -o OUT expected");
    return std::nullopt;
  }
  return line;
}

int LoadEdit(const CommandLine& line, Edit* edit) {
  edit->in = line.operands()[0];
  edit->out = *line.value("-o");
  std::string message;
  if (com::HRESULT hr = LoadDocument(edit->in, &edit->sequence, &message); com::failed(hr)) {
    return Fail(message, hr);
  }
  return kExitSuccess;
}

// A failed edit ends here before SaveDocument, so OUT is not touched. Callers pass RunAsync's
// result as the argument, which means that the command has run before this function starts.
int Finish(const char* name, const Edit& edit, com::HRESULT hr) {
  if (com::failed(hr)) return Fail(std::string(name) + " of " + Quoted(edit.in) + " failed", hr);
  std::string message;
  if (com::HRESULT saved = SaveDocument(*edit.sequence, edit.out, &message); com::failed(saved)) {
    return Fail(message, saved);
  }
  return kExitSuccess;
}

std::uint32_t Duration(tonebase::IMIDISequence& sequence) {
  std::uint32_t duration = 0;
  sequence.get_Duration(&duration);
  return duration;
}

// Whether any track has an event on channel (0 to 15).
bool ChannelHasEvents(tonebase::IMIDISequence& sequence, std::uint8_t channel) {
  std::vector<com::ComPtr<tonebase::IMIDITrack>> tracks;
  TracksOf(sequence, &tracks);
  for (const auto& track : tracks) {
    if (ChannelEventCount(*track, channel) > 0) return true;
  }
  return false;
}

// Answers nothing both for a missing option and for text that is not a number from 0 to
// 4294967295, so RunStretch has one message for both.
std::optional<std::uint32_t> Ticks(const CommandLine& line, const char* option) {
  const auto text = line.value(option);
  if (!text) return std::nullopt;
  const auto value = ParseInteger(*text, 0, 0xFFFFFFFFll);
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// crop, insert-time and delete-time: two tick options and one asynchronous command.
int RunStretch(const char* name, const char* first, const char* second, std::uint32_t command,
               const std::vector<std::string>& args) {
  int status = kExitSuccess;
  const auto line = ParseEdit(name, args, {{}, {first, second}}, &status);
  if (!line) return status;
  const auto a = Ticks(*line, first), b = Ticks(*line, second);
  if (!a || !b)
    return UsageError(name, std::string(first) + " and " + second + " take ticks (0 or more)");
  Edit edit;
  if (int loaded = LoadEdit(*line, &edit); loaded != kExitSuccess) return loaded;
  const std::uint32_t duration = Duration(*edit.sequence);
  // The warnings do not stop the command; the result is still saved. A start equal to the duration
  // counts as outside: with a ringtone of 1920 ticks, 1919 passes silently and 1920 warns.
  if (command == kCrop && *a >= duration && duration > 0) {
    Warn("the crop from tick " + std::to_string(*a) +
         " lies outside the ringtone, which ends at tick " + std::to_string(duration) +
         "; the result holds no events");
  } else if (command == kDeleteTime && *a >= duration && duration > 0) {
    Warn("tick " + std::to_string(*a) + " lies past the end of the ringtone (tick " +
         std::to_string(duration) + "); nothing is deleted");
  }
  return Finish(name, edit, RunAsync(*edit.sequence, command, *a, *b));
}

}  // namespace

int RunCrop(const std::vector<std::string>& args) {
  return RunStretch("crop", "--start", "--length", kCrop, args);
}

int RunInsertTime(const std::vector<std::string>& args) {
  return RunStretch("insert-time", "--at", "--length", kInsertTime, args);
}

int RunDeleteTime(const std::vector<std::string>& args) {
  return RunStretch("delete-time", "--start", "--length", kDeleteTime, args);
}

int RunMaximizeVolume(const std::vector<std::string>& args) {
  int status = kExitSuccess;
  const auto line =
      ParseEdit("maximize-volume", args, {{"--reset-volume", "--velocities"}, {}}, &status);
  if (!line) return status;
  // The options travel as bits in the first parameter: 1 for --reset-volume, 2 for --velocities, 3
  // for both, 0 for neither. The second parameter is left 0.
  const std::uint32_t options =
      (line->has("--reset-volume") ? 1u : 0u) | (line->has("--velocities") ? 2u : 0u);
  Edit edit;
  if (int loaded = LoadEdit(*line, &edit); loaded != kExitSuccess) return loaded;
  return Finish("maximize-volume", edit, RunAsync(*edit.sequence, kMaximizeVolume, options, 0));
}

int RunPriority(const std::vector<std::string>& args) {
  int status = kExitSuccess;
  const auto line = ParseEdit("priority", args, {{"--clear"}, {"--set"}}, &status);
  if (!line) return status;
  const auto set = line->value("--set");
  // Equal means that both were given or neither was; exactly one is wanted.
  if (set.has_value() == line->has("--clear"))
    return UsageError("priority", "either --set CH=PRIO[,CH=PRIO...] or --clear");

  // Channels and priorities as people count them, from 1.
  std::vector<std::pair<std::uint8_t, std::int32_t>> assignments;
  if (set) {
    std::size_t at = 0;
    // For 1=2,10=1 the first round takes 1=2 and moves at to 4, the second takes 10=1 and moves it
    // to 9, past the size of 8. The test is <= so that a trailing comma yields one last empty
    // item, which is refused instead of overlooked.
    while (at <= set->size()) {
      const std::size_t comma = std::min(set->find(',', at), set->size());
      const std::string item = set->substr(at, comma - at);
      const std::size_t eq = item.find('=');
      const auto channel =
          eq == std::string::npos ? std::nullopt : ParseInteger(item.substr(0, eq), 1, 16);
      const auto priority =
          eq == std::string::npos ? std::nullopt : ParseInteger(item.substr(eq + 1), 1, 16);
      if (!channel || !priority)
        return UsageError("priority", "'" + item + "' is not CH=PRIO with both from 1 to 16");
      // Stored from 0, as PutSPPriority is given them: 10=1 becomes channel 9 with priority 0. The
      // whole list is checked before the file is loaded.
      assignments.emplace_back(static_cast<std::uint8_t>(*channel - 1),
                               static_cast<std::int32_t>(*priority - 1));
      at = comma + 1;
    }
  }
  Edit edit;
  if (int loaded = LoadEdit(*line, &edit); loaded != kExitSuccess) return loaded;
  com::HRESULT hr = com::S_OK;
  if (!set) {
    hr = edit.sequence->DestroyMIPEvent();
  } else {
    // The first priority the library refuses ends the loop, and Finish then saves none of them.
    for (const auto& [channel, priority] : assignments) {
      if (!ChannelHasEvents(*edit.sequence, channel)) {
        Warn("channel " + std::to_string(channel + 1) +
             " has no events; its priority changes nothing that plays");
      }
      hr = edit.sequence->PutSPPriority(channel, priority);
      if (com::failed(hr)) break;
    }
  }
  return Finish("priority", edit, hr);
}

}  // namespace ringtone
