#pragma once
// The property that makes undo trustworthy: a random script of edits on a document, then undo of
// everything must give back the saved bytes of the document before the script, and redo of
// everything those after it. The edits go through the library's own operations and its
// asynchronous commands, the history hears them as the editor's does. A run is fixed by its seed:
// a failure names the seed, the document and every edit of the script.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/msgqueue/message_queue.h"
#include "ringsmith/editing/undo/undo_history.h"
#include "ringsmith/shell/sequence_sink.h"
#include "tests/ringsmith/editing/undo/undo_test_support.h"
#include "tonebase/midi_sequence.h"

namespace undo_test {

struct ScriptResult {
  bool passed = true;
  // Seed, document, the failing stage and the script, one edit a line.
  std::string report;
  std::size_t edits = 0;
  // The saved bytes at the four moments; filled on a failure.
  std::vector<std::uint8_t> original, undone, edited, redone;
};

class UndoScriptRunner {
 public:
  // library_path: the Tonebase library; samples: the folder of the shipped ringtones.
  UndoScriptRunner(const std::string& library_path, std::string samples);
  ~UndoScriptRunner();
  bool ready() const { return ready_; }
  const std::string& error() const { return error_; }

  // One script from seed: its document (a shipped sample or a generated file), 1 to max_edits
  // edits, the undo and the redo of all of them. cut: only the first cut edits of the script run
  // (the same edits as in the whole script), to find the shortest failing start.
  ScriptResult Run(std::uint64_t seed, int max_edits = 200, std::size_t cut = SIZE_MAX);

 private:
  struct Script;
  bool LoadDocument(std::mt19937_64& random, Script& script);
  bool GenerateDocument(std::mt19937_64& random);
  void Edit(std::mt19937_64& random, Script& script);
  std::vector<std::uint8_t> Bytes();
  void Pump();

  std::unique_ptr<msgqueue::MessageQueue> queue_;
  com::ComPtr<tonebase::IMIDISequence> sequence_;
  com::ComPtr<ringsmith::shell::CMidiAppSequenceSink> sink_;
  TestHost host_;
  std::unique_ptr<ringsmith::editing::CUndoHistory> history_;
  std::unique_ptr<AsyncCommands> commands_;
  std::vector<std::string> samples_;
  bool ready_ = false;
  std::string error_;
};

}  // namespace undo_test
