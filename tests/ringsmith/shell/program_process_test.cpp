// The built program as a process: what its command line answers without opening a window.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include "tests/ringsmith/shell/shell_test_support.h"

namespace {

// The code stays -1 unless the program ended normally, so a crash or a hang can never match an
// expected exit code such as 0 or 2.
struct ProcessResult {
  int code = -1;
  QString out;
  QString err;
};

ProcessResult RunProgram(const QStringList& args) {
  QProcess process;
  process.start(shell_test::ProgramFolder() + "/ringsmith", args);
  ProcessResult run;
  // A program that could not be started also makes this wait return false, so it gives the same
  // default result as one still running after 30 seconds.
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

TEST(ProgramProcess, HelpVersionAndAnUnknownOptionAnswerWithoutAWindow) {
  const ProcessResult help = RunProgram({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.startsWith("usage: ringsmith [RINGTONE]")) << help.out.toStdString();
  const ProcessResult version = RunProgram({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "ringsmith (Ringsmith Studio) 0.1.0\n");
  // The file name after the bad option changes nothing: the complaint goes to the error stream
  // alone, with exit code 2.
  const ProcessResult bad = RunProgram({"--no-such-option", "x.mid"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_TRUE(bad.err.contains("unknown option --no-such-option")) << bad.err.toStdString();
  EXPECT_TRUE(bad.out.isEmpty());
}

}  // namespace
