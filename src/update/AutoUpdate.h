#pragma once
// The auto-update: the version numbers, the update query, the download and hand-over, and the
// installer mode that runs at start-up before the application object exists.
// The program's version numbers: a version text read as a decimal fraction, and written back
// with two decimals and "." whatever the user's locale.
#include "SignedRelease.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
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
// Whether asking is of any use: a release key is built in and the address is a real one.
bool UpdatesPossible();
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

// The query: asks the server (bounded by connect, stall and total limits; safe to run off the
// GUI thread) and returns the reply, empty when there is none. Asks nothing when updates are not
// possible.
QByteArray QueryUpdate(const QUuid& G);
// Reads the reply, decides, verifies the signed statement and only then offers the release,
// downloads it or stores "IgnoreVersion". True when a release worth offering was found.
bool OfferUpdate(const QUuid& G, const QByteArray& Reply, bool Force, bool RunUpdate);
// QueryUpdate, then OfferUpdate.
bool CheckUpdate(const QUuid& G, bool Force, bool RunUpdate);
// Returns only on failure, and then always false.
bool Update(const QUuid& G, const QString& EXE, TSignedRelease& H);
// An argument as it goes into a command line: in double quotes (inner ones doubled) when it is
// empty or holds a blank, a "/" or a double quote; for a "/NAME=value" switch only the value.
QString QuotedArgument(const QString& A);
// The program and its arguments as one command line that splits back into the same arguments.
QString RawCommandLine(const QString& Program, const QStringList& Args);
// The running process's arguments + " /AUTOUPDATE=" + the quoted program file.
QString HandOverParameters(const QString& RawCommandLine, const QString& EXE);

// --- Installer mode ---

// The start-up code: tidies up after an earlier update, or installs the downloaded program
// and ends the process. Started as root by pkexec, it installs the package of product G into
// its own folder and ends with a status, never returning. Call it from main() before the
// application object exists.
void AutoUpdateStartup(int argc, char** argv, const QUuid& G);
// The same on a given raw command line (program token first).
void AutoUpdateStartup(const QString& RawCommandLine, const QUuid& G);
// Removes the installer switch and its value from the arguments; every other argument stays
// exactly as it was.
QString RemoveAutoUpdateSwitch(const QString& CMD);
// Moves every entry of SourceDir into TargetDir, folders and all; false at the first failure,
// also when a folder cannot be read.
bool MoveFiles(const QString& SourceDir, const QString& TargetDir);
bool MoveFile(const QString& Source, const QString& Target);
bool ProtectedDirectory(const QString& D);
bool KRH();
QString ROT13(const QString& S);

} // namespace Brightloom
