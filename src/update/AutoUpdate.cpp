#include "AutoUpdate.h"

#include "CommandLine.h"
#include "ElevatedInstall.h"
#include "JSON.h"
#include "Log.h"
#include "Spawn.h"
#include "UpdateConfig.h"
#include "platform/Archive.h"
#include "platform/Http.h"
#include "platform/Signature.h"
#include "settings/IniFiles.h"
#include "support/DateUtils.h"
#include "support/FileFuncs.h"
#include "support/FileHelpers.h"
#include "support/Helpers.h"
#include "support/SysFuncs.h"
#include "support/Types.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QUrl>
#include <charconv>
#include <cxxabi.h>
#include <dirent.h>
#include <fcntl.h>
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

// Both requests: a server that accepts and then trickles or stays silent is given up on.
Http::TOptions TransferOptions()
{
  Http::TOptions o;
  o.ConnectTimeoutSec = 5;
  o.LowSpeedBytesPerSec = 512;
  o.StallTimeoutSec = 20;
  return o;
}

QString ErrorCodeText(int code)
{
  return QString::number(uint32_t(code), 16).toUpper().rightJustified(8, u'0');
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

QString FileNameOf(const QString& N)
{
  return TPathStrHelper(N).NameOnly();
}

QString FolderOf(const QString& N)
{
  return TPathStrHelper(TPathStrHelper(N).FullName()).PathOnly();
}

QString StampStr(TDateTime DT)
{
  return DateTimeStr(DT, true, true, false);
}

// The date and time of a file's last write, as the update compares and logs it.
TDateTime FileTimeStamp(const QString& N)
{
  return TPathStrHelper(N).GetTimeStamp();
}

// The same file, also when one of the names reaches it through a link (a linked cache folder).
bool SameFile(const QString& A, const QString& B)
{
  return !A.isEmpty() && !B.isEmpty() && TPathStrHelper(TrueName(A)).SameAs(TrueName(B));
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
  return Backslash(url);
}

bool UpdatesPossible()
{
  // A build without a key could never install anything, and the placeholder address answers
  // nobody: asking would only cost the user a wait.
  const QString host = QUrl(UpdateBaseURL()).host();
  return UpdatePublicKey().size() == Signature::PublicKeyBytes && !host.isEmpty() &&
         !host.endsWith(QStringLiteral(".invalid"));
}

// --- Folders and files ---

QString ExeFile()
{
  const QString fromParser = CommandLine ? CommandLine->ParamStr(0u) : QString();
  return fromParser.isEmpty() ? RunningProgramFile() : fromParser;
}

QString BaseDir()
{
  const QString base = Brightloom::TmpDir(false, false);
  return base.isEmpty() ? QString() : TDirStrHelper(base).AppendDir(QStringLiteral("AutoUpdate"));
}

QString TmpDir()
{
  const QString base = BaseDir();
  if (base.isEmpty()) return QString();
  const QString d = TDirStrHelper(base).AppendDir(ProgName());
  if (!TDirStrHelper(d).Create()) return QString();
  for (const QString& f : {base, d}) {
    struct stat st;
    const QByteArray n = QFile::encodeName(NoBackslash(f));
    // Ours alone: a real folder owned by this user, closed to others.
    if (lstat(n.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
      return QString();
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
  const QString dir = Backslash(D);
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
  if (Remove && QFileInfo(NoBackslash(dir)).isDir() && !QDir().rmdir(NoBackslash(dir)))
    return false;
  return true;
}

QString QuotedArgument(const QString& A)
{
  // The parser drops "/" outside double quotes, so a text holding one is quoted; a switch keeps
  // its name outside the quotes. Inside quotes a double quote is doubled.
  auto needs = [](const QString& t) {
    if (t.isEmpty()) return true;
    for (QChar c : t)
      if (c == u' ' || c == u'/' || c == u'"' || c.category() == QChar::Other_Control ||
          c.isSpace())
        return true;
    return false;
  };
  auto quoted = [](QString t) { return u'"' + t.replace(u'"', QStringLiteral("\"\"")) + u'"'; };
  static const QRegularExpression valueSwitch(QStringLiteral("^(/[A-Za-z][A-Za-z0-9_]*[=:])(.*)$"));
  const QRegularExpressionMatch m = valueSwitch.match(A);
  if (m.hasMatch())
    return m.captured(1) + (needs(m.captured(2)) ? quoted(m.captured(2)) : m.captured(2));
  static const QRegularExpression bareSwitch(QStringLiteral("^/[A-Za-z][A-Za-z0-9_]*[+-]?$"));
  if (bareSwitch.match(A).hasMatch()) return A;
  return needs(A) ? quoted(A) : A;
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

QString RawCommandLine(const QString& Program, const QStringList& Args)
{
  QStringList quoted{QuotedArgument(Program)};
  for (const QString& a : Args) quoted << QuotedArgument(a);
  return quoted.join(u' ');
}

namespace {

QString InstalledVersion(const QString& EXE);

QString ProcessCommandLine()
{
  QFile f(QStringLiteral("/proc/self/cmdline"));
  QStringList args;
  if (f.open(QIODevice::ReadOnly))
    for (const QByteArray& a : f.readAll().split('\0')) args << QString::fromLocal8Bit(a);
  if (!args.isEmpty()) args.removeLast(); // the list ends with a NUL
  if (!args.isEmpty()) args.removeFirst();
  return RawCommandLine(ExeFile(), args);
}

// Removes what a refused package left (links removed, never entered) and says why.
bool Refuse(const QString& D, const QString& why)
{
  LOG(QStringLiteral("Package refused: ") + why);
  Brightloom::KillTree(D, true, true);
  QFile::remove(BaseDir() + PackageFileName(ProgName()));
  QFile::remove(BaseDir() + StatementFileName(ProgName()));
  return false;
}

// The package is exactly the one the statement signs.
bool CheckDownload(const QString& D, const QString& P, const TSignedRelease& H)
{
  if (uint64_t(QFileInfo(P).size()) != H.Size)
    return Refuse(
        D,
        QStringLiteral("%1 bytes instead of the signed %2").arg(QFileInfo(P).size()).arg(H.Size));
  if (Signature::HashFile(P) != H.Hash)
    return Refuse(D, QStringLiteral("hash differs from the signed hash"));
  return true;
}

// The package as the program and its files in D: unpacked when it is a ZIP archive.
bool Unpack(const QString& D, const QString& P, const QString& EXE)
{
  const QString N = D + FileNameOf(EXE);
  if (IsZipFile(P)) {
    LOG(QStringLiteral("UnZipping"));
    QString error;
    const int dir = ::open(QFile::encodeName(D).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int package = ::open(QFile::encodeName(P).constData(), O_RDONLY | O_CLOEXEC);
    const bool ok = dir >= 0 && package >= 0 && Archive::ExtractAt(package, dir, &error);
    if (dir >= 0) ::close(dir);
    if (package >= 0) ::close(package);
    if (!ok) return Refuse(D, error);
    if (!QFileInfo(N).isFile()) return Refuse(D, QStringLiteral("no program file in the package"));
  } else if (!QFile::copy(P, N)) {
    return Refuse(D, QStringLiteral("cannot copy the program"));
  }
  return QFile::setPermissions(N, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner);
}

} // namespace

bool Update(const QUuid& G, const QString& EXE, TSignedRelease& H)
{
  LOG(QStringLiteral("Update(\"%1\",\"%2\")").arg(GUIDText(G), EXE));
  const QString D = TmpDir();
  if (D.trimmed().isEmpty()) return false;
  if (!KillTree(D, false)) return false;

  // Nothing is fetched unless the release is signed with our key for this product.
  if (const QString why = H.Refusal(UpdatePublicKey(), UtcNow());
      !why.isEmpty() || H.Guid != GUIDText(G)) {
    LOG((why.isEmpty() ? QStringLiteral("Release signature invalid") : why) +
        QStringLiteral(": nothing downloaded"));
    return false;
  }
  // An older release, however well signed, is never put over a newer one.
  if (const TVersion installed = VersionVal(InstalledVersion(EXE));
      !(VersionVal(H.Version) > installed)) {
    LOG(QStringLiteral("Release %1 is not newer than the installed %2: not installed")
            .arg(VersionStr(VersionVal(H.Version)), VersionStr(installed)));
    return false;
  }

  // The package and its statement stay beside the update folder: an elevated install takes them
  // from there and checks them again itself.
  const QString P = BaseDir() + PackageFileName(ProgName());
  const QString URL = UpdateBaseURL() + QStringLiteral("Download.asp?ID=") + GUIDText(G);
  {
    QFile file(P);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    Http::TOptions o = TransferOptions();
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
  if (!CheckDownload(D, P, H)) return false;
  {
    QSaveFile statement(BaseDir() + StatementFileName(ProgName()));
    if (!statement.open(QIODevice::WriteOnly) || statement.write(H.ToJson()) < 0 ||
        !statement.commit())
      return Refuse(D, QStringLiteral("cannot keep the release statement"));
  }
  if (!Unpack(D, P, EXE)) return false;
  const QString N = D + FileNameOf(EXE);

  // The working folder stays the user's, so that the restarted program finds relative file
  // arguments where the user meant them.
  const QString params = HandOverParameters(ProcessCommandLine(), EXE);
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

QByteArray QueryUpdate(const QUuid& G)
{
  LOG(QStringLiteral("CheckUpdate(\"%1\")").arg(GUIDText(G)));
  if (!UpdatesPossible()) {
    LOG(QStringLiteral("No release key or update address built in: not asking"));
    return QByteArray();
  }
  const QString URL = UpdateBaseURL() + QStringLiteral("Query.asp?ID=") + GUIDText(G);
  QByteArray buffer;
  Http::TOptions query = TransferOptions();
  query.TotalTimeoutSec = 15;
  query.MaxBytes = 1 << 20;
  const Http::TResult r = Http::Get(URL, buffer, query);
  if (!r.OK) {
    LOG(QStringLiteral("Exception %1: %2 when downloading \"%3\"").arg(r.ErrorKind, r.Error, URL));
    buffer.clear();
  }
  return buffer;
}

namespace {

// The reply as a JSON document; none when it is empty or unreadable.
std::unique_ptr<Corvane::TJSON> ReadReply(const QByteArray& Reply)
{
  if (Reply.isEmpty()) return nullptr;
  QByteArray copy = Reply;
  QBuffer stream(&copy);
  stream.open(QIODevice::ReadOnly);
  try {
    return std::make_unique<Corvane::TJSON>(&stream);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// "LastUpdate": a date no earlier than the last day of 1899.
bool ReadLastUpdate(Corvane::TJSON& Doc, TDateTime& LastUpdate)
{
  if (!Doc.TryGetDateTime(QStringLiteral("LastUpdate"), LastUpdate)) {
    LOG(QStringLiteral("Unable to read LastUpdate field"));
    return false;
  }
  if (LastUpdate < 1.0) {
    LOG(QStringLiteral("Invalid LastUpdate field: ") + StampStr(LastUpdate));
    return false;
  }
  LOG(QStringLiteral("LastUpdate = ") + StampStr(LastUpdate));
  return true;
}

// The installed program's version: the product version when it is the higher, else the file
// version.
QString InstalledVersion(const QString& EXE)
{
  std::pair<QString, QString> versions;
  if (UpdateHooks().GetFileInfo) {
    versions = UpdateHooks().GetFileInfo(EXE);
  } else {
    const TFileInfo info = GetFileInfo(EXE);
    versions = {info.ProductVersion, info.FileVersion};
  }
  const auto& [product, file] = versions;
  return VersionVal(product) > VersionVal(file) ? product : file;
}

struct TDecision
{
  bool UPD = false;
  QString LatestVersion, CurrentVersion; // two-decimal texts once both are known
  TVersion V1 = 0, V2 = 0;
};

// Without a version block the release date against the program file's decides.
TDecision DecideByTimeStamp(TDateTime LastUpdate, TDateTime ExeTime)
{
  LOG(QStringLiteral("Unable to read FileInfo Element"));
  LOG(QStringLiteral("EXE TimeStamp: ") + StampStr(ExeTime));
  TDecision d;
  d.UPD = LastUpdate > ExeTime;
  return d;
}

TDecision DecideByVersion(const QString& Latest, const QString& EXE, bool Force,
                          TSettingsIniFile& Registry)
{
  TDecision d;
  d.LatestVersion = Latest;
  d.CurrentVersion = InstalledVersion(EXE);
  LOG(QStringLiteral("LatestVersion = \"%1\", CurrentCersion=\"%2\"")
          .arg(d.LatestVersion, d.CurrentVersion));
  d.V1 = VersionVal(d.LatestVersion);
  d.V2 = VersionVal(d.CurrentVersion);
  d.LatestVersion = VersionStr(d.V1);
  d.CurrentVersion = VersionStr(d.V2);
  auto Confirm = [&d] {
    if (d.V1 > d.V2) return true;
    auto ask = UpdateHooks().ConfirmDefYes;
    if (d.V1 == d.V2)
      return ask && ask(QCoreApplication::translate(
                            "AutoUpdate", "Update Current v%1 despite the same version online?")
                            .arg(d.CurrentVersion));
    return ask && ask(QCoreApplication::translate(
                          "AutoUpdate", "Update Current v%1 despite online version being %2?")
                          .arg(d.CurrentVersion, d.LatestVersion));
  };
  const bool debugger = DebuggerPresent();
  if (Force && debugger)
    d.UPD = Confirm();
  else if (d.V2 > d.V1)
    d.UPD = false;
  else if (d.V1 > d.V2)
    d.UPD = true;
  else
    d.UPD = debugger ? Confirm() : false;
  const QString IgnoredVersion =
      Force ? QString()
            : Registry.ReadString(QStringLiteral("AutoUpdate"), QStringLiteral("IgnoreVersion"),
                                  QString());
  if (!IgnoredVersion.isEmpty()) LOG(QStringLiteral("IgnoredVersion=\"%1\"").arg(IgnoredVersion));
  if (d.UPD && IgnoredVersion == d.LatestVersion) d.UPD = false;
  return d;
}

// The offer in the log's English, or (Translated) in the user's language.
QString OfferText(const TDecision& D, TDateTime LastUpdate, const QString& EXE, TDateTime ExeTime,
                  uint32_t DownloadSize, bool Translated)
{
  // Without a version block in the reply no version is known: the text names none then.
  QString current = D.CurrentVersion;
  if (current.isEmpty()) {
    try {
      current = VersionStr(VersionVal(InstalledVersion(EXE)));
    } catch (const Exception&) {
    }
  }
  // The catalogues hold plain line ends; the offer has always had Windows ones.
  static const char* const Offer =
      QT_TRANSLATE_NOOP("AutoUpdate", "New version %1was released on %2.\n\n(You're currently "
                                      "running v%3 from %4)\n\nDownload & Install%5");
  return (Translated ? QCoreApplication::translate("AutoUpdate", Offer) : QString::fromUtf8(Offer))
      .replace(u'\n', QStringLiteral("\r\n"))
      .arg(D.LatestVersion.isEmpty() ? QString() : VersionStr(D.V1) + u' ',
           Funcs::DateStr(std::trunc(LastUpdate)), current, Funcs::DateStr(std::trunc(ExeTime)),
           DownloadSize > 0 ? QStringLiteral(" (") + SizeStr(DownloadSize) + u')' : QString());
}

} // namespace

bool OfferUpdate(const QUuid& G, const QByteArray& Reply, bool Force, bool RunUpdate)
{
  const std::unique_ptr<Corvane::TJSON> doc = ReadReply(Reply);
  if (!doc) return false;
  const QString EXE = ExeFile();
  TDateTime LastUpdate = 0;
  if (!ReadLastUpdate(*doc, LastUpdate)) return false;

  std::unique_ptr<TSettingsIniFile> registry = OpenStore();
  const TDateTime exeTime = FileTimeStamp(EXE);
  TDecision d;
  QString latest;
  Corvane::TJSONElement* fileInfo = nullptr;
  if (!doc->TryGetElement(QStringLiteral("FileInfo"), fileInfo) || !fileInfo->JV->is_object()) {
    d = DecideByTimeStamp(LastUpdate, exeTime);
  } else if (!fileInfo->TryGetString(QStringLiteral("ProductVersion"), latest)) {
    LOG(QStringLiteral("Unable to read ProductVersion field from FileInfo Element"));
  } else {
    d = DecideByVersion(latest, EXE, Force, *registry);
  }
  if (!d.UPD) {
    LOG(QStringLiteral("Not updating"));
    return false;
  }
  // Nothing unsigned is offered, ignored or fetched; what is offered is what is signed.
  TSignedRelease H = TSignedRelease::FromReply(*doc->JV, GUIDText(G));
  if (const QString why = H.Refusal(UpdatePublicKey(), UtcNow()); !why.isEmpty()) {
    LOG(why + QStringLiteral(": not offered"));
    return false;
  }
  if (!d.LatestVersion.isEmpty()) {
    d.V1 = VersionVal(H.Version);
    d.LatestVersion = VersionStr(d.V1);
  }
  const uint32_t DownloadSize = uint32_t(H.Size);
  const QString S = OfferText(d, LastUpdate, EXE, exeTime, DownloadSize, false);
  LOG(QString(S).replace(QStringLiteral("\r\n"), QStringLiteral("\r")).replace(u'\r', u' '));

  const bool yes =
      RunUpdate || (UpdateHooks().ConfirmDefYes &&
                    UpdateHooks().ConfirmDefYes(
                        OfferText(d, LastUpdate, EXE, exeTime, DownloadSize, true) + u'?'));
  if (yes) {
    if (!Update(G, EXE, H) && UpdateHooks().ErrorMsg)
      UpdateHooks().ErrorMsg(QCoreApplication::translate("AutoUpdate", "Unable to update!"));
  } else if (UpdateHooks().ConfirmDefNo && UpdateHooks().ConfirmDefNo(QCoreApplication::translate(
                                               "AutoUpdate", "Ignore this version?"))) {
    registry->WriteString(QStringLiteral("AutoUpdate"), QStringLiteral("IgnoreVersion"),
                          d.LatestVersion);
  }
  return true;
}

bool CheckUpdate(const QUuid& G, bool Force, bool RunUpdate)
{
  return OfferUpdate(G, QueryUpdate(G), Force, RunUpdate);
}

// --- Installer mode ---

namespace {

QString TMP;
int KCache = -1; // KRH: -1 unknown, 0 false, 1 true

bool Cleanup()
{
  const bool deleted = !QFile::exists(TMP) || QFile::remove(TMP);
  if (!deleted) return false;
  const QString base = BaseDir();
  if (!base.isEmpty()) {
    QFile::remove(base + PackageFileName(ProgName()));
    QFile::remove(base + StatementFileName(ProgName()));
  }
  if (KRH()) return true;
  return !QFile::exists(LogFile()) || QFile::remove(LogFile());
}

// The mode a placed file gets: an existing file keeps its own; a new one is 0755 for a program,
// else 0644 (never the private mode of the temporary copy).
QFileDevice::Permissions PlacedMode(const QString& Target, bool Program)
{
  const QFileInfo t(Target);
  if (t.isFile()) return t.permissions();
  const auto rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
  const auto x =
      QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther;
  return Program ? rw | x : rw;
}

// Copies over Target in one step: a half-written program file is never left in place.
bool CopyOver(const QString& Source, const QString& Target)
{
  const QFileDevice::Permissions mode = PlacedMode(Target, true);
  QFile in(Source);
  QSaveFile out(Target);
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return false;
  while (!in.atEnd()) {
    const QByteArray chunk = in.read(1 << 20);
    if (chunk.isEmpty() || out.write(chunk) != chunk.size()) return false;
  }
  out.setPermissions(mode);
  if (!out.commit()) return false;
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
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!config.startsWith(u'/')) config = QDir::homePath() + QStringLiteral("/.config");
    KCache =
        QFileInfo(Backslash(config) + ROT13(QStringLiteral("Oevtugybbz/XrrcHcqngrYbt"))).isDir()
            ? 1
            : 0;
  }
  return KCache == 1;
}

bool ProtectedDirectory(const QString& D)
{
  const int probe = CreateTmpFileDir(Backslash(D), false);
  if (probe == INVALID_HANDLE_VALUE) return true;
  ::close(probe);
  return false;
}

bool MoveFile(const QString& Source, const QString& Target)
{
  if (SameFile(Source, Target) && QFile::exists(Target)) return true;
  if (SameFile(Source, LogFile())) return true;
  if (QFile::exists(Target) && SameFile(Target, ExeFile())) return true;
  if (SameFile(Source, ExeFile())) return CopyOver(Source, Target);
  const QFileInfo s(Source), t(Target);
  if (t.exists() && s.size() == t.size() && s.lastModified() == t.lastModified())
    return DeleteSingleFile(Source);
  QFile::setPermissions(Source, PlacedMode(Target, false));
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
  const QString src = Backslash(SourceDir), dst = Backslash(TargetDir);
  // A folder that cannot be read is a failure, never an empty folder.
  if (DIR* d = ::opendir(QFile::encodeName(src).constData()))
    ::closedir(d);
  else
    return SetLastError(errno), false;
  const QFileInfoList entries = QDir(src).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                        QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& e : entries) {
    const QString name = e.fileName();
    const bool ok = e.isDir() && !e.isSymLink()
                        ? (QDir().mkpath(dst + name) || (SetLastError(errno), false)) &&
                              MoveFiles(src + name, dst + name)
                        : MoveFile(src + name, dst + name);
    if (!ok) return false;
  }
  return true;
}

QString RemoveAutoUpdateSwitch(const QString& CMD)
{
  // Argument by argument, so that a file argument that merely holds the word stays whole.
  static const QRegularExpression installerSwitch(
      QStringLiteral("^/AUTOUPDATE([=:].*)?$"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  QStringList args = SplitParameters(CMD);
  const qsizetype before = args.size();
  args.removeIf([](const QString& a) { return installerSwitch.match(a).hasMatch(); });
  if (args.size() == before) return CMD;
  LOG(QStringLiteral("AUTOUPDATE detected"));
  QStringList quoted;
  for (const QString& a : args) quoted << QuotedArgument(a);
  return quoted.join(u' ');
}

void AutoUpdateStartup(int argc, char** argv, const QUuid& G)
{
  if (!CommandLine) InitCommandLine(argc, argv);
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  AutoUpdateStartup(RawCommandLine(ExeFile(), args), G);
}

namespace {

// What the installer mode reads from its command line.
struct TInstallerStart
{
  QString CMD;    // the arguments, the program token removed
  QString Source; // the running program
  QString Target; // the installed program to replace; empty for a normal start
  bool Elevated = false;
  QString PackageDir;
};

TInstallerStart ReadInstallerCommandLine(const QString& RawCommandLine)
{
  TInstallerStart s;
  s.CMD = RawCommandLine;
  QString token;
  if (s.CMD.startsWith(u'"')) {
    const qsizetype q = s.CMD.indexOf(u'"', 1);
    token = q < 0 ? QString() : s.CMD.left(q + 1);
  } else {
    const qsizetype sp = s.CMD.indexOf(u' ');
    token = sp < 0 ? QString() : s.CMD.left(sp).trimmed();
  }
  const QString program = token.startsWith(u'"') ? token.mid(1, token.size() - 2) : token;
  if (!program.isEmpty() && SameFile(program, ExeFile())) s.CMD.remove(0, token.size());
  const TCommandLineParser C(s.CMD);
  s.Source = ExeFile();
  s.Target = C.ParamStr(QStringLiteral("AUTOUPDATE")).trimmed();
  // A bare switch, or anything but a full path, names no installation.
  if (!s.Target.startsWith(u'/')) s.Target.clear();
  s.Elevated = SplitParameters(s.CMD).contains(QStringLiteral("/ELEVATED"));
  s.PackageDir = C.ParamStr(QStringLiteral("PACKAGE")).trimmed();
  return s;
}

// Root, started by pkexec: install from the verified staging folder, end with a status.
[[noreturn]] void ElevatedStep(const TInstallerStart& S, const QUuid& G)
{
  PrepareElevatedProcess();
  int status = 1;
  bool ok = false;
  const uint uid = qEnvironmentVariable("PKEXEC_UID").toUInt(&ok);
  const passwd* pw = ok ? getpwuid(uid_t(uid)) : nullptr;
  if (!S.Elevated || !pw || uid == 0) {
    LOG(QStringLiteral("Started as root without an update to install: nothing done"));
  } else if (!S.Target.isEmpty() && !SameFile(S.Target, S.Source)) {
    LOG(QStringLiteral("Elevated install refused: \"%1\" is not this installation").arg(S.Target));
  } else if (!S.PackageDir.startsWith(u'/')) {
    LOG(QStringLiteral("Elevated install refused: no package folder"));
  } else {
    TElevatedRequest r;
    r.Guid = G;
    r.ExeFile = S.Source;
    r.PackageDir = S.PackageDir;
    r.User = uid_t(uid);
    r.Group = pw->pw_gid;
    r.InstalledVersion = [exe = S.Source] { return VersionVal(InstalledVersion(exe)); };
    r.Key = UpdatePublicKey();
    r.NowUtc = UtcNow();
    r.Owner = geteuid();
    status = ElevatedInstall(r);
  }
  LOG(QStringLiteral("Elevated install ends with %1").arg(status));
  Halt(status);
  std::abort();
}

// Restarts the installed program with the arguments it was first given; always ends.
[[noreturn]] void RestartInstalled(const QString& Target, QString CMD)
{
  CMD = RemoveAutoUpdateSwitch(CMD);
  LOG(QStringLiteral("Executing \"%1\",\"%2\"").arg(Target, CMD.trimmed()));
  const bool OK = ShellExec(Target, CMD.trimmed());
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
  std::abort();
}

// The installation folder is protected: pkexec runs the installed program, which installs the
// package itself; this process waits, then restarts the program as the user or reports.
void InstallThroughElevation(const TInstallerStart& S)
{
  const QString tail = QStringLiteral("/ELEVATED /PACKAGE=") + QuotedArgument(BaseDir());
  LOG(QStringLiteral("Executing \"%1\" %2 as administrator").arg(S.Target, tail));
  if (ShellExec(QStringLiteral("runas"), S.Target, tail, nullptr, nullptr, false)) {
    Brightloom::KillTree(FolderOf(TMP), true, true);
    RestartInstalled(S.Target, S.CMD);
  }
  const int code = GetLastError();
  LOG(QStringLiteral("Failed: %1: %2").arg(ErrorCodeText(code), SysErrorMessage(code)));
  LOG(QStringLiteral("KILLTREE \"%1\"").arg(NoBackslash(FolderOf(TMP))));
  KillTree(FolderOf(TMP), true);
  if (UpdateHooks().ErrorMsg)
    UpdateHooks().ErrorMsg(QCoreApplication::translate("AutoUpdate", "Unable to update!"));
  Halt(1);
}

// The installation folder is the user's own: move the files in.
void InstallAsUser(const TInstallerStart& S)
{
  LOG(QStringLiteral("Moving \"%1\" -> \"%2\"")
          .arg(NoBackslash(FolderOf(TMP)), NoBackslash(FolderOf(S.Target))));
  if (!MoveFiles(FolderOf(TMP), FolderOf(S.Target))) {
    const int code = GetLastError();
    LOG(QStringLiteral("Move failed: %1 %2").arg(ErrorCodeText(code), SysErrorMessage(code)));
    LOG(QStringLiteral("KILLTREE \"%1\"").arg(NoBackslash(FolderOf(TMP))));
    KillTree(FolderOf(TMP), true);
    return;
  }
  RestartInstalled(S.Target, S.CMD);
}

} // namespace

void AutoUpdateStartup(const QString& RawCommandLine, const QUuid& G)
{
  // Root never shows the window: pkexec starts us only to install, and that ends the process.
  if (IsRunningAsAdministrator() &&
      (qEnvironmentVariableIsSet("PKEXEC_UID") ||
       SplitParameters(RawCommandLine).contains(QStringLiteral("/ELEVATED")))) {
    Logging = TLogging::StandardError;
    TInstallerStart s;
    try {
      s = ReadInstallerCommandLine(RawCommandLine);
    } catch (const std::exception&) {
    }
    ElevatedStep(s, G);
  }
  // Without the private folder there is no log of ours, only a name in the working folder.
  if (!BaseDir().isEmpty()) {
    const QFileInfo log(LogFile());
    if (log.exists()) {
      const qint64 minutes = log.lastModified().secsTo(QDateTime::currentDateTime()) / 60;
      if (minutes % 60 > 1 && !KRH()) QFile::remove(LogFile());
    }
  }
  ShellExecElevator = OpenStore()->ReadString(QStringLiteral("AutoUpdate"),
                                              QStringLiteral("Elevator"), QStringLiteral("pkexec"));
  try {
    LOG(QString());
    LOG(QStringLiteral("INITIALIZATION [%1]").arg(ProgName()));
    const TInstallerStart s = ReadInstallerCommandLine(RawCommandLine);
    const QString tmpDir = TmpDir();
    TMP = tmpDir.isEmpty() ? QString() : tmpDir + FileNameOf(s.Source);
    LOG(QStringLiteral("TMP=\"%1\"\rSource=\"%2\"\rTarget=\"%3\"").arg(TMP, s.Source, s.Target));
    // Without a private folder of our own there is nothing to tidy or install, and a relative
    // name would land in whatever the working folder is.
    if (tmpDir.isEmpty()) return;
    if (s.Target.isEmpty() ||
        (QFile::exists(TMP) && !SameFile(TMP, s.Source) && IdenticalFiles(TMP, s.Source))) {
      Cleanup();
      return;
    }
    TInstallerStart start = s;
    if (QFileInfo(start.Target).isDir())
      start.Target = Backslash(start.Target) + FileNameOf(s.Source);
    if (ProtectedDirectory(FolderOf(start.Target)) && !IsRunningAsAdministrator())
      InstallThroughElevation(start);
    else
      InstallAsUser(start);
  } catch (const Exception& x) {
    LOG(QStringLiteral("Exception %1: %2").arg(ErrorKind(x), x.Message()));
  } catch (const std::exception& x) {
    LOG(QStringLiteral("Exception %1: %2").arg(ErrorKind(x), QString::fromUtf8(x.what())));
  }
}

} // namespace Brightloom
