/*
 * Writes the update log. LOG settles once whether logging is on, then hands each message to
 * AddLOG, standard error or the debugger output. AddLOG appends one entry under an exclusive lock
 * that lasts until the file closes at return.
 */
#include "Log.h"

#include "AutoUpdate.h"
#include "support/Types.h"

#include <QFile>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Brightloom {

TLogging Logging = TLogging::Unknown;

QString LogFile()
{
  return BaseDir() + QStringLiteral("AutoUpdate.LOG");
}

bool DebuggerPresent()
{
  return DebuggerAttached();
}

void LOG(const QString& MSG)
{
  // Decided on the first call only; setting Logging back to Unknown makes the next call decide
  // again.
  if (Logging == TLogging::Unknown)
    Logging = qEnvironmentVariable("Logging").toUpper() == QStringLiteral("TRUE") ? TLogging::On
                                                                                  : TLogging::Off;
  // TmpDir makes the private update folders that hold the log.
  if (Logging == TLogging::On && !TmpDir().isEmpty()) AddLOG(LogFile(), Now(), MSG);
  if (Logging == TLogging::StandardError)
    std::fprintf(stderr, "%s\n", qPrintable(QString(MSG).replace(u'\r', u'\n')));
  if (DebuggerPresent()) StdOutputDebugStr(MSG);
}

bool AddLOG(const QString& FileName, TDateTime DT, const QString& MSG)
{
  const QByteArray name = QFile::encodeName(FileName);
  const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0)
    throw EInOutError(
        QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, qt_error_string(errno)));
  // One writer at a time across the processes of an update; readers may look meanwhile.
  flock(fd, LOCK_EX);
  QFile f;
  f.open(fd, QIODevice::ReadWrite | QIODevice::Append, QFileDevice::AutoCloseHandle);
  QByteArray out;
  // An empty file gets the byte order mark first; an empty message on a non-empty file adds only a
  // bare line break.
  if (f.size() == 0) {
    out = "\xEF\xBB\xBF";
  } else if (MSG.isEmpty()) {
    f.write("\r\n");
    return true;
  }
  const QString prefix = Funcs::DateTimeStr(DT, true, true, false) + u' ';
  const QString indent(prefix.size(), u' ');
  QString text = MSG;
  while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
  text += u'\r';
  qsizetype start = 0;
  bool first = true;
  // Each CR ends one line: "a\r\nb  " becomes "a\rb\r", giving the stamped line "a" and then "b"
  // indented by the stamp's width.
  for (qsizetype cr = text.indexOf(u'\r'); cr >= 0; cr = text.indexOf(u'\r', start)) {
    out +=
        ((first ? prefix : indent) + text.mid(start, cr - start) + QStringLiteral("\r\n")).toUtf8();
    first = false;
    start = cr + 1;
  }
  return f.write(out) == out.size();
}

} // namespace Brightloom
