#pragma once
// The program's entry: the command line, the message queue joined to the Qt loop, the resource
// library from the program's folder (a warning and no texts when it is missing), the main frame
// and its creation, the loop, and the teardown in a fixed order. Exit codes: 1 after the frame
// closed normally, 0 when the program could not start (no document sequence, no frame window),
// 2 for a usage error; --help and --version answer 0.

#include <QString>
#include <functional>
#include <memory>

namespace ringsmith::shell {

class CMainFrame;
class UserPrompts;

struct ProgramHooks {
  // Replaces the real dialogs (tests); null: the real ones.
  UserPrompts* prompts = nullptr;
  // The folder to load the resource library from; empty: the program's folder.
  QString resource_folder;
  // The parts of the editor built on the frame (document windows, undo), installed once the
  // frame is created, before anything else sees it. What it answers is kept while the frame
  // runs and released before the frame goes, while the document is still there.
  std::function<std::shared_ptr<void>(CMainFrame&)> install_parts;
  // Called once the frame is created, before the loop runs (tests drive it from here).
  std::function<void(CMainFrame&)> on_frame_created;
};

// argc/argv as main received them. Makes the QApplication unless one exists (tests).
int RunProgram(int argc, char** argv, const ProgramHooks& hooks = {});

}  // namespace ringsmith::shell
