#include "app/Caption.h"

namespace Brightloom {

QString BuildCaption(QString templ, const QString& version, int year)
{
  templ.replace(QStringLiteral("X.YY"), version);
  templ.replace(QStringLiteral("(C)"), QStringLiteral("\u00A9"));
  const QString y = QString::number(year);
  if (templ.contains(y)) {
    const qsizetype at = templ.indexOf(QStringLiteral(",YYYY"));
    if (at >= 0) templ.remove(at, 5);
  } else {
    templ.replace(QStringLiteral("YYYY"), y);
  }
  return templ;
}

} // namespace Brightloom
