/*
 * Tests for starting programs. SplitParameters turns a command line into arguments by its quoting
 * rules. ShellExec starts a program detached, reports failures through GetLastError and the debug
 * output, and can go through the ShellExecElevator command. TryRunUnelevated starts a program too,
 * and AwaitChild waits a bounded time for a child and always reaps it. A small shell script
 * records the arguments it received, so tests can compare them with what was passed.
 */
#include "update/Spawn.h"

#include "support/Types.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Brightloom;

namespace {

// A program that writes the number of its arguments and then each argument, one a line, to
// "out" in its own folder.
QString ArgsScript(const QTemporaryDir& dir)
{
  // The blank in the script's name means the path only works when passed as a single argument.
  const QString script = dir.filePath(QStringLiteral("echo args"));
  QFile f(script);
  f.open(QIODevice::WriteOnly);
  // Writing to out.tmp and then renaming it makes "out" appear only once it is complete, so
  // WaitFor never reads half a file.
  f.write("#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; } > "
          "\"$(dirname \"$0\")/out.tmp\"\n"
          "mv \"$(dirname \"$0\")/out.tmp\" \"$(dirname \"$0\")/out\"\n");
  f.close();
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return script;
}

// What the program wrote; "(not run)" when it never wrote anything.
QByteArray WaitFor(const QString& name)
{
  // Polls for at most 400 × 25 ms = 10 s.
  for (int i = 0; i < 400 && !QFile::exists(name); ++i) QThread::msleep(25);
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(not run)");
}

} // namespace

TEST(Spawn, ParametersAreSplitAsTheCommandLineJoinsThem)
{
  const std::pair<QString, QStringList> cases[] = {
      {QString(), {}},
      {QStringLiteral("  a  b "), {QStringLiteral("a"), QStringLiteral("b")}},
      {QStringLiteral("\"b c\" /X=\"/p q/r\" \"\""),
       {QStringLiteral("b c"), QStringLiteral("/X=/p q/r"), QString()}},
      // Inside quotes a doubled quote is one; outside, quotes only group.
      {QStringLiteral("\"say \"\"hi\"\"\" \"\"\"\" a\"\"b"),
       {QStringLiteral("say \"hi\""), QStringLiteral("\""), QStringLiteral("ab")}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(SplitParameters(in), out) << in.toStdString();
}

TEST(Spawn, StartsDetachedAndReportsFailures)
{
  QTemporaryDir dir;
  const QString script = ArgsScript(dir);
  QStringList debug;
  const auto saved = Types::OutputDebugString;
  // Collects the debug lines ShellExec writes; the saved function is put back at the end.
  Types::OutputDebugString = [&debug](const QString& s) { debug << s; };

  // Cleared first, so the value checked afterwards must come from this call.
  ShellExecFlags = 0;
  EXPECT_TRUE(ShellExec(script, QStringLiteral("one \"two three\"")));
  EXPECT_EQ(WaitFor(dir.filePath(QStringLiteral("out"))), "2\n[one]\n[two three]\n");
  EXPECT_EQ(ShellExecFlags, 5);
  EXPECT_EQ(debug.value(0), QStringLiteral("Executing \"%1\" one \"two three\"").arg(script));

  QFile::remove(dir.filePath(QStringLiteral("out")));
  EXPECT_TRUE(ShellExec(script, QString()));
  EXPECT_EQ(WaitFor(dir.filePath(QStringLiteral("out"))), "0\n");

  debug.clear();
  EXPECT_FALSE(ShellExec(dir.filePath(QStringLiteral("missing")), QString()));
  EXPECT_NE(GetLastError(), 0);

  // The elevation command refuses (as pkexec does when the user dismisses it).
  ShellExecElevator = QStringLiteral("false");
  EXPECT_FALSE(ShellExec(QStringLiteral("runas"), script, QString(), nullptr, nullptr, false));
  EXPECT_EQ(GetLastError(), EACCES);
  EXPECT_EQ(debug.last(), QStringLiteral("Error 0000000D (%1)").arg(SysErrorMessage(EACCES)));
  ShellExecElevator = QStringLiteral("env");
  EXPECT_TRUE(
      ShellExec(QStringLiteral("runas"), script, QStringLiteral("x"), nullptr, nullptr, false));
  EXPECT_EQ(WaitFor(dir.filePath(QStringLiteral("out"))), "1\n[x]\n");
  ShellExecElevator = QStringLiteral("pkexec");

  // The verb is taken once from ShellExecVerb.
  ShellExecVerb = QStringLiteral("nosuchverb");
  // An unknown verb makes the start fail, and ShellExecVerb is emptied after one use.
  EXPECT_FALSE(ShellExec(script, QString(), nullptr, nullptr, nullptr, false));
  EXPECT_TRUE(ShellExecVerb.isEmpty());
  Types::OutputDebugString = saved;
}

TEST(Spawn, UnelevatedStartRunsTheProgram)
{
  QTemporaryDir dir;
  const QString script = ArgsScript(dir);
  EXPECT_TRUE(TryRunUnelevated(script, QStringLiteral("a \"b c\""), dir.path()));
  EXPECT_EQ(WaitFor(dir.filePath(QStringLiteral("out"))), "2\n[a]\n[b c]\n");
  EXPECT_FALSE(TryRunUnelevated(dir.filePath(QStringLiteral("missing")), QString()));
  EXPECT_EQ(GetLastError(), ENOENT);
}

// Each case forks a child that may write one byte into a pipe and may exit, or else pauses for
// ever. Awaited cases get 30 s, and hanging ones only 200 ms, so the test does not stall.
TEST(Spawn, AChildIsWaitedForOnlyAsLongAsAllowed)
{
  const struct
  {
    const char* name;
    bool answers, ends, awaited;
  } cases[] = {
      {"answers and ends", true, true, true},
      {"ends without a word", false, true, true},
      {"answers, then hangs", true, false, false},
      {"hangs without a word", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    // O_CLOEXEC keeps the pipe from leaking into anything the process starts later.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      if (c.answers) (void)!::write(fds[1], "x", 1);
      if (c.ends) ::_exit(0);
      for (;;) ::pause();
    }
    ::close(fds[1]);
    EXPECT_EQ(AwaitChild(child, fds[0], c.awaited ? 30000 : 200), c.awaited);
    // Reaped either way, killed when it hung.
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    ::close(fds[0]);
  }
}
