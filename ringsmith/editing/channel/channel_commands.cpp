/*
 * Carries out the user's commands on instrument channels: adding one, editing its properties,
 * changing its program and removing it. Install creates one object whose handlers are registered
 * with the frame, the document windows and the optional pane, and these handlers lead to the
 * command methods. The dialog commands read the present state from the sequence and track, run a
 * modal dialog on it, and write to the sequence only after the user accepts. Tracks are fetched
 * from the sequence again by id for each command, and program changes are reached by event id,
 * where a negative id means none. Windows and pane are then told what changed, by direct calls or
 * by messages to the frame's queue window.
 */
#include "ringsmith/editing/channel/channel_commands.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/safe_array.h"
#include "platform/com/variant.h"
#include "platform/msgqueue/window.h"
#include "ringsmith/editing/channel/instrument_properties_dialog.h"
#include "ringsmith/editing/channel/program_change_dialog.h"
#include "ringsmith/editing/child_frame.h"
#include "ringsmith/editing/document_windows.h"
#include "ringsmith/editing/selector_wnd.h"
#include "ringsmith/shell/command_ids.h"
#include "ringsmith/shell/frame_messages.h"
#include "ringsmith/shell/main_frame.h"
#include "ringsmith/shell/palette_icon.h"
#include "ringsmith/shell/resource_library.h"
#include "ringsmith/shell/user_prompts.h"
#include "tonebase/midi_event.h"

namespace ringsmith::editing {
namespace {

namespace str = channel_strings;

profiles::NameSettings NamesOf(const shell::FrameSettings& settings) {
  return {settings.enable_profile, settings.use_gm_mapping};
}

// Collects the document windows that are channel windows; the cast drops any other kind. The
// pointers are borrowed, so use the list at once and don't keep it across anything that can close
// a window.
std::vector<CChildFrame*> WindowsOf(shell::CMainFrame& frame) {
  std::vector<CChildFrame*> windows;
  frame.windows().ForEach([&](shell::DocumentWindow& w) {
    if (auto* child = dynamic_cast<CChildFrame*>(&w)) windows.push_back(child);
  });
  return windows;
}

// The program change event_id of track, or null for another event or none.
com::ComPtr<tonebase::IMIDIChannelEvent> ProgramChangeEvent(tonebase::IMIDITrack& track,
                                                            std::int32_t event_id) {
  com::ComPtr<tonebase::IMIDIEvent> event;
  // The sign is tested before the cast: -1 would otherwise turn into event id 4294967295.
  if (event_id < 0 ||
      com::failed(track.GetEvent(static_cast<std::uint32_t>(event_id), event.put())))
    return {};
  auto channel_event = event.query<tonebase::IMIDIChannelEvent>();
  tonebase::MIDISTATUS status{};
  // Only a program change's first data byte is a program: any other event is left alone.
  if (!channel_event || com::failed(channel_event->get_Status(&status)) ||
      status != tonebase::mcProgramChange)
    return {};
  return channel_event;
}

// A null event and a failed read both give the fallback, so callers can pass the result of
// ProgramChangeEvent without testing it.
int FirstDataByte(tonebase::IMIDIChannelEvent* event, int fallback) {
  std::uint8_t value = 0;
  return event && com::succeeded(event->get_Data1(&value)) ? value : fallback;
}

// The program change that starts channel (at time 0), or -1 when the channel has none there.
std::int32_t StartingProgramChange(tonebase::IMIDITrack& track, std::uint8_t channel) {
  std::int32_t previous = -1;
  std::int32_t next = -1;
  if (com::failed(track.GetProgChangeID(0, channel, &previous, &next))) return -1;
  return previous;  // the marker value (negative) when no program change is at 0
}

// Sets *read to tell a list that could not be read from an empty one; both return 0. The array
// pointer refers to data held by the local variant, so the elements are counted before the
// function returns.
std::size_t ProgramChangeCount(tonebase::IMIDITrack& track, std::uint8_t channel, bool* read) {
  com::VARIANT list;
  const com::SafeArray* array = nullptr;
  *read = com::succeeded(track.GetProgChanges(channel, &list)) &&
          (array = list.get_if<com::SafeArray>()) != nullptr;
  return *read ? array->elements<std::int32_t>().size() : 0;
}

// Compares with S_OK itself because S_FALSE is a success code too, and a test for success would
// take it for a yes.
bool IsSpMidi(tonebase::IMIDISequence& sequence) {
  return sequence.IsSPMIDI() == com::S_OK;
}

// A failed call gives -1, the same number the callers take to mean that the channel has no
// priority.
std::int32_t PriorityOf(tonebase::IMIDISequence& sequence, std::uint8_t channel) {
  std::int32_t priority = -1;
  if (com::failed(sequence.GetSPPriority(channel, &priority))) return -1;
  return priority;
}

}  // namespace

// The frame owns the new object through Qt's parent link and deletes it with its other children,
// so the returned reference must not outlive the frame. The pane may be null.
ChannelCommands& ChannelCommands::Install(shell::CMainFrame& frame, DocumentWindows& windows,
                                          CSelectorWnd* pane) {
  auto* commands = new ChannelCommands(frame, windows, pane);  // the frame's Qt child
  commands->Register();
  return *commands;
}

ChannelCommands::ChannelCommands(shell::CMainFrame& frame, DocumentWindows& windows,
                                 CSelectorWnd* pane)
    : QObject(&frame), frame_(frame), windows_(windows), pane_(pane) {}

void ChannelCommands::Register() {
  frame_.commands().Register(shell::cmd::kAddInstrument, [this] { NewChannel(); });
  // wparam carries the key of the window and lparam the id of the selected program change,
  // negative when none is selected.
  frame_.RegisterMessage(shell::msg::kRemoveChannel, [this](const msgqueue::Message& m) {
    RemoveChannel(m.wparam, static_cast<std::int32_t>(m.lparam));
  });
  // A channel removed by a path that did not destroy its window (the sink posts this after the
  // library's notification): the window would show a channel that is no longer there.
  frame_.RegisterMessage(shell::msg::kInstrumentRemoved, [this](const msgqueue::Message& m) {
    const auto track_id = static_cast<std::uint32_t>(m.wparam);
    // The channel is the low byte of lparam: 0x0109, for instance, gives channel 9.
    const auto channel = static_cast<std::uint8_t>(m.lparam & 0xFF);
    CChildFrame* window = windows_.FindWindow(track_id, channel);
    if (!window || !window->track()) return;
    bool listed = false;
    const std::vector<std::uint8_t> channels = ChannelsInUse(*window->track(), &listed);
    // Only while it is still empty: events may have come back since.
    if (listed && std::find(channels.begin(), channels.end(), channel) == channels.end()) {
      msgqueue::send_message(frame_.queue_window(), shell::msg::kChannelRemoved, track_id, channel);
    }
  });

  // The grids and the pane ask from inside their own events: the dialogs open after those
  // returned, for a window that may be gone by then.
  windows_.SetProgramChangeHandler([this](CChildFrame& window, std::int32_t time,
                                          std::int32_t event_id) {
    // A zero timer fires once control is back in the event loop. QPointer becomes null if the
    // window is destroyed before that, and passing this as context cancels the call if the
    // commands object goes first.
    QTimer::singleShot(0, this, [this, target = QPointer<CChildFrame>(&window), time, event_id] {
      if (target) ProgramChange(*target, time, event_id);
    });
  });
  if (pane_) {
    pane_->SetInstrumentPropertiesHandler([this](CChildFrame& window, std::int32_t event_id) {
      QTimer::singleShot(0, this, [this, target = QPointer<CChildFrame>(&window), event_id] {
        if (target) EditChannel(*target, event_id);
      });
    });
  }
}

// Warns the user itself when the track can't be found, so callers just return on null. A frame
// without a sequence counts as a missing track.
com::ComPtr<tonebase::IMIDITrack> ChannelCommands::TrackOf(const CChildFrame& window) {
  // Looked up again: the window's own object answers nothing once its track is gone.
  com::ComPtr<tonebase::IMIDITrack> track;
  if (!frame_.sequence() ||
      com::failed(frame_.sequence()->GetTrack(window.track_id(), track.put())))
    track = nullptr;
  if (!track) Warn(str::kTrackNotFound);
  return track;
}

void ChannelCommands::Warn(int string_id) {
  frame_.prompts().Warning(frame_.String(string_id));
}

void ChannelCommands::ClearHistory() {
  msgqueue::send_message(frame_.queue_window(), shell::msg::kClearHistory);
}

// --- Program change ----------------------------------------------------------------------------

void ChannelCommands::ProgramChange(CChildFrame& window, std::int32_t time, std::int32_t event_id) {
  const com::ComPtr<tonebase::IMIDITrack> track = TrackOf(window);
  if (!track) return;
  const com::ComPtr<tonebase::IMIDIChannelEvent> event = ProgramChangeEvent(*track, event_id);
  // Without a program change to read, the dialog starts on program 0.
  const int current = FirstDataByte(event.get(), 0);
  CProgramChangeDlg dialog(
      frame_.profile(), NamesOf(frame_.settings()), current,
      [this] { Warn(str::kProgramNotAvailable); }, &frame_);
  if (dialog.exec() != QDialog::Accepted) return;

  const auto program = static_cast<std::uint8_t>(dialog.program());
  // One step of the window's history, apart from the edit before it.
  windows_.OnEditBegins(window, "Program Change");
  // An id that names something other than a program change also leaves event null and so leads to
  // an insertion. Only a real program change is altered in place, and then time plays no part.
  if (event_id < 0 || !event) {
    com::ComPtr<tonebase::IMIDIEvent> inserted;
    track->InsertChannelEvent(tonebase::mcProgramChange, window.channel(),
                              static_cast<std::uint32_t>(std::max(time, 0)), program, 0,
                              inserted.put());
  } else {
    event->put_Data1(program);
  }
  window.UpdateTitle();
  if (pane_) pane_->UpdateWindow(window);
}

// --- Instrument properties ---------------------------------------------------------------------

InstrumentProperties ChannelCommands::Prepare(const CChildFrame* edited) const {
  // Gathers what the dialog must know about the other channels; the caller fills in the values of
  // the channel itself. Pass null for a new channel, or the window being edited.
  InstrumentProperties properties;
  tonebase::IMIDISequence* sequence = frame_.sequence();
  properties.sp_midi = sequence && IsSpMidi(*sequence);
  properties.vibra_allowed = !frame_.settings().enable_profile || frame_.profile().GetVibra() != 0;
  for (CChildFrame* window : WindowsOf(frame_)) {
    const std::uint8_t c = window->channel();
    // free_channels is indexed by channel, so a window whose channel is outside 0 to 15 is passed
    // over.
    if (c >= 16) continue;
    if (sequence && PriorityOf(*sequence, c) != -1) properties.sp_midi = true;
    properties.free_channels[c] = false;
    std::int32_t vibra = 0;
    if (window->track() && com::succeeded(window->track()->IsVibraAlert(c, &vibra)) && vibra != 0)
      properties.vibra_allowed = false;
  }
  // The edited channel was marked as taken by its own window and is released here so that it can
  // be kept. With windows on channels 0, 1 and 9 and channel 1 being edited, 0 and 9 stay taken
  // and 1 is free.
  if (edited && edited->channel() < 16) properties.free_channels[edited->channel()] = true;
  return properties;
}

// Replaces properties with the user's choices and returns true on acceptance; on cancel it returns
// false and leaves them as they were.
bool ChannelCommands::RunDialog(InstrumentProperties& properties) {
  InstrumentNameSource names;
  names.profile = &frame_.profile();
  // Passed as a function, not a copy, so that each call sees the current settings, which can
  // change while the dialog is open through the settings command offered below.
  names.settings = [this] { return NamesOf(frame_.settings()); };
  names.list_header = frame_.String(str::kInstrumentHeader);
  const shell::ResourceLibrary& resources = frame_.resources();
  names.row_icon = shell::MakeCommandIcon(resources.IconThemeName(kInstrumentListImage),
                                          resources.IconFile(kInstrumentListImage));
  // A function set on this object takes precedence over the frame's settings command. With
  // neither, the member is left as it was constructed.
  if (open_profile_settings_)
    names.open_profile_settings = open_profile_settings_;
  else if (frame_.commands().HasHandler(shell::cmd::kSettings))
    names.open_profile_settings = [this] { frame_.RunCommand(shell::cmd::kSettings); };
  CInstrumentPropertiesDlg dialog(properties, std::move(names), &frame_);
  if (dialog.exec() != QDialog::Accepted) return false;
  properties = dialog.properties();
  return true;
}

void ChannelCommands::NewChannel() {
  tonebase::IMIDISequence* sequence = frame_.sequence();
  if (!sequence) return;
  InstrumentProperties properties = Prepare(nullptr);
  if (std::none_of(properties.free_channels.begin(), properties.free_channels.end(),
                   [](bool free) { return free; })) {
    Warn(str::kNoFreeChannel);
    return;
  }
  // Only a notice: the dialog still opens, since the percussion channel can be chosen.
  if (!properties.HasFreeMelodicChannel()) Warn(str::kOnlyPercussionFree);
  properties.priority = -1;
  if (!RunDialog(properties)) return;

  const std::uint8_t channel =
      properties.percussion ? kPercussionChannel : static_cast<std::uint8_t>(properties.channel);
  // Checks the choice again before anything is added. The percussion flag overrides the channel
  // number and may point at a taken channel, and a channel of -1 becomes 255 in the cast and is
  // refused here.
  if (channel >= 16 || !properties.free_channels[channel]) return;
  // Read before the sequence is altered, because both the removal of SP-MIDI data and the pane's
  // refresh below depend on the earlier state.
  const bool was_sp_midi = IsSpMidi(*sequence);
  com::ComPtr<tonebase::IMIDITrack> track;
  if (com::failed(sequence->AddTrack(track.put())) || !track) return;
  std::uint32_t track_id = 0;
  // Without an id the channel is still set up in full; only the message asking to show it is left
  // out.
  const bool known = com::succeeded(track->get_TrackID(&track_id));
  // A vibra channel gets no program change; any other gets its program as an event at time 0.
  if (properties.vibra) {
    track->EnableVibraAlert(channel, 1);
  } else {
    com::ComPtr<tonebase::IMIDIEvent> inserted;
    track->InsertChannelEvent(tonebase::mcProgramChange, channel, 0,
                              static_cast<std::uint8_t>(properties.program), 0, inserted.put());
  }
  if (properties.sp_midi) {
    sequence->PutSPPriority(channel, properties.priority);
  } else if (was_sp_midi) {
    // Only a sequence that has SP-MIDI data loses it: otherwise nothing changed.
    sequence->DestroyMIPEvent();
  }
  if (known)
    msgqueue::post_message(frame_.queue_window(), shell::msg::kShowChannel, track_id, channel);
  if (pane_ && was_sp_midi != IsSpMidi(*sequence)) pane_->RequestRefresh();
}

void ChannelCommands::EditChannel(CChildFrame& window, std::int32_t program_change_id) {
  tonebase::IMIDISequence* sequence = frame_.sequence();
  const com::ComPtr<tonebase::IMIDITrack> track = TrackOf(window);
  if (!sequence || !track) return;
  const std::uint8_t channel = window.channel();
  // Without a program change named, the channel's instrument is the one it starts with: that
  // program change is the one to change, so that no second one lands beside it at time 0.
  const std::int32_t program_event =
      program_change_id >= 0 ? program_change_id : StartingProgramChange(*track, channel);
  const com::ComPtr<tonebase::IMIDIChannelEvent> event = ProgramChangeEvent(*track, program_event);

  // before stays as the record of the state the dialog opened with; the steps below compare after
  // with it and write only what differs.
  InstrumentProperties before = Prepare(&window);
  before.channel = channel;
  before.percussion = channel == kPercussionChannel;
  before.program = FirstDataByte(event.get(), 0);
  std::int32_t vibra = 0;
  before.vibra = com::succeeded(track->IsVibraAlert(channel, &vibra)) && vibra != 0;
  before.priority = PriorityOf(*sequence, channel);
  if (com::failed(sequence->GetMIP(channel, 1, &before.mip))) before.mip = -1;
  InstrumentProperties after = before;
  if (!RunDialog(after)) return;

  // The edits and messages below can lead to the window being closed, so from here on it is tested
  // through the guard before use.
  const QPointer<CChildFrame> guard(&window);
  const bool was_sp_midi = IsSpMidi(*sequence);
  windows_.OnEditBegins(window, "Instrument Properties");
  if (!after.sp_midi) {
    if (was_sp_midi) sequence->DestroyMIPEvent();
  } else if (after.priority != before.priority) {
    sequence->PutSPPriority(channel, after.priority);
  }

  const auto program = static_cast<std::uint8_t>(after.program);
  com::ComPtr<tonebase::IMIDIEvent> inserted;
  // With the vibra setting unchanged, only a new program needs writing: into the existing event,
  // which keeps its place in time, or as a new event at time 0 when there is none.
  if (after.vibra == before.vibra) {
    if (after.program != before.program) {
      if (event) {
        event->put_Data1(program);
      } else {
        track->InsertChannelEvent(tonebase::mcProgramChange, channel, 0, program, 0,
                                  inserted.put());
      }
    }
  } else {
    track->EnableVibraAlert(channel, after.vibra ? 1 : 0);
    // Switching the vibra off leaves the channel without any program change.
    if (!after.vibra)
      track->InsertChannelEvent(tonebase::mcProgramChange, channel, 0, program, 0, inserted.put());
  }

  const std::uint8_t target =
      after.percussion ? kPercussionChannel : static_cast<std::uint8_t>(after.channel);
  if (target < 16 && target != channel) {
    // Read after any new priority was written above and before the swap, so the value carried over
    // is the current one. Moving channel 2 with priority 3 to channel 5 writes priority 3 for
    // channel 5.
    const std::int32_t priority = PriorityOf(*sequence, channel);
    if (com::succeeded(track->SwapChannels(channel, target))) {
      if (priority != -1) sequence->PutSPPriority(target, priority);
      if (guard && guard->grid()) guard->grid()->SetChannel(target);
    }
  }
  ClearHistory();

  // Tested again because handling the message sent by ClearHistory may have closed the window.
  if (!guard) return;
  std::uint32_t time = 0;
  // Uses the id the caller named, not the starting program change found above: with a negative id
  // nothing is found, time stays 0 and the grid scrolls to the start.
  if (const auto named = ProgramChangeEvent(*track, program_change_id)) named->get_TimeStamp(&time);
  if (guard->grid()) guard->grid()->ScrollTo(static_cast<std::int32_t>(time), -1);
  guard->UpdateTitle();
  if (pane_) {
    pane_->UpdateWindow(*guard);
    if (was_sp_midi != IsSpMidi(*sequence) || after.priority != before.priority)
      pane_->RequestRefresh();
  }
}

// --- Removal -----------------------------------------------------------------------------------

void ChannelCommands::RemoveChannel(std::uintptr_t window_key, std::int32_t program_change_id) {
  // A key without a window and a window of another kind both end as null here, since casting a
  // null pointer gives null.
  auto* window = dynamic_cast<CChildFrame*>(frame_.windows().FindByKey(window_key));
  if (!window) {
    Warn(str::kNotADocumentWindow);
    return;
  }
  const com::ComPtr<tonebase::IMIDITrack> track = TrackOf(*window);
  if (!track) return;
  const std::uint8_t channel = window->channel();
  bool read = false;
  // With two or more program changes the user chooses: yes removes the whole channel, no removes
  // only the selected program change, cancel does nothing. With fewer, or when the list can't be
  // read and counts as 0, a plain yes or no about the channel is asked.
  if (ProgramChangeCount(*track, channel, &read) >= 2) {
    switch (frame_.prompts().AskYesNoCancel(frame_.String(str::kAskRemoveWhich), {})) {
      case shell::Answer::cancel:
        return;
      case shell::Answer::no:
        if (program_change_id < 0) {
          frame_.prompts().Information(frame_.String(str::kNoProgramChangeSelected));
          return;
        }
        windows_.OnEditBegins(*window, "Remove Program Change");
        if (com::failed(track->DestroyEvent(static_cast<std::uint32_t>(program_change_id))))
          Warn(str::kProgramChangeNotRemoved);
        return;
      // Yes leaves the switch and goes on to the removal of the channel below.
      default:
        break;
    }
  } else if (frame_.prompts().AskYesNo(frame_.String(str::kAskRemoveChannel)) !=
             shell::Answer::yes) {
    return;
  }
  // Solo is switched off while the window and its channel still exist.
  if (window->play_state().solo) windows_.ToggleSolo(*window);
  // Copied before the removal so that the message doesn't have to read it from a window that may
  // be gone by then.
  const std::uint32_t track_id = window->track_id();
  if (com::succeeded(track->RemoveInstrument(channel)))
    msgqueue::send_message(frame_.queue_window(), shell::msg::kChannelRemoved, track_id, channel);
}

}  // namespace ringsmith::editing
