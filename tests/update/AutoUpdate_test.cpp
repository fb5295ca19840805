/*
 * Checks that version strings are read as decimal fractions and printed with two decimals,
 * whatever the locale.
 */
#include "update/AutoUpdate.h"
#include <QLocale>
#include <gtest/gtest.h>

using namespace Brightloom;

TEST(VersionNumbers, ReadAsDecimalFractions)
{
  const struct
  {
    const char* text;
    long double value;
    const char* printed;
  } cases[] = {
      {"1.5.0.0", 1.5L, "1.50"}, {"1.12.3.4", 1.1234L, "1.12"}, {"1,5", 1.5L, "1.50"},
      {"1.05", 1.05L, "1.05"},   {"2", 2.0L, "2.00"},           {"", 0.0L, "0.00"},
      {"abc", 0.0L, "0.00"},     {"1,000.5", 0.0L, "0.00"},     {"1..2", 1.2L, "1.20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TVersion v = VersionVal(QString::fromLatin1(c.text));
    EXPECT_NEAR(double(v), double(c.value), 1e-12);
    EXPECT_EQ(VersionStr(v), QString::fromLatin1(c.printed));
  }
  // As fractions, 1.10 is smaller than 1.5.
  EXPECT_LT(VersionVal(QStringLiteral("1.10")), VersionVal(QStringLiteral("1.5")));
}

TEST(VersionNumbers, PrintingIgnoresTheLocale)
{
  // The default locale is restored at the end so later tests do not run under German.
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(VersionStr(1.5L), QStringLiteral("1.50"));
  EXPECT_EQ(VersionVal(QStringLiteral("1,25")), 1.25L);
  QLocale::setDefault(saved);
}
