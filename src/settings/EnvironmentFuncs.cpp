#include "EnvironmentFuncs.h"
#include "support/FileFuncs.h"
#include "support/FileHelpers.h"
#include "support/SysFuncs.h"
#include <QProcessEnvironment>
#include <array>

namespace Brightloom {

const TFolderPathRow FolderPathRows[FolderPathCount] = {
    {37, u"SYSTEM"},
    {36, u"WINDOWS"},
    {48, u"ADMINTOOLS"},
    {47, u"COMMON_ADMINTOOLS"},
    {26, u"APPDATA"},
    {35, u"COMMON_APPDATA"},
    {46, u"COMMON_DOCUMENTS"},
    {33, u"COOKIES"},
    {34, u"HISTORY"},
    {32, u"INTERNET_CACHE"},
    {28, u"LOCAL_APPDATA"},
    {39, u"MYPICTURES"},
    {5, u"PERSONAL"},
    {38, u"PROGRAM_FILES"},
    {43, u"PROGRAM_FILES_COMMON"},
    {39, u"PICTURES"},
};

namespace {
const QChar Sep = PathDelim();

std::array<QString, FolderPathCount> FolderPathDirs;

QString RowName(int row)
{
  return QString::fromUtf16(FolderPathRows[row].Name);
}

// One pass over Result for references opened by `open` and closed by `close`. A reference that
// lies wholly inside a value just inserted was already left alone by the expansion that made
// that value (its name is unknown or in use there), so it is not expanded again: this keeps a
// self-referring name from growing the text without end.
void ExpandPass(const TLookup& lookup, QString& result, const QStringList& namesInUse,
                QStringView open, QChar close, bool dropDoubledSep)
{
  qsizetype from = 0;
  qsizetype insertedEnd = -1;
  for (;;) {
    const qsizetype p = result.indexOf(open, from);
    if (p < 0) return;
    const qsizetype q = result.indexOf(close, p + open.size());
    if (q < 0) return;
    const QString name = result.mid(p + open.size(), q - p - open.size());
    if (namesInUse.contains(name.toUpper()) || q < insertedEnd) {
      from = q + 1;
      continue;
    }
    QString entry;
    if (!lookup.TryGetValue(name, entry)) {
      from = p + 1;
      continue;
    }
    result.remove(p, q - p + 1);
    const QString value =
        ExpandEnvironmentVariable(lookup, entry, QStringList(namesInUse) << name.toUpper());
    if (dropDoubledSep && value.endsWith(Sep) && p < result.size() && result[p] == Sep)
      result.remove(p, 1);
    result.insert(p, value);
    insertedEnd = p + value.size();
    from = p;
  }
}
} // namespace

int FolderPathIndex(int CSIDL)
{
  for (int i = 0; i < FolderPathCount; ++i)
    if (FolderPathRows[i].CSIDL == CSIDL) return i + 1;
  return 0;
}

namespace EnvironmentFuncs {
TFolderQuery FolderQuery = [](int csidl) { return SysFuncs::GetFolderPath(csidl); };

void ClearFolderCache()
{
  for (QString& d : FolderPathDirs) d.clear();
}

QString GetFolderPath(int CSIDL)
{
  const int row = FolderPathIndex(CSIDL);
  QString result = row > 0 ? FolderPathDirs[row - 1] : QString();
  if (result.isEmpty() && FolderQuery) result = Backslash(FolderQuery(CSIDL));
  if (row > 0) FolderPathDirs[row - 1] = result;
  return result;
}
} // namespace EnvironmentFuncs

void TLookup::AddOrSetValue(const QString& Name, const QString& Value)
{
  FItems.insert(Name.toUpper(), TEntry{Name, Value});
}

bool TLookup::TryGetValue(const QString& Name, QString& Value) const
{
  const auto it = FItems.constFind(Name.toUpper());
  if (it == FItems.cend()) return false;
  Value = it->Value;
  return true;
}

QStringList TLookup::Keys() const
{
  QStringList keys;
  for (const TEntry& e : FItems) keys << e.Name;
  return keys;
}

TLookup GetEnvironment()
{
  if (FolderPathDirs[0].isEmpty())
    for (int i = 0; i < FolderPathCount; ++i) {
      QString path = EnvironmentFuncs::GetFolderPath(FolderPathRows[i].CSIDL);
      if (path.startsWith(Sep))
        path = Backslash(path);
      else if (DirExists(path))
        path = FullPath(path);
      FolderPathDirs[i] = path;
    }
  TLookup raw;
  for (int i = 0; i < FolderPathCount; ++i) raw.AddOrSetValue(RowName(i), FolderPathDirs[i]);
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const QString& name : env.keys()) raw.AddOrSetValue(name, env.value(name));
  // Every value is expanded against the unexpanded set, so the result does not depend on the
  // order in which the entries are visited.
  TLookup result;
  for (const QString& name : raw.Keys()) {
    QString value;
    raw.TryGetValue(name, value);
    result.AddOrSetValue(name, ExpandEnvironmentVariable(raw, value));
  }
  return result;
}

QString ExpandEnvironmentVariable(const QString& Text)
{
  return ExpandEnvironmentVariable(GetEnvironment(), Text);
}

QString ExpandEnvironmentVariable(const TLookup& Lookup, const QString& Text)
{
  return ExpandEnvironmentVariable(Lookup, Text, QStringList());
}

QString ExpandEnvironmentVariable(const TLookup& Lookup, const QString& Text,
                                  const QStringList& NamesInUse)
{
  QString result = Text;
  ExpandPass(Lookup, result, NamesInUse, u"$(", u')', true);
  ExpandPass(Lookup, result, NamesInUse, u"%", u'%', false);
  return result;
}

QString EncodeDir(const QString& Directory)
{
  QString result = FullPath(Directory);
  for (const TFolderPathRow& row : FolderPathRows) {
    const QString folder = NoBackslash(EnvironmentFuncs::GetFolderPath(row.CSIDL));
    // Only a whole leading folder is replaced: ~/Pictures2 is not inside ~/Pictures. File
    // names here are case-sensitive, so the comparison is too.
    if (folder.isEmpty() || !result.startsWith(folder)) continue;
    if (result.size() > folder.size() && result[folder.size()] != Sep && !folder.endsWith(Sep))
      continue;
    result.replace(0, folder.size(), u'%' + QString::fromUtf16(row.Name) + u'%');
    break;
  }
  return result;
}

QString DecodeDir(const QString& Text)
{
  QString text = Text;
  for (const TFolderPathRow& row : FolderPathRows) {
    const QString token = u'%' + QString::fromUtf16(row.Name) + u'%';
    if (!text.startsWith(token, Qt::CaseInsensitive)) continue;
    QString folder = NoBackslash(EnvironmentFuncs::GetFolderPath(row.CSIDL));
    const QString rest = text.mid(token.size());
    if (!rest.isEmpty() && !rest.startsWith(Sep)) folder = Backslash(folder);
    text = folder + rest;
    break;
  }
  text = ExpandEnvironmentVariable(text);
  if (DirExists(text)) text = FullPath(text);
  return text;
}

} // namespace Brightloom
