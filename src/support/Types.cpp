/*
 * Implements the exception base, range-checked rounding and the debug-output route; the route's
 * procedure can be replaced, and the default one sends text to a logging category.
 */
#include "Types.h"
#include <QFile>
#include <QLoggingCategory>
#include <cfenv>

namespace Brightloom {

Exception::Exception(const QString& message) : FMessage(message), FUtf8(message.toUtf8())
{
}

int64_t RoundEven64(long double v)
{
  if (std::isnan(v)) throw ERangeError();
  // nearbyintl follows the current rounding mode, which rounds ties to even by default: 2.5 gives
  // 2 and 3.5 gives 4.
  const long double r = std::nearbyintl(v);
  // 2^63 is exactly representable; anything at or above it does not fit.
  if (r >= 9223372036854775808.0L || r < -9223372036854775808.0L) throw ERangeError();
  return static_cast<int64_t>(r);
}

int32_t RoundEven32(long double v)
{
  return RangeChecked<int32_t>(RoundEven64(v));
}

Q_LOGGING_CATEGORY(lcDebug, "stampwise.debug", QtWarningMsg)

bool DebuggerAttached()
{
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("TracerPid:")) return line.mid(10).trimmed() != "0";
  return false;
}

namespace Types {
void DefaultOutputDebugString(const QString& text)
{
  // Checked once, so a debugger attached later is noticed only through the logging rules.
  static const bool debugger = DebuggerAttached();
  if (debugger || lcDebug().isDebugEnabled())
    QMessageLogger(nullptr, 0, nullptr, lcDebug().categoryName()).debug().noquote() << text;
}

TOutputDebugStringProc OutputDebugString = DefaultOutputDebugString;
} // namespace Types

void StdOutputDebugStr(const QString& text)
{
  // An empty procedure drops the text.
  if (Types::OutputDebugString) Types::OutputDebugString(text);
}

} // namespace Brightloom
