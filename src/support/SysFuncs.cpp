/*
 * Answers platform questions on a POSIX system under Windows-style names: program and special
 * folders, temporary folders, recursive removal, self-deleting temporary files and a millisecond
 * tick. TempDir computes the per-user temporary base once, and InitTempDir only forces that
 * computation. TmpDir caches its two answers, plain and with the program subfolder, under a mutex.
 * When the base is missing, TmpDir falls back to one mkdtemp folder made for this process.
 */
#include "SysFuncs.h"
#include <QDir>
#include <QMutex>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Brightloom {

namespace {
QByteArray Enc(const QString& s)
{
  return QFile::encodeName(s);
}

// The folder exists as a real folder (not a link), belongs to Owner and is private to it.
bool MakePrivate(const QString& Dir, uid_t Owner)
{
  const QByteArray d = Enc(Dir);
  // EEXIST is accepted because the checks below decide whether an existing entry may be used.
  if (::mkdir(d.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  // lstat does not follow links, so a link standing in for the folder fails S_ISDIR; a folder
  // owned by another user fails the uid test.
  if (::lstat(d.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != Owner) return false;
  // Group or other permission bits are removed rather than refused.
  if ((st.st_mode & 077) != 0 && ::chmod(d.constData(), 0700) != 0) return false;
  return true;
}

// Under pkexec the per-user places are those of the user who asked for the elevation.
bool ElevatedUser(uid_t& Uid, QString& Home)
{
  if (::geteuid() != 0) return false;
  bool ok = false;
  // Only a root process with a numeric PKEXEC_UID counts as elevated.
  const uint uid = qEnvironmentVariable("PKEXEC_UID").toUInt(&ok);
  if (!ok) return false;
  const passwd* pw = ::getpwuid(uid_t(uid));
  if (!pw || !pw->pw_dir) return false;
  Uid = uid_t(uid);
  Home = QFile::decodeName(pw->pw_dir);
  return true;
}

DirStr ComputeTempBase()
{
  uid_t uid;
  QString home;
  if (ElevatedUser(uid, home)) {
    // The user's process made the folder; the elevated one only uses it.
    const QString base = home + QStringLiteral("/.cache/Brightloom");
    struct stat st;
    // Nothing is created on this path; anything but an existing private folder of that user gives
    // an empty base.
    if (::lstat(Enc(base).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
        (st.st_mode & 077) == 0)
      return base + u'/';
    return {};
  }
  QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
  // A relative or unset XDG_CACHE_HOME is ignored in favour of ~/.cache.
  if (!cache.startsWith(u'/')) cache = QDir::homePath() + QStringLiteral("/.cache");
  QDir().mkpath(cache);
  const QString base = cache + QStringLiteral("/Brightloom");
  return MakePrivate(base, ::geteuid()) ? base + u'/' : QString();
}

// The fallback when the base cannot be had: a private folder of its own, never the shared one.
DirStr PrivateTempPath()
{
  // Computed once per process; a failed mkdtemp leaves it empty for good.
  static const DirStr path = [] {
    QString root = qEnvironmentVariable("TMPDIR");
    if (!root.startsWith(u'/')) root = QStringLiteral("/tmp");
    QByteArray tmpl = Enc(root + QStringLiteral("/Brightloom-XXXXXX"));
    if (!::mkdtemp(tmpl.data())) return QString();
    return QFile::decodeName(tmpl) + u'/';
  }();
  return path;
}

QMutex TmpLock;
// Slot 0 caches the plain answer and slot 1 the one with the program subfolder; both are read and
// written under TmpLock.
DirStr TMP[2];

int Flags(TCreationDisposition Disp)
{
  int f = O_RDWR | O_CLOEXEC;
  switch (Disp) {
  case TCreationDisposition::CreateNew:
    return f | O_CREAT | O_EXCL;
  case TCreationDisposition::CreateAlways:
    return f | O_CREAT | O_TRUNC;
  case TCreationDisposition::OpenAlways:
    return f | O_CREAT;
  case TCreationDisposition::TruncateExisting:
    return f | O_TRUNC;
  default:
    return f;
  }
}

void Fail(bool IgnoreErrors)
{
  if (!IgnoreErrors) RaiseLastOSError();
}
} // namespace

QString ErrorMessage(int ErrCode)
{
  char buf[256];
  return QString::fromLocal8Bit(::strerror_r(ErrCode, buf, sizeof buf));
}

DirStr EXECPATH()
{
  return TPathStrHelper(ProgramFileName()).PathOnly();
}

namespace SysFuncs {
DirStr XPATH()
{
  return XPATH(EXECPATH());
}

DirStr XPATH(const DirStr& ExecPath, TPathRules Rules)
{
  const QChar d = PathDelim(Rules);
  QString upper = ExecPath;
  for (QChar& c : upper)
    if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
  // Searching an upper-cased copy keeps indexes valid in the original. Example: "/usr/Win32/bin/"
  // matches at 4, giving "/usr/".
  const qsizetype i = upper.indexOf(d + QStringLiteral("WIN32") + d);
  return i < 0 ? ExecPath : ExecPath.left(i + 1);
}

DirStr GetFolderPath(int CSIDL)
{
  static const std::pair<int, QStandardPaths::StandardLocation> Folders[] = {
      {CSIDL_DESKTOP, QStandardPaths::DesktopLocation},
      {CSIDL_PERSONAL, QStandardPaths::DocumentsLocation},
      {CSIDL_MYMUSIC, QStandardPaths::MusicLocation},
      {CSIDL_MYVIDEO, QStandardPaths::MoviesLocation},
      {CSIDL_FONTS, QStandardPaths::FontsLocation},
      {CSIDL_APPDATA, QStandardPaths::GenericConfigLocation},
      {CSIDL_LOCAL_APPDATA, QStandardPaths::GenericDataLocation},
      {CSIDL_MYPICTURES, QStandardPaths::PicturesLocation},
      {CSIDL_PROFILE, QStandardPaths::HomeLocation},
  };
  // Add-on programs go to /opt; the folder must be there to count.
  if (CSIDL == CSIDL_PROGRAM_FILES)
    return DirExists(QStringLiteral("/opt")) ? QStringLiteral("/opt/") : QString();
  for (const auto& [id, location] : Folders)
    if (id == CSIDL) return Backslash(QStandardPaths::writableLocation(location));
  return {};
}
} // namespace SysFuncs

DirStr ProgramFilesDir()
{
  return SysFuncs::GetFolderPath(CSIDL_PROGRAM_FILES);
}

DirStr ProgramFilesDir32()
{
  return ProgramFilesDir();
}

DirStr ProgramFilesDir64()
{
  // ProgramFilesDir32 gives "/opt/" or empty, and neither contains " (x86)", so this returns the
  // same folder.
  return ProgramFilesDir64(ProgramFilesDir32());
}

DirStr ProgramFilesDir64(const DirStr& Dir32)
{
  return QString(Dir32).remove(QStringLiteral(" (x86)"), Qt::CaseSensitive);
}

DirStr TempDir()
{
  // Static initialisation fixes the base at the first call; later changes to the environment have
  // no effect on it.
  static const DirStr base = ComputeTempBase();
  return base;
}

void InitTempDir()
{
  TempDir();
}

DirStr TmpDir(bool AppSubDir, bool KillTree)
{
  QMutexLocker lock(&TmpLock);
  DirStr& slot = TMP[AppSubDir ? 1 : 0];
  // A blank slot is recomputed on the next call, so a failed attempt is retried.
  if (!PathRules::IsBlank(slot)) return slot;
  DirStr D = TempDir();
  if (!DirExists(D)) D = PrivateTempPath();
  if (AppSubDir && !D.isEmpty()) {
    const DirStr O = TDirStrHelper(D).AppendDir(ProgName());
    // If the subfolder cannot be created, D stays the base folder and is cached as such; KillTree
    // runs only after a successful creation, on the call that fills the slot.
    if (TDirStrHelper(O).Create()) {
      D = Backslash(O);
      if (KillTree) Brightloom::KillTree(D, false, true);
    }
  }
  slot = D;
  return D;
}

void KillTree(const DirStr& D, bool RemoveRoot, bool IgnoreErrors)
{
  if (PathRules::IsBlank(D)) return;
  // The trailing separator is dropped first, since lstat on a name ending in "/" would follow a
  // link.
  const DirStr self = NoBackslash(D);
  const QByteArray s = Enc(self);
  struct stat st;
  if (::lstat(s.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (::unlink(s.constData()) != 0) Fail(IgnoreErrors);
    return;
  }
  const DirStr dir = Backslash(D);
  TSearchRec sr;
  for (int r = FindFirst(dir + u'*', faAnyFile, sr); r == ERROR_SUCCESS; r = FindNext(sr)) {
    if (sr.Name == u"." || sr.Name == u"..") continue;
    const QString n = dir + sr.Name;
    // Subfolders are emptied and removed by recursion, with RemoveRoot forced true.
    if ((sr.Attr & faDirectory) || (sr.Attr & faReparsePoint)) {
      KillTree(n, true, IgnoreErrors);
    } else if (::unlink(Enc(n).constData()) != 0 && errno != ENOENT) {
      // Links and files alike lose their entry; a link's target is never touched.
      Fail(IgnoreErrors);
    }
  }
  FindClose(sr);
  // The root goes only after all its entries, and only with RemoveRoot.
  if (RemoveRoot && ::rmdir(s.constData()) != 0) Fail(IgnoreErrors);
}

int CreateTmpFile(const TFileName& FileName, TCreationDisposition CreationDisposition,
                  bool RaiseError)
{
  const QByteArray n = Enc(TPathStrHelper(FileName).WindowsName());
  // Mode 0600 leaves a newly created file to its owner only; an empty name skips open and reports
  // ENOENT.
  const int fd = n.isEmpty() ? -1 : ::open(n.constData(), Flags(CreationDisposition), 0600);
  if (fd < 0) {
    if (RaiseError) RaiseLastOSError(n.isEmpty() ? ENOENT : errno);
    return INVALID_HANDLE_VALUE;
  }
  // The name goes at once; the open handle keeps the file until it is closed.
  ::unlink(n.constData());
  return fd;
}

int CreateTmpFileDir(const DirStr& D, TCreationDisposition CreationDisposition, bool RaiseError)
{
  return CreateTmpFile(TDirStrHelper(D).Append(RandomFileName(8, QStringLiteral("$$$"))),
                       CreationDisposition, RaiseError);
}

int CreateTmpFileDir(const DirStr& D, bool RaiseError)
{
  return CreateTmpFileDir(D, TCreationDisposition::CreateNew, RaiseError);
}

bool IsRunningAsAdministrator()
{
  return ::geteuid() == 0;
}

uint32_t GetTickCount()
{
  timespec ts;
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  // The millisecond count wraps modulo 2^32, about every 49.7 days; CLOCK_BOOTTIME also counts
  // time spent suspended.
  return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

} // namespace Brightloom
