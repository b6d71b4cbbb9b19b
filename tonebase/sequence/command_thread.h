#pragma once
// Marks the worker thread of an asynchronous command. The worker changes the tracks while the
// sequence's own thread goes on dispatching messages, so it must never call a listener: its
// changes are reported once, at the end, on the thread that started the command. The notifiers
// ask OnCommandWorkerThread() and stay silent there, whichever track operation the command ends
// up in (the SP-MIDI upkeep of the channel counters included).

namespace tonebase {

namespace detail {
// In the static TLS block of the library (initial-exec): a dynamically loaded library's
// thread-local data otherwise comes from malloc on first use in each thread, which
// LeakSanitizer's thread walk of this toolchain misreads and dies on at exit.
inline thread_local bool on_command_worker __attribute__((tls_model("initial-exec"))) = false;
}  // namespace detail

inline bool OnCommandWorkerThread() {
  return detail::on_command_worker;
}

// Marks the calling thread as a command worker for its lifetime.
class CommandWorkerScope {
 public:
  CommandWorkerScope() { detail::on_command_worker = true; }
  ~CommandWorkerScope() { detail::on_command_worker = false; }
  CommandWorkerScope(const CommandWorkerScope&) = delete;
  CommandWorkerScope& operator=(const CommandWorkerScope&) = delete;
};

}  // namespace tonebase
