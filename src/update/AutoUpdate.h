#pragma once
// The auto-update: the version numbers, the update query, the download and hand-over, and the
// installer mode that runs at start-up before the application object exists.
// The program's version numbers: a version text read as a decimal fraction, and written back
// with two decimals and "." whatever the user's locale.
#include "platform/Http.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <functional>

namespace Brightloom {

using TVersion = long double;

// Only the first "." of a dotted version counts: "1.12.3.4" reads as 1.1234. 0 when unreadable.
TVersion VersionVal(const QString& V);
// Two decimals and "." as the decimal point: 1.5 gives "1.50".
QString VersionStr(TVersion V);

// --- Folders and files shared by every process of an update ---

// Full path of the running program file.
QString ExeFile();
// The private per-user update folder, with a trailing "/": <cache>/Brightloom/AutoUpdate/.
QString BaseDir();
// BaseDir + ProgName + "/", created on every call; empty when it cannot be created.
QString TmpDir();
bool IsZipFile(const QString& N);
bool DeleteSingleFile(const QString& N);
// Deletes everything below D except the update log; with Remove, D itself too.
bool KillTree(const QString& D, bool Remove);
// The 38-character braced upper-case form.
QString GUIDText(const QUuid& G);
// The update server's base URL: the settings value "BaseURL" of section "AutoUpdate", or the
// one built in.
QString UpdateBaseURL();
// The settings file of this program (the per-user settings store).
QString SettingsFileName();

// --- Hooks the program (or a test) sets; the defaults ask nobody and answer no ---

struct TUpdateHooks
{
  std::function<bool(const QString&)> ConfirmDefYes;
  std::function<bool(const QString&)> ConfirmDefNo;
  std::function<void(const QString&)> ErrorMsg;
  // Download progress; returning false cancels the download.
  std::function<bool(int64_t done, int64_t total)> Progress;
  // Called before the hand-over ends the process, so unsaved edits can be saved; false
  // cancels the update.
  std::function<bool()> BeforeHandOver;
  // The product version and file version of a program file.
  std::function<std::pair<QString, QString>(const QString& file)> GetFileInfo;
  // Ends the process at once.
  std::function<void(int exitCode)> Halt;
};
TUpdateHooks& UpdateHooks();

// The Ed25519 public key that release signatures are checked with (32 bytes).
QByteArray& UpdatePublicKey();

// --- Update query, download and hand-over ---

// What the signed query reply says about the package; lent with the HTTP settings to Update.
struct THttpClient
{
  Http::TOptions Options;
  QString SignedVersion;
  uint64_t Size = 0;
  QByteArray Hash;
  QByteArray Signature;
};

bool CheckUpdate(const QUuid& G, bool Force, bool RunUpdate);
// Returns only on failure, and then always false.
bool Update(const QUuid& G, const QString& EXE, THttpClient& H);
// An argument as it goes into a command line: in double quotes when it holds a blank or a
// "/" (for a "/NAME=value" switch only the value).
QString QuotedArgument(const QString& A);
// The running process's arguments + " /AUTOUPDATE=" + the quoted program file.
QString HandOverParameters(const QString& RawCommandLine, const QString& EXE);

// --- Installer mode ---

// The start-up code: tidies up after an earlier update, or installs the downloaded program
// and ends the process. Call it from main() before the application object exists.
void AutoUpdateStartup(int argc, char** argv);
// The same on a given raw command line (program token first).
void AutoUpdateStartup(const QString& RawCommandLine);
// Removes the installer switch and its value from the arguments.
QString RemoveAutoUpdateSwitch(const QString& CMD);
bool MoveFiles(const QString& SourceDir, const QString& TargetDir);
bool MoveFile(const QString& Source, const QString& Target);
// The folder the other files of a package go to: TargetDir above any build-output folders.
QString OtherFilesDir(const QString& TargetDir);
bool ProtectedDirectory(const QString& D);
bool KRH();
QString ROT13(const QString& S);

} // namespace Brightloom
