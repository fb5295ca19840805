/*
 * Checks numeric helpers: round-half-to-even with range checks, overflow-checked integer
 * arithmetic, range-checked narrowing, and the replaceable debug-output hook together with its
 * default route to a logging category.
 */
#include "support/Types.h"
#include <QFile>
#include <QLoggingCategory>
#include <QStringList>
#include <gtest/gtest.h>

using namespace Brightloom;

TEST(Types, RoundEvenTiesToEven)
{
  const struct
  {
    long double in;
    int64_t out;
  } cases[] = {{0.5L, 0},   {1.5L, 2}, {2.5L, 2},    {-0.5L, 0},
               {-1.5L, -2}, {7.5L, 8}, {2.4999L, 2}, {2.5001L, 3}};
  for (const auto& c : cases) EXPECT_EQ(RoundEven64(c.in), c.out) << double(c.in);
}

TEST(Types, RoundEvenRangeErrors)
{
  EXPECT_THROW(RoundEven32(2147483647.5L), ERangeError); // ties to even gives 2^31
  // 2147483646.5 ties to the even 2147483646, which still fits in 32 bits.
  EXPECT_EQ(RoundEven32(2147483646.5L), 2147483646);
  // NaN and values far beyond the 64-bit range both raise ERangeError.
  EXPECT_THROW(RoundEven64(std::nanl("")), ERangeError);
  EXPECT_THROW(RoundEven64(1e30L), ERangeError);
}

TEST(Types, CheckedArithmeticRaisesIntegerOverflow)
{
  EXPECT_EQ(CheckedAdd<int32_t>(2147483646, 1), 2147483647);
  EXPECT_THROW(CheckedAdd<int32_t>(2147483647, 1), EIntOverflow);
  EXPECT_THROW(CheckedSub<int32_t>(-2147483647 - 1, 1), EIntOverflow);
  // 46341² = 2147488281 exceeds 2147483647, while 46340² = 2147395600 fits.
  EXPECT_THROW(CheckedMul<int32_t>(46341, 46341), EIntOverflow);
  EXPECT_EQ(CheckedMul<int32_t>(46340, 46340), 2147395600);
  // The overflow error is caught through the Exception base so its message text can be compared.
  try {
    CheckedAdd<int32_t>(2147483647, 1);
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Integer overflow"));
  }
}

TEST(Types, RangeCheckedNarrowing)
{
  EXPECT_EQ(RangeChecked<uint8_t>(255), 255);
  EXPECT_THROW(RangeChecked<uint8_t>(256), ERangeError);
  EXPECT_THROW(RangeChecked<int32_t>(int64_t(1) << 31), ERangeError);
  // −1 is rejected for an unsigned target rather than wrapped to 4294967295.
  EXPECT_THROW(RangeChecked<uint32_t>(-1), ERangeError);
}

TEST(Types, OutputProcedureIsReplaceable)
{
  QStringList seen;
  // The hook is global, so it is restored here to keep later tests on the default output.
  auto saved = Types::OutputDebugString;
  Types::OutputDebugString = [&](const QString& s) { seen << s; };
  StdOutputDebugStr(QStringLiteral("hello"));
  Types::OutputDebugString = saved;
  EXPECT_EQ(seen, QStringList{QStringLiteral("hello")});
}

namespace {
QStringList gLogged;
// Records each message as "category|text", with an empty category when Qt supplies none.
void CaptureLog(QtMsgType, const QMessageLogContext& ctx, const QString& msg)
{
  gLogged << QString::fromLatin1(ctx.category ? ctx.category : "") + QLatin1Char('|') + msg;
}
// A TracerPid other than 0 in the process status means a debugger or tracer is attached.
bool BeingTraced()
{
  QFile f(QStringLiteral("/proc/self/status"));
  return f.open(QIODevice::ReadOnly) && !f.readAll().contains("TracerPid:\t0\n");
}
} // namespace

TEST(Types, DefaultOutputGoesToTheDebugCategoryWhenEnabled)
{
  if (BeingTraced()) GTEST_SKIP() << "a debugger always receives the output";
  gLogged.clear();
  const QtMessageHandler previous = qInstallMessageHandler(CaptureLog);
  // The debug category is still disabled at this point, so "quiet" must not reach the handler.
  StdOutputDebugStr(QStringLiteral("quiet"));
  // Enabling debug messages for the stampwise.debug category lets the next call through.
  QLoggingCategory::setFilterRules(QStringLiteral("stampwise.debug.debug=true"));
  StdOutputDebugStr(QStringLiteral("a\r\nb"));
  // The filter rules and the previous handler are put back before the check, so the rest of the
  // run is not affected.
  QLoggingCategory::setFilterRules(QString());
  qInstallMessageHandler(previous);
  // Exactly one message arrives, and its text is passed on unchanged, including the CR LF.
  EXPECT_EQ(gLogged, QStringList{QStringLiteral("stampwise.debug|a\r\nb")});
}
