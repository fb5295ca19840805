/*
 * Fills the caption template and finds the version to show, falling back to the built-in version
 * when the program file's version cannot be read.
 */
#include "app/Caption.h"
#include "support/FileFuncs.h"
#include "update/AutoUpdate.h"
#include "update/CommandLine.h"

namespace Brightloom {

QString BuildCaption(QString templ, const QString& version, int year)
{
  templ.replace(QStringLiteral("X.YY"), version);
  templ.replace(QStringLiteral("(C)"), QStringLiteral("\u00A9"));
  const QString y = QString::number(year);
  if (templ.contains(y)) {
    const qsizetype at = templ.indexOf(QStringLiteral(",YYYY"));
    // Only the first ",YYYY" goes: for year 2026, "(C) 2026,YYYY" ends as "© 2026".
    if (at >= 0) templ.remove(at, 5);
  } else {
    templ.replace(QStringLiteral("YYYY"), y);
  }
  return templ;
}

QString ProgramVersion()
{
  try {
    return VersionStr(VersionVal(GetFileInfo(RunningProgramFile()).FileVersion));
  } catch (const Exception&) {
    return VersionStr(VersionVal(QStringLiteral(STAMPWISE_VERSION)));
  }
}

} // namespace Brightloom
