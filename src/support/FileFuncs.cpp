/*
 * File-system helpers that give Windows-style naming, attributes and sharing on a POSIX system.
 * Names are compared through FileNameCompareStr, which folds case only under Windows rules, and
 * that key indexes the process-wide link cache used by TruePath and TrueName, guarded by one
 * recursive mutex because resolving a link re-enters TruePathAt. FindFirst collects and sorts
 * matching names, then FindNext stats them one at a time; both store their result in a
 * thread-local code that DosError reads. PUSHD and POPD share a locked stack, two entries per
 * call. The rest opens locked streams, reads version texts from ELF files, and copies, moves and
 * compares files, times and sizes.
 */
#include "FileFuncs.h"
#include "SysFuncs.h"
#include <QDir>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QRandomGenerator>
#include <QRecursiveMutex>
#include <QSet>
#include <QStack>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Brightloom {

namespace {
constexpr TPathRules Native = NativePathRules;

// Encodes in the file-name encoding; callers treat an empty result as a name that cannot exist.
QByteArray Enc(const QString& s)
{
  return QFile::encodeName(s);
}

// Does not follow a final link, so a link is seen as itself; an empty encoding fails without a
// system call.
bool LStat(const QString& n, struct stat& st)
{
  const QByteArray b = Enc(n);
  return !b.isEmpty() && ::lstat(b.constData(), &st) == 0;
}

// Follows links to the final object, so a dangling link fails here while LStat succeeds.
bool Stat(const QString& n, struct stat& st)
{
  const QByteArray b = Enc(n);
  return !b.isEmpty() && ::stat(b.constData(), &st) == 0;
}

// The name with one trailing separator removed, the root kept: lstat must see a link itself.
QString EntryName(const QString& n)
{
  return NoBackslash(n);
}

// A link's recorded target, or nothing when n is not a link.
bool ReadLink(const QString& n, QString& target, int& err)
{
  // readlink does not end the text with NUL and cuts it silently, so a result that fills the
  // buffer exactly may be cut; the buffer then doubles and the read is repeated. A non-link fails
  // with EINVAL, which JunctionTarget treats as "no target".
  const QByteArray b = Enc(EntryName(n));
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t len = b.isEmpty() ? -1 : ::readlink(b.constData(), buf.data(), buf.size());
    if (len < 0) {
      err = b.isEmpty() ? ENOENT : errno;
      return false;
    }
    if (size_t(len) < buf.size()) {
      target = QFile::decodeName(QByteArray(buf.data(), len));
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

// A relative link target means a place next to the link.
QString ResolveAgainstLink(const QString& link, const QString& target)
{
  // For example, link "/a/b/l" with target "../c" expands "../c" against folder "/a/b/".
  if (TDirStrHelper(target).IsAbsolute()) return target;
  const DirStr folder = TPathStrHelper(EntryName(link)).PathOnly();
  return PathRules::ExpandPath(target, folder, Native);
}

// Builds attributes from lstat data. A link gets faReparsePoint, plus faDirectory when Stat of the
// path finds a folder behind it. Read-only means the owner write bit is off, hidden means a dot
// name other than "." and "..", and devices, pipes and sockets count as system files. No bit set
// gives faNormal.
uint32_t AttrOf(const QString& name, const struct stat& st, const QString& path)
{
  uint32_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= faDirectory;
  if (S_ISLNK(st.st_mode)) {
    a |= faReparsePoint;
    struct stat t;
    if (Stat(path, t) && S_ISDIR(t.st_mode)) a |= faDirectory;
  }
  if (!(st.st_mode & S_IWUSR)) a |= faReadOnly;
  if (name.startsWith(u'.') && name != u"." && name != u"..") a |= faHidden;
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) a |= faSysFile;
  return a ? a : uint32_t(faNormal);
}

// "*" any run, "?" any one code unit; "*.*" also matches names without a dot.
bool WildcardMatch(const QString& pattern, const QString& name)
{
  // Greedy match with one backtrack point: on a mismatch after a star, the star takes one more
  // code unit. For "a*c" and "abd": "a" matches, the star is recorded, "b" then "d" fail against
  // "c", the star grows until the name ends, and pi stops on "c", so false.
  const QString p = pattern == u"*.*" ? QStringLiteral("*") : pattern;
  qsizetype pi = 0, ni = 0, starP = -1, starN = 0;
  while (ni < name.size()) {
    if (pi < p.size() && (p[pi] == u'?' || p[pi] == name[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == u'*') {
      starP = pi++;
      starN = ni;
    } else if (starP >= 0) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == u'*') ++pi;
  return pi == p.size();
}

// Last find result of this thread, read by DosError.
thread_local int GDosError = 0;

// Map holds resolved folders keyed by the compare string of each prefix and of each full path; it
// only grows. The mutex is recursive because TruePathAt re-enters itself through ResolvePrefix and
// TrueName holds it while calling TruePath.
struct TLinkCache
{
  QRecursiveMutex Lock;
  QHash<QString, DirStr> Map;
  // True names of absolute file names; bounded, as every file asked about adds one.
  QHash<QString, TFileName> Names;
  // When Names reaches this count TrueName empties it entirely before adding the next name.
  static constexpr qsizetype MaxNames = 20000;
};
TLinkCache& LinkCache()
{
  // Allocated once and never deleted, so the cache stays usable during static destruction.
  static TLinkCache* cache = new TLinkCache; // lives until the process ends
  return *cache;
}

// Holds two folders per PUSHD call; POPD takes them off in pairs.
struct TDirStack
{
  QRecursiveMutex Lock;
  QStack<DirStr> Stack;
};
TDirStack& DirStack()
{
  static TDirStack* stack = new TDirStack;
  return *stack;
}

// Link targets that are links themselves are resolved too, up to this depth.
constexpr int MaxLinkDepth = 40;

DirStr TruePathAt(const DirStr& D, int Depth);

// Prefix is a folder name ending in a delimiter. A root first goes through SubstDrive, which is
// false while SubstPath returns empty. A link's target is resolved fully through TruePathAt unless
// the depth limit is reached or the target names the prefix itself, in which case the target is
// returned as read.
DirStr ResolvePrefix(const DirStr& Prefix, int Depth)
{
  if (TDirStrHelper(Prefix).IsRoot()) {
    const QChar drive = Prefix[0];
    if (SubstDrive(drive)) return SubstPath(drive);
  }
  if (!IsJunctionPoint(Prefix)) return Prefix;
  const DirStr target = JunctionTarget(Prefix);
  // A link to nothing (gone, or part of a cycle) stays what it is.
  if (target.isEmpty()) return Prefix;
  if (Depth >= MaxLinkDepth || SameFileName(target, Prefix)) return target;
  return TruePathAt(target, Depth + 1);
}

DirStr TruePathAt(const DirStr& D, int Depth)
{
  // The lock is held for the whole walk, so concurrent callers see Map filled one prefix at a time
  // in the same order.
  TLinkCache& cache = LinkCache();
  QMutexLocker lock(&cache.Lock);
  const DirStr FP = FullPath(D);
  const QString fpKey = FileNameCompareStr(FP);
  if (auto it = cache.Map.constFind(fpKey); it != cache.Map.constEnd()) return *it;
  const QChar delim = PathDelim();
  QString rest = FP, result;
  // Splits FP after each delimiter and resolves the growing prefix against what was resolved so
  // far, so a link in the middle redirects everything after it. For "/a/b/": prefix "/" resolves
  // to "/", then "/a/" is resolved; if it is a link to "/x/", the next prefix is "/x/b/".
  while (!PathRules::IsBlank(rest)) {
    qsizetype cut = rest.indexOf(delim);
    cut = cut < 0 ? rest.size() : cut + 1;
    const DirStr prefix = result + rest.left(cut);
    const QString key = FileNameCompareStr(prefix);
    DirStr resolved;
    if (auto it = cache.Map.constFind(key); it != cache.Map.constEnd()) {
      resolved = *it;
    } else {
      resolved = ResolvePrefix(prefix, Depth);
      // Every intermediate prefix is cached, including ones that are not links, so later paths
      // that share it skip the lstat calls.
      cache.Map.insert(key, resolved);
    }
    result = resolved;
    rest.remove(0, cut);
  }
  cache.Map.insert(fpKey, result);
  return result;
}

[[noreturn]] void RaiseOpenError(const QString& F, int err)
{
  throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(F, ErrorMessage(err)));
}

// Errors treated as temporary: a held advisory lock (EWOULDBLOCK), an executable being run, an
// interrupted call. OpenFileStream retries these.
bool IsBusy(int err)
{
  return err == EWOULDBLOCK || err == EAGAIN || err == EBUSY || err == ETXTBSY || err == EINTR;
}

// Maps the disposition to O_CREAT and O_EXCL. Truncation is not done here but after the lock is
// taken in OpenFileStream, so a file held by another process is not emptied.
int OpenFlags(TFileAccess Access, TCreationDisposition Disp)
{
  // Non-blocking only for the open itself: a named pipe without a writer must not hang us.
  int flags = O_CLOEXEC | O_NONBLOCK | (Access == TFileAccess::Read ? O_RDONLY : O_RDWR);
  switch (Disp) {
  case TCreationDisposition::CreateNew:
    return flags | O_CREAT | O_EXCL;
  case TCreationDisposition::CreateAlways:
  case TCreationDisposition::OpenAlways:
    return flags | O_CREAT;
  default:
    return flags;
  }
}
} // namespace

// ---------------------------------------------------------------- errors

void RaiseLastOSError(int Code)
{
  // Wraps an errno value and its message in EOSError.
  throw EOSError(Code, QStringLiteral("System error %1: %2").arg(Code).arg(ErrorMessage(Code)));
}

void RaiseLastOSError()
{
  RaiseLastOSError(errno);
}

// ---------------------------------------------------------------- names and tests

QString FileNameCompareStr(const QString& FileName, TPathRules Rules)
{
  // Under other rules names compare by exact text.
  if (Rules != TPathRules::Windows) return FileName;
  // Code unit by code unit, so the key is as long as the text and positions carry over.
  QString key = FileName;
  for (QChar& c : key) c = c.toUpper();
  return key;
}

bool SameFileName(const QString& N1, const QString& N2, TPathRules Rules)
{
  return FileNameCompareStr(N1, Rules) == FileNameCompareStr(N2, Rules);
}

// Searches in the compare keys but copies from S, so the untouched parts keep their spelling.
// Under Windows rules, "C:\Dir\a" with "DIR" replaced by "X" gives "C:\X\a". An empty SearchFor
// leaves S as it is.
QString ReplaceFileStr(const QString& S, const QString& SearchFor, const QString& ReplaceWith,
                       TPathRules Rules)
{
  if (SearchFor.isEmpty()) return S;
  const QString key = FileNameCompareStr(S, Rules);
  const QString find = FileNameCompareStr(SearchFor, Rules);
  QString result;
  qsizetype from = 0;
  for (qsizetype at; (at = key.indexOf(find, from)) >= 0; from = at + find.size())
    result += S.mid(from, at - from) + ReplaceWith;
  return result + S.mid(from);
}

bool DirExists(const DirStr& D)
{
  struct stat st;
  // Stat follows links, so a link to a folder counts as a folder here.
  return Stat(D, st) && S_ISDIR(st.st_mode);
}

bool FileExists(const TFileName& N)
{
  struct stat st;
  return Stat(N, st) && !S_ISDIR(st.st_mode);
}

uint32_t FileAttr(const TFileName& N)
{
  // Trailing delimiter removed so lstat sees a link rather than its target; 0 when the entry
  // cannot be found.
  const QString n = EntryName(TPathStrHelper(N).WindowsName());
  struct stat st;
  if (!LStat(n, st)) return 0;
  return AttrOf(TDirStrHelper(n).NameOnly(), st, n);
}

DirStr Backslash(const DirStr& D, TPathRules Rules)
{
  // A blank name stays empty rather than becoming the root.
  if (PathRules::IsBlank(D)) return {};
  return D.endsWith(PathDelim(Rules)) ? D : D + PathDelim(Rules);
}

DirStr NoBackslash(const DirStr& D, TPathRules Rules)
{
  const QChar delim = PathDelim(Rules);
  // The single delimiter "/" is the root and is kept. Under Windows rules "C:\" is first cut to
  // "C:" and then given its delimiter back, so drive roots keep their trailing delimiter, and "C:"
  // gains one.
  if (Rules != TPathRules::Windows) return D == delim ? D : (D.endsWith(delim) ? D.chopped(1) : D);
  QString r = D.endsWith(delim) ? D.chopped(1) : D;
  if (r.size() == 2 && r[1] == u':') r += delim;
  return r;
}

DirStr FullPath(const DirStr& D)
{
  // A blank name means the current folder, returned with a trailing delimiter like every result
  // here.
  if (PathRules::IsBlank(D)) return Backslash(QDir::currentPath());
  // Only a relative D needs the current folder, and asking for it is a system call.
  const QString base = TDirStrHelper(D).IsAbsolute() ? QString() : QDir::currentPath();
  return Backslash(PathRules::ExpandPath(D, base, Native));
}

NameStr NameOnly(const TFileName& N)
{
  // An existing folder has no name part, so the whole text is treated as path.
  if (DirExists(N)) return {};
  return N.mid(PathRules::NameStart(N, Native));
}

QChar DefaultDisk()
{
  const QString cwd = QDir::currentPath();
  // On this platform the current path normally starts with "/", so that is the disk returned.
  return cwd.isEmpty() ? QChar(u'/') : cwd[0].toUpper();
}

// The drive is ignored: there is one current folder.
DirStr CurrDir(QChar)
{
  return QDir::currentPath();
}

int FindFirst(const QString& Mask, uint32_t Attr, TSearchRec& SR)
{
  SR = TSearchRec();
  const qsizetype cut = Mask.lastIndexOf(PathDelim());
  // FDir keeps its trailing delimiter so FindNext can join it directly with each name; without a
  // delimiter the current folder is listed.
  SR.FDir = cut < 0 ? QString() : Mask.left(cut + 1);
  SR.FPattern = Mask.mid(cut + 1);
  // Hidden, system and folder entries are filtered out unless Attr asks for them; other attribute
  // bits never exclude. With Attr 0 the "." and ".." entries are dropped as folders.
  SR.FExclude = ~Attr & (faHidden | faSysFile | faDirectory);
  const QByteArray dir = Enc(SR.FDir.isEmpty() ? QStringLiteral(".") : SR.FDir);
  DIR* d = ::opendir(dir.constData());
  if (!d) return GDosError = ERROR_PATH_NOT_FOUND;
  while (const dirent* e = ::readdir(d)) {
    const QString name = QFile::decodeName(e->d_name);
    if (WildcardMatch(SR.FPattern, name)) SR.FEntries.append(name);
  }
  ::closedir(d);
  // Sorted by code unit value, so the order does not depend on the order readdir returns.
  std::sort(SR.FEntries.begin(), SR.FEntries.end());
  const int r = FindNext(SR);
  // An empty result from the first call is reported as file-not-found rather than no-more-files.
  return GDosError = (r == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : r);
}

int FindNext(TSearchRec& SR)
{
  // Attributes are read only now, so an entry removed or changed after the listing is skipped or
  // reported as it is at this moment.
  while (SR.FNext < SR.FEntries.size()) {
    const QString name = SR.FEntries[SR.FNext++];
    const QString path = SR.FDir + name;
    struct stat st;
    if (!LStat(path, st)) continue; // gone since the listing
    const uint32_t attr = AttrOf(name, st, path);
    if (attr & SR.FExclude) continue;
    SR.Name = name;
    SR.Attr = attr;
    // Folders report size 0; the time is the modification time with nanoseconds.
    SR.Size = S_ISDIR(st.st_mode) ? 0 : int64_t(st.st_size);
    SR.Time = UnixToDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return GDosError = ERROR_SUCCESS;
  }
  return GDosError = ERROR_NO_MORE_FILES;
}

void FindClose(TSearchRec& SR)
{
  // Clearing the list makes any further FindNext return no-more-files.
  SR.FEntries.clear();
  SR.FNext = 0;
}

int DosError()
{
  return GDosError;
}

int64_t HugeSizeOfFile(const TFileName& N, bool FollowLinks)
{
  struct stat st;
  // Returns -1 for a missing entry. A link is followed to the end of its chain once; the recursive
  // call has FollowLinks false so the size of the final entry is taken without another chain walk.
  if (!LStat(N, st)) return -1;
  if (S_ISLNK(st.st_mode) && FollowLinks) return HugeSizeOfFile(FinalSymLinkTarget(N), false);
  return S_ISDIR(st.st_mode) ? 0 : int64_t(st.st_size);
}

// ---------------------------------------------------------------- links

TFileName SymLinkTarget(const TFileName& N)
{
  QString target;
  int err = 0;
  // When N is not a link, or its link cannot be read, N itself comes back; otherwise the target is
  // the recorded text, possibly relative.
  if (!ReadLink(TPathStrHelper(N).WindowsName(), target, err)) return N;
  return target;
}

bool IsSymbolicLink(const TFileName& N)
{
  return !SameFileName(SymLinkTarget(N), N);
}

// Follows one link at a time, resolving each relative target against its own link. Every name seen
// is remembered, and on a repeat the chain is a cycle and N comes back unchanged; for a link "a"
// to "b" and "b" to "a", the result is "a".
TFileName FinalSymLinkTarget(const TFileName& N)
{
  QSet<QString> visited{FileNameCompareStr(N)};
  TFileName current = N;
  while (IsSymbolicLink(current)) {
    const TFileName next = ResolveAgainstLink(current, SymLinkTarget(current));
    const QString key = FileNameCompareStr(next);
    if (visited.contains(key)) return N; // a cycle
    visited.insert(key);
    current = next;
  }
  return current;
}

bool IsJunctionPoint(const DirStr& Dir)
{
  // Any symbolic link counts, whether it points to a folder or not.
  return FileAttr(NoBackslash(Dir)) & faReparsePoint;
}

DirStr JunctionTarget(const DirStr& Dir)
{
  // DirExists follows the link, so a dangling link gives an empty result here.
  if (!DirExists(Dir)) return {};
  const QString entry = NoBackslash(Dir);
  struct stat st;
  if (!LStat(entry, st))
    throw EOSError(errno, QStringLiteral("Unable to open Reparse Point \"%1\"").arg(Dir));
  QString target;
  int err = 0;
  // EINVAL means the entry is not a link; target stays empty and the folder's own full name is
  // returned.
  if (!ReadLink(entry, target, err) && err != EINVAL)
    throw EOSError(err, QStringLiteral("Unable to get information about JUNCTION point!"));
  if (target.isEmpty()) return FullPath(Dir);
  // A relative target is taken relative to the folder holding the link; the result ends with a
  // delimiter.
  return Backslash(ResolveAgainstLink(entry, target));
}

DirStr SubstPath(QChar)
{
  // Always empty here, which makes SubstDrive false for every drive.
  return {};
}

bool SubstDrive(QChar Drive)
{
  const DirStr p = SubstPath(Drive);
  return !p.isEmpty() && p != QString(Drive.toUpper()) + QStringLiteral(":\\");
}

DirStr TruePath(const DirStr& D)
{
  // Depth starts at 0; each link followed inside raises it until MaxLinkDepth.
  return TruePathAt(D, 0);
}

TFileName TrueName(const TFileName& N)
{
  if (PathRules::IsBlank(N)) return {};
  // Resolved folders are kept for the life of the process, so the true name of an absolute
  // name cannot change either; a relative one depends on the current folder.
  const bool absolute = TDirStrHelper(N).IsAbsolute();
  TLinkCache& cache = LinkCache();
  QMutexLocker lock(&cache.Lock);
  // Keyed by the exact text: the name part keeps its spelling even where case is ignored.
  if (absolute)
    if (auto it = cache.Names.constFind(N); it != cache.Names.constEnd()) return *it;
  const TPathStrHelper p(N);
  // Only the folder part is resolved through links; the name part is mapped by MapNameChars with
  // the flag set to true and appended as is.
  const TFileName result = TDirStrHelper(TruePath(p.PathOnly()))
                               .Append(PathRules::MapNameChars(p.NameOnly(), true, Native));
  if (absolute) {
    // Clearing everything keeps memory bounded without tracking use; later names are simply
    // resolved again.
    if (cache.Names.size() >= TLinkCache::MaxNames) cache.Names.clear();
    cache.Names.insert(N, result);
  }
  return result;
}

// ---------------------------------------------------------------- directory stack

void PUSHD(const DirStr& D)
{
  // Each call pushes two folders: the current one, then the current folder as reported for D's
  // drive, which CurrDir makes the same folder again. POPD restores from this pair, second entry
  // first.
  TDirStack& ds = DirStack();
  QMutexLocker lock(&ds.Lock);
  const DirStr curr = CurrDir(u'@');
  ds.Stack.push(curr);
  if (PathRules::IsBlank(D)) {
    // A blank D pushes the same pair and leaves the current folder as it is, so a matching POPD
    // still balances.
    ds.Stack.push(curr);
    return;
  }
  const TDirStrHelper d(D);
  QChar disk;
  if (d.IsAbsolute()) {
    disk = D[0];
  } else {
    try {
      disk = TDirStrHelper(d.FullPath()).Drive();
    } catch (const Exception&) {
      StdOutputDebugStr(QStringLiteral("Unable to FullPath(\"%1\")").arg(d.NoBackslash()));
      disk = curr.isEmpty() ? QChar(u'@') : curr[0];
    }
  }
  ds.Stack.push(CurrDir(disk));
  // A failed change is only logged; the pushed pair stays, so POPD must still be called.
  if (!QDir::setCurrent(d.NoBackslash()))
    StdOutputDebugStr(QStringLiteral("Unable to CHDIR(\"%1\")").arg(d.NoBackslash()));
}

void POPD()
{
  TDirStack& ds = DirStack();
  QMutexLocker lock(&ds.Lock);
  // Pops exactly two entries and changes to each in turn, so the folder left current is the one
  // that was current before the matching PUSHD. An empty stack throws, possibly after one entry
  // was already taken.
  for (int i = 0; i < 2; ++i) {
    if (ds.Stack.isEmpty()) throw EDirStackError();
    const TDirStrHelper d(ds.Stack.pop());
    // A folder removed in the meantime is logged and skipped, and the second entry is still tried.
    if (!d.Exists()) {
      StdOutputDebugStr(QStringLiteral("Directory no longer exists: \"%1\"").arg(d.NoBackslash()));
    } else if (::chdir(Enc(d.Self).constData()) != 0) {
      const int err = errno;
      StdOutputDebugStr(QStringLiteral("Exception EOSError: %1 when attempting to CD \"%2\"")
                            .arg(ErrorMessage(err), d.NoBackslash()));
    }
  }
}

// ---------------------------------------------------------------- streams

TOwnedHandleStream::TOwnedHandleStream(int Handle, QIODevice::OpenMode Mode, const QString& Name)
    : FHandle(Handle), FName(Name)
{
  // The handle is not given to QFile to close; the destructor closes it itself.
  if (!open(Handle, Mode, QFileDevice::DontCloseHandle))
    throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(Name, errorString()));
}

TOwnedHandleStream::~TOwnedHandleStream()
{
  // QFile's close leaves the descriptor open because of DontCloseHandle, so it is closed
  // separately afterwards.
  QFile::close();
  ::close(FHandle);
}

TOwnedHandleStreamPtr OpenFileStream(const TFileName& FileName, TFileAccess Access,
                                     TCreationDisposition CreationDisposition, TFileSharing Sharing,
                                     bool RaiseExcept)
{
  // Opens the true name, so links in the folder part are resolved before the open; F is kept for
  // messages and the stream's name.
  const TFileName F = TPathStrHelper(FileName).FullName();
  const QByteArray N = Enc(TPathStrHelper(TrueName(F)).WindowsName());
  // Sharing is kept among the program's processes with advisory locks: a writer or a
  // share-nothing open excludes everyone, readers that share reading exclude writers only.
  const bool exclusive = Sharing == TFileSharing::None || Access == TFileAccess::ReadWrite;
  // Truncation waits until the lock is held, because O_TRUNC would empty the file before anyone
  // could refuse.
  const bool truncate = CreationDisposition == TCreationDisposition::CreateAlways ||
                        CreationDisposition == TCreationDisposition::TruncateExisting;
  // At most 5 attempts, 200 ms apart, and only for the errors IsBusy accepts; a held lock shows as
  // EWOULDBLOCK and is retried.
  for (int attempt = 1;; ++attempt) {
    int err = 0;
    const int fd =
        N.isEmpty() ? -1 : ::open(N.constData(), OpenFlags(Access, CreationDisposition), 0666);
    if (fd < 0) {
      err = N.isEmpty() ? ENOENT : errno;
    } else {
      struct stat st;
      // Checks in order: a folder is refused, the advisory lock is tried without waiting, the file
      // is emptied if asked, and finally O_NONBLOCK is cleared so later reads and writes block
      // normally.
      if (::fstat(fd, &st) != 0)
        err = errno;
      else if (S_ISDIR(st.st_mode))
        err = EISDIR;
      else if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
        err = errno;
      else if (truncate && ::ftruncate(fd, 0) != 0)
        err = errno;
      else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        err = errno;
      if (err == 0) {
        const auto mode = Access == TFileAccess::Read ? QIODevice::ReadOnly : QIODevice::ReadWrite;
        try {
          // On success the stream takes the descriptor; if constructing it throws, the descriptor
          // is closed here before the exception goes on.
          return std::make_unique<TOwnedHandleStream>(fd, mode, F);
        } catch (...) {
          ::close(fd);
          throw;
        }
      }
      ::close(fd);
    }
    // A missing file or folder is the only failure that can return null instead of throwing, and
    // only when RaiseExcept is false.
    if (err == ENOENT || err == ENOTDIR) {
      if (RaiseExcept) RaiseOpenError(F, err);
      return nullptr;
    }
    if (!IsBusy(err) || attempt >= 5) RaiseOpenError(F, err);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

TOwnedHandleStreamPtr OpenFileStreamRO(const TFileName& FileName, bool RaiseExcept,
                                       TCreationDisposition CreationDisposition,
                                       TFileSharing Sharing)
{
  return OpenFileStream(FileName, TFileAccess::Read, CreationDisposition, Sharing, RaiseExcept);
}

TOwnedHandleStreamPtr OpenFileStreamRW(const TFileName& FileName, bool RaiseExcept,
                                       TCreationDisposition CreationDisposition,
                                       TFileSharing Sharing)
{
  return OpenFileStream(FileName, TFileAccess::ReadWrite, CreationDisposition, Sharing,
                        RaiseExcept);
}

TOwnedHandleStreamPtr CreateFileStream(const TFileName& FileName)
{
  // Read-write access always takes the exclusive lock, so the Read sharing passed here does not
  // let others read while it is open.
  return OpenFileStreamRW(FileName, true, TCreationDisposition::CreateAlways, TFileSharing::Read);
}

TOwnedHandleStreamPtr OpenOrCreateFileStream(const TFileName& FileName, bool Truncate)
{
  // RaiseExcept is true, so s is never null here.
  TOwnedHandleStreamPtr s =
      OpenFileStreamRW(FileName, true, TCreationDisposition::OpenAlways, TFileSharing::Read);
  if (Truncate)
    s->resize(0);
  else
    s->seek(s->size());
  return s;
}

QString GetFinalPathNameByHandle(int Handle)
{
  QString target;
  int err = 0;
  // Reads what the process's descriptor link under /proc names; empty for a negative handle or an
  // unreadable link.
  if (Handle < 0 || !ReadLink(QStringLiteral("/proc/self/fd/%1").arg(Handle), target, err))
    return {};
  return target;
}

bool MoveFileNoReplace(const TFileName& Source, const TFileName& Target)
{
  const QByteArray s = Enc(Source), t = Enc(Target);
  if (s.isEmpty() || t.isEmpty()) {
    errno = ENOENT;
    return false;
  }
  // Moves in one step that refuses an existing target; false with errno set otherwise.
  if (::renameat2(AT_FDCWD, s.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without the no-replace rename: test first.
    struct stat st;
    // Any existing entry counts, including a dangling link, because lstat does not follow it.
    if (::lstat(t.constData(), &st) == 0) {
      errno = EEXIST;
      return false;
    }
    return ::rename(s.constData(), t.constData()) == 0;
  }
  // Across file systems the file is copied without replacing and the source removed only after the
  // copy succeeded.
  if (errno == EXDEV) {
    if (!CopyFile(Source, Target, true)) return false;
    return ::unlink(s.constData()) == 0;
  }
  return false;
}

// ---------------------------------------------------------------- names of the program

TFileName ProgramFileName()
{
  // Read once on first use and kept, so later changes to the program file are not seen.
  static const TFileName name = [] {
    QString target;
    int err = 0;
    if (!ReadLink(QStringLiteral("/proc/self/exe"), target, err)) return QString();
    // A program file replaced while running reads back with this mark.
    const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted)) target.chop(deleted.size());
    return target;
  }();
  return name;
}

QString ProgName()
{
  static const QString name =
      TNameStrHelper(TPathStrHelper(ProgramFileName()).NameOnly()).NoExtension();
  return name;
}

namespace FileFuncs {
DirStr XPATH()
{
  return XPATH(TPathStrHelper(ProgramFileName()).PathOnly());
}

// Strips trailing folders named Win32 or Debug, repeatedly; for "/opt/app/Win32/Debug/" the result
// is "/opt/app/". The loop also stops at a root or when ParentDir gives back the same folder.
DirStr XPATH(const DirStr& ProgramDir, TPathRules Rules)
{
  // Folded with the same rules as the folder names, so under Windows rules "debug" matches too.
  const QString win32 = FileNameCompareStr(QStringLiteral("Win32"), Rules);
  const QString debug = FileNameCompareStr(QStringLiteral("Debug"), Rules);
  DirStr d = ProgramDir;
  for (;;) {
    const TDirStrHelper h(d, Rules);
    if (h.IsRoot()) break;
    const QString last = FileNameCompareStr(h.LastDir(), Rules);
    if (last != win32 && last != debug) break;
    const DirStr parent = h.ParentDir();
    if (parent == d) break; // nothing left to cut
    d = parent;
  }
  return d;
}
} // namespace FileFuncs

NameStr RandomFileName(int Len, const ExtStr& Extension)
{
  QString name;
  // Len upper-case letters A to Z; zero or a negative Len gives an empty name, which still gets
  // the extension if one is given.
  for (int i = 0; i < Len; ++i) name += QChar(u'A' + QRandomGenerator::global()->bounded(26));
  return Extension.isEmpty() ? name : TNameStrHelper(name).NewExtension(Extension);
}

TDateTime UnixToDateTime(int64_t Seconds, int64_t Nanoseconds)
{
  // Counts days with the Unix epoch at day 25569; Seconds 86400 gives 25570.0, and nanoseconds add
  // a fraction of a day.
  return 25569.0 + (double(Seconds) + double(Nanoseconds) / 1e9) / 86400.0;
}

// ---------------------------------------------------------------- whole files

namespace {
// The program's version texts live in this ELF section as "Name=Value" texts, each ended by NUL.
constexpr char VersionSection[] = ".brightloom.version";
// Limits for what is read from a file that may be anything.
constexpr uint64_t MaxTableBytes = 16u << 20;
constexpr uint64_t MaxBlockBytes = 64u << 10;

// Reads unsigned fields of len bytes in the file's byte order.
struct TElfReader
{
  QByteArray Data;
  bool Big = false;

  uint64_t U(qsizetype at, int len) const
  {
    // Out-of-range reads give 0 rather than failing, so callers must check sizes before trusting a
    // field.
    if (at < 0 || at + len > Data.size()) return 0;
    uint64_t v = 0;
    for (int i = 0; i < len; ++i) {
      // Builds most significant byte first: little-endian bytes 01 02 with len 2 read Data[at+1]
      // first, giving 0x0201.
      const uint8_t b = uint8_t(Data[at + (Big ? i : len - 1 - i)]);
      v = (v << 8) | b;
    }
    return v;
  }
};

// Written as a subtraction so Offset plus Length cannot overflow.
bool InBounds(uint64_t Offset, uint64_t Length, uint64_t Size)
{
  return Offset <= Size && Length <= Size - Offset;
}

void StoreField(TFileInfo& Info, const QString& Name, const QString& Value)
{
  // Unknown names are ignored; a name given twice keeps the last value.
  const std::pair<const char*, QString TFileInfo::*> fields[] = {
      {"CompanyName", &TFileInfo::CompanyName},
      {"FileDescription", &TFileInfo::FileDescription},
      {"FileVersion", &TFileInfo::FileVersion},
      {"InternalName", &TFileInfo::InternalName},
      {"LegalCopyright", &TFileInfo::LegalCopyright},
      {"LegalTrademarks", &TFileInfo::LegalTrademarks},
      {"OriginalFileName", &TFileInfo::OriginalFileName},
      {"ProductName", &TFileInfo::ProductName},
      {"ProductVersion", &TFileInfo::ProductVersion},
      {"Comments", &TFileInfo::Comments},
      {"PrivateBuild", &TFileInfo::PrivateBuild},
      {"SpecialBuild", &TFileInfo::SpecialBuild},
  };
  for (const auto& [name, member] : fields)
    if (Name == QLatin1StringView(name)) Info.*member = Value;
}
} // namespace

// Read gets an offset and a length and may return fewer bytes; each read is checked for its full
// length. Finds the first section named VersionSection and parses it into a fresh Info; any
// malformed or out-of-range table gives false.
bool ReadVersionBlock(const std::function<QByteArray(uint64_t, uint64_t)>& Read, uint64_t Size,
                      TFileInfo& Info)
{
  TElfReader h;
  h.Data = Read(0, std::min<uint64_t>(Size, 64));
  if (h.Data.size() < 52 || !h.Data.startsWith("\x7f"
                                               "ELF"))
    return false;
  // Byte 4 is the ELF class, 1 for 32-bit and 2 for 64-bit, and byte 5 the data order, 1
  // little-endian and 2 big-endian; other values are refused.
  const bool is64 = h.Data[4] == 2;
  if (!is64 && h.Data[4] != 1) return false;
  if (h.Data[5] != 1 && h.Data[5] != 2) return false;
  h.Big = h.Data[5] == 2;
  if (is64 && h.Data.size() < 64) return false;
  // Standard header fields: section table offset, entry size, entry count and the index of the
  // section-name table.
  const uint64_t shoff = is64 ? h.U(0x28, 8) : h.U(0x20, 4);
  const uint64_t shentsize = is64 ? h.U(0x3A, 2) : h.U(0x2E, 2);
  uint64_t shnum = is64 ? h.U(0x3C, 2) : h.U(0x30, 2);
  uint64_t shstrndx = is64 ? h.U(0x3E, 2) : h.U(0x32, 2);
  const uint64_t minEnt = is64 ? 64 : 40;
  // Entries smaller than the standard size would let the field reads below run past an entry.
  if (shoff == 0 || shentsize < minEnt || !InBounds(shoff, shentsize, Size)) return false;
  TElfReader first{Read(shoff, shentsize), h.Big};
  if (uint64_t(first.Data.size()) != shentsize) return false;
  // Large section counts and string-table indexes live in the first section header.
  if (shnum == 0) shnum = is64 ? first.U(32, 8) : first.U(20, 4);
  if (shstrndx == 0xFFFF) shstrndx = first.U(is64 ? 40 : 24, 4);
  // Capping the count by MaxTableBytes divided by the entry size keeps shnum times shentsize
  // within 16 MiB, so the product cannot overflow.
  if (shnum == 0 || shnum > MaxTableBytes / shentsize || shstrndx >= shnum) return false;
  if (!InBounds(shoff, shnum * shentsize, Size)) return false;
  TElfReader table{Read(shoff, shnum * shentsize), h.Big};
  if (uint64_t(table.Data.size()) != shnum * shentsize) return false;
  auto offsetOf = [&](uint64_t i) {
    return table.U(qsizetype(i * shentsize) + (is64 ? 24 : 16), is64 ? 8 : 4);
  };
  auto sizeOf = [&](uint64_t i) {
    return table.U(qsizetype(i * shentsize) + (is64 ? 32 : 20), is64 ? 8 : 4);
  };
  auto typeOf = [&](uint64_t i) { return table.U(qsizetype(i * shentsize) + 4, 4); };
  const uint64_t strOff = offsetOf(shstrndx), strSize = sizeOf(shstrndx);
  if (strSize > MaxTableBytes || !InBounds(strOff, strSize, Size)) return false;
  const QByteArray strings = Read(strOff, strSize);
  if (uint64_t(strings.size()) != strSize) return false;
  constexpr uint32_t SHT_NOBITS = 8;
  for (uint64_t i = 0; i < shnum; ++i) {
    // The name is an offset into the name table; names that do not lie inside it or are not
    // NUL-ended are skipped.
    const uint64_t nameAt = table.U(qsizetype(i * shentsize), 4);
    if (nameAt >= strSize) continue;
    const qsizetype end = strings.indexOf('\0', qsizetype(nameAt));
    if (end < 0 || strings.mid(qsizetype(nameAt), end - qsizetype(nameAt)) != VersionSection)
      continue;
    const uint64_t off = offsetOf(i), size = sizeOf(i);
    // A NOBITS section has no bytes in the file, so a match of that type fails rather than being
    // read.
    if (typeOf(i) == SHT_NOBITS || size > MaxBlockBytes || !InBounds(off, size, Size)) return false;
    const QByteArray block = Read(off, size);
    if (uint64_t(block.size()) != size) return false;
    Info = TFileInfo();
    // Entries without "=" or starting with it are skipped, including the empty pieces around
    // trailing NULs.
    for (const QByteArray& entry : block.split('\0')) {
      const qsizetype eq = entry.indexOf('=');
      if (eq > 0)
        StoreField(Info, QString::fromUtf8(entry.left(eq)), QString::fromUtf8(entry.mid(eq + 1)));
    }
    return true;
  }
  return false;
}

// A third part of "0" is dropped and a one-digit second part becomes two digits: "1.5.0" gives
// "1.50", "1.5" gives "1.05", "1.12.0" gives "1.12"; anything else is returned as is.
QString NormaliseProductVersion(const QString& V)
{
  QStringList parts = V.split(u'.');
  if (parts.size() == 3 && parts[2] == u"0") {
    if (parts[1].size() == 1) parts[1] += u'0';
    parts.removeLast();
  }
  if (parts.size() == 2 && parts[1].size() == 1) parts[1].prepend(u'0');
  return parts.join(u'.');
}

TFileInfo GetFileInfo(const TFileName& N)
{
  QFile f(N);
  // The error code reports denied access when the file exists and a missing file otherwise.
  if (!f.open(QIODevice::ReadOnly)) RaiseLastOSError(FileExists(N) ? EACCES : ENOENT);
  auto read = [&f](uint64_t offset, uint64_t length) {
    if (!f.seek(qint64(offset))) return QByteArray();
    return f.read(qint64(length));
  };
  TFileInfo info;
  // A file without a version block raises ENODATA.
  if (!ReadVersionBlock(read, uint64_t(f.size()), info)) RaiseLastOSError(ENODATA);
  info.ProductVersion = NormaliseProductVersion(info.ProductVersion);
  return info;
}

namespace {
// Copies all bytes from one descriptor to another; false with errno set on failure.
bool CopyBytes(int in, int out)
{
  // Copies through a 1 MiB buffer, writing each block fully even after short writes and retrying
  // reads and writes cut by EINTR.
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf.data() + done, size_t(n - done));
      if (w < 0 && errno != EINTR) return false;
      if (w > 0) done += w;
    }
  }
}

// Writes over the existing destination in place: for a file that may be written in a folder
// that refuses new names. Its owner and mode stay; the time travels with the bytes.
bool CopyInPlace(int in, const struct stat& st, const QByteArray& dst)
{
  // No O_CREAT: a missing destination fails with ENOENT, which CopyInto turns back into the
  // folder's error.
  const int out = ::open(dst.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (out < 0) return false;
  const timespec times[2] = {st.st_atim, st.st_mtim};
  bool ok = CopyBytes(in, out) && ::futimens(out, times) == 0 && ::fsync(out) == 0;
  // errno is saved before close so the first failure is the one reported.
  int err = ok ? 0 : errno;
  if (::close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  errno = err;
  return ok;
}

// Copies into a new file next to the destination and renames it into place, so a failed
// copy never leaves a half-written destination; mode and times travel with the bytes.
bool CopyInto(const QByteArray& src, const QByteArray& dst, bool FailIfExist)
{
  const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st
  {
  };
  // st starts zeroed so the folder test is false when fstat failed and errno is reported instead.
  if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno; // st stays zero when fstat failed
    ::close(in);
    errno = err;
    return false;
  }
  // A short name beside the destination: the destination's own name may be near the limit.
  const qsizetype slash = dst.lastIndexOf('/');
  // An empty slash position gives a name in the current folder, matching a destination without a
  // folder part.
  QByteArray tmp = dst.left(slash + 1) + ".cp.XXXXXX";
  const int out = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (out < 0) {
    int err = errno;
    bool ok = false;
    // Writing in place is tried only when replacing is allowed and the folder refused the new
    // file.
    if (!FailIfExist && (err == EACCES || err == EPERM)) {
      ok = CopyInPlace(in, st, dst);
      // No file to write in place: the folder's refusal is the reason.
      if (!ok && errno != ENOENT) err = errno;
    }
    ::close(in);
    errno = err;
    return ok;
  }
  const timespec times[2] = {st.st_atim, st.st_mtim};
  // Only permission bits are copied to the new file; owner and group are those of the copying
  // process.
  bool ok = CopyBytes(in, out) && ::fchmod(out, st.st_mode & 07777) == 0 &&
            ::futimens(out, times) == 0 && ::fsync(out) == 0;
  int err = ok ? 0 : errno;
  if (::close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  ::close(in);
  if (ok) {
    // With FailIfExist the rename refuses an existing destination, else it replaces it in one
    // step.
    const int r = FailIfExist ? ::renameat2(AT_FDCWD, tmp.constData(), AT_FDCWD, dst.constData(),
                                            RENAME_NOREPLACE)
                              : ::rename(tmp.constData(), dst.constData());
    if (r != 0 && FailIfExist && (errno == EINVAL || errno == ENOSYS)) {
      // No no-replace rename here: a hard link fails just as well when the name is taken.
      ok = ::link(tmp.constData(), dst.constData()) == 0;
    } else {
      ok = r == 0;
    }
    if (!ok) err = errno;
  }
  ::unlink(tmp.constData()); // gone already after a rename
  errno = err;
  return ok;
}
} // namespace

bool CopyFile(const TFileName& Source, const TFileName& Target, bool FailIfExist)
{
  // A folder as Target means a file of the source's name inside it.
  const TFileName dest = DirExists(Target) ? Backslash(Target) + NameOnly(Source) : Target;
  const QByteArray s = Enc(TPathStrHelper(Source).WindowsName());
  const QByteArray d = Enc(TPathStrHelper(dest).WindowsName());
  if (!s.isEmpty() && !d.isEmpty() && CopyInto(s, d, FailIfExist)) return true;
  // errno still holds CopyInto's failure reason at this point.
  const int err = s.isEmpty() || d.isEmpty() ? ENOENT : errno;
  StdOutputDebugStr(QStringLiteral("Failed to copy:"));
  StdOutputDebugStr(QStringLiteral("  ") + Source);
  StdOutputDebugStr(QStringLiteral("  ") + Target);
  // The code is shown as eight hex digits, e.g. ENOENT as 00000002.
  StdOutputDebugStr(QStringLiteral("Error 0x%1: %2")
                        .arg(QString::asprintf("%08X", unsigned(err)), ErrorMessage(err)));
  return false;
}

namespace {
// Small enough to stay in the cache and to allocate at once; any size gives the same answer.
constexpr int64_t CompareChunk = 4 << 20;

// Keeps reading until len bytes arrive, as one read may return less; an early end or error throws
// EInOutError naming the stream.
void ReadChunk(TOwnedHandleStream& s, char* buf, int64_t len)
{
  int64_t got = 0;
  while (got < len) {
    const qint64 n = s.read(buf + got, len - got);
    if (n <= 0) break;
    got += n;
  }
  if (got != len) throw EInOutError(QStringLiteral("Read error on \"%1\"").arg(s.Name()));
}
} // namespace

bool IdenticalFiles(const TFileName& N1, const TFileName& N2)
{
  // Two names of the same file are identical without reading.
  if (TPathStrHelper(N1).SameAs(N2)) return true;
  const int64_t size = TPathStrHelper(N1).FileSize();
  // A missing first file is never identical, while sizes that differ save the reading.
  if (size < 0) return false;
  if (TPathStrHelper(N2).FileSize() != size) return false;
  if (size == 0) return true;
  TOwnedHandleStreamPtr s1 = OpenFileStreamRO(N1, true);
  TOwnedHandleStreamPtr s2 = OpenFileStreamRO(N2, true);
  // Both buffers stay at most 4 MiB, and smaller for small files.
  const int64_t chunk = std::min(size, CompareChunk);
  std::vector<char> b1(static_cast<size_t>(chunk)), b2(static_cast<size_t>(chunk));
  // Stops at the first chunk that differs; each file's size was taken before opening, so a file
  // that shrinks meanwhile makes ReadChunk throw.
  for (int64_t left = size; left > 0;) {
    const int64_t n = std::min(left, CompareChunk);
    ReadChunk(*s1, b1.data(), n);
    ReadChunk(*s2, b2.data(), n);
    if (std::memcmp(b1.data(), b2.data(), size_t(n)) != 0) return false;
    left -= n;
  }
  return true;
}

namespace {
constexpr int64_t MSecsPerDay = 86400000;

// Rounds to whole milliseconds so fractions of a day compare exactly.
int64_t ToMSecs(TDateTime DT)
{
  return std::llround(DT * double(MSecsPerDay));
}
} // namespace

// Rounds to the millisecond and drops milliseconds from the result. A time of exactly 1:00:00
// becomes midnight of the same day and exactly 23:00:00 becomes midnight of the next day; e.g. day
// 45000 at 23:00:00 gives 45001.0.
TDateTime AdjustedTime(TDateTime DT)
{
  const int64_t ms = ToMSecs(DT);
  int64_t day = ms / MSecsPerDay;
  int64_t t = ms % MSecsPerDay;
  // C++ division truncates toward zero, so a time before day 0 is moved to the previous day with a
  // positive time of day.
  if (t < 0) {
    t += MSecsPerDay;
    --day;
  }
  int64_t h = t / 3600000;
  const int64_t m = t / 60000 % 60, s = t / 1000 % 60;
  if (m == 0 && s == 0 && h == 1) h = 0;
  if (m == 0 && s == 0 && h == 23) {
    h = 0;
    ++day;
  }
  return double(day) + double(h * 3600 + m * 60 + s) / 86400.0;
}

bool SameDateTime(TDateTime DT1, TDateTime DT2)
{
  // Whole seconds apart; up to 2 seconds, or 58 to 62 seconds, counts as the same.
  const int64_t d = std::abs(ToMSecs(DT1) - ToMSecs(DT2)) / 1000;
  if (d <= 2 || (d >= 58 && d <= 62)) return true;
  // Otherwise the hour-adjusted times must agree within a second, so 0:00:00 and 1:00:00 on the
  // same day match.
  return std::abs(ToMSecs(AdjustedTime(DT1)) - ToMSecs(AdjustedTime(DT2))) < 1000;
}

QString SizeStr(int64_t FileSize, uint8_t Decimals, unsigned UnitSize)
{
  if (UnitSize != 1000 && UnitSize != 1024)
    throw EArgumentException(QStringLiteral("Assertion failed: unit size must be 1000 or 1024"));
  static const char Units[] = " KMGTPE";
  long double v = FileSize;
  int u = 0;
  // Divides until below one unit or the largest unit E; 1536 with 1024 stops at K with 1.5.
  while (u < 6 && v >= UnitSize) {
    v /= UnitSize;
    ++u;
  }
  // Below one unit the exact count is given, e.g. "999 bytes"; Decimals is not used then.
  if (u == 0) return QString::number(FileSize) + QStringLiteral(" bytes");
  QLocale locale;
  locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
  // Uses the current locale's decimal mark without grouping, with b for 1024-based and B for
  // 1000-based units: 1536, 1 decimal, 1024 gives "1.5 Kb" where the mark is a dot.
  return locale.toString(double(v), 'f', Decimals) + u' ' + QChar(Units[u]) +
         (UnitSize == 1024 ? u'b' : u'B');
}

namespace {
bool NeedsQuotes(const QString& N)
{
  // True for a space or any of & ( ) + [ ].
  for (QChar c : N)
    if (c.unicode() <= 0xFF && QStringView(u" &()+[]").contains(c)) return true;
  return false;
}
} // namespace

QString QuotedFileName(const TFileName& N, bool DosChars, bool Quote, bool ShortName)
{
  Q_UNUSED(DosChars); // no OEM code page here: the text stays as it is
  const QString Q = Quote ? QStringLiteral("\"") : QString();
  QString result = N;
  // An existing file whose name has control or non-ASCII characters goes through ShortFileName,
  // which returns the name unchanged here.
  if (FileExists(N) && ShortName) {
    const bool special = std::any_of(
        N.begin(), N.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() >= 0x7F; });
    if (special) {
      result = ShortFileName(N);
      return NeedsQuotes(result) ? Q + result + Q : result;
    }
  }
  // Quotes are added only when needed and Quote is true; with Quote false Q is empty and the name
  // is returned bare.
  return NeedsQuotes(N) ? Q + result + Q : result;
}

TFileName ShortFileName(const TFileName& LongFileName)
{
  return LongFileName; // no short names here
}

} // namespace Brightloom
