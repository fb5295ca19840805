#include "IniFiles.h"
#include "settings/EnvironmentFuncs.h"
#include "support/FileFuncs.h"
#include "support/FileHelpers.h"
#include "support/Helpers.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <pwd.h>
#include <unistd.h>

namespace Brightloom {

const QString CompanyName = QStringLiteral("Brightloom");
TCustomIniFile* SettingsINI = nullptr;

namespace {

// Decimal with an optional sign, or "$"/"0x" hexadecimal; false when the text is neither or
// does not fit 32 bits.
bool IntegerText(const QString& s, int32_t& v)
{
  bool ok = false;
  qint64 n;
  if (s.startsWith(u'$'))
    n = QStringView(s).mid(1).toLongLong(&ok, 16);
  else if (s.startsWith(u"0x", Qt::CaseInsensitive))
    n = QStringView(s).mid(2).toLongLong(&ok, 16);
  else
    n = s.toLongLong(&ok, 10);
  if (!ok || !std::in_range<int32_t>(n) || s.front().isSpace() || s.back().isSpace()) return false;
  v = static_cast<int32_t>(n);
  return true;
}

// The per-user configuration folder. An elevated process started by pkexec keeps using the
// folder of the user who started it.
QString ConfigHome()
{
  const QByteArray uid = qgetenv("PKEXEC_UID");
  if (geteuid() == 0 && !uid.isEmpty()) {
    bool ok = false;
    const uint u = uid.toUInt(&ok);
    passwd pw, *found = nullptr;
    char buf[4096];
    if (ok && getpwuid_r(u, &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
      return QString::fromLocal8Bit(found->pw_dir) + QStringLiteral("/.config");
  }
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// Removable volumes are mounted in folders of their own below these (and the root). A walk
// that climbs up to one has left a volume that is no longer there, like a missing drive.
bool IsVolumeParent(const QString& d)
{
  static const QRegularExpression parents(QStringLiteral("^/(((run/)?media(/[^/]+)?|mnt)/)?$"));
  return parents.match(d).hasMatch();
}

// Walks up from D to a folder that exists. A drive root, a folder under which volumes are
// mounted or a text with no parent (a relative name, an unexpanded reference) ends the walk
// with `fallback`.
QString ExistingAncestor(QString d, const QString& fallback)
{
  for (bool first = true;; first = false) {
    if (!first && IsVolumeParent(d)) return fallback;
    if (DirExists(d)) return d;
    const QString parent = AsDir(d).ParentDir();
    if (AsDir(d).IsRoot() || parent == d) return fallback;
    d = parent;
  }
}
} // namespace

int32_t TCustomIniFile::ReadInteger(const QString& Section, const QString& Ident, int32_t Default)
{
  int32_t v;
  return IntegerText(ReadString(Section, Ident, QString()), v) ? v : Default;
}

void TCustomIniFile::WriteInteger(const QString& Section, const QString& Ident, int32_t Value)
{
  WriteString(Section, Ident, QString::number(Value));
}

TColor TCustomIniFile::ReadColor(const QString& Section, const QString& Ident, TColor Default)
{
  QString text = ReadString(Section, Ident, QString());
  if (text.isEmpty()) return Default;
  if (!text.startsWith(u'#') && !text.startsWith(u"cl") && !text.startsWith(u'$') &&
      !text.startsWith(u"0x"))
    text.prepend(u"cl");
  return ColorVal(text);
}

void TCustomIniFile::WriteColor(const QString& Section, const QString& Ident, TColor Value)
{
  QString text = ColorStr(Value);
  if (text.startsWith(u"cl")) text.remove(0, 2);
  WriteString(Section, Ident, text);
}

bool TCustomIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default)
{
  const QString text = ReadString(Section, Ident, QString()).toUpper();
  double number;
  if (TryParse(text, number)) return number != 0;
  if (text == u"TRUE") return true;
  if (text == u"FALSE") return false;
  return Default;
}

void TCustomIniFile::WriteBool(const QString& Section, const QString& Ident, bool Value)
{
  WriteString(Section, Ident, Value ? QStringLiteral("True") : QStringLiteral("False"));
}

QString TCustomIniFile::ReadDirectory(const QString& Section, const QString& Ident,
                                      const QString& Default)
{
  QString d = Default;
  if (!d.trimmed().isEmpty()) {
    d = DecodeDir(d);
    if (!DirExists(d)) d = ExistingAncestor(d, FileFuncs::XPATH());
  }
  QString r = ReadString(Section, Ident, d);
  if (r.trimmed().isEmpty()) return d;
  return ExistingAncestor(DecodeDir(r), d);
}

void TCustomIniFile::WriteDirectory(const QString& Section, const QString& Ident,
                                    const QString& Value)
{
  WriteString(Section, Ident, EncodeDir(Value));
}

TSettingsIniFile::TSettingsIniFile(const QString& FileName)
    : FFileName(FileName), FSettings(std::make_unique<QSettings>(FileName, QSettings::IniFormat))
{
}

TSettingsIniFile::~TSettingsIniFile() = default;

QString TSettingsIniFile::ReadString(const QString& Section, const QString& Ident,
                                     const QString& Default)
{
  const QVariant v = FSettings->value(Section + u'/' + Ident);
  if (!v.isValid()) return Default;
  // An unquoted text with commas reads back as a list.
  if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(u',');
  return v.toString();
}

void TSettingsIniFile::WriteString(const QString& Section, const QString& Ident,
                                   const QString& Value)
{
  if (FSettings->status() == QSettings::FormatError) SetAsideUnreadable();
  FSettings->setValue(Section + u'/' + Ident, Value);
  FSettings->sync();
  if (FSettings->status() != QSettings::NoError)
    throw EInOutError(QStringLiteral("Cannot write the settings file \"%1\"").arg(FFileName));
}

// A file that did not parse is kept beside the new one as "<name>.bad" instead of being
// overwritten; what could be read from it carries over.
void TSettingsIniFile::SetAsideUnreadable()
{
  const QString bad = FFileName + QStringLiteral(".bad");
  QFile::remove(bad);
  QFile::rename(FFileName, bad);
  auto fresh = std::make_unique<QSettings>(FFileName, QSettings::IniFormat);
  for (const QString& key : FSettings->allKeys()) fresh->setValue(key, FSettings->value(key));
  FSettings = std::move(fresh);
}

QString BranchName(const QString& ProgramName)
{
  return QStringLiteral("\\Software\\") + CompanyName + u'\\' + ProgramName;
}

QString StoreFileName(const QString& Branch)
{
  QString rel = Branch;
  rel.replace(u'\\', u'/');
  const QString software = QStringLiteral("/Software/");
  if (rel.startsWith(software, Qt::CaseInsensitive)) rel.remove(0, software.size());
  while (rel.startsWith(u'/')) rel.remove(0, 1);
  return ConfigHome() + u'/' + rel + QStringLiteral(".conf");
}

TCustomIniFile* DefaultINI()
{
  if (!SettingsINI) SettingsINI = new TSettingsIniFile(StoreFileName(BranchName(ProgName())));
  return SettingsINI;
}

} // namespace Brightloom
