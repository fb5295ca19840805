#include "AutoUpdate.h"
#include "support/Helpers.h"
#include <charconv>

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

} // namespace Brightloom
