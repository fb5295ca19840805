/*
 * Starts other programs for the update. ShellExec turns a verb, file name and parameter text into
 * an argument list, spawns it, and leaves a detached thread to reap the child or report its start
 * and end; "runas" instead waits for the elevation command and maps its exit status to an error.
 * TryRunUnelevated forks a child that drops to the requesting user and forks again to run the
 * program, sending failures back through a pipe that AwaitChild watches with a time limit.
 */
#include "Spawn.h"

#include "support/FileFuncs.h"
#include "support/Types.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Brightloom {

QString ShellExecVerb;
int ShellExecFlags = 5;
unsigned TimeOutValue = 3600000;
QString ShellExecElevator = QStringLiteral("pkexec");

namespace {

thread_local int LastError = 0;

// How long the child that starts a program with the user's rights may take.
constexpr int UnelevatedStartTimeoutMs = 30 * 1000;

// pkexec: 126 the user dismissed the request, 127 not authorised or failed.
int ElevationError(int status)
{
  // Any other outcome, a non-zero exit or a death by signal, is reported as EACCES.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
  return EACCES;
}

struct TArgv
{
  std::vector<QByteArray> Bytes;
  std::vector<char*> Ptrs;
  explicit TArgv(const QStringList& args)
  {
    for (const QString& a : args) Bytes.push_back(a.toLocal8Bit());
    // Pointers are taken only after Bytes has stopped growing, and the trailing null ends the list
    // as posix_spawnp and execv expect.
    for (QByteArray& b : Bytes) Ptrs.push_back(b.data());
    Ptrs.push_back(nullptr);
  }
};

// Starts args[0] (looked up in PATH when it has no folder); the child's pid, or 0 with errno set.
pid_t Start(const QStringList& args)
{
  TArgv argv(args);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv.Ptrs[0], nullptr, nullptr, argv.Ptrs.data(), environ);
  if (rc != 0) {
    errno = rc;
    return 0;
  }
  return pid;
}

void Reap(pid_t pid)
{
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Reports the start and the end of a process through the ended flag or the event.
void Watch(pid_t pid, const QString& fileName, TSpawnEvent event, QObject* sender, bool* endedFlag)
{
  auto report = [=](const TSpawnArgs& a) {
    // An ended flag wins over the event: it reads false after the start and true after the end.
    if (endedFlag) {
      *endedFlag = a.Action == TSpawnAction::saEnded;
    } else if (event) {
      // The event runs on the application's thread while the watcher waits for it to return;
      // without an application object it is not delivered.
      if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [=] { event(sender, a); }, Qt::BlockingQueuedConnection);
    }
  };
  std::thread([=] {
    report({TSpawnAction::saStarted, fileName, pid, -1});
    int status = 0, code = -1;
    pid_t w;
    while ((w = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // ExitCode stays -1 unless the child exited normally, for instance when a signal ended it.
    if (w == pid && WIFEXITED(status)) code = WEXITSTATUS(status);
    report({TSpawnAction::saEnded, fileName, pid, code});
  }).detach();
}

bool IsExecutable(const QString& fileName)
{
  const QFileInfo fi(fileName);
  return fi.isFile() && fi.isExecutable();
}

} // namespace

int GetLastError()
{
  return LastError;
}

void SetLastError(int Code)
{
  LastError = Code;
}

QString SysErrorMessage(int Code)
{
  return QString::fromLocal8Bit(strerror(Code));
}

bool AwaitChild(pid_t Pid, int Fd, int TimeoutMs)
{
  using namespace std::chrono;
  const steady_clock::time_point deadline = steady_clock::now() + milliseconds(TimeoutMs);
  auto left = [&deadline] {
    return int(
        std::max<int64_t>(0, duration_cast<milliseconds>(deadline - steady_clock::now()).count()));
  };
  bool ready = false;
  for (;;) {
    pollfd p{Fd, POLLIN, 0};
    // Readable means an error code has arrived or every writer has closed its end; after an
    // interruption poll is restarted with the time still left.
    const int n = ::poll(&p, 1, left());
    if (n > 0) ready = true;
    if (n >= 0 || errno != EINTR) break;
  }
  int status = 0;
  // Then the child is reaped without blocking, trying every 5 ms until it has ended or the
  // deadline is reached.
  while (ready) {
    const pid_t w = ::waitpid(Pid, &status, WNOHANG);
    if (w == Pid) return true;
    // Not a child of ours (any more): nothing to kill.
    if (w < 0 && errno != EINTR) return false;
    if (left() == 0) break;
    const timespec pause{0, 5 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(Pid, SIGKILL);
  // After a time-out the child has been killed; the blocking wait reaps it so it leaves no zombie.
  while (::waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

QStringList SplitParameters(const QString& Tail)
{
  QStringList out;
  QString cur;
  bool inWord = false, quoted = false;
  for (qsizetype i = 0; i < Tail.size(); ++i) {
    const QChar c = Tail[i];
    // Example: x "a ""q"" b" "" splits into x, a "q" b and an empty argument.
    if (c == u'"' && quoted && i + 1 < Tail.size() && Tail[i + 1] == u'"') {
      cur += c; // a doubled quote inside quotes stands for one
      ++i;
    } else if (c == u'"') {
      // A quote toggles grouping and also marks a word as started, which is how "" alone becomes
      // an empty argument.
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == u' ' || c == u'\t')) {
      if (inWord) out << cur;
      cur.clear();
      inWord = false;
    } else {
      cur += c;
      inWord = true;
    }
  }
  if (inWord) out << cur;
  return out;
}

bool ShellExec(const QString& Verb, const QString& FileName, const QString& Tail,
               const TSpawnEvent& Event, QObject* Sender, bool* EndedFlag, pid_t* ProcessHandle,
               bool Hide)
{
  Q_ASSERT_X(!(Event && EndedFlag), "ShellExec", "ShellExec called with both Event and EndedFlag!");
  if (Event && EndedFlag)
    throw EArgumentException(QStringLiteral("ShellExec called with both Event and EndedFlag!"));
  SetLastError(0);
  ShellExecFlags = 5;
  (void)Hide; // programs started here have no window state to pass on
  if (ProcessHandle) *ProcessHandle = 0;
  StdOutputDebugStr(
      (QStringLiteral("Executing ") + QuotedFileName(FileName, true, true, true) + u' ' + Tail)
          .trimmed());

  QStringList args = SplitParameters(Tail);
  const QString verb = Verb.toLower();
  bool elevate = false;
  // The elevation command is split so the setting may carry its own arguments; the absolute
  // program path goes before the parameters, and its existence is not checked on this path.
  if (verb == QStringLiteral("runas")) {
    args.prepend(QFileInfo(FileName).absoluteFilePath());
    args = SplitParameters(ShellExecElevator) + args;
    elevate = true;
  } else if (!FileName.contains(QStringLiteral("://")) && !QFileInfo::exists(FileName)) {
    errno = ENOENT;
    args.clear();
  } else if (verb == QStringLiteral("open") || (verb.isEmpty() && !IsExecutable(FileName))) {
    // Documents and folders open in the user's chosen program.
    args = QStringList{QStringLiteral("xdg-open"), FileName};
  } else if (!verb.isEmpty()) {
    errno = EINVAL;
    args.clear();
  } else {
    // A bare name gets ./ so posix_spawnp runs the file in the current folder instead of searching
    // PATH.
    args.prepend(FileName.contains(u'/') ? FileName : QStringLiteral("./") + FileName);
  }

  pid_t pid = args.isEmpty() ? 0 : Start(args);
  int error = pid ? 0 : errno;
  // The elevated path blocks until the elevation command ends and gives neither a process handle
  // nor an event.
  if (pid && elevate) {
    // The elevation is known to have worked only once the elevation command ends: it ends
    // when the authorised program (the installer, which never waits) has ended.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    error = ElevationError(status);
  } else if (pid) {
    if (Event || EndedFlag)
      Watch(pid, FileName, Event, Sender, EndedFlag);
    else
      Reap(pid);
    if (ProcessHandle) *ProcessHandle = pid;
  }
  if (error) {
    StdOutputDebugStr(
        QStringLiteral("Error %1 (%2)")
            .arg(QString::number(uint32_t(error), 16).toUpper().rightJustified(8, u'0'),
                 SysErrorMessage(error)));
    SetLastError(error);
    return false;
  }
  return true;
}

bool ShellExec(const QString& Verb, const QString& FileName, const QString& Tail,
               const TSpawnEvent& Event, QObject* Sender, bool Hide)
{
  return ShellExec(Verb, FileName, Tail, Event, Sender, nullptr, nullptr, Hide);
}

bool ShellExec(const QString& FileName, const QString& Tail, const TSpawnEvent& Event,
               QObject* Sender, bool* EndedFlag, bool Hide)
{
  // Cleared before the call, so the verb applies to this one call only.
  const QString verb = ShellExecVerb;
  ShellExecVerb.clear();
  return ShellExec(verb, FileName, Tail, Event, Sender, EndedFlag, nullptr, Hide);
}

bool ShellExec(const QString& FileName, const QString& Tail, const TSpawnEvent& Event,
               QObject* Sender, bool Hide)
{
  // "open" as the file name means Tail is the document, opened with no parameters.
  if (FileName == QStringLiteral("open"))
    return ShellExec(QStringLiteral("open"), Tail, QString(), Event, Sender, Hide);
  return ShellExec(FileName, Tail, Event, Sender, nullptr, Hide);
}

bool TryRunUnelevated(const QString& Prog, const QString& Tail, const QString& StartupDir)
{
  SetLastError(0);
  TArgv argv(QStringList{Prog} + SplitParameters(Tail));
  const QByteArray dir = QFile::encodeName(StartupDir);
  const QByteArray uidText = qgetenv("PKEXEC_UID");
  bool uidOk = false;
  const uid_t uid = uid_t(uidText.toUInt(&uidOk));
  // Rights are dropped only when running as root and PKEXEC_UID holds a number; otherwise the
  // program runs as this process's user.
  const bool drop = geteuid() == 0 && uidOk;
  passwd* pw = drop ? getpwuid(uid) : nullptr;
  if (drop && !pw) {
    SetLastError(ESRCH);
    return false;
  }
  const QByteArray home = pw ? QByteArray(pw->pw_dir) : QByteArray();
  const QByteArray user = pw ? QByteArray(pw->pw_name) : QByteArray();
  const gid_t gid = pw ? pw->pw_gid : 0;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    SetLastError(errno);
    return false;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    int err = 0;
    // Supplementary groups, then group, then user: once setuid has given up root the groups could
    // no longer be changed.
    if (drop && (initgroups(user.constData(), gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
      err = errno;
    if (!err && drop) {
      setenv("HOME", home.constData(), 1);
      setenv("USER", user.constData(), 1);
      setenv("LOGNAME", user.constData(), 1);
      unsetenv("PKEXEC_UID");
    }
    // The folder is entered after the rights are dropped, so the user must be able to reach it.
    if (!err && !dir.isEmpty() && chdir(dir.constData()) != 0) err = errno;
    if (!err) {
      // A second fork, so the program is nobody's child that anyone waits for.
      const pid_t grandchild = fork();
      if (grandchild == 0) {
        // execv does not search PATH, so Prog needs a path. A successful exec closes the write end
        // (O_CLOEXEC); a failed one sends its errno down the pipe.
        execv(argv.Ptrs[0], argv.Ptrs.data());
        err = errno;
        (void)!write(fds[1], &err, sizeof err);
        _exit(127);
      }
      if (grandchild < 0) err = errno;
    }
    if (err) (void)!write(fds[1], &err, sizeof err);
    // The child ends at once, so the parent's wait covers only its set-up and the grandchild's
    // exec, not the program's run.
    _exit(0);
  }
  close(fds[1]);
  if (child < 0) {
    SetLastError(errno);
    close(fds[0]);
    return false;
  }
  // The child runs with the user's rights (its user database look-up may hang): the wait for it
  // is bounded.
  if (!AwaitChild(child, fds[0], UnelevatedStartTimeoutMs)) {
    close(fds[0]);
    SetLastError(ETIMEDOUT);
    return false;
  }
  int err = 0;
  // End of file without data means the exec succeeded; a whole error word means the child or
  // grandchild failed.
  const ssize_t n = read(fds[0], &err, sizeof err);
  close(fds[0]);
  if (n == sizeof err && err) {
    SetLastError(err);
    return false;
  }
  return true;
}

} // namespace Brightloom
