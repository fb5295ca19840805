// A small program built from the update code, for the end-to-end tests: its start-up runs the
// installer mode as the real program does; with --check it asks the update server and takes
// any newer release at once. It reports what it did to the file in $DRIVER_MARKER.
#include "update/AutoUpdate.h"
#include "update/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <cstdio>
#include <unistd.h>

using namespace Brightloom;

namespace {

void Mark(const QString& line)
{
  // Also on the standard output: an elevated run has its environment cleared.
  std::fprintf(stdout, "%s\n", qPrintable(line));
  std::fflush(stdout);
  QFile f(qEnvironmentVariable("DRIVER_MARKER"));
  if (f.open(QIODevice::Append)) f.write((line + u'\n').toUtf8());
}

} // namespace

int main(int argc, char** argv)
{
  UpdateHooks().GetFileInfo = [](const QString&) {
    return std::pair<QString, QString>(QStringLiteral(DRIVER_VERSION),
                                       QStringLiteral(DRIVER_VERSION));
  };
  UpdateHooks().ErrorMsg = [](const QString& text) { Mark(QStringLiteral("error ") + text); };
  UpdatePublicKey() = QByteArray::fromHex(DRIVER_PUBLIC_KEY);

  AutoUpdateStartup(argc, argv, QUuid(QStringLiteral(DRIVER_GUID)));

  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  Mark(QStringLiteral("started %1 %2 [%3]")
           .arg(QStringLiteral(DRIVER_VERSION), ExeFile(), args.join(u'|')));
  Mark(QStringLiteral("uid %1").arg(geteuid()));
  Mark(QStringLiteral("cwd %1").arg(QDir::currentPath()));
  if (args.contains(QStringLiteral("--check"))) {
    const bool r = CheckUpdate(QUuid(QStringLiteral(DRIVER_GUID)), false, true);
    Mark(QStringLiteral("check %1").arg(r ? QStringLiteral("true") : QStringLiteral("false")));
  }
  return 0;
}
