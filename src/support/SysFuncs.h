#pragma once
// Questions about the machine: the program's folders, temporary folders, removing folder
// trees, write probes, special folders, administrator rights, error texts and the tick count.
#include "FileFuncs.h"
#include <cstdint>

namespace Brightloom {

// The system's text for an error code (errno value).
QString ErrorMessage(int ErrCode);

// The folder of the program file, ending with the separator.
DirStr EXECPATH();

namespace SysFuncs {
// EXECPATH cut after the separator that begins the first "/WIN32/" (ASCII case ignored).
DirStr XPATH();
DirStr XPATH(const DirStr& ExecPath, TPathRules Rules = NativePathRules);

// The current path of a special folder (Windows CSIDL numbers mapped onto the XDG folders),
// ending with the separator; empty when there is no such folder here.
DirStr GetFolderPath(int CSIDL);
} // namespace SysFuncs

enum : int {
  CSIDL_DESKTOP = 0x00,
  CSIDL_PERSONAL = 0x05,
  CSIDL_MYMUSIC = 0x0D,
  CSIDL_MYVIDEO = 0x0E,
  CSIDL_FONTS = 0x14,
  CSIDL_APPDATA = 0x1A,
  CSIDL_LOCAL_APPDATA = 0x1C,
  CSIDL_PROGRAM_FILES = 0x26,
  CSIDL_MYPICTURES = 0x27,
  CSIDL_PROFILE = 0x28,
};

DirStr ProgramFilesDir();
DirStr ProgramFilesDir32();
DirStr ProgramFilesDir64();
// ProgramFilesDir32 given: every " (x86)" removed.
DirStr ProgramFilesDir64(const DirStr& Dir32);

// The per-user private temporary base (mode 0700), fixed at its first use; empty when it
// cannot be had. Start-up calls InitTempDir so that it is fixed before any window exists.
DirStr TempDir();
void InitTempDir();

// The temporary folder, ending with the separator; with AppSubDir the program's own
// subfolder, emptied at the first call that asks for it with KillTree.
DirStr TmpDir(bool AppSubDir, bool KillTree);

// Deletes everything below D, and D itself with RemoveRoot. A link is removed, never entered.
// Raises EOSError at the first failure unless IgnoreErrors. A blank D does nothing.
void KillTree(const DirStr& D, bool RemoveRoot, bool IgnoreErrors);

inline constexpr int INVALID_HANDLE_VALUE = -1;

// Opens FileName for reading and writing; the file is gone once the handle is closed (it is
// removed from its folder at once). Returns INVALID_HANDLE_VALUE on failure unless RaiseError.
int CreateTmpFile(const TFileName& FileName, TCreationDisposition CreationDisposition,
                  bool RaiseError);
int CreateTmpFileDir(const DirStr& D, TCreationDisposition CreationDisposition, bool RaiseError);
// The write probe: an invalid handle means the folder cannot be written.
int CreateTmpFileDir(const DirStr& D, bool RaiseError);

bool IsRunningAsAdministrator();

// Milliseconds since system start, 32 bits, wrapping.
uint32_t GetTickCount();

// A hook for long-running loops; does nothing.
inline void KeepAlive()
{
}

} // namespace Brightloom
