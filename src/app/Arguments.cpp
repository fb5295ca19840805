#include "app/Arguments.h"
#include <QFileInfo>
#include <algorithm>

namespace Brightloom {

namespace {
// "-x", "/DEBUG" or "/AUTOUPDATE=/opt/x": a switch name holds no "/", so "/home/me/a.jpg" is a
// path even when no such file exists.
bool LooksLikeSwitch(const QString& a)
{
  if (a.startsWith(QLatin1Char('-'))) return true;
  if (!a.startsWith(QLatin1Char('/'))) return false;
  qsizetype end = a.size();
  for (QChar stop : {QLatin1Char('='), QLatin1Char(':')})
    if (const qsizetype i = a.indexOf(stop); i >= 0) end = std::min(end, i);
  return end > 1 && !a.left(end).mid(1).contains(QLatin1Char('/'));
}
} // namespace

QStringList FileArguments(const QStringList& args, QStringList* missing)
{
  QStringList files;
  bool onlyFiles = false;
  for (const QString& a : args) {
    if (!onlyFiles && a == QLatin1String("--")) {
      onlyFiles = true;
      continue;
    }
    if (QFileInfo(a).isFile()) {
      files << a;
      continue;
    }
    if (!onlyFiles && LooksLikeSwitch(a)) continue;
    files << a;
    if (missing) *missing << a;
  }
  return files;
}

} // namespace Brightloom
