#include "ElevatedInstall.h"

#include "Log.h"
#include "SignedRelease.h"
#include "Spawn.h"
#include "platform/Archive.h"
#include "platform/FileHandle.h"
#include "platform/Signature.h"
#include "support/FileFuncs.h"

#include <QFileInfo>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Brightloom {

namespace {

constexpr int64_t MaxStatementBytes = 64 * 1024;

bool RootOwnedClosed(int fd, bool stickyCounts)
{
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0) return false;
  return (st.st_mode & 022) == 0 || (stickyCounts && (st.st_mode & S_ISVTX));
}

bool Refuse(const QString& why)
{
  LOG(QStringLiteral("Elevated install refused: ") + why);
  return false;
}

// The names of a folder's entries, "." and ".." left out.
std::vector<QByteArray> Entries(int dirFd)
{
  std::vector<QByteArray> names;
  const int dup = ::openat(dirFd, ".", OpenFolderFlags);
  DIR* d = dup < 0 ? nullptr : ::fdopendir(dup);
  if (!d) {
    if (dup >= 0) ::close(dup);
    return names;
  }
  while (dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.emplace_back(e->d_name);
  ::closedir(d);
  return names;
}

// Removes everything below dirFd; links are removed, never entered.
void EmptyAt(int dirFd)
{
  for (const QByteArray& n : Entries(dirFd)) {
    if (::unlinkat(dirFd, n.constData(), 0) == 0) continue;
    TFileHandle sub(::openat(dirFd, n.constData(), OpenFolderFlags));
    if (sub) EmptyAt(sub.Fd);
    ::unlinkat(dirFd, n.constData(), AT_REMOVEDIR);
  }
}

// Copies the file Name, read with the user's rights only and never through a final link, into
// a new file of the staging folder; at most MaxBytes.
bool CopyIn(const TElevatedRequest& R, const QString& Name, int stageFd, const char* as,
            int64_t MaxBytes)
{
  ::setfsgid(R.Group);
  ::setfsuid(R.User);
  TFileHandle in(
      ::open(QFile::encodeName(Name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  const int openError = errno;
  ::setfsuid(0);
  ::setfsgid(0);
  if (!in)
    return Refuse(QStringLiteral("cannot read \"%1\": %2").arg(Name, qt_error_string(openError)));
  struct stat st;
  if (::fstat(in.Fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MaxBytes)
    return Refuse(QStringLiteral("\"%1\" is not a package file").arg(Name));
  TFileHandle out(
      ::openat(stageFd, as, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return Refuse(QStringLiteral("cannot write the staging folder"));
  char buf[64 * 1024];
  int64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(in.Fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Refuse(QStringLiteral("cannot read \"%1\"").arg(Name));
    if (n == 0) break;
    total += n;
    if (total > MaxBytes || ::write(out.Fd, buf, size_t(n)) != n)
      return Refuse(QStringLiteral("cannot copy \"%1\"").arg(Name));
  }
  return ::fsync(out.Fd) == 0;
}

QByteArray ReadAt(int dirFd, const char* name, int64_t maxBytes)
{
  TFileHandle f(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  QByteArray data;
  char buf[64 * 1024];
  ssize_t n;
  while (f && (n = ::read(f.Fd, buf, sizeof buf)) > 0 && data.size() + n <= maxBytes)
    data.append(buf, n);
  return data;
}

QByteArray HashAt(int dirFd, const char* name)
{
  TFileHandle f(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!f) return QByteArray();
  return Signature::HashFile(QStringLiteral("/proc/self/fd/%1").arg(f.Fd));
}

// The statement is signed with our key, for our product, not expired, not older than we are,
// and the staged package is exactly what it signs.
bool CheckStaged(const TElevatedRequest& R, int stageFd)
{
  TSignedRelease s;
  if (!TSignedRelease::FromJson(ReadAt(stageFd, "release", MaxStatementBytes), s))
    return Refuse(QStringLiteral("no release statement"));
  if (const QString why = s.Refusal(R.Key, R.NowUtc); !why.isEmpty()) return Refuse(why);
  if (s.Guid != GUIDText(R.Guid)) return Refuse(QStringLiteral("statement of another product"));
  if (VersionVal(s.Version) < R.OwnVersion)
    return Refuse(QStringLiteral("version %1 is older than the installed one").arg(s.Version));
  struct stat st;
  if (::fstatat(stageFd, "package", &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      uint64_t(st.st_size) != s.Size)
    return Refuse(QStringLiteral("package size differs from the signed size"));
  if (HashAt(stageFd, "package") != s.Hash)
    return Refuse(QStringLiteral("package hash differs from the signed hash"));
  return true;
}

bool Unpack(const QString& ProgName, int stageFd, int filesFd)
{
  TFileHandle package(::openat(stageFd, "package", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  char magic[4] = {};
  if (!package || ::pread(package.Fd, magic, 4, 0) < 0)
    return Refuse(QStringLiteral("package unreadable"));
  const QByteArray exe = QFile::encodeName(ProgName);
  if (QByteArray(magic, 4) == QByteArray("PK\x03\x04", 4)) {
    QString error;
    if (!Archive::ExtractAt(package.Fd, filesFd, &error)) return Refuse(error);
  } else if (::renameat(stageFd, "package", filesFd, exe.constData()) != 0 ||
             ::fchmodat(filesFd, exe.constData(), 0700, 0) != 0) {
    return Refuse(QStringLiteral("cannot stage the program"));
  }
  struct stat st;
  if (::fstatat(filesFd, exe.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    return Refuse(QStringLiteral("the package holds no file named %1").arg(ProgName));
  return true;
}

// An existing file keeps its mode; a new one is 0755 when it is a program, else 0644.
mode_t ModeFor(int targetFd, const char* name, bool program)
{
  struct stat st;
  if (::fstatat(targetFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    return st.st_mode & 0777;
  return program ? 0755 : 0644;
}

bool Place(int fromFd, const QByteArray& name, int toFd, bool program)
{
  struct stat st;
  if (::fstatat(fromFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    return false;
  if (::fchmodat(fromFd, name.constData(), ModeFor(toFd, name.constData(), program), 0) != 0)
    return false;
  // rename(2) swaps the file in one step: a half-written file is never in place.
  if (::renameat(fromFd, name.constData(), toFd, name.constData()) != 0) {
    SetLastError(errno);
    return false;
  }
  return true;
}

// Moves the staged tree into its folder; the program file goes to the installation folder at
// the top level, everything else to the other-files folder.
bool InstallTree(int fromFd, int instFd, int otherFd, const QByteArray& exeName)
{
  for (const QByteArray& n : Entries(fromFd)) {
    struct stat st;
    if (::fstatat(fromFd, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISREG(st.st_mode) && instFd >= 0 && n == exeName) {
      if (!Place(fromFd, n, instFd, true)) return false;
    } else if (S_ISREG(st.st_mode)) {
      if (!Place(fromFd, n, otherFd, false)) return false;
    } else if (S_ISDIR(st.st_mode)) {
      if (::mkdirat(otherFd, n.constData(), 0755) != 0 && errno != EEXIST) return false;
      TFileHandle from(::openat(fromFd, n.constData(), OpenFolderFlags));
      TFileHandle to(::openat(otherFd, n.constData(), OpenFolderFlags));
      if (!from || !to || !RootOwnedClosed(to.Fd, false) ||
          !InstallTree(from.Fd, -1, to.Fd, exeName))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

} // namespace

QString PackageFileName(const QString& ProgName)
{
  return ProgName + QStringLiteral(".package");
}

QString StatementFileName(const QString& ProgName)
{
  return ProgName + QStringLiteral(".release");
}

int OpenRootFolder(const QString& Folder)
{
  const QString clean = QFileInfo(Folder).absoluteFilePath();
  if (!clean.startsWith(u'/')) return -1;
  TFileHandle cur(::open("/", OpenFolderFlags));
  if (!cur || !RootOwnedClosed(cur.Fd, false)) return -1;
  const QStringList parts = clean.split(u'/', Qt::SkipEmptyParts);
  for (qsizetype i = 0; i < parts.size(); ++i) {
    TFileHandle next(::openat(cur.Fd, QFile::encodeName(parts[i]).constData(), OpenFolderFlags));
    // A folder on the way may be sticky (as /tmp is); the folder itself must be closed.
    if (!next || !RootOwnedClosed(next.Fd, i + 1 < parts.size())) return -1;
    cur = std::move(next);
  }
  return cur.Release();
}

int ElevatedInstall(const TElevatedRequest& R)
{
  const QFileInfo exe(R.ExeFile);
  const QString progName = exe.fileName();
  const QByteArray exeName = QFile::encodeName(progName);
  LOG(QStringLiteral("Elevated install into \"%1\"").arg(exe.absolutePath()));
  TFileHandle inst(OpenRootFolder(exe.absolutePath()));
  TFileHandle other(OpenRootFolder(OtherFilesDir(exe.absolutePath() + u'/')));
  if (!inst || !other) {
    Refuse(QStringLiteral("the installation folder is not root's alone"));
    return 1;
  }
  // The staging folder lives in the installation folder, so every move is a rename. One left by
  // an install that was cut short goes first (only root can have made it there).
  const QByteArray stagePrefix = "." + exeName + "-update-";
  for (const QByteArray& n : Entries(inst.Fd)) {
    TFileHandle old(n.startsWith(stagePrefix) ? ::openat(inst.Fd, n.constData(), OpenFolderFlags)
                                              : -1);
    if (!old) continue;
    EmptyAt(old.Fd);
    ::unlinkat(inst.Fd, n.constData(), AT_REMOVEDIR);
  }
  QByteArray stageName;
  for (int attempt = 0; attempt < 16 && stageName.isEmpty(); ++attempt) {
    const QByteArray n = stagePrefix + QByteArray::number(randombytes_random(), 16);
    if (::mkdirat(inst.Fd, n.constData(), 0700) == 0) stageName = n;
  }
  TFileHandle stage(
      stageName.isEmpty() ? -1 : ::openat(inst.Fd, stageName.constData(), OpenFolderFlags));
  struct stat st;
  if (!stage || ::fstat(stage.Fd, &st) != 0 || st.st_uid != 0 || (st.st_mode & 077) != 0) {
    Refuse(QStringLiteral("no private staging folder"));
    return 1;
  }
  const QString dir = R.PackageDir.endsWith(u'/') ? R.PackageDir : R.PackageDir + u'/';
  bool ok = CopyIn(R, dir + StatementFileName(progName), stage.Fd, "release", MaxStatementBytes) &&
            CopyIn(R, dir + PackageFileName(progName), stage.Fd, "package", 0xFFFFFFFFll) &&
            CheckStaged(R, stage.Fd) && ::mkdirat(stage.Fd, "files", 0700) == 0;
  TFileHandle files(ok ? ::openat(stage.Fd, "files", OpenFolderFlags) : -1);
  ok = ok && files && Unpack(progName, stage.Fd, files.Fd);
  if (ok) {
    LOG(QStringLiteral("Moving \"%1\" -> \"%2\"")
            .arg(QString::fromUtf8(stageName), exe.absolutePath()));
    ok = InstallTree(files.Fd, inst.Fd, other.Fd, exeName);
    if (!ok) {
      const int code = GetLastError();
      LOG(QStringLiteral("Move failed: %1 %2")
              .arg(QString::number(uint32_t(code), 16).toUpper().rightJustified(8, u'0'),
                   SysErrorMessage(code)));
    }
  }
  EmptyAt(stage.Fd);
  ::unlinkat(inst.Fd, stageName.constData(), AT_REMOVEDIR);
  return ok ? 0 : 1;
}

} // namespace Brightloom
