#pragma once
// The layer between the program and the file system: comparison keys, existence tests,
// links and true names, the directory stack, file streams, the program's names, and the
// whole-file functions (version texts, copy, compare, time and size texts).
#include "FileHelpers.h"
#include "Types.h"
#include <QFile>
#include <QStringList>
#include <functional>
#include <memory>

namespace Brightloom {

// An error of the operating system, with its error code.
class EOSError : public Exception
{
public:
  EOSError(int Code, const QString& Message) : Exception(Message), FCode(Code) {}
  int ErrorCode() const noexcept { return FCode; }

private:
  int FCode;
};

// Raises EOSError for the code (errno value) with the system's text for it.
[[noreturn]] void RaiseLastOSError(int Code);
[[noreturn]] void RaiseLastOSError(); // with errno

// The open error of OpenFileStream: "Cannot open file \"%s\". %s".
class EFOpenError : public Exception
{
public:
  using Exception::Exception;
};

// A POP without a matching PUSH.
class EDirStackError : public Exception
{
public:
  EDirStackError() : Exception(QStringLiteral("Unbalanced stack or queue operation")) {}
};

// Attribute bits as the file functions report them.
enum : uint32_t {
  faReadOnly = 0x01,
  faHidden = 0x02,
  faSysFile = 0x04,
  faDirectory = 0x10,
  faArchive = 0x20,
  faNormal = 0x80,
  faReparsePoint = 0x400,
  faAnyFile = 0x1FF | faReparsePoint,
};

// Result codes of FindFirst and FindNext.
enum : int {
  ERROR_SUCCESS = 0,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_NO_MORE_FILES = 18
};

// --- Names and tests

// The comparison key: Windows rules upper-case every code unit; POSIX rules keep the text.
QString FileNameCompareStr(const QString& FileName, TPathRules Rules = NativePathRules);
bool SameFileName(const QString& N1, const QString& N2, TPathRules Rules = NativePathRules);
QString ReplaceFileStr(const QString& S, const QString& SearchFor, const QString& ReplaceWith,
                       TPathRules Rules = NativePathRules);
// A folder exists at D; a link to a folder counts without being followed further.
bool DirExists(const DirStr& D);
// A file (not a folder) exists at N; a link counts when its target exists.
bool FileExists(const TFileName& N);
// The attribute bits of N without following a link; 0 when they cannot be read.
uint32_t FileAttr(const TFileName& N);
DirStr Backslash(const DirStr& D, TPathRules Rules = NativePathRules);
DirStr NoBackslash(const DirStr& D, TPathRules Rules = NativePathRules);
// Absolute against the current directory, "." and ".." resolved, separator added.
DirStr FullPath(const DirStr& D);
NameStr NameOnly(const TFileName& N);
QChar DefaultDisk();
// The current directory (there is one only; the drive letter is ignored).
DirStr CurrDir(QChar Drive = u'@');

struct TSearchRec
{
  QString Name;
  int64_t Size = 0;
  uint32_t Attr = 0;
  TDateTime Time = 0;
  // Enumeration state.
  QString FDir;
  QString FPattern;
  uint32_t FExclude = 0;
  QStringList FEntries;
  qsizetype FNext = 0;
};
// Directory enumeration: Mask is a folder and a name pattern with "*" and "?".
int FindFirst(const QString& Mask, uint32_t Attr, TSearchRec& SR);
int FindNext(TSearchRec& SR);
void FindClose(TSearchRec& SR);
// The result code of the last FindFirst or FindNext (per thread).
int DosError();

int64_t HugeSizeOfFile(const TFileName& N, bool FollowLinks = true);

// --- Links
TFileName SymLinkTarget(const TFileName& N);
bool IsSymbolicLink(const TFileName& N);
// Follows links to the first name that is not one; N itself on a cycle.
TFileName FinalSymLinkTarget(const TFileName& N);
bool IsJunctionPoint(const DirStr& Dir);
DirStr JunctionTarget(const DirStr& Dir);
// No drive table on this system: always empty, never a subst drive.
DirStr SubstPath(QChar Drive);
bool SubstDrive(QChar Drive);
// The folder with every linked component replaced by what it stands for; ends with "/".
DirStr TruePath(const DirStr& D);
TFileName TrueName(const TFileName& N);

// --- Directory stack
void PUSHD(const DirStr& D);
void POPD();

// --- Streams
enum class TFileAccess { Read, ReadWrite };
enum class TCreationDisposition {
  CreateNew,
  CreateAlways,
  OpenExisting,
  OpenAlways,
  TruncateExisting
};
enum class TFileSharing { None, Read };

// A stream over an open file descriptor that closes it when destroyed.
class TOwnedHandleStream : public QFile
{
public:
  TOwnedHandleStream(int Handle, QIODevice::OpenMode Mode, const QString& Name);
  ~TOwnedHandleStream() override;
  int Handle() const { return FHandle; }
  const QString& Name() const { return FName; }

private:
  int FHandle;
  QString FName;
};
using TOwnedHandleStreamPtr = std::unique_ptr<TOwnedHandleStream>;

// Opens with up to five attempts 200 ms apart while another holder blocks the file;
// none (or the open error with RaiseExcept) for a missing file.
TOwnedHandleStreamPtr OpenFileStream(const TFileName& FileName, TFileAccess Access,
                                     TCreationDisposition CreationDisposition, TFileSharing Sharing,
                                     bool RaiseExcept);
TOwnedHandleStreamPtr
OpenFileStreamRO(const TFileName& FileName, bool RaiseExcept = true,
                 TCreationDisposition CreationDisposition = TCreationDisposition::OpenExisting,
                 TFileSharing Sharing = TFileSharing::Read);
TOwnedHandleStreamPtr
OpenFileStreamRW(const TFileName& FileName, bool RaiseExcept = true,
                 TCreationDisposition CreationDisposition = TCreationDisposition::OpenExisting,
                 TFileSharing Sharing = TFileSharing::Read);
TOwnedHandleStreamPtr CreateFileStream(const TFileName& FileName);
TOwnedHandleStreamPtr OpenOrCreateFileStream(const TFileName& FileName, bool Truncate);
// The final name of an open file descriptor; empty on failure.
QString GetFinalPathNameByHandle(int Handle);

// Moves a file; fails when Target exists (also across file systems).
bool MoveFileNoReplace(const TFileName& Source, const TFileName& Target);

// --- Names of the program
// The program file's full name.
TFileName ProgramFileName();
// The program file's name without folder and extension.
QString ProgName();
namespace FileFuncs {
// The program's home folder: trailing "Win32" and "Debug" levels removed.
DirStr XPATH();
DirStr XPATH(const DirStr& ProgramDir, TPathRules Rules = NativePathRules);
} // namespace FileFuncs

// --- Whole files
struct TFileInfo
{
  QString CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright, LegalTrademarks,
      OriginalFileName, ProductName, ProductVersion, Comments, PrivateBuild, SpecialBuild;
};
// The version texts of a program file; raises EOSError when it carries no version block.
TFileInfo GetFileInfo(const TFileName& N);
// The version texts in an ELF image read through Read(offset, length); used by GetFileInfo
// and open to tests. Returns false when there is no well-formed block.
bool ReadVersionBlock(const std::function<QByteArray(uint64_t, uint64_t)>& Read, uint64_t Size,
                      TFileInfo& Info);
// "1.2.0" -> "1.20", "1.5" -> "1.05"; other forms unchanged.
QString NormaliseProductVersion(const QString& V);

bool CopyFile(const TFileName& Source, const TFileName& Target, bool FailIfExist);
bool IdenticalFiles(const TFileName& N1, const TFileName& N2);
bool SameDateTime(TDateTime DT1, TDateTime DT2);
TDateTime AdjustedTime(TDateTime DT);
QString SizeStr(int64_t FileSize, uint8_t Decimals = 2, unsigned UnitSize = 1024);
QString QuotedFileName(const TFileName& N, bool DosChars, bool Quote, bool ShortName);
TFileName ShortFileName(const TFileName& LongFileName);

// Len capital letters, then "." and Extension when it is not empty.
NameStr RandomFileName(int Len, const ExtStr& Extension);

// Seconds (and nanoseconds) since 1970 as a date-time value.
TDateTime UnixToDateTime(int64_t Seconds, int64_t Nanoseconds);

} // namespace Brightloom
