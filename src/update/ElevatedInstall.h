#pragma once
// The elevated half of an update of a protected installation. pkexec runs the installed,
// root-owned program with "/ELEVATED"; that process trusts nothing the user owns. It copies the
// package and its signed statement into a staging folder that only root can reach, checks both
// there against the key built into it, unpacks there, and moves the files into its own
// installation folder: all or nothing, each replaced file kept until the end and put back on any
// failure (or by the next run when this one was killed). One install at a time holds the
// installation's lock, a root-only file in that folder. It never starts anything and ends with a
// status.
#include "AutoUpdate.h"

#include <QString>
#include <QUuid>
#include <functional>
#include <sys/types.h>

namespace Brightloom {

struct TElevatedRequest
{
  QUuid Guid;
  QString ExeFile;    // the running program: its folder is the installation folder
  QString PackageDir; // the user's update folder holding <name>.package and <name>.release
  uid_t User = 0;     // PKEXEC_UID: the files are read with this user's rights only
  gid_t Group = 0;
  // The installed version, read once the installation is locked (another install may change it
  // until then); a version that is not higher is refused.
  std::function<TVersion()> InstalledVersion;
  QByteArray Key;
  int64_t NowUtc = 0;
  // Who the staging folders and the lock must belong to: the running elevated user.
  uid_t Owner = 0;
  // How long the install waits for another install's lock, and for the child that opens a file
  // with the user's rights (it is killed then).
  int LockTimeoutMs = 120 * 1000;
  int ChildTimeoutMs = 30 * 1000;
};

// 0 when installed; 1 when refused or failed (the reason is logged), and the installation is
// then as it was.
int ElevatedInstall(const TElevatedRequest& R);

// For the elevated process, before the install: umask 022, SIGPIPE ignored, the signals of a
// terminal or a hang-up held until the process ends, the open-file limit raised to its maximum.
void PrepareElevatedProcess();

// Opens Folder for root's use: every folder on the way belongs to root and can be written by
// nobody else (a sticky folder such as /tmp counts as closed); -1 when not.
int OpenRootFolder(const QString& Folder);

// Package files in the user's update folder, by program name.
QString PackageFileName(const QString& ProgName);
QString StatementFileName(const QString& ProgName);

} // namespace Brightloom
