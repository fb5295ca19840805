#pragma once
// Conventions shared by every unit: the exception classes, checked integer arithmetic,
// range-checked narrowing, rounding ties to even, and the replaceable debug-output procedure.
#include <QByteArray>
#include <QString>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>

namespace Brightloom {

// Base of all errors the program raises; carries the message shown to the user.
class Exception : public std::exception
{
public:
  explicit Exception(const QString& message);
  const QString& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FUtf8.constData(); }

private:
  QString FMessage;
  QByteArray FUtf8;
};

// The silent abort: cancels the user action in progress; the top-level handler swallows it.
class EAbort : public Exception
{
public:
  EAbort() : Exception(QStringLiteral("Operation aborted")) {}
  explicit EAbort(const QString& message) : Exception(message) {}
};

class EIntOverflow : public Exception
{
public:
  EIntOverflow() : Exception(QStringLiteral("Integer overflow")) {}
};

class ERangeError : public Exception
{
public:
  ERangeError() : Exception(QStringLiteral("Range check error")) {}
};

class EConvertError : public Exception
{
public:
  using Exception::Exception;
};

class EInOutError : public Exception
{
public:
  using Exception::Exception;
};

class EArgumentException : public Exception
{
public:
  using Exception::Exception;
};

template <std::integral T> T CheckedAdd(T a, T b)
{
  T r;
  if (__builtin_add_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}

template <std::integral T> T CheckedSub(T a, T b)
{
  T r;
  if (__builtin_sub_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}

template <std::integral T> T CheckedMul(T a, T b)
{
  T r;
  if (__builtin_mul_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}

// Narrowing that raises "Range check error" instead of wrapping.
template <std::integral To, std::integral From> To RangeChecked(From v)
{
  if (!std::in_range<To>(v)) throw ERangeError();
  return static_cast<To>(v);
}

// Round to nearest, ties to even, into a 64-bit integer; NaN or out of range raises.
int64_t RoundEven64(long double v);
// Round to nearest, ties to even, range-checked into 32 bits.
int32_t RoundEven32(long double v);
// Round to nearest, ties to even, as a floating value (no range check).
inline double RoundEvenF(double v)
{
  return std::nearbyint(v);
}

namespace Types {
// The process-wide debug-output procedure; tests replace it to capture lines.
using TOutputDebugStringProc = std::function<void(const QString&)>;
extern TOutputDebugStringProc OutputDebugString;
// The default procedure: the logging category "stampwise.debug", enabled with
// QT_LOGGING_RULES or when a debugger is attached.
void DefaultOutputDebugString(const QString& text);
} // namespace Types

// Whether a debugger (any tracer) is attached to the process.
bool DebuggerAttached();

// Hands a text to the current output procedure.
void StdOutputDebugStr(const QString& text);

} // namespace Brightloom
