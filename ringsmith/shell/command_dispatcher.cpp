/*
 * Routes command ids to handlers and keeps the enabled and checked flags of commands. Handlers are
 * stored by the first id of their range. UpdateUiTable is independent of them; its setters ignore
 * ids that were not added before.
 */
#include "ringsmith/shell/command_dispatcher.h"

#include "platform/msgqueue/window.h"

namespace ringsmith::shell {

void CommandDispatcher::Register(CommandId id, std::function<void()> handler) {
  RegisterRange(id, id, [handler = std::move(handler)](CommandId) { handler(); });
}

// Ranges must not overlap: with 10 to 20 and then 15 alone, id 16 finds the entry for 15 and has
// no handler.
void CommandDispatcher::RegisterRange(CommandId first, CommandId last, Handler handler) {
  ranges_[first] = Range{last, std::move(handler)};
}

bool CommandDispatcher::Dispatch(CommandId id) const {
  // Finds the last range starting at or below id: with ranges 100 to 110 and 200 to 210, id 105
  // steps back from 200 to 100 and matches, while 115 fails the end test.
  auto it = ranges_.upper_bound(id);
  if (it == ranges_.begin()) return false;
  --it;
  if (id > it->second.last || !it->second.handler) return false;
  // A copy: the handler may register anew while it runs.
  const Handler handler = it->second.handler;
  handler(id);
  return true;
}

bool CommandDispatcher::HasHandler(CommandId id) const {
  auto it = ranges_.upper_bound(id);
  if (it == ranges_.begin()) return false;
  --it;
  return id <= it->second.last && it->second.handler;
}

bool PostCommand(msgqueue::WindowId frame, CommandId id) {
  return msgqueue::post_message(frame, WM_COMMAND, id);
}

// Adding an id again changes only its targets; its flags stay.
void UpdateUiTable::Add(CommandId id, unsigned targets) {
  states_[id].targets = targets;
}

void UpdateUiTable::SetEnabled(CommandId id, bool enabled) {
  if (auto it = states_.find(id); it != states_.end()) it->second.enabled = enabled;
}

void UpdateUiTable::SetChecked(CommandId id, bool checked) {
  if (auto it = states_.find(id); it != states_.end()) it->second.checked = checked;
}

bool UpdateUiTable::IsEnabled(CommandId id) const {
  auto it = states_.find(id);
  return it == states_.end() || it->second.enabled;
}

bool UpdateUiTable::IsChecked(CommandId id) const {
  auto it = states_.find(id);
  return it != states_.end() && it->second.checked;
}

}  // namespace ringsmith::shell
