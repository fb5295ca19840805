#include "AutoUpdate.h"

#include "CommandLine.h"
#include "JSON.h"
#include "Log.h"
#include "Spawn.h"
#include "UpdateConfig.h"
#include "platform/Archive.h"
#include "platform/Signature.h"
#include "settings/IniFiles.h"
#include "support/DateUtils.h"
#include "support/FileFuncs.h"
#include "support/Helpers.h"
#include "support/SysFuncs.h"
#include "support/Types.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryFile>
#include <charconv>
#include <cxxabi.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Brightloom {

TVersion VersionVal(const QString& V)
{
  QString S = V;
  const qsizetype first = S.indexOf(QLatin1Char('.'));
  for (qsizetype last = S.lastIndexOf(QLatin1Char('.')); last != first;
       last = S.lastIndexOf(QLatin1Char('.')))
    S.remove(last, 1);
  long double value = 0;
  return TryParse(S, value) ? value : 0;
}

QString VersionStr(TVersion V)
{
  char buf[128];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, V, std::chars_format::fixed, 2);
  QString S =
      ec == std::errc() ? QString::fromLatin1(buf, end - buf) : QString::number(double(V), 'f', 2);
  return S.replace(QLatin1Char(','), QLatin1Char('.'));
}

namespace {

// --- Stand-ins for helpers of units that have not landed yet ---

// The date-time of a file's last write, local time.
TDateTime FileTimeStamp(const QString& N)
{
  const QFileInfo fi(N);
  if (!fi.exists()) return 0;
  const qint64 ms = fi.lastModified().toMSecsSinceEpoch();
  TDateTime dt = 0;
  if (!TryUnixToLocal(ms / 1000, dt)) return 0;
  return dt + double(ms % 1000) / MSecsPerDay;
}

QString StampStr(TDateTime DT)
{
  return Funcs::DateTimeStr(DT, true, true, false);
}

bool SameFile(const QString& A, const QString& B)
{
  struct stat sa, sb;
  if (stat(QFile::encodeName(A).constData(), &sa) != 0 ||
      stat(QFile::encodeName(B).constData(), &sb) != 0)
    return QFileInfo(A).absoluteFilePath() == QFileInfo(B).absoluteFilePath();
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

QString FileNameOf(const QString& N)
{
  return QFileInfo(N).fileName();
}

QString FolderOf(const QString& N)
{
  return QFileInfo(N).absolutePath() + u'/';
}

QString NoSlash(QString D)
{
  while (D.size() > 1 && D.endsWith(u'/')) D.chop(1);
  return D;
}

QString WithSlash(const QString& D)
{
  return D.endsWith(u'/') ? D : D + u'/';
}

QString ErrorCodeText(int code)
{
  return QString::number(uint32_t(code), 16).toUpper().rightJustified(8, u'0');
}

// Home of the user the per-user places belong to: under pkexec the user who asked.
QString UserHome()
{
  bool ok = false;
  const uid_t uid = uid_t(qEnvironmentVariable("PKEXEC_UID").toUInt(&ok));
  if (ok && geteuid() == 0)
    if (passwd* pw = getpwuid(uid)) return QFile::decodeName(pw->pw_dir);
  return QDir::homePath();
}

QString UserDir(const char* xdgVariable, const char* fallback)
{
  const bool elevated = geteuid() == 0 && qEnvironmentVariableIsSet("PKEXEC_UID");
  const QString x = qEnvironmentVariable(xdgVariable);
  if (!elevated && !x.isEmpty() && QDir::isAbsolutePath(x)) return WithSlash(x);
  return WithSlash(UserHome()) + QLatin1String(fallback) + u'/';
}

// The name of an error's type without its namespace, as the log shows it.
QString ErrorKind(const std::exception& x)
{
  int status = 0;
  char* d = abi::__cxa_demangle(typeid(x).name(), nullptr, nullptr, &status);
  QString name = QString::fromLatin1(status == 0 && d ? d : typeid(x).name());
  std::free(d);
  return name.mid(name.lastIndexOf(u':') + 1);
}

void Halt(int code)
{
  if (UpdateHooks().Halt) UpdateHooks().Halt(code);
  _exit(code);
}

std::unique_ptr<TSettingsIniFile> OpenStore()
{
  return std::make_unique<TSettingsIniFile>(SettingsFileName());
}

} // namespace

TUpdateHooks& UpdateHooks()
{
  static TUpdateHooks hooks;
  return hooks;
}

QByteArray& UpdatePublicKey()
{
  static QByteArray key = QByteArray::fromHex(STAMPWISE_UPDATE_PUBLIC_KEY);
  return key;
}

QString GUIDText(const QUuid& G)
{
  return G.toString(QUuid::WithBraces).toUpper();
}

QString SettingsFileName()
{
  return StoreFileName(BranchName(ProgName()));
}

QString UpdateBaseURL()
{
  QString url = OpenStore()
                    ->ReadString(QStringLiteral("AutoUpdate"), QStringLiteral("BaseURL"), QString())
                    .trimmed();
  if (url.isEmpty()) url = QStringLiteral(STAMPWISE_UPDATE_URL);
  return WithSlash(url);
}

// --- Folders and files ---

QString ExeFile()
{
  const QString fromParser = CommandLine ? CommandLine->ParamStr(0u) : QString();
  return fromParser.isEmpty() ? RunningProgramFile() : fromParser;
}

QString BaseDir()
{
  // Per user and private: never a shared, world-writable folder.
  return UserDir("XDG_CACHE_HOME", ".cache") + QStringLiteral("Brightloom/AutoUpdate/");
}

QString TmpDir()
{
  const QString base = BaseDir();
  const QString d = base + ProgName() + u'/';
  if (!QDir().mkpath(d)) return QString();
  const QString top = NoSlash(QFileInfo(NoSlash(base)).absolutePath());
  for (const QString& f : {top, NoSlash(base), NoSlash(d)}) {
    struct stat st;
    const QByteArray n = QFile::encodeName(f);
    // Ours alone: a real folder owned by this user (or root acting for it), closed to others.
    if (lstat(n.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return QString();
    if (st.st_uid != geteuid() && st.st_uid != getuid()) return QString();
    if ((st.st_mode & 0077) && chmod(n.constData(), 0700) != 0) return QString();
  }
  return d;
}

bool IsZipFile(const QString& N)
{
  QFile f(N);
  if (!f.open(QIODevice::ReadOnly)) return false;
  return f.read(4) == QByteArray("PK\x03\x04", 4);
}

bool DeleteSingleFile(const QString& N)
{
  const bool ok = QFile::remove(N);
  LOG(QStringLiteral("DEL \"%1\": %2")
          .arg(N, ok ? QStringLiteral("OK") : QStringLiteral("Failed")));
  return ok;
}

bool KillTree(const QString& D, bool Remove)
{
  const QString dir = WithSlash(D);
  const QString log = QFileInfo(LogFile()).absoluteFilePath();
  QDir q(dir);
  const QFileInfoList entries =
      q.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& e : entries) {
    if (e.isDir() && !e.isSymLink()) {
      if (!KillTree(dir + e.fileName(), true)) return false;
    } else if (e.absoluteFilePath() != log) {
      if (!DeleteSingleFile(dir + e.fileName())) return false;
    }
  }
  if (Remove && QFileInfo(NoSlash(dir)).isDir() && !QDir().rmdir(NoSlash(dir))) return false;
  return true;
}

QString HandOverParameters(const QString& RawCommandLine, const QString& EXE)
{
  QString args;
  if (RawCommandLine.startsWith(u'"')) {
    const qsizetype q = RawCommandLine.indexOf(u'"', 1);
    args = q < 0 ? QString() : RawCommandLine.mid(q + 1);
  } else {
    const qsizetype sp = RawCommandLine.indexOf(u' ');
    args = sp < 0 ? QString() : RawCommandLine.mid(sp + 1);
  }
  return args.trimmed() + QStringLiteral(" /AUTOUPDATE=") + QuotedArgument(EXE);
}

namespace {

QString ProcessCommandLine()
{
  QFile f(QStringLiteral("/proc/self/cmdline"));
  QStringList args;
  if (f.open(QIODevice::ReadOnly))
    for (const QByteArray& a : f.readAll().split('\0')) args << QString::fromLocal8Bit(a);
  if (!args.isEmpty() && args.back().isEmpty()) args.removeLast();
  if (args.isEmpty()) args << QString();
  QStringList quoted;
  for (const QString& a : args) quoted << QuotedArgument(a);
  quoted[0] = QuotedArgument(ExeFile());
  return quoted.join(u' ');
}

// Removes what a refused package left and says why.
bool Refuse(const QString& D, const QString& why)
{
  LOG(QStringLiteral("Package refused: ") + why);
  KillTree(D, true);
  return false;
}

} // namespace

bool Update(const QUuid& G, const QString& EXE, THttpClient& H)
{
  LOG(QStringLiteral("Update(\"%1\",\"%2\")").arg(GUIDText(G), EXE));
  const QString D = TmpDir();
  if (D.trimmed().isEmpty()) return false;
  if (!KillTree(D, false)) return false;

  // Nothing is fetched unless the release is signed with our key for this product.
  const QByteArray message =
      Signature::ReleaseMessage(GUIDText(G), H.SignedVersion, H.Size, H.Hash);
  if (H.Size == 0 || H.Hash.size() != Signature::HashBytes ||
      !Signature::Verify(message, H.Signature, UpdatePublicKey())) {
    LOG(QStringLiteral("Release signature invalid: nothing downloaded"));
    return false;
  }

  QString N = D + FileNameOf(EXE);
  const QString URL = UpdateBaseURL() + QStringLiteral("Download.asp?ID=") + GUIDText(G);
  {
    QFile file(N);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    Http::TOptions o = H.Options;
    o.TotalTimeoutSec = 0;
    o.MaxBytes = int64_t(H.Size);
    o.Progress = UpdateHooks().Progress;
    const Http::TResult r = Http::Get(URL, file, o);
    if (!r.OK) {
      LOG(QStringLiteral("Exception %1: %2").arg(r.ErrorKind, r.Error));
      file.close();
      return Refuse(D, QStringLiteral("incomplete download"));
    }
  }
  if (uint64_t(QFileInfo(N).size()) != H.Size)
    return Refuse(
        D,
        QStringLiteral("%1 bytes instead of the signed %2").arg(QFileInfo(N).size()).arg(H.Size));
  if (Signature::HashFile(N) != H.Hash)
    return Refuse(D, QStringLiteral("hash differs from the signed hash"));

  if (IsZipFile(N)) {
    const QString ZN =
        QFileInfo(N).path() + u'/' + QFileInfo(N).completeBaseName() + QStringLiteral(".ZIP");
    if ((QFile::exists(ZN) && !QFile::remove(ZN)) || !QFile::rename(N, ZN)) {
      const int code = errno;
      LOG(QStringLiteral("  Rename Failed: %1: %2")
              .arg(ErrorCodeText(code), SysErrorMessage(code)));
      return false;
    }
    N = ZN;
    LOG(QStringLiteral("UnZipping"));
    QString error;
    const bool ok = Archive::Extract(ZN, D, &error);
    QFile::remove(ZN);
    if (!ok) return Refuse(D, error);
    N = D + FileNameOf(EXE);
    if (!QFileInfo(N).isFile()) {
      KillTree(D, true);
      return false;
    }
  }
  QFile::setPermissions(N,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

  const QString params = HandOverParameters(ProcessCommandLine(), EXE);
  if (!QDir::setCurrent(QFileInfo(EXE).absolutePath()))
    throw EInOutError(QStringLiteral("Cannot change to the folder of \"%1\"").arg(EXE));
  if (UpdateHooks().BeforeHandOver && !UpdateHooks().BeforeHandOver()) {
    KillTree(D, true);
    LOG(QStringLiteral("Update cancelled"));
    throw EAbort();
  }
  LOG(QStringLiteral("Executing \"%1\" %2").arg(N, params));
  if (ShellExec(N, params)) {
    LOG(QStringLiteral("Terminating 1"));
    Halt(0);
    return false;
  }
  const int code = GetLastError();
  LOG(QStringLiteral("  Failed: %1: %2").arg(ErrorCodeText(code), SysErrorMessage(code)));
  return false;
}

// --- Update query ---

bool CheckUpdate(const QUuid& G, bool Force, bool RunUpdate)
{
  bool Result = false;
  LOG(QStringLiteral("CheckUpdate(\"%1\")").arg(GUIDText(G)));
  const QString URL = UpdateBaseURL() + QStringLiteral("Query.asp?ID=") + GUIDText(G);
  THttpClient H;
  H.Options.ConnectTimeoutSec = 5;
  H.Options.StallTimeoutSec = 30;
  QByteArray buffer;
  {
    Http::TOptions query = H.Options;
    query.TotalTimeoutSec = 15;
    query.MaxBytes = 1 << 20;
    const Http::TResult r = Http::Get(URL, buffer, query);
    if (!r.OK) {
      LOG(QStringLiteral("Exception %1: %2 when downloading \"%3\"")
              .arg(r.ErrorKind, r.Error, URL));
      buffer.clear();
    }
  }
  if (buffer.isEmpty()) return false;
  QBuffer stream(&buffer);
  stream.open(QIODevice::ReadOnly);
  std::unique_ptr<Corvane::TJSON> doc;
  try {
    doc = std::make_unique<Corvane::TJSON>(&stream);
  } catch (const std::exception&) {
    return false;
  }

  const QString EXE = ExeFile();
  TDateTime LastUpdate = 0;
  if (!doc->TryGetDateTime(QStringLiteral("LastUpdate"), LastUpdate)) {
    LOG(QStringLiteral("Unable to read LastUpdate field"));
    return false;
  }
  if (LastUpdate < 1.0) {
    LOG(QStringLiteral("Invalid LastUpdate field: ") + StampStr(LastUpdate));
    return false;
  }
  LOG(QStringLiteral("LastUpdate = ") + StampStr(LastUpdate));

  std::unique_ptr<TSettingsIniFile> registry = OpenStore();
  const TDateTime exeTime = FileTimeStamp(EXE);
  QString LatestVersion, CurrentVersion, IgnoredVersion;
  TVersion V1 = 0, V2 = 0;
  bool UPD = false;
  auto currentOf = [&EXE] {
    std::pair<QString, QString> versions;
    if (UpdateHooks().GetFileInfo) {
      versions = UpdateHooks().GetFileInfo(EXE);
    } else {
      const TFileInfo info = GetFileInfo(EXE);
      versions = {info.ProductVersion, info.FileVersion};
    }
    const auto& [product, file] = versions;
    return VersionVal(product) > VersionVal(file) ? product : file;
  };
  Corvane::TJSONElement* fileInfo = nullptr;
  if (!doc->TryGetElement(QStringLiteral("FileInfo"), fileInfo) || !fileInfo->JV->is_object()) {
    LOG(QStringLiteral("Unable to read FileInfo Element"));
    LOG(QStringLiteral("EXE TimeStamp: ") + StampStr(exeTime));
    UPD = LastUpdate > exeTime;
  } else if (!fileInfo->TryGetString(QStringLiteral("ProductVersion"), LatestVersion)) {
    LOG(QStringLiteral("Unable to read ProductVersion field from FileInfo Element"));
    UPD = false;
  } else {
    CurrentVersion = currentOf();
    LOG(QStringLiteral("LatestVersion = \"%1\", CurrentCersion=\"%2\"")
            .arg(LatestVersion, CurrentVersion));
    H.SignedVersion = LatestVersion;
    V1 = VersionVal(LatestVersion);
    V2 = VersionVal(CurrentVersion);
    LatestVersion = VersionStr(V1);
    CurrentVersion = VersionStr(V2);
    auto Confirm = [&] {
      if (V1 > V2) return true;
      auto ask = UpdateHooks().ConfirmDefYes;
      if (V1 == V2)
        return ask && ask(QStringLiteral("Update Current v") + CurrentVersion +
                          " despite the same version online?");
      return ask && ask(QStringLiteral("Update Current v") + CurrentVersion +
                        " despite online version being " + LatestVersion + "?");
    };
    const bool debugger = DebuggerPresent();
    if (Force && debugger)
      UPD = Confirm();
    else if (V2 > V1)
      UPD = false;
    else if (V1 > V2)
      UPD = true;
    else
      UPD = debugger ? Confirm() : false;
    IgnoredVersion = Force ? QString()
                           : registry->ReadString(QStringLiteral("AutoUpdate"),
                                                  QStringLiteral("IgnoreVersion"), QString());
    if (!IgnoredVersion.isEmpty()) LOG(QStringLiteral("IgnoredVersion=\"%1\"").arg(IgnoredVersion));
    if (UPD && IgnoredVersion == LatestVersion) UPD = false;
  }
  if (!UPD) {
    LOG(QStringLiteral("Not updating"));
    return false;
  }
  Result = true;
  uint32_t DownloadSize = 0;
  if (!doc->TryGetWord(QStringLiteral("DownloadSize"), DownloadSize)) DownloadSize = 0;
  H.Size = DownloadSize;
  QString hashText, signatureText;
  doc->TryGetString(QStringLiteral("Hash"), hashText);
  doc->TryGetString(QStringLiteral("Signature"), signatureText);
  H.Hash = QByteArray::fromHex(hashText.toLatin1());
  H.Signature = QByteArray::fromBase64(signatureText.toLatin1());

  // Without a version block in the reply no version is known: the text names none then.
  QString current = CurrentVersion;
  if (current.isEmpty()) {
    // Only for the text: a program file without a version block names no version.
    try {
      current = VersionStr(VersionVal(currentOf()));
    } catch (const Exception&) {
    }
  }
  QString S = QStringLiteral("New version ") +
              (LatestVersion.isEmpty() ? QString() : VersionStr(V1) + u' ') +
              QStringLiteral("was released on ") + Funcs::DateStr(std::trunc(LastUpdate)) +
              QStringLiteral(".\r\n\r\n(You're currently running v") + current +
              QStringLiteral(" from ") + Funcs::DateStr(std::trunc(exeTime)) +
              QStringLiteral(")\r\n\r\nDownload & Install");
  if (DownloadSize > 0) S += QStringLiteral(" (") + SizeStr(DownloadSize) + u')';
  LOG(QString(S).replace(QStringLiteral("\r\n"), QStringLiteral("\r")).replace(u'\r', u' '));

  const bool yes =
      RunUpdate || (UpdateHooks().ConfirmDefYes && UpdateHooks().ConfirmDefYes(S + u'?'));
  if (yes) {
    if (!Update(G, EXE, H) && UpdateHooks().ErrorMsg)
      UpdateHooks().ErrorMsg(QStringLiteral("Unable to update!"));
  } else if (UpdateHooks().ConfirmDefNo &&
             UpdateHooks().ConfirmDefNo(QStringLiteral("Ignore this version?"))) {
    registry->WriteString(QStringLiteral("AutoUpdate"), QStringLiteral("IgnoreVersion"),
                          LatestVersion);
  }
  return Result;
}

// --- Installer mode ---

namespace {

QString TMP;
int KCache = -1; // KRH: -1 unknown, 0 false, 1 true

bool Cleanup()
{
  const bool deleted = !QFile::exists(TMP) || QFile::remove(TMP);
  if (!deleted) return false;
  if (KRH()) return true;
  return !QFile::exists(LogFile()) || QFile::remove(LogFile());
}

// Copies over Target in one step: a half-written program file is never left in place.
bool CopyOver(const QString& Source, const QString& Target)
{
  QFile in(Source);
  QSaveFile out(Target);
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return false;
  while (!in.atEnd()) {
    const QByteArray chunk = in.read(1 << 20);
    if (chunk.isEmpty() || out.write(chunk) != chunk.size()) return false;
  }
  if (!out.commit()) return false;
  QFile::setPermissions(Target, in.permissions());
  QFile t(Target);
  if (t.open(QIODevice::ReadWrite))
    t.setFileTime(QFileInfo(Source).lastModified(), QFileDevice::FileModificationTime);
  return true;
}

} // namespace

QString ROT13(const QString& S)
{
  QString r = S;
  for (QChar& c : r) {
    const char16_t u = c.unicode();
    if (u >= u'A' && u <= u'Z')
      c = QChar(u'A' + (u - u'A' + 13) % 26);
    else if (u >= u'a' && u <= u'z')
      c = QChar(u'a' + (u - u'a' + 13) % 26);
  }
  return r;
}

bool KRH()
{
  if (KCache < 0) {
    // The folder that keeps the update log for developers: <config>/Brightloom/KeepUpdateLog.
    const QString d =
        UserDir("XDG_CONFIG_HOME", ".config") + ROT13(QStringLiteral("Oevtugybbz/XrrcHcqngrYbt"));
    KCache = QFileInfo(d).isDir() ? 1 : 0;
  }
  return KCache == 1;
}

bool ProtectedDirectory(const QString& D)
{
  QTemporaryFile probe(WithSlash(D) + QStringLiteral("probe.XXXXXX"));
  return !probe.open();
}

QString OtherFilesDir(const QString& TargetDir)
{
  QString d = NoSlash(TargetDir);
  auto last = [&d] { return QFileInfo(d).fileName(); };
  auto up = [&d] { d = NoSlash(QFileInfo(d).path()); };
  if (last() == QStringLiteral("Debug") || last() == QStringLiteral("Release")) up();
  if (last() == QStringLiteral("Win32") || last() == QStringLiteral("Win64")) up();
  return WithSlash(d);
}

bool MoveFile(const QString& Source, const QString& Target)
{
  if (SameFile(Source, Target) && QFile::exists(Target)) return true;
  if (QFileInfo(Source).absoluteFilePath() == QFileInfo(LogFile()).absoluteFilePath()) return true;
  if (QFile::exists(Target) && SameFile(Target, ExeFile())) return true;
  if (SameFile(Source, ExeFile())) return CopyOver(Source, Target);
  const QFileInfo s(Source), t(Target);
  if (t.exists() && s.size() == t.size() && s.lastModified() == t.lastModified())
    return DeleteSingleFile(Source);
  // rename(2) replaces a differing target in one step, so no old data file stays beside a
  // new program.
  if (::rename(QFile::encodeName(Source).constData(), QFile::encodeName(Target).constData()) != 0) {
    SetLastError(errno);
    return false;
  }
  return true;
}

bool MoveFiles(const QString& SourceDir, const QString& TargetDir)
{
  const QString src = WithSlash(SourceDir), dst = WithSlash(TargetDir);
  const QString exeName = FileNameOf(ExeFile());
  const QFileInfoList entries = QDir(src).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                        QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& e : entries) {
    const QString name = e.fileName();
    bool ok;
    if (!e.isDir() && name == exeName) {
      ok = MoveFile(src + name, dst + name);
    } else {
      const QString other = OtherFilesDir(dst);
      if (e.isDir() && !e.isSymLink())
        ok = (QDir().mkpath(other + name) || (SetLastError(errno), false)) &&
             MoveFiles(src + name, other + name);
      else
        ok = MoveFile(src + name, other + name);
    }
    if (!ok) return false;
  }
  return true;
}

QString RemoveAutoUpdateSwitch(const QString& Text)
{
  QString CMD = Text;
  const qsizetype P = CMD.toUpper().indexOf(QStringLiteral("/AUTOUPDATE"));
  if (P < 0) return CMD;
  LOG(QStringLiteral("AUTOUPDATE detected"));
  CMD.remove(P, 11);
  if (P < CMD.size() && (CMD[P] == u':' || CMD[P] == u'=')) CMD.remove(P, 1);
  qsizetype Q;
  if (P < CMD.size() && CMD[P] == u'"')
    Q = (CMD + u'"').indexOf(u'"', P + 1) + 1;
  else
    Q = (CMD + u' ').indexOf(u' ', P);
  CMD.remove(P, Q - P);
  return CMD;
}

QString QuotedArgument(const QString& A)
{
  // The parser drops "/" outside double quotes, so every text holding one is quoted; a switch
  // keeps its name outside the quotes.
  auto needs = [](const QString& t) {
    return t.contains(u' ') || t.contains(u'/') || t.contains(u'\t');
  };
  if (A.contains(u'"')) return A;
  static const QRegularExpression valueSwitch(QStringLiteral("^(/[A-Za-z][A-Za-z0-9_]*[=:])(.*)$"));
  const QRegularExpressionMatch m = valueSwitch.match(A);
  if (m.hasMatch())
    return m.captured(1) + (needs(m.captured(2)) ? u'"' + m.captured(2) + u'"' : m.captured(2));
  if (A.startsWith(u'/') && !A.mid(1).contains(u'/')) return A; // a switch
  return needs(A) ? u'"' + A + u'"' : A;
}

void AutoUpdateStartup(int argc, char** argv)
{
  if (!CommandLine) InitCommandLine(argc, argv);
  QStringList args{QuotedArgument(ExeFile())};
  for (int i = 1; i < argc; ++i) args << QuotedArgument(QString::fromLocal8Bit(argv[i]));
  AutoUpdateStartup(args.join(u' '));
}

namespace {

// Elevated through pkexec (or asked to act elevated) while running as root.
bool ElevatedInstaller(const QString& RawCommandLine)
{
  return IsRunningAsAdministrator() && (qEnvironmentVariableIsSet("PKEXEC_UID") ||
                                        RawCommandLine.contains(QStringLiteral(" /ELEVATED")));
}

} // namespace

void AutoUpdateStartup(const QString& RawCommandLine)
{
  // Root never shows the window: every ending of an elevated start ends the process.
  const bool elevated = ElevatedInstaller(RawCommandLine);
  auto normalStart = [elevated] {
    if (elevated) {
      LOG(QStringLiteral("Elevated installer stopped"));
      Halt(1);
    }
  };
  if (!elevated) {
    const QFileInfo log(LogFile());
    if (log.exists()) {
      const qint64 minutes = log.lastModified().secsTo(QDateTime::currentDateTime()) / 60;
      if (minutes % 60 > 1 && !KRH()) QFile::remove(LogFile());
    }
  }
  ShellExecElevator = OpenStore()->ReadString(QStringLiteral("AutoUpdate"),
                                              QStringLiteral("Elevator"), QStringLiteral("pkexec"));
  QString CMD, Source, Target;
  try {
    LOG(QString());
    LOG(QStringLiteral("INITIALIZATION [%1]").arg(ProgName()));
    CMD = RawCommandLine;
    if (CMD.startsWith(u'"')) {
      const qsizetype q = CMD.indexOf(u'"', 1);
      TMP = q < 0 ? QString() : CMD.left(q + 1);
    } else {
      const qsizetype sp = CMD.indexOf(u' ');
      TMP = sp < 0 ? QString() : CMD.left(sp).trimmed();
    }
    Source = TMP.startsWith(u'"') ? TMP.mid(1, TMP.size() - 2) : TMP;
    if (!Source.isEmpty() && SameFile(Source, ExeFile())) CMD.remove(0, TMP.size());
    static std::unique_ptr<TCommandLineParser> C;
    C = std::make_unique<TCommandLineParser>(CMD);
    Source = ExeFile();
    Target = C->ParamStr(QStringLiteral("AUTOUPDATE")).trimmed();
    // Root makes no folder of its own here: the per-user places belong to the user.
    const QString tmpDir = elevated ? QString() : TmpDir();
    TMP = tmpDir.isEmpty() ? QString() : tmpDir + FileNameOf(Source);
    LOG(QStringLiteral("TMP=\"%1\"\rSource=\"%2\"\rTarget=\"%3\"").arg(TMP, Source, Target));
    // Without a private folder of our own there is nothing to tidy or install, and a relative
    // name would land in whatever the working folder is.
    if (tmpDir.isEmpty()) {
      if (!Target.isEmpty()) LOG(QStringLiteral("No private update folder: nothing installed"));
      TMP.clear();
      return normalStart();
    }
    if (Target.isEmpty() ||
        (QFile::exists(TMP) && !SameFile(TMP, Source) && IdenticalFiles(TMP, Source))) {
      Cleanup();
      return normalStart();
    }
    if (QFileInfo(Target).isDir()) Target = WithSlash(Target) + FileNameOf(Source);
    if (ProtectedDirectory(FolderOf(Target)) && !IsRunningAsAdministrator()) {
      LOG(QStringLiteral("Executing \"%1\" %2 as administrator").arg(Source, CMD));
      if (ShellExec(QStringLiteral("runas"), Source, CMD + QStringLiteral(" /ELEVATED"), nullptr,
                    nullptr, false))
        Halt(0);
      return normalStart();
    }
    LOG(QStringLiteral("Moving \"%1\" -> \"%2\"")
            .arg(NoSlash(FolderOf(TMP)), NoSlash(FolderOf(Target))));
    if (!MoveFiles(FolderOf(TMP), FolderOf(Target))) {
      const int code = GetLastError();
      LOG(QStringLiteral("Move failed: %1 %2").arg(ErrorCodeText(code), SysErrorMessage(code)));
      LOG(QStringLiteral("KILLTREE \"%1\"").arg(NoSlash(FolderOf(TMP))));
      KillTree(FolderOf(TMP), true);
      return normalStart();
    }
    CMD = RemoveAutoUpdateSwitch(CMD);
    LOG(QStringLiteral("Executing \"%1\",\"%2\"").arg(Target, CMD.trimmed()));
    bool OK;
    const qsizetype e = CMD.indexOf(QStringLiteral(" /ELEVATED"));
    if (e >= 0) {
      CMD.remove(e, 10);
      LOG(QStringLiteral("Running \"%1\" %2 as Unelevated").arg(Target, CMD.trimmed()));
      try {
        OK = TryRunUnelevated(Target, CMD.trimmed());
      } catch (const Exception& x) {
        LOG(QStringLiteral("Exception %1: %2").arg(ErrorKind(x), x.Message()));
        OK = false;
      }
    } else {
      OK = ShellExec(Target, CMD.trimmed());
    }
    if (OK) {
      LOG(QStringLiteral("Terminating 2"));
    } else {
      const int code = GetLastError();
      if (code == 0)
        LOG(QStringLiteral("Failed!"));
      else
        LOG(QStringLiteral("Failed: %1: %2").arg(ErrorCodeText(code), SysErrorMessage(code)));
    }
    Halt(0);
  } catch (const Exception& x) {
    LOG(QStringLiteral("Exception %1: %2").arg(ErrorKind(x), x.Message()));
  } catch (const std::exception& x) {
    LOG(QStringLiteral("Exception %1: %2").arg(ErrorKind(x), QString::fromUtf8(x.what())));
  }
  normalStart();
}

} // namespace Brightloom
