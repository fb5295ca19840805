#pragma once
// Operation sets for the four kinds of path text: folders, file paths, bare names and
// extensions. The rules are pure text rules; two rule sets exist (Windows and POSIX) and
// every operation takes the set to use, the native one by default.
#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>

namespace Brightloom {

using DirStr = QString;    // a folder; ends with the separator unless blank
using TFileName = QString; // a path to a file, optionally with a stream suffix (Windows rules)
using NameStr = QString;   // a file name without folder
using ExtStr = QString;    // an extension, with or without its leading "."

// Days since 30 December 1899, time of day as the fraction, local time.
using TDateTime = double;

enum class TPathRules { Windows, Posix };

#ifdef _WIN32
inline constexpr TPathRules NativePathRules = TPathRules::Windows;
#else
inline constexpr TPathRules NativePathRules = TPathRules::Posix;
#endif

// The separator of a rule set: "\" or "/".
QChar PathDelim(TPathRules Rules = NativePathRules);

// The code units 0 to 255 that a file name may hold (code units above 255 always may).
bool IsFileNameChar(char16_t c);

class TDirStrHelper
{
public:
  explicit TDirStrHelper(const DirStr& Self, TPathRules Rules = NativePathRules)
      : Self(Self), Rules(Rules)
  {
  }
  bool IsEmpty() const;
  DirStr Backslash() const;
  DirStr NoBackslash() const;
  bool IsAbsolute() const;
  bool IsRoot() const;
  NameStr NameOnly() const;
  NameStr LastDir() const;
  DirStr ParentDir() const;
  // The path join; raises "Invalid characters in path".
  QString Append(const QString& N) const;
  DirStr AppendDir(const NameStr& N) const;
  DirStr FullPath(const DirStr& DefDir = {}) const;
  QString CompareStr() const;
  bool SameAs(const DirStr& D) const;
  bool SubDirOf(const DirStr& D, bool AlsoSameDir) const;
  bool Exists() const;
  bool DoesntExist() const { return !Exists(); }
  // Makes the folder and all missing folders above it; true when it exists afterwards.
  bool Create() const;
  QChar Drive() const;

  DirStr Self;
  TPathRules Rules;
};

class TPathStrHelper
{
public:
  explicit TPathStrHelper(const TFileName& Self, TPathRules Rules = NativePathRules)
      : Self(Self), Rules(Rules)
  {
  }
  bool IsEmpty() const;
  DirStr PathOnly() const;
  NameStr NameOnly() const;
  bool HasExtension() const;
  TFileName NewExtension(const ExtStr& X) const;
  TFileName FullName(const DirStr& DefDir = {}) const;
  DirStr GetDirectory() const;
  bool SameAs(const TFileName& N) const;
  bool StartsWith(const QString& S) const;
  bool SubDirOf(const DirStr& D, bool AlsoSameDir) const;
  bool IsUNC() const;
  TFileName WindowsName() const;
  bool Exists() const;
  bool DoesntExist() const { return !Exists(); }
  // Size in bytes, links followed; -1 when there is no such file.
  int64_t FileSize() const;
  // Last-write time in local time; 0 when there is no file.
  TDateTime GetTimeStamp() const;
  // Now minus GetTimeStamp.
  std::chrono::milliseconds Age() const;
  // The whole content; empty for a missing file or folder; other failures raise the open error.
  QByteArray Bytes() const;
  bool Delete(bool Recycle = false) const;
  // Moves the file; on success Self becomes the new name.
  bool Rename(const TFileName& NewName);

  TFileName Self;
  TPathRules Rules;
};

class TNameStrHelper
{
public:
  explicit TNameStrHelper(const NameStr& Self, TPathRules Rules = NativePathRules)
      : Self(Self), Rules(Rules)
  {
  }
  QString Extension() const;
  bool HasExtension() const { return !Extension().isEmpty(); }
  NameStr NoExtension() const;
  NameStr AddExtension(const ExtStr& X) const;
  NameStr NewExtension(const ExtStr& X) const;
  QString CompareStr() const;
  bool SameAs(const NameStr& N) const;
  // Turns any text into a usable file name.
  NameStr Sanitize(bool AllowWildCards) const;

  NameStr Self;
  TPathRules Rules;
};

class TExtStrHelper
{
public:
  explicit TExtStrHelper(const ExtStr& Self, TPathRules Rules = NativePathRules)
      : Self(Self), Rules(Rules)
  {
  }
  qsizetype Length() const { return Self.size(); }
  bool IsEmpty() const { return Self.isEmpty(); }
  bool SameAs(const ExtStr& N) const;
  bool SameAs(const QList<ExtStr>& List) const;
  bool StartsWith(const ExtStr& N) const;

  ExtStr Self;
  TPathRules Rules;
};

// Short forms so that a call reads as an operation of the value: AsPath(f).PathOnly().
inline TDirStrHelper AsDir(const DirStr& s, TPathRules r = NativePathRules)
{
  return TDirStrHelper(s, r);
}
inline TPathStrHelper AsPath(const TFileName& s, TPathRules r = NativePathRules)
{
  return TPathStrHelper(s, r);
}
inline TNameStrHelper AsName(const NameStr& s, TPathRules r = NativePathRules)
{
  return TNameStrHelper(s, r);
}
inline TExtStrHelper AsExt(const ExtStr& s, TPathRules r = NativePathRules)
{
  return TExtStrHelper(s, r);
}

namespace PathRules {
// Building blocks shared with the file-system unit.
bool IsBlank(const QString& s);
bool IsDriveAbsolute(const QString& s, TPathRules Rules);
bool IsRootText(const QString& s, TPathRules Rules);
// Index just after the last separator (or ":" under Windows rules); 0 when there is none.
qsizetype NameStart(const QString& s, TPathRules Rules);
// The name part with the stream suffix (Windows rules) set aside, and that suffix.
void SplitStreamSuffix(const QString& s, TPathRules Rules, QString& Rest, QString& Suffix);
// The lexical full-path expansion: absolute against Base, "." and ".." resolved.
QString ExpandPath(const QString& Path, const QString& Base, TPathRules Rules);
// Sanitize without removing leading and trailing "_": keeps a real file name what it is.
NameStr MapNameChars(const NameStr& N, bool AllowWildCards, TPathRules Rules);
// The current directory that the Windows rule set assumes when none is given here.
inline const QString WindowsDefaultCurrentDir = QStringLiteral("C:\\");
} // namespace PathRules

} // namespace Brightloom
