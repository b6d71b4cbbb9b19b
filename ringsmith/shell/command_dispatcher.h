#pragma once
// The frame's command routing: every menu item, accelerator and toolbar button carries its
// command identifier, and one dispatcher runs the handler registered for it. Document windows and
// the side pane reach the same handlers by posting WM_COMMAND with the id to the frame's queue
// window (PostCommand), so a command never depends on who asked for it. Later parts register
// handlers for the ids they own; an id without a handler does nothing.

#include <functional>
#include <map>

#include "platform/msgqueue/message.h"
#include "ringsmith/shell/command_ids.h"

namespace ringsmith::shell {

class CommandDispatcher {
 public:
  using Handler = std::function<void(CommandId)>;

  // Registers (or replaces) the handler of one id, or of the ids first to last.
  void Register(CommandId id, std::function<void()> handler);
  void RegisterRange(CommandId first, CommandId last, Handler handler);

  // Runs the handler of id; false when there is none. UI thread.
  bool Dispatch(CommandId id) const;
  bool HasHandler(CommandId id) const;

 private:
  struct Range {
    CommandId last;
    Handler handler;
  };
  std::map<CommandId, Range> ranges_;  // by first id
};

// Posts the command to the frame's window (any thread); false when the frame is gone.
bool PostCommand(msgqueue::WindowId frame, CommandId id);

// The user-interface state of commands: enabled and checked flags, applied to the menus and the
// toolbar on idle. An id that is not in the table keeps whatever state its action has.
class UpdateUiTable {
 public:
  enum Target : unsigned { kMenu = 1, kToolbar = 2 };
  struct State {
    unsigned targets = kMenu;
    bool enabled = true;
    bool checked = false;
  };

  void Add(CommandId id, unsigned targets);
  void SetEnabled(CommandId id, bool enabled);
  void SetChecked(CommandId id, bool checked);
  // An id not in the table answers enabled and unchecked.
  bool IsEnabled(CommandId id) const;
  bool IsChecked(CommandId id) const;
  bool Contains(CommandId id) const { return states_.count(id) != 0; }

  const std::map<CommandId, State>& states() const { return states_; }

 private:
  std::map<CommandId, State> states_;
};

}  // namespace ringsmith::shell
