/*
 * Implements the path-text helpers on two layers: the PathRules building blocks (separator, blank
 * test, absolute and root tests, name start, stream-suffix split, lexical expansion and name
 * mapping) and the four helper classes, which combine them under the Rules each helper carries.
 * Full-path expansion runs through ExpandWindows or ExpandPosix, and both finish in
 * ResolveSegments. Each equality and prefix test compares keys built by Key, so Windows rules
 * ignore case. Exists, Create, GetTimeStamp, Bytes, Delete and Rename reach the file system
 * through the FileFuncs functions and POSIX calls. The others work on text, though POSIX expansion
 * can read the process's current directory. Rename is the one member that changes Self.
 */
#include "FileHelpers.h"
#include "FileFuncs.h"
#include <QDateTime>
#include <QDir>
#include <QStringList>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace Brightloom {

namespace {
constexpr char16_t WinDelim = u'\\';
constexpr char16_t PosixDelim = u'/';

bool IsWin(TPathRules r)
{
  return r == TPathRules::Windows;
}

bool IsLetter(QChar c)
{
  // Upper-cased first, so "c" counts as a drive letter just as "C" does.
  const char16_t u = c.toUpper().unicode();
  return u >= u'A' && u <= u'Z';
}

bool EndsWithDelim(const QString& s, TPathRules r)
{
  return !s.isEmpty() && s.back() == PathDelim(r);
}

// Code units that no path may hold under the rule set.
bool IsInvalidPathChar(char16_t c, TPathRules r)
{
  // Under POSIX only NUL is rejected. Under Windows ":", "*" and "?" are absent from the set, so
  // drive colons, stream suffixes and wildcards pass.
  if (!IsWin(r)) return c == 0;
  return c < 0x20 || c == u'"' || c == u'<' || c == u'>' || c == u'|';
}

bool StartsWithCI(const QString& s, const QString& prefix)
{
  return s.startsWith(prefix, Qt::CaseInsensitive);
}

// Length of a leading "\\?\", "\\.\", "\\?\UNC\" or "\\.\UNC\" prefix.
qsizetype LongPrefixLength(const QString& s)
{
  // The UNC forms come first because the short forms are prefixes of them; "\\?\UNC\x" must give
  // 8, not 4.
  for (const char* p : {"\\\\?\\UNC\\", "\\\\.\\UNC\\", "\\\\?\\", "\\\\.\\"})
    if (StartsWithCI(s, QString::fromLatin1(p))) return qsizetype(strlen(p));
  return 0;
}

bool HasInvalidChar(const QString& s, qsizetype from, TPathRules r)
{
  for (qsizetype i = from; i < s.size(); ++i)
    if (IsInvalidPathChar(s[i].unicode(), r)) return true;
  return false;
}

// The single route to comparison keys, so every SameAs, StartsWith and SubDirOf follows the same
// case rule.
QString Key(const QString& s, TPathRules r)
{
  return FileNameCompareStr(s, r);
}

// "." and ".." resolved below Root; Rest holds the components.
// True when Rest, after its leading delimiters, has no empty, "." or ".." segment.
bool IsPlainPath(const QString& Rest, qsizetype From, QChar Delim)
{
  // The loop runs one step past the end so the last segment is checked too. "a/b/" is plain
  // because its trailing empty segment is allowed, while "a//b" and "a/./b" are not.
  qsizetype segStart = From;
  for (qsizetype i = From; i <= Rest.size(); ++i) {
    if (i < Rest.size() && Rest[i] != Delim) continue;
    const qsizetype len = i - segStart;
    if (len == 0 && i < Rest.size()) return false;
    if (len == 1 && Rest[segStart] == u'.') return false;
    if (len == 2 && Rest[segStart] == u'.' && Rest[segStart + 1] == u'.') return false;
    segStart = i + 1;
  }
  return true;
}

QString ResolveSegments(const QString& Root, const QString& Rest, QChar Delim)
{
  qsizetype lead = 0;
  while (lead < Rest.size() && Rest[lead] == Delim) ++lead;
  // Names are looked up often and are nearly always plain already: spare the split.
  if (IsPlainPath(Rest, lead, Delim)) {
    QString result = Root;
    if (!result.endsWith(Delim)) result += Delim;
    result.append(QStringView(Rest).mid(lead));
    return result;
  }
  // Empty segments are skipped. A ".." at the top is dropped rather than climbing above Root, so
  // Root "/" with Rest "/../x" gives "/x".
  QStringList out;
  for (const QString& seg : Rest.split(Delim, Qt::SkipEmptyParts)) {
    if (seg == u".") continue;
    if (seg == u"..") {
      if (!out.isEmpty()) out.removeLast();
      continue;
    }
    out.append(seg);
  }
  QString result = Root;
  if (!result.endsWith(Delim)) result += Delim;
  result += out.join(Delim);
  // The trailing separator survives only when a segment remains. Root "C:" with Rest
  // "\a\..\b\.\c\" gives "C:\b\c\".
  if (!out.isEmpty() && Rest.endsWith(Delim)) result += Delim;
  return result;
}

QString ExpandWindows(QString p, QString Base)
{
  // Forward slashes become backslashes before any prefix test, so "//srv/sh" is also treated as
  // UNC.
  p.replace(u'/', WinDelim);
  if (p.startsWith(u"\\\\?\\")) return p;
  if (PathRules::IsBlank(Base)) Base = PathRules::WindowsDefaultCurrentDir;
  // Example: "\\srv\sh\a\..\b" finds its separators at 5 and 8, takes the root "\\srv\sh" and
  // gives "\\srv\sh\b". Without a share separator the text is returned unchanged.
  if (p.startsWith(u"\\\\")) {
    // "\\server\share" is the root of a UNC path.
    qsizetype i = p.indexOf(WinDelim, 2);
    if (i >= 0) i = p.indexOf(WinDelim, i + 1);
    if (i < 0) return p;
    return ResolveSegments(p.left(i), p.mid(i), WinDelim);
  }
  // Base must be absolute, so every branch below ends in an absolute form.
  auto absolute = [](const QString& b) {
    return PathRules::IsDriveAbsolute(b, TPathRules::Windows) || b.startsWith(u"\\\\");
  };
  if (!absolute(Base)) Base = ExpandWindows(Base, PathRules::WindowsDefaultCurrentDir);
  // A fallback for a Base that still is not absolute after expansion. Base is expanded against an
  // absolute default, so the recursion goes one level deep.
  if (!absolute(Base)) Base = PathRules::WindowsDefaultCurrentDir;
  if (PathRules::IsDriveAbsolute(p, TPathRules::Windows))
    return ResolveSegments(p.left(2), p.mid(2), WinDelim);
  // With Base "D:\work", "D:sub" gives "D:\work\sub", while "E:sub" is rooted at its own drive and
  // gives "E:\sub".
  if (p.size() >= 2 && p[1] == u':' && IsLetter(p[0])) {
    // "C:x" is relative to the current directory of drive C, which only Base may tell.
    if (p[0].toUpper() == Base[0].toUpper() && Base.size() > 1 && Base[1] == u':')
      return ExpandWindows(Base + WinDelim + p.mid(2), Base);
    return ResolveSegments(p.left(2), p.mid(2), WinDelim);
  }
  // A rooted "\x" borrows Base's root: the drive "C:", or "\\server\share" (the whole Base when it
  // has no share separator).
  if (p.startsWith(WinDelim)) {
    QString root = Base.left(2);
    if (Base.startsWith(u"\\\\")) {
      qsizetype i = Base.indexOf(WinDelim, 2);
      if (i >= 0) i = Base.indexOf(WinDelim, i + 1);
      root = i < 0 ? Base : Base.left(i);
    }
    return ResolveSegments(root, p, WinDelim);
  }
  // Base is absolute here, so the recursive call lands in the UNC or drive-absolute branch.
  return ExpandWindows(Base + WinDelim + p, Base);
}

// Base and p are resolved as one text, so ".." in p can climb out of Base: Base "/home/u" with
// "../x" gives "/home/x". A blank or relative Base depends on the process's current directory.
QString ExpandPosix(const QString& p, QString Base)
{
  if (p.startsWith(PosixDelim)) return ResolveSegments(QStringLiteral("/"), p, PosixDelim);
  if (PathRules::IsBlank(Base)) Base = QDir::currentPath();
  if (!Base.startsWith(PosixDelim)) Base = QDir::currentPath() + PosixDelim + Base;
  return ResolveSegments(QStringLiteral("/"), Base + PosixDelim + p, PosixDelim);
}

// Windows rules never read the process's directory; they assume "C:\".
DirStr CurrentDirFor(TPathRules r)
{
  return IsWin(r) ? PathRules::WindowsDefaultCurrentDir : QDir::currentPath();
}
} // namespace

QChar PathDelim(TPathRules Rules)
{
  return IsWin(Rules) ? QChar(WinDelim) : QChar(PosixDelim);
}

bool IsFileNameChar(char16_t c)
{
  // The double quote is not rejected here, although IsInvalidPathChar rejects it for Windows
  // paths.
  if (c > 0xFF) return true;
  if (c < 0x20 || c == 0x7F || c == 0xFF) return false;
  switch (c) {
  case u'*':
  case u'/':
  case u':':
  case u'<':
  case u'>':
  case u'?':
  case u'\\':
  case u'|':
    return false;
  default:
    return true;
  }
}

namespace PathRules {
bool IsBlank(const QString& s)
{
  // Empty text and text made only of spaces and control codes (all at most 0x20) count as blank.
  for (QChar c : s)
    if (c.unicode() > 0x20) return false;
  return true;
}

bool IsDriveAbsolute(const QString& s, TPathRules Rules)
{
  if (!IsWin(Rules)) return s.startsWith(PosixDelim);
  // Needs letter, colon and backslash. "C:", "C:x" and UNC paths are not drive-absolute.
  return s.size() >= 3 && s[1] == u':' && s[2] == WinDelim && IsLetter(s[0]);
}

bool IsRootText(const QString& s, TPathRules Rules)
{
  if (!IsWin(Rules)) return s == u"/";
  return s.size() == 3 && IsDriveAbsolute(s, Rules);
}

qsizetype NameStart(const QString& s, TPathRules Rules)
{
  // Example: "C:\dir\f.txt" gives 7. Under Windows "C:name" gives 2 because the drive colon counts
  // as a boundary.
  qsizetype i = s.lastIndexOf(PathDelim(Rules));
  if (IsWin(Rules)) i = std::max(i, s.lastIndexOf(u':'));
  return i + 1;
}

void SplitStreamSuffix(const QString& s, TPathRules Rules, QString& Rest, QString& Suffix)
{
  // A colon at index 2 or later starts the suffix, so the drive colon at index 1 is never taken:
  // "C:\f.txt:s" splits into "C:\f.txt" and ":s".
  const qsizetype i = IsWin(Rules) ? s.lastIndexOf(u':') : -1;
  if (i >= 2) {
    Rest = s.left(i);
    Suffix = s.mid(i);
  } else {
    Rest = s;
    Suffix.clear();
  }
}

QString ExpandPath(const QString& Path, const QString& Base, TPathRules Rules)
{
  return IsWin(Rules) ? ExpandWindows(Path, Base) : ExpandPosix(Path, Base);
}

NameStr MapNameChars(const NameStr& N, bool AllowWildCards, TPathRules Rules)
{
  QString s = N;
  if (!IsWin(Rules)) {
    // A POSIX name can hold anything but the separator and NUL.
    for (QChar& c : s)
      if (c == PosixDelim || c.unicode() == 0) c = u'_';
    return s;
  }
  // Done before the character pass so "Title: Sub" reads "Title - Sub". Colons left over are then
  // kept explicitly.
  s.replace(QStringLiteral(": "), QStringLiteral(" - "));
  for (QChar& c : s) {
    const char16_t u = c.unicode();
    const bool allowed =
        IsFileNameChar(u) || u == u':' || (AllowWildCards && (u == u'*' || u == u'?'));
    if (!allowed) c = u'_';
  }
  return s;
}
} // namespace PathRules

// ---------------------------------------------------------------- TDirStrHelper

bool TDirStrHelper::IsEmpty() const
{
  return PathRules::IsBlank(Self);
}

DirStr TDirStrHelper::Backslash() const
{
  // Blank text is kept as it is rather than turned into a root.
  if (IsEmpty() || EndsWithDelim(Self, Rules)) return Self;
  return Self + PathDelim(Rules);
}

DirStr TDirStrHelper::NoBackslash() const
{
  // A root keeps its separator: "C:\" without it would be drive-relative, and "/" would become
  // empty.
  if (IsRoot() || !EndsWithDelim(Self, Rules)) return Self;
  return Self.chopped(1);
}

bool TDirStrHelper::IsAbsolute() const
{
  return PathRules::IsDriveAbsolute(Self, Rules);
}

bool TDirStrHelper::IsRoot() const
{
  return PathRules::IsRootText(Self, Rules);
}

NameStr TDirStrHelper::NameOnly() const
{
  return Self.mid(PathRules::NameStart(Self, Rules));
}

NameStr TDirStrHelper::LastDir() const
{
  if (IsRoot()) return Self;
  return TDirStrHelper(NoBackslash(), Rules).NameOnly();
}

// Example: "C:\a\b\" loses its separator, its name starts at 5, and the result is "C:\a\". Text
// with no separator is returned unchanged.
DirStr TDirStrHelper::ParentDir() const
{
  if (IsRoot()) return Self;
  const QString L = NoBackslash();
  const qsizetype start = PathRules::NameStart(L, Rules);
  if (start == 0) return Self;
  return L.left(start);
}

QString TDirStrHelper::Append(const QString& N) const
{
  // Blank Self returns N as given, without the separator and character checks below.
  if (N.isEmpty()) return Self;
  if (IsEmpty()) return N;
  QString n = N;
  if (IsWin(Rules)) n.replace(PosixDelim, WinDelim);
  const QChar delim = PathDelim(Rules);
  qsizetype lead = 0;
  while (lead < n.size() && n[lead] == delim) ++lead;
  // Leading separators are dropped so N always joins below Self. Only a drive-qualified N under
  // Windows replaces Self: "C:\a" with "\b" gives "C:\a\b".
  n.remove(0, lead);
  if (n.isEmpty()) return Self;
  const qsizetype skip = IsWin(Rules) ? LongPrefixLength(Self) : 0;
  if (HasInvalidChar(Self, skip, Rules) || HasInvalidChar(n, 0, Rules))
    throw EArgumentException(QStringLiteral("Invalid characters in path"));
  if (IsWin(Rules) && n.size() >= 2 && n[1] == u':') return n;
  const QChar last = Self.back();
  const bool joined =
      IsWin(Rules) ? (last == WinDelim || last == PosixDelim || last == u':') : last == PosixDelim;
  return joined ? Self + n : Self + delim + n;
}

DirStr TDirStrHelper::AppendDir(const NameStr& N) const
{
  // The name is sanitized with wildcards allowed, and under Windows rules its outer "_" is
  // trimmed.
  return TDirStrHelper(Append(TNameStrHelper(N, Rules).Sanitize(true)), Rules).Backslash();
}

DirStr TDirStrHelper::FullPath(const DirStr& DefDir) const
{
  // A blank DefDir falls back to CurrentDirFor. Example: "sub" with DefDir "D:\w" under Windows
  // gives "D:\w\sub\".
  const DirStr D = PathRules::IsBlank(DefDir) ? CurrentDirFor(Rules) : DefDir;
  if (IsEmpty()) return TDirStrHelper(D, Rules).Backslash();
  // Relative forms are expanded against D without touching the process's current directory.
  const QString base = IsAbsolute() ? CurrentDirFor(Rules) : D;
  const QString expanded = PathRules::ExpandPath(IsAbsolute() ? NoBackslash() : Self, base, Rules);
  return TDirStrHelper(expanded, Rules).Backslash();
}

QString TDirStrHelper::CompareStr() const
{
  return Key(Self, Rules);
}

bool TDirStrHelper::SameAs(const DirStr& D) const
{
  // Both sides get a trailing separator, so "C:\a" and "C:\a\" match.
  return Key(Backslash(), Rules) == Key(TDirStrHelper(D, Rules).Backslash(), Rules);
}

bool TDirStrHelper::SubDirOf(const DirStr& D, bool AlsoSameDir) const
{
  if (IsEmpty() || PathRules::IsBlank(D)) return false;
  // The separators make "C:\ab\" fail the prefix test against "C:\a\". The test is lexical, so
  // relative and absolute forms of one folder never match.
  if (!Key(Backslash(), Rules).startsWith(Key(TDirStrHelper(D, Rules).Backslash(), Rules)))
    return false;
  return AlsoSameDir || !SameAs(D);
}

bool TDirStrHelper::Exists() const
{
  return DirExists(Self);
}

bool TDirStrHelper::Create() const
{
  if (Self.isEmpty()) throw EInOutError(QStringLiteral("Unable to create directory"));
  // The mkpath result is not used. Success is judged by DirExists, so a folder that already
  // existed also returns true.
  QDir().mkpath(Self);
  return DirExists(Self);
}

QChar TDirStrHelper::Drive() const
{
  // POSIX returns "/", UNC text returns "@", and Windows-relative text returns the assumed default
  // drive.
  if (!IsWin(Rules)) return PosixDelim;
  if (IsAbsolute()) return Self[0].toUpper();
  if (TPathStrHelper(Self, Rules).IsUNC()) return u'@';
  return PathRules::WindowsDefaultCurrentDir[0];
}

// ---------------------------------------------------------------- TPathStrHelper

bool TPathStrHelper::IsEmpty() const
{
  return PathRules::IsBlank(Self);
}

DirStr TPathStrHelper::PathOnly() const
{
  QString rest, suffix;
  // The suffix is set aside first so its colon is not taken as the name boundary. "C:\d\f.txt:s"
  // gives "C:\d\".
  PathRules::SplitStreamSuffix(Self, Rules, rest, suffix);
  const QString folder = rest.left(PathRules::NameStart(rest, Rules));
  if (PathRules::IsBlank(folder)) return folder;
  return EndsWithDelim(folder, Rules) ? folder : folder + PathDelim(Rules);
}

NameStr TPathStrHelper::NameOnly() const
{
  QString rest, suffix;
  PathRules::SplitStreamSuffix(Self, Rules, rest, suffix);
  // The stream suffix stays with the name: "C:\d\f.txt:s" gives "f.txt:s".
  return rest.mid(PathRules::NameStart(rest, Rules)) + suffix;
}

bool TPathStrHelper::HasExtension() const
{
  return TNameStrHelper(NameOnly(), Rules).HasExtension();
}

TFileName TPathStrHelper::NewExtension(const ExtStr& X) const
{
  if (IsEmpty()) return Self;
  return PathOnly() + TNameStrHelper(NameOnly(), Rules).NewExtension(X);
}

TFileName TPathStrHelper::FullName(const DirStr& DefDir) const
{
  if (IsEmpty()) return {};
  // Text that is already long-prefixed is returned unexpanded.
  if (IsWin(Rules) && Key(Self, Rules).startsWith(u"\\\\?\\")) return Self;
  return TDirStrHelper(PathOnly(), Rules).FullPath(DefDir) + NameOnly();
}

DirStr TPathStrHelper::GetDirectory() const
{
  if (IsEmpty()) return Self;
  // An existing folder is expanded as itself; any other text gives the folder of its expanded
  // name.
  if (DirExists(Self)) return TDirStrHelper(Self, Rules).FullPath();
  return TDirStrHelper(TPathStrHelper(FullName(), Rules).PathOnly(), Rules).Backslash();
}

bool TPathStrHelper::SameAs(const TFileName& N) const
{
  return Key(Self, Rules) == Key(N, Rules);
}

bool TPathStrHelper::StartsWith(const QString& S) const
{
  return Key(Self, Rules).startsWith(Key(S, Rules));
}

bool TPathStrHelper::SubDirOf(const DirStr& D, bool AlsoSameDir) const
{
  return TDirStrHelper(GetDirectory(), Rules).SubDirOf(D, AlsoSameDir);
}

bool TPathStrHelper::IsUNC() const
{
  if (!IsWin(Rules)) return false;
  // "\\." and "\\?" forms count only with "UNC\": "\\?\C:\x" is not UNC, "\\srv\s" is.
  if (Self.size() <= 2 || !Self.startsWith(u"\\\\")) return false;
  const char16_t third = Self[2].unicode();
  if (third == u'.' || third == u'?') {
    if (!StartsWithCI(Self, QStringLiteral("\\\\?\\UNC\\")) &&
        !StartsWithCI(Self, QStringLiteral("\\\\.\\UNC\\")))
      return false;
  } else if (IsInvalidPathChar(third, Rules)) {
    return false;
  }
  return !HasInvalidChar(Self, LongPrefixLength(Self), Rules);
}

TFileName TPathStrHelper::WindowsName() const
{
  if (!IsWin(Rules)) return Self;
  if (Key(Self, Rules).startsWith(u"\\\\?\\")) return Self;
  // Texts of 260 code units or more get the long prefix.
  return Self.size() >= 260 ? QStringLiteral("\\\\?\\") + Self : Self;
}

bool TPathStrHelper::Exists() const
{
  return FileExists(WindowsName());
}

int64_t TPathStrHelper::FileSize() const
{
  return HugeSizeOfFile(Self, true);
}

TDateTime TPathStrHelper::GetTimeStamp() const
{
  struct stat st;
  const QByteArray n = QFile::encodeName(WindowsName());
  // Folders, empty encoded names and stat failures all give 0.
  if (n.isEmpty() || ::stat(n.constData(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  // The offset in force now, not the one at the stamp's date.
  const int offset = QDateTime::currentDateTime().offsetFromUtc();
  return UnixToDateTime(int64_t(st.st_mtim.tv_sec) + offset, st.st_mtim.tv_nsec);
}

std::chrono::milliseconds TPathStrHelper::Age() const
{
  const QDateTime now = QDateTime::currentDateTime();
  // Now is shifted by the same current offset as the stamp, so days times 86400000 gives
  // milliseconds. A stamp 1.5 days old gives 129600000. A missing file gives stamp 0 and a very
  // large age.
  const TDateTime nowLocal =
      UnixToDateTime(now.toSecsSinceEpoch() + now.offsetFromUtc(), now.time().msec() * 1000000LL);
  return std::chrono::milliseconds(std::llround((nowLocal - GetTimeStamp()) * 86400000.0));
}

QByteArray TPathStrHelper::Bytes() const
{
  // RaiseExcept false makes a missing file return no stream, hence the empty result. A read error
  // after opening raises EInOutError.
  TOwnedHandleStreamPtr s = OpenFileStreamRO(Self, false);
  if (!s) return {};
  QByteArray result = s->readAll();
  if (s->error() != QFileDevice::NoError)
    throw EInOutError(QStringLiteral("Read error on \"%1\"").arg(Self));
  return result;
}

bool TPathStrHelper::Delete(bool Recycle) const
{
  // Blank names and missing files count as deleted.
  if (IsEmpty() || !FileExists(Self)) return true;
  const QString target = TPathStrHelper(TrueName(Self), Rules).WindowsName();
  if (Recycle) return QFile::moveToTrash(target);
  return ::unlink(QFile::encodeName(target).constData()) == 0;
}

bool TPathStrHelper::Rename(const TFileName& NewName)
{
  QString NN = NewName;
  // When NewName is an existing folder, the file keeps its own name there.
  if (DirExists(NewName))
    NN = TDirStrHelper(NewName, Rules).Append(TNameStrHelper(NameOnly(), Rules).Sanitize(true));
  // A bare new name stays in this file's folder.
  if (PathRules::IsBlank(TPathStrHelper(NN, Rules).PathOnly()))
    NN = TDirStrHelper(GetDirectory(), Rules).Append(TNameStrHelper(NN, Rules).Sanitize(true));
  // A key-equal name succeeds without a move. Otherwise the move fails when the target exists, and
  // Self is left unchanged on any failure.
  if (!SameAs(NN) && !MoveFileNoReplace(Self, NN)) return false;
  Self = NN;
  return true;
}

// ---------------------------------------------------------------- TNameStrHelper

QString TNameStrHelper::Extension() const
{
  // Uses the last ".": "a.tar.gz" gives "gz", ".bashrc" gives "bashrc", and NoExtension of
  // ".bashrc" is empty.
  const qsizetype i = Self.lastIndexOf(u'.');
  return i < 0 ? QString() : Self.mid(i + 1);
}

NameStr TNameStrHelper::NoExtension() const
{
  const qsizetype i = Self.lastIndexOf(u'.');
  return i < 0 ? Self : Self.left(i);
}

NameStr TNameStrHelper::AddExtension(const ExtStr& X) const
{
  if (X.isEmpty()) return Self;
  // X may come with or without its dot: "a" with "txt" or ".txt" gives "a.txt".
  return X.startsWith(u'.') ? Self + X : Self + u'.' + X;
}

NameStr TNameStrHelper::NewExtension(const ExtStr& X) const
{
  return TNameStrHelper(NoExtension(), Rules).AddExtension(X);
}

QString TNameStrHelper::CompareStr() const
{
  return Key(Self, Rules);
}

bool TNameStrHelper::SameAs(const NameStr& N) const
{
  return Key(Self, Rules) == Key(N, Rules);
}

NameStr TNameStrHelper::Sanitize(bool AllowWildCards) const
{
  const QString s = PathRules::MapNameChars(Self, AllowWildCards, Rules);
  // Names such as "__init__.py" are common here; only the Windows rules trim "_".
  if (Rules == TPathRules::Posix) return s;
  // Example under Windows: "<a>" maps to "_a_" and trims to "a".
  qsizetype from = 0, to = s.size();
  while (from < to && s[from] == u'_') ++from;
  while (to > from && s[to - 1] == u'_') --to;
  return s.mid(from, to - from);
}

// ---------------------------------------------------------------- TExtStrHelper

bool TExtStrHelper::SameAs(const ExtStr& N) const
{
  return Key(Self, Rules) == Key(N, Rules);
}

bool TExtStrHelper::SameAs(const QList<ExtStr>& List) const
{
  // An empty list gives false.
  for (const ExtStr& x : List)
    if (SameAs(x)) return true;
  return false;
}

bool TExtStrHelper::StartsWith(const ExtStr& N) const
{
  return Key(Self, Rules).startsWith(Key(N, Rules));
}

} // namespace Brightloom
