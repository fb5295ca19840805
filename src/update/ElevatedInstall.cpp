#include "ElevatedInstall.h"

#include "Log.h"
#include "SignedRelease.h"
#include "Spawn.h"
#include "StagingRules.h"
#include "platform/Archive.h"
#include "platform/FileHandle.h"
#include "platform/Signature.h"
#include "support/FileFuncs.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

QString Q(const QByteArray& path)
{
  return QString::fromLocal8Bit(path);
}

bool Failed(const QString& what, int error = errno)
{
  SetLastError(error);
  LOG(QStringLiteral("Elevated install failed: %1: %2").arg(what, SysErrorMessage(error)));
  return false;
}

// The folders below are walked by name from one open folder, holding one more descriptor at a
// time at the most: a caller may have lowered the open-file limit, and a failed install must
// still be able to clean up. Nothing below a root-only staging folder is a link.

QByteArray Below(const QByteArray& path, const QByteArray& name)
{
  return path.isEmpty() ? name : path + '/' + name;
}

// The names of the entries of folder Path below baseFd, "." and ".." left out, in name order;
// false when the folder cannot be read to its end.
bool Entries(int baseFd, const QByteArray& path, std::vector<QByteArray>& names)
{
  names.clear();
  const int fd = ::openat(baseFd, path.isEmpty() ? "." : path.constData(), OpenFolderFlags);
  DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!d) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.emplace_back(e->d_name);
    errno = 0;
  }
  const bool complete = errno == 0;
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return complete;
}

// Removes the folder Path below baseFd and everything in it. False when anything stays.
bool RemoveTree(int baseFd, const QByteArray& path)
{
  std::vector<QByteArray> names;
  bool ok = Entries(baseFd, path, names);
  for (const QByteArray& n : names) {
    const QByteArray p = Below(path, n);
    if (::unlinkat(baseFd, p.constData(), 0) != 0) ok = RemoveTree(baseFd, p) && ok;
  }
  return ::unlinkat(baseFd, path.constData(), AT_REMOVEDIR) == 0 && ok;
}

// --- Reading with the user's rights ---

// Opens Name in a child process that has wholly become the user (the user's own groups, none of
// root's) and hands the open file back; never through a final link, never blocking on a FIFO.
TFileHandle OpenAsUser(const TElevatedRequest& R, const QString& Name, int& error)
{
  error = EPERM;
  if (R.User == 0) return TFileHandle();
  // Everything the child needs is made before the fork: it may only make system calls.
  std::vector<gid_t> groups(64);
  int count = int(groups.size());
  const passwd* pw = ::getpwuid(R.User);
  if (pw && ::getgrouplist(pw->pw_name, R.Group, groups.data(), &count) < 0) {
    groups.resize(size_t(count));
    if (::getgrouplist(pw->pw_name, R.Group, groups.data(), &count) < 0) count = 0;
  }
  if (!pw) {
    groups[0] = R.Group;
    count = 1;
  }
  groups.resize(size_t(std::max(count, 0)));
  const QByteArray path = QFile::encodeName(Name);
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    error = errno;
    return TFileHandle();
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(sv[0]);
    int err = 0;
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(R.Group) != 0 ||
        ::setuid(R.User) != 0)
      err = errno ? errno : EPERM;
    // No way back to root: the switch is complete.
    if (!err && (::getuid() != R.User || ::geteuid() != R.User || ::getegid() != R.Group ||
                 ::setuid(0) == 0))
      err = EPERM;
    const int fd =
        err ? -1
            : ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (!err && fd < 0) err = errno;
    char cbuf[CMSG_SPACE(sizeof(int))] = {};
    iovec io{&err, sizeof err};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    if (fd >= 0) {
      msg.msg_control = cbuf;
      msg.msg_controllen = sizeof cbuf;
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    ::_exit(::sendmsg(sv[1], &msg, MSG_NOSIGNAL) == ssize_t(sizeof err) ? 0 : 1);
  }
  ::close(sv[1]);
  TFileHandle channel(sv[0]);
  if (child < 0) {
    error = errno;
    return TFileHandle();
  }
  int childError = EIO;
  char cbuf[CMSG_SPACE(sizeof(int))] = {};
  iovec io{&childError, sizeof childError};
  msghdr msg{};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  msg.msg_control = cbuf;
  msg.msg_controllen = sizeof cbuf;
  // The user's file system may hold an open for ever: the child has a bounded time, then dies.
  if (!AwaitChild(child, channel.Fd, R.ChildTimeoutMs)) {
    error = ETIMEDOUT;
    return TFileHandle();
  }
  ssize_t n;
  while ((n = ::recvmsg(channel.Fd, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT)) < 0 && errno == EINTR) {
  }
  TFileHandle file;
  for (cmsghdr* c = n > 0 ? CMSG_FIRSTHDR(&msg) : nullptr; c; c = CMSG_NXTHDR(&msg, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
      std::memcpy(&file.Fd, CMSG_DATA(c), sizeof(int));
  error = n == ssize_t(sizeof childError) ? childError : EIO;
  if (error) return TFileHandle();
  return file;
}

// The user's file Name, opened with the user's rights; a regular file of at most MaxBytes.
bool OpenUserFile(const TElevatedRequest& R, const QString& Name, int64_t MaxBytes,
                  TFileHandle& File, int64_t& Size)
{
  int error = 0;
  File = OpenAsUser(R, Name, error);
  if (!File && error == ETIMEDOUT)
    return Refuse(QStringLiteral("opening \"%1\" with the user's rights took more than %2 ms")
                      .arg(Name)
                      .arg(R.ChildTimeoutMs));
  if (!File)
    return Refuse(QStringLiteral("cannot read \"%1\": %2").arg(Name, SysErrorMessage(error)));
  struct stat st;
  if (::fstat(File.Fd, &st) != 0 || !S_ISREG(st.st_mode))
    return Refuse(QStringLiteral("\"%1\" is not a package file").arg(Name));
  if (st.st_size > MaxBytes)
    return Refuse(QStringLiteral("\"%1\" holds %2 bytes, more than the %3 allowed")
                      .arg(Name)
                      .arg(st.st_size)
                      .arg(MaxBytes));
  Size = st.st_size;
  return true;
}

// Reads at most MaxBytes; false when the file holds more or cannot be read.
bool ReadUpTo(int fd, int64_t MaxBytes, const std::function<bool(const char*, ssize_t)>& sink)
{
  char buf[64 * 1024];
  int64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    total += n;
    if (total > MaxBytes || !sink(buf, n)) return false;
  }
}

// The statement, read and verified before anything of the package is copied: signed with our
// key, for our product, not expired, and newer than what is installed.
bool ReadStatement(const TElevatedRequest& R, const QString& Name, TVersion Installed,
                   TSignedRelease& S)
{
  TFileHandle file;
  int64_t size = 0;
  if (!OpenUserFile(R, Name, MaxStatementBytes, file, size)) return false;
  QByteArray text;
  if (!ReadUpTo(file.Fd, MaxStatementBytes, [&text](const char* b, ssize_t n) {
        text.append(b, n);
        return true;
      }))
    return Refuse(QStringLiteral("cannot read \"%1\"").arg(Name));
  if (!TSignedRelease::FromJson(text, S)) return Refuse(QStringLiteral("no release statement"));
  if (const QString why = S.Refusal(R.Key, R.NowUtc); !why.isEmpty()) return Refuse(why);
  if (S.Guid != GUIDText(R.Guid)) return Refuse(QStringLiteral("statement of another product"));
  if (!(VersionVal(S.Version) > Installed)) {
    LOG(QStringLiteral("Release %1 is not newer than the installed %2: not installed")
            .arg(VersionStr(VersionVal(S.Version)), VersionStr(Installed)));
    return false;
  }
  return true;
}

// Copies the package, never more than the signed size, into the staging folder; then its hash
// must be the signed one.
bool StagePackage(const TElevatedRequest& R, const QString& Name, const TSignedRelease& S,
                  int stageFd)
{
  TFileHandle in;
  int64_t size = 0;
  if (!OpenUserFile(R, Name, int64_t(S.Size), in, size)) return false;
  if (uint64_t(size) != S.Size)
    return Refuse(QStringLiteral("package size differs from the signed size"));
  TFileHandle out(
      ::openat(stageFd, "package", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return Failed(QStringLiteral("cannot write the staging folder"));
  // Hashed as it is copied: the staged copy is root's alone from here on.
  crypto_generichash_state hash;
  crypto_generichash_init(&hash, nullptr, 0, Signature::HashBytes);
  int64_t copied = 0;
  if (!ReadUpTo(in.Fd, int64_t(S.Size), [&](const char* b, ssize_t n) {
        copied += n;
        crypto_generichash_update(&hash, reinterpret_cast<const unsigned char*>(b), size_t(n));
        return ::write(out.Fd, b, size_t(n)) == n;
      }))
    return Refuse(QStringLiteral("cannot copy \"%1\" within its signed size").arg(Name));
  QByteArray digest(Signature::HashBytes, '\0');
  crypto_generichash_final(&hash, reinterpret_cast<unsigned char*>(digest.data()),
                           size_t(digest.size()));
  if (uint64_t(copied) != S.Size)
    return Refuse(QStringLiteral("package size differs from the signed size"));
  if (digest != S.Hash) return Refuse(QStringLiteral("package hash differs from the signed hash"));
  return true;
}

bool Unpack(const QByteArray& ExeName, int stageFd, int filesFd)
{
  TFileHandle package(::openat(stageFd, "package", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  char magic[4] = {};
  if (!package || ::pread(package.Fd, magic, 4, 0) < 0)
    return Refuse(QStringLiteral("package unreadable"));
  if (QByteArray(magic, 4) == QByteArray("PK\x03\x04", 4)) {
    QString error;
    if (!Archive::ExtractAt(package.Fd, filesFd, &error)) return Refuse(error);
  } else if (::renameat(stageFd, "package", filesFd, ExeName.constData()) != 0 ||
             ::fchmodat(filesFd, ExeName.constData(), 0700, 0) != 0) {
    return Failed(QStringLiteral("cannot stage the program"));
  }
  struct stat st;
  if (::fstatat(filesFd, ExeName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode))
    return Refuse(QStringLiteral("the package holds no file named %1").arg(Q(ExeName)));
  return true;
}

// --- Placing the files, all or nothing ---

// One step of the install: a folder to make, or a file to place (relative to both trees).
struct TStep
{
  QByteArray Path;
  bool Folder = false;
  bool Program = false;
};

// Lists the staged tree, parents before their entries; the program file comes last, so that an
// installation cut short still reports (and offers the update for) the old version.
bool PlanTree(int filesFd, const QByteArray& path, const QByteArray& exeName,
              std::vector<TStep>& steps)
{
  std::vector<QByteArray> names;
  if (!Entries(filesFd, path, names)) return Failed(QStringLiteral("cannot list the staged files"));
  for (const QByteArray& n : names) {
    if (path.isEmpty() && n == exeName) continue;
    // Such a name could be taken for a staging folder of ours, or the lock.
    if (path.isEmpty() && Staging::Reserved(n, exeName))
      return Refuse(QStringLiteral("the package holds the reserved name \"%1\"").arg(Q(n)));
    const QByteArray p = Below(path, n);
    struct stat st;
    if (::fstatat(filesFd, p.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return Failed(QStringLiteral("cannot read the staged files"));
    if (S_ISREG(st.st_mode)) {
      steps.push_back({p, false, (st.st_mode & S_IXUSR) != 0});
    } else if (S_ISDIR(st.st_mode)) {
      steps.push_back({p, true, false});
      if (!PlanTree(filesFd, p, exeName, steps)) return false;
    } else {
      return Refuse(QStringLiteral("the package holds a special file"));
    }
  }
  if (path.isEmpty()) steps.push_back({exeName, false, true});
  return true;
}

QByteArray ParentOf(const QByteArray& path)
{
  const qsizetype slash = path.lastIndexOf('/');
  return slash < 0 ? QByteArray() : path.left(slash);
}

QByteArray NameOf(const QByteArray& path)
{
  return path.mid(path.lastIndexOf('/') + 1);
}

// The folder Path below baseFd, walked one part at a time without following links; in the
// installation every folder must be root's alone.
TFileHandle OpenBelow(int baseFd, const QByteArray& path, bool rootClosed)
{
  TFileHandle cur(::openat(baseFd, ".", OpenFolderFlags));
  for (const QByteArray& part : path.split('/')) {
    if (!cur || part.isEmpty()) continue;
    cur = TFileHandle(::openat(cur.Fd, part.constData(), OpenFolderFlags));
    if (cur && rootClosed && !RootOwnedClosed(cur.Fd, false)) return TFileHandle();
  }
  return cur;
}

// The journal of one install: a record is written before each change to the installation, so
// that the change can be undone by this process or, when it was killed, by the next one.
//   'D' path  a folder was made
//   'N' path  a new file was placed
//   'R' path  a file was replaced; the old one is kept in backup/<number of the record>
//   'C'       everything is in place
// Each record ends with a NUL (no name holds one).
class TJournal
{
public:
  TJournal(int stageFd) : FStage(stageFd) {}
  bool Open()
  {
    FFile = TFileHandle(::openat(
        FStage, "journal", O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    return FFile && ::mkdirat(FStage, "backup", 0700) == 0;
  }
  // Writes one record; Kept is where a replaced file is kept, below the staging folder.
  bool Add(char kind, const QByteArray& path, QByteArray* kept = nullptr)
  {
    if (kept) *kept = KeptName(FCount);
    const QByteArray record = kind + path + '\0';
    ++FCount;
    return ::write(FFile.Fd, record.constData(), size_t(record.size())) == record.size();
  }
  static QByteArray KeptName(size_t record) { return "backup/" + QByteArray::number(record); }

private:
  int FStage;
  TFileHandle FFile;
  size_t FCount = 0;
};

struct TRecord
{
  char Kind;
  QByteArray Path;
};

std::vector<TRecord> ReadJournal(int stageFd)
{
  std::vector<TRecord> records;
  TFileHandle f(::openat(stageFd, "journal", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  QByteArray data;
  if (!f || !ReadUpTo(f.Fd, int64_t(64) << 20, [&data](const char* b, ssize_t n) {
        data.append(b, n);
        return true;
      }))
    return records;
  qsizetype start = 0;
  // A record cut short by a kill has no NUL yet: it changed nothing.
  for (qsizetype end = data.indexOf('\0'); end > start; end = data.indexOf('\0', start)) {
    records.push_back({data[start], data.mid(start + 1, end - start - 1)});
    start = end + 1;
  }
  return records;
}

// Every record names a path below the installation folder: a journal that was tampered with
// never reaches out of it.
bool SafeJournal(const std::vector<TRecord>& records)
{
  return std::all_of(records.begin(), records.end(), [](const TRecord& r) {
    if (r.Kind == 'C') return r.Path.isEmpty();
    return (r.Kind == 'D' || r.Kind == 'N' || r.Kind == 'R') && Staging::SafeRelativePath(r.Path);
  });
}

// Undoes the journal's changes, newest first. False when something could not be put back, or
// when the journal is not one to act on (then nothing is touched).
bool RollBack(int instFd, int stageFd)
{
  const std::vector<TRecord> records = ReadJournal(stageFd);
  if (!SafeJournal(records)) return Refuse(QStringLiteral("the journal names an unsafe path"));
  bool ok = true;
  for (size_t i = records.size(); i-- > 0;) {
    const TRecord& r = records[i];
    if (r.Kind == 'C') return true;
    TFileHandle parent = OpenBelow(instFd, ParentOf(r.Path), true);
    const QByteArray name = NameOf(r.Path);
    if (!parent) {
      // A folder that this install made and a later record already removed holds nothing.
      ok = ok && errno == ENOENT;
      continue;
    }
    if (r.Kind == 'R') {
      const QByteArray kept = TJournal::KeptName(i);
      struct stat st;
      // No copy kept: the kill came before the file was touched.
      if (::fstatat(stageFd, kept.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (::renameat(stageFd, kept.constData(), parent.Fd, name.constData()) != 0) ok = false;
    } else if (r.Kind == 'N') {
      if (::unlinkat(parent.Fd, name.constData(), 0) != 0 && errno != ENOENT) ok = false;
    } else if (r.Kind == 'D') {
      if (::unlinkat(parent.Fd, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
    }
  }
  return ok;
}

// Places one staged file: an existing file is first kept (a second link to it in the backup),
// then replaced in one rename, so the installed name never goes missing.
bool PlaceFile(const TStep& s, int filesFd, int instFd, int stageFd, TJournal& journal)
{
  TFileHandle from = OpenBelow(filesFd, ParentOf(s.Path), false);
  TFileHandle to = OpenBelow(instFd, ParentOf(s.Path), true);
  if (!from || !to) return Failed(QStringLiteral("cannot open the folder of %1").arg(Q(s.Path)));
  const QByteArray name = NameOf(s.Path);
  struct stat old;
  const bool exists = ::fstatat(to.Fd, name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return Failed(QStringLiteral("cannot read %1").arg(Q(s.Path)));
  if (exists && !S_ISREG(old.st_mode))
    return Failed(QStringLiteral("%1 is in the way").arg(Q(s.Path)), EISDIR);
  // An existing file keeps its owner and mode; a new one is root's, 0755 for a program.
  if (exists &&
      ::fchownat(from.Fd, name.constData(), old.st_uid, old.st_gid, AT_SYMLINK_NOFOLLOW) != 0)
    return Failed(QStringLiteral("cannot set the owner of %1").arg(Q(s.Path)));
  const mode_t mode = exists ? old.st_mode & 07777 : s.Program ? 0755 : 0644;
  if (::fchmodat(from.Fd, name.constData(), mode, 0) != 0)
    return Failed(QStringLiteral("cannot set the mode of %1").arg(Q(s.Path)));
  QByteArray kept;
  if (!journal.Add(exists ? 'R' : 'N', s.Path, &kept))
    return Failed(QStringLiteral("cannot write the journal"));
  if (exists && ::linkat(to.Fd, name.constData(), stageFd, kept.constData(), 0) != 0)
    return Failed(QStringLiteral("cannot keep %1").arg(Q(s.Path)));
  if (::renameat(from.Fd, name.constData(), to.Fd, name.constData()) != 0)
    return Failed(QStringLiteral("cannot place %1").arg(Q(s.Path)));
  return true;
}

bool MakeFolder(const TStep& s, int instFd, TJournal& journal)
{
  TFileHandle to = OpenBelow(instFd, ParentOf(s.Path), true);
  if (!to) return Failed(QStringLiteral("cannot open the folder of %1").arg(Q(s.Path)));
  const QByteArray name = NameOf(s.Path);
  struct stat st;
  if (::fstatat(to.Fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    return Failed(QStringLiteral("%1 is in the way").arg(Q(s.Path)), ENOTDIR);
  }
  if (!journal.Add('D', s.Path) || ::mkdirat(to.Fd, name.constData(), 0755) != 0 ||
      ::fchmodat(to.Fd, name.constData(), 0755, 0) != 0)
    return Failed(QStringLiteral("cannot make %1").arg(Q(s.Path)));
  return true;
}

bool InstallSteps(const std::vector<TStep>& steps, int filesFd, int instFd, int stageFd)
{
  TJournal journal(stageFd);
  if (!journal.Open()) return Failed(QStringLiteral("cannot start the journal"));
  for (const TStep& s : steps)
    if (!(s.Folder ? MakeFolder(s, instFd, journal)
                   : PlaceFile(s, filesFd, instFd, stageFd, journal)))
      return false;
  return journal.Add('C', QByteArray()) || Failed(QStringLiteral("cannot write the journal"));
}

// Every entry of the folder Path below stageFd (the folder itself first), links included and
// never followed; false when some part cannot be read.
bool Survey(int stageFd, const QByteArray& path, std::vector<Staging::TEntry>& found)
{
  struct stat st;
  if (::fstatat(stageFd, path.isEmpty() ? "." : path.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  found.push_back({path, st.st_mode, st.st_uid});
  if (!S_ISDIR(st.st_mode)) return true;
  std::vector<QByteArray> names;
  if (!Entries(stageFd, path, names)) return false;
  return std::all_of(names.begin(), names.end(),
                     [&](const QByteArray& n) { return Survey(stageFd, Below(path, n), found); });
}

// Why the staging folder open on stageFd is not one an install of Owner's left, or empty.
QString LeftoverRefusal(int stageFd, uid_t owner)
{
  std::vector<Staging::TEntry> found;
  if (!Survey(stageFd, QByteArray(), found)) return QStringLiteral("it cannot be read");
  if (QString why = Staging::LeftoverRefusal(found, owner); !why.isEmpty()) return why;
  if (!SafeJournal(ReadJournal(stageFd))) return QStringLiteral("its journal names unsafe paths");
  return QString();
}

// Staging folders left by an install that was killed: what it changed is put back, then the
// folder goes. A folder that is not wholly such an install's own is left alone. False when
// something could not be put back (the folder then stays for the next run to try again).
bool RecoverLeftovers(int instFd, const QByteArray& exeName, uid_t owner)
{
  std::vector<QByteArray> names;
  if (!Entries(instFd, QByteArray(), names))
    return Failed(QStringLiteral("cannot list the installation"));
  for (const QByteArray& n : names) {
    if (!n.startsWith(Staging::Prefix(exeName)) || n == Staging::LockName(exeName)) continue;
    {
      TFileHandle old(::openat(instFd, n.constData(), OpenFolderFlags));
      const QString why = old ? LeftoverRefusal(old.Fd, owner) : QStringLiteral("not a folder");
      if (!why.isEmpty()) {
        LOG(QStringLiteral("Left alone: \"%1\" is not what an install left (%2)").arg(Q(n), why));
        continue;
      }
      LOG(QStringLiteral("Restoring what an unfinished install changed (%1)").arg(Q(n)));
      if (!RollBack(instFd, old.Fd)) return Failed(QStringLiteral("cannot restore"), EIO);
    }
    if (!RemoveTree(instFd, n)) return Failed(QStringLiteral("cannot remove %1").arg(Q(n)));
  }
  return true;
}

// The installation's lock: a file of the owner's alone (0600) in the installation folder, which
// is closed to everyone else, so no user can hold it; it goes when the install ends. The wait for
// it is bounded.
class TInstallLock
{
public:
  TInstallLock(int instFd, const QByteArray& name) : FInst(instFd), FName(name) {}
  ~TInstallLock()
  {
    // Removed while still held: a waiter then finds its file gone and takes a new one.
    if (FFile) ::unlinkat(FInst, FName.constData(), 0);
  }
  TInstallLock(const TInstallLock&) = delete;
  TInstallLock& operator=(const TInstallLock&) = delete;

  bool Take(uid_t owner, int timeoutMs)
  {
    using namespace std::chrono;
    const steady_clock::time_point deadline = steady_clock::now() + milliseconds(timeoutMs);
    auto timedOut = [timeoutMs] {
      return Failed(QStringLiteral("the lock was held for more than %1 ms").arg(timeoutMs),
                    ETIMEDOUT);
    };
    for (;;) {
      TFileHandle f(::openat(FInst, FName.constData(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (f && ::fchmod(f.Fd, 0600) != 0) return Failed(QStringLiteral("cannot make the lock"));
      if (!f && errno == EEXIST)
        f = TFileHandle(::openat(FInst, FName.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
      if (!f) return Failed(QStringLiteral("cannot open the lock"));
      struct stat held;
      if (::fstat(f.Fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != owner ||
          (held.st_mode & 07777) != 0600 || held.st_nlink != 1)
        return Refuse(
            QStringLiteral("the lock \"%1\" is not a file of root's alone").arg(Q(FName)));
      while (::flock(f.Fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
          return Failed(QStringLiteral("cannot lock the installation folder"));
        if (steady_clock::now() >= deadline) return timedOut();
        const timespec pause{0, 20 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
      }
      struct stat now;
      if (::fstatat(FInst, FName.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
          now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
        FFile = std::move(f);
        return true;
      }
      // The install before removed it as it ended: the name is another file's now.
      if (steady_clock::now() >= deadline) return timedOut();
    }
  }

private:
  int FInst;
  QByteArray FName;
  TFileHandle FFile;
};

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
  if (!Folder.startsWith(u'/')) return -1;
  TFileHandle cur(::open("/", OpenFolderFlags));
  if (!cur || !RootOwnedClosed(cur.Fd, false)) return -1;
  const QStringList parts = Folder.split(u'/', Qt::SkipEmptyParts);
  for (qsizetype i = 0; i < parts.size(); ++i) {
    if (parts[i] == QStringLiteral("..")) return -1;
    TFileHandle next(::openat(cur.Fd, QFile::encodeName(parts[i]).constData(), OpenFolderFlags));
    // A folder on the way may be sticky (as /tmp is); the folder itself must be closed.
    if (!next || !RootOwnedClosed(next.Fd, i + 1 < parts.size())) return -1;
    cur = std::move(next);
  }
  return cur.Release();
}

void PrepareElevatedProcess()
{
  ::umask(022);
  // A closed standard error ends no install, and the signals a terminal or a hang-up sends wait
  // until the process ends.
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t held;
  sigemptyset(&held);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, s);
  ::sigprocmask(SIG_BLOCK, &held, nullptr);
  rlimit files;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
}

int ElevatedInstall(const TElevatedRequest& R)
{
  const QFileInfo exe(R.ExeFile);
  const QString progName = exe.fileName();
  const QByteArray exeName = QFile::encodeName(progName);
  LOG(QStringLiteral("Elevated install into \"%1\"").arg(exe.absolutePath()));
  TFileHandle inst(OpenRootFolder(exe.absolutePath()));
  if (!inst) {
    Refuse(QStringLiteral("the installation folder is not root's alone"));
    return 1;
  }
  // One install at a time: a second waits here, and finds what the first left.
  TInstallLock lock(inst.Fd, Staging::LockName(exeName));
  if (!lock.Take(R.Owner, R.LockTimeoutMs) || !RecoverLeftovers(inst.Fd, exeName, R.Owner))
    return 1;
  // Read only now: until the lock was taken, another install could still change it.
  if (!R.InstalledVersion) {
    Refuse(QStringLiteral("the installed version is unknown"));
    return 1;
  }
  const TVersion installed = R.InstalledVersion();
  // The staging folder lives in the installation folder, so every move is a rename.
  const QByteArray stagePrefix = Staging::Prefix(exeName);

  QByteArray stageName;
  for (int attempt = 0; attempt < 16 && stageName.isEmpty(); ++attempt) {
    const QByteArray n = stagePrefix + QByteArray::number(randombytes_random(), 16);
    if (::mkdirat(inst.Fd, n.constData(), 0700) == 0) stageName = n;
  }
  TFileHandle stage(
      stageName.isEmpty() ? -1 : ::openat(inst.Fd, stageName.constData(), OpenFolderFlags));
  struct stat st;
  if (!stage || ::fstat(stage.Fd, &st) != 0 || st.st_uid != R.Owner || (st.st_mode & 077) != 0) {
    Refuse(QStringLiteral("no private staging folder"));
    if (!stageName.isEmpty()) ::unlinkat(inst.Fd, stageName.constData(), AT_REMOVEDIR);
    return 1;
  }
  const QString dir = R.PackageDir.endsWith(u'/') ? R.PackageDir : R.PackageDir + u'/';
  TSignedRelease s;
  bool ok = ReadStatement(R, dir + StatementFileName(progName), installed, s) &&
            StagePackage(R, dir + PackageFileName(progName), s, stage.Fd);
  if (ok && ::mkdirat(stage.Fd, "files", 0700) != 0)
    ok = Failed(QStringLiteral("cannot write the staging folder"));
  TFileHandle files(ok ? ::openat(stage.Fd, "files", OpenFolderFlags) : -1);
  ok = ok && files && Unpack(exeName, stage.Fd, files.Fd);
  std::vector<TStep> steps;
  ok = ok && PlanTree(files.Fd, QByteArray(), exeName, steps);
  if (ok) {
    LOG(QStringLiteral("Moving \"%1\" -> \"%2\"")
            .arg(QString::fromUtf8(stageName), exe.absolutePath()));
    ok = InstallSteps(steps, files.Fd, inst.Fd, stage.Fd);
    files = TFileHandle();
    if (!ok) {
      const int code = GetLastError();
      LOG(QStringLiteral("Move failed: %1 %2")
              .arg(QString::number(uint32_t(code), 16).toUpper().rightJustified(8, u'0'),
                   SysErrorMessage(code)));
      if (!RollBack(inst.Fd, stage.Fd)) {
        // The journal stays: the next run puts back what could not be put back now.
        LOG(QStringLiteral("Not everything could be put back yet"));
        return 1;
      }
      LOG(QStringLiteral("The previous files are back in place"));
    }
  }
  files = TFileHandle();
  stage = TFileHandle();
  if (!RemoveTree(inst.Fd, stageName))
    LOG(QStringLiteral("Staging folder \"%1\" not removed").arg(QString::fromUtf8(stageName)));
  return ok ? 0 : 1;
}

} // namespace Brightloom
