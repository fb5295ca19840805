#include "AutoUpdate.h"
#include <QLocale>
#include <charconv>
#include <cmath>

namespace Brightloom {

namespace {
// Both "." and "," serve as the decimal point; a thousands separator makes the text unreadable.
bool TryParseDecimal(QString S, long double& Value)
{
  S.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double v = QLocale::c().toDouble(S.trimmed(), &ok);
  if (!ok || !std::isfinite(v)) return false;
  // Parse again at full precision now that the text is known to be a plain number.
  const QByteArray bytes = S.trimmed().toLatin1();
  long double lv = 0;
  const auto [end, ec] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), lv);
  Value = (ec == std::errc() && end == bytes.constData() + bytes.size()) ? lv : v;
  return true;
}
} // namespace

TVersion VersionVal(const QString& V)
{
  QString S = V;
  const qsizetype first = S.indexOf(QLatin1Char('.'));
  for (qsizetype last = S.lastIndexOf(QLatin1Char('.')); last != first;
       last = S.lastIndexOf(QLatin1Char('.')))
    S.remove(last, 1);
  long double value = 0;
  return TryParseDecimal(S, value) ? value : 0;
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
