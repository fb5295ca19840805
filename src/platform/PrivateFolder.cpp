/*
 * Keeps a folder private and reaches its files only through one open descriptor. The constructor
 * opens the folder without following links, checks owner, kind and mode on that descriptor, and
 * raises when it is not the user's own. Each later call (Open, Files, FileTime, Remove, Rename)
 * works relative to that descriptor through the *at system calls and takes plain names only.
 * Renaming or swapping the path afterwards therefore cannot redirect them. PrivateFolderProblem
 * runs the same checks on a path without opening it, for telling the user beforehand.
 */
#include "platform/PrivateFolder.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace Brightloom {

namespace {

QString Tr(const char* text)
{
  return QCoreApplication::translate("PrivateFolder", text);
}

// Takes the error number as a value, so callers must save errno before any other call can change
// it.
QString SystemError(int err)
{
  return QString::fromLocal8Bit(std::strerror(err));
}

// Why a folder with this status is not private; empty when it is.
QString Problem(const QString& path, const struct stat& st)
{
  // The status comes from lstat or from fstat on an open descriptor, so a link is seen as a link;
  // it is checked first because a link's own mode says nothing about its target.
  if (S_ISLNK(st.st_mode))
    return Tr(QT_TRANSLATE_NOOP("PrivateFolder", "\"%1\" is a symbolic link.")).arg(path);
  if (!S_ISDIR(st.st_mode))
    return Tr(QT_TRANSLATE_NOOP("PrivateFolder", "\"%1\" is not a folder.")).arg(path);
  if (st.st_uid != ::geteuid())
    return Tr(QT_TRANSLATE_NOOP("PrivateFolder", "\"%1\" belongs to another user.")).arg(path);
  // The mask keeps the setuid, setgid and sticky bits, so 02700 fails as well as 0755; the mode is
  // printed in octal padded to four digits, 0755 showing as "0755".
  if ((st.st_mode & 07777) != 0700)
    return Tr(QT_TRANSLATE_NOOP("PrivateFolder",
                                "\"%1\" is open to other users (its mode is %2, not 0700)."))
        .arg(path)
        .arg(QString::number(st.st_mode & 07777, 8).rightJustified(4, u'0'));
  return QString();
}

[[noreturn]] void Raise(const QString& reason)
{
  throw std::runtime_error(reason.toStdString());
}

} // namespace

// An empty name, a slash or a NUL would reach another place than a direct entry of the folder, and
// "." or ".." name the folder or its parent.
bool PlainFileName(const QString& name)
{
  return !name.isEmpty() && !name.contains(u'/') && !name.contains(QChar(0)) &&
         name != QStringLiteral(".") && name != QStringLiteral("..");
}

QString PrivateFolderProblem(const QString& path)
{
  struct stat st;
  // lstat, not stat, so a symbolic link at Path is reported as such; a missing path counts as no
  // problem because the constructor with make creates it private.
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
    return errno == ENOENT ? QString()
                           : Tr(QT_TRANSLATE_NOOP("PrivateFolder", "Cannot open \"%1\": %2"))
                                 .arg(path, SystemError(errno));
  return Problem(path, st);
}

// cleanPath drops a trailing slash, so absolutePath below yields the parent and not the folder
// itself.
TPrivateFolder::TPrivateFolder(const QString& path, bool make) : FPath(QDir::cleanPath(path))
{
  const QByteArray name = QFile::encodeName(FPath);
  if (make) {
    const QString parent = QFileInfo(FPath).absolutePath();
    if (!QDir().mkpath(parent))
      Raise(Tr(QT_TRANSLATE_NOOP("PrivateFolder", "Cannot make the folder \"%1\".")).arg(parent));
    // Made private from the start: never a moment open to others.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
      Raise(Tr(QT_TRANSLATE_NOOP("PrivateFolder", "Cannot make the folder \"%1\": %2"))
                .arg(FPath, SystemError(errno)));
  }
  // O_NOFOLLOW: a symbolic link in the folder's place fails here (ELOOP, or ENOTDIR).
  FFd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (FFd < 0) {
    const int err = errno;
    struct stat st;
    // The open's failure is traced to a clearer reason when possible: a link at Path fails with
    // ELOOP or ENOTDIR, and lstat then lets Problem say it is a symbolic link.
    if (err != ENOENT && ::lstat(name.constData(), &st) == 0 && !Problem(FPath, st).isEmpty())
      Raise(Problem(FPath, st));
    // errno is put back to the open's value so the caller sees that error, such as ENOENT for a
    // missing folder, and not the lstat's.
    errno = err;
    Raise(Tr(QT_TRANSLATE_NOOP("PrivateFolder", "Cannot open the folder \"%1\": %2"))
              .arg(FPath, SystemError(err)));
  }
  // Checked on what was opened, not on the path again.
  struct stat st;
  bool statted = ::fstat(FFd, &st) == 0;
  // One the user made with the usual mode (mkpath) that no one else could write to holds
  // nothing planted: taking the others' reading away makes it private.
  if (make && statted && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 022) == 0 && (st.st_mode & 07777) != 0700 && ::fchmod(FFd, 0700) == 0)
    statted = ::fstat(FFd, &st) == 0;
  const QString why =
      !statted ? Tr(QT_TRANSLATE_NOOP("PrivateFolder", "Cannot open the folder \"%1\": %2"))
                     .arg(FPath, SystemError(errno))
               : Problem(FPath, st);
  // The descriptor is closed before raising, since the destructor does not run for a constructor
  // that throws.
  if (!why.isEmpty()) {
    ::close(FFd);
    FFd = -1;
    Raise(why);
  }
}

TPrivateFolder::~TPrivateFolder()
{
  if (FFd >= 0) ::close(FFd);
}

// Only joins the strings; the name is not checked, so this path is for display and not for
// opening.
QString TPrivateFolder::FilePath(const QString& name) const
{
  return FPath + u'/' + name;
}

int TPrivateFolder::Open(const QString& name, int flags, mode_t mode) const
{
  if (!PlainFileName(name)) {
    errno = EINVAL;
    return -1;
  }
  int fd;
  // Retried while a signal interrupts the call; O_NOFOLLOW is always added, so a link in the
  // name's place fails instead of opening its target.
  do fd = ::openat(FFd, QFile::encodeName(name).constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

QStringList TPrivateFolder::Files() const
{
  QStringList names;
  // closedir closes the descriptor it was given, so it gets a duplicate and FFd stays open.
  const int fd = ::dup(FFd);
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return names;
  }
  ::rewinddir(dir);
  while (const dirent* e = ::readdir(dir)) {
    struct stat st;
    // Looked up without following links, so a link to a regular file is left out along with ".",
    // ".." and other non-files.
    if (::fstatat(FFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const QString name = QFile::decodeName(e->d_name);
    // A name that does not come back as the same bytes cannot be reached by it.
    if (QFile::encodeName(name) == QByteArray(e->d_name)) names << name;
  }
  ::closedir(dir);
  return names;
}

int64_t TPrivateFolder::FileTime(const QString& name) const
{
  struct stat st;
  if (!PlainFileName(name) ||
      ::fstatat(FFd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode))
    return -1;
  // Seconds and nanoseconds joined into nanoseconds since the epoch: 2 s and 5 ns give 2000000005.
  return int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

bool TPrivateFolder::Remove(const QString& name) const
{
  return PlainFileName(name) && ::unlinkat(FFd, QFile::encodeName(name).constData(), 0) == 0;
}

bool TPrivateFolder::Rename(const QString& from, const QString& to, bool replace) const
{
  // RENAME_NOREPLACE makes the check for an existing To and the rename a single step, so nothing
  // can slip in between.
  return PlainFileName(from) && PlainFileName(to) &&
         ::renameat2(FFd, QFile::encodeName(from).constData(), FFd,
                     QFile::encodeName(to).constData(), replace ? 0 : RENAME_NOREPLACE) == 0;
}

bool TPrivateFolder::Sync() const
{
  // fsync on the folder's own descriptor flushes its entries, which a file's own fsync does not.
  return ::fsync(FFd) == 0;
}

} // namespace Brightloom
