#include "app/Arguments.h"
#include <QCoreApplication>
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

TCommandRequest CommandRequest(const QStringList& args)
{
  for (const QString& a : args) {
    if (a == QLatin1String("--")) break;
    if (QFileInfo(a).isFile()) continue;
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) return TCommandRequest::Help;
    if (a == QLatin1String("--version") || a == QLatin1String("-v"))
      return TCommandRequest::Version;
  }
  return TCommandRequest::Run;
}

QString UsageText(const QString& program)
{
  return QCoreApplication::translate(
             "Arguments",
             "Usage: %1 [SOURCE [TARGET]]\n"
             "       %1 --help | --version\n"
             "\n"
             "Retouches the TARGET photo with pixels painted from the SOURCE photo, a\n"
             "second shot of the same scene at the same size.\n"
             "\n"
             "  SOURCE     the photo painted from (left view)\n"
             "  TARGET     the photo painted on and saved (right view)\n"
             "  --         every argument after it is a file name\n"
             "  -h, --help     show this text and end\n"
             "  -v, --version  show the program's name and version and end\n")
      .arg(program);
}

QString VersionText(const QString& version)
{
  return QStringLiteral("Stampwise %1\n").arg(version);
}

} // namespace Brightloom
