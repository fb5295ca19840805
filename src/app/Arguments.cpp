#include "app/Arguments.h"
#include <QCoreApplication>
#include <QDir>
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

namespace {
// The program may be started again from another folder (a menu, after a crash): a name kept in
// the journal or the recent pairs must still find the file then.
QString Absolute(const QString& a)
{
  return a.isEmpty() ? a : QDir::cleanPath(QFileInfo(a).absoluteFilePath());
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
      files << Absolute(a);
      continue;
    }
    if (!onlyFiles && LooksLikeSwitch(a)) continue;
    files << Absolute(a);
    if (missing) *missing << Absolute(a);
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

QStringList OpeningOrder(const QStringList& args, const QStringList& files)
{
  bool shots = false;
  for (const QString& a : args) {
    if (a == QLatin1String("--")) break;
    // A file of that name is a file, as FileArguments takes it.
    if (a == QLatin1String("--shots") && !QFileInfo(a).isFile()) shots = true;
  }
  if (!shots || files.size() < 2) return files.mid(0, 2);
  QStringList order{files.first(), files.last()};
  order += files.mid(1, files.size() - 2);
  return order;
}

QString UsageText(const QString& program)
{
  return QCoreApplication::translate(
             "Arguments",
             "Usage: %1 [SOURCE [TARGET]]\n"
             "       %1 --shots SOURCE SHOT... TARGET\n"
             "       %1 --help | --version\n"
             "\n"
             "Retouches the TARGET photo with pixels painted from the SOURCE photo, a\n"
             "second shot of the same scene at the same size.\n"
             "\n"
             "  SOURCE     the photo painted from (left view)\n"
             "  TARGET     the photo painted on and saved (right view)\n"
             "  --shots    more shots of the scene, at the target's size: the first is\n"
             "             the source, the last the target, the others are added as\n"
             "             shots 2, 3 and on (keys 1 to 9 pick one, 0 the clean plate)\n"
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
