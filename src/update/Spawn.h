#pragma once
// Starting other programs for the update: detached, with an optional verb ("open" hands a
// document to xdg-open, "runas" goes through the elevation command), or unelevated as the
// user who asked for the elevation.
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <sys/types.h>

namespace Brightloom {

// Verb for the next verb-less ShellExec call; consumed by that call.
extern QString ShellExecVerb;
// Window show state when not hidden; set to 5 (show normally) by every call.
extern int ShellExecFlags;
// Time-out of a waiting runner, in milliseconds.
extern unsigned TimeOutValue;
// The command that "runas" goes through (a setting; tests put a stub in its place).
extern QString ShellExecElevator;

enum class TSpawnAction { saStarted, saEnded };
struct TSpawnArgs
{
  TSpawnAction Action = TSpawnAction::saStarted;
  QString FileName;
  pid_t Handle = 0;
  int ExitCode = -1;
};
using TSpawnEvent = std::function<void(QObject* Sender, const TSpawnArgs& Args)>;

// The last system error code of this module's calls (an errno value) and its message.
int GetLastError();
void SetLastError(int Code);
QString SysErrorMessage(int Code);

bool ShellExec(const QString& Verb, const QString& FileName, const QString& Tail,
               const TSpawnEvent& Event, QObject* Sender, bool* EndedFlag, pid_t* ProcessHandle,
               bool Hide);
bool ShellExec(const QString& Verb, const QString& FileName, const QString& Tail,
               const TSpawnEvent& Event, QObject* Sender, bool Hide);
bool ShellExec(const QString& FileName, const QString& Tail, const TSpawnEvent& Event,
               QObject* Sender, bool* EndedFlag, bool Hide);
bool ShellExec(const QString& FileName, const QString& Tail, const TSpawnEvent& Event = nullptr,
               QObject* Sender = nullptr, bool Hide = false);

// Starts Prog without the rights of an elevated caller: as the user in PKEXEC_UID when this
// process is root, otherwise as this process's own user.
bool TryRunUnelevated(const QString& Prog, const QString& Tail,
                      const QString& StartupDir = QString());

// Waits, TimeoutMs at the most in all, until Fd can be read (or its writers are gone) and the
// child Pid has ended; on time-out the child is killed. The child is reaped either way. False on
// time-out.
bool AwaitChild(pid_t Pid, int Fd, int TimeoutMs);

// The parameter text split into arguments: blanks separate, double quotes group and vanish,
// and inside them a doubled double quote stands for one ("" alone is an empty argument).
QStringList SplitParameters(const QString& Tail);

} // namespace Brightloom
