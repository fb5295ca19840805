/*
 * Checks that the caption template gets its version, a © sign, and a year range only after the
 * first year.
 */
#include "app/Caption.h"
#include <gtest/gtest.h>

using namespace Brightloom;

TEST(Caption, FilledFromTemplate)
{
  const QString t = QStringLiteral("Stampwise vX.YY (C)2026,YYYY Brightloom");
  struct Case
  {
    int year;
    QString expected;
  } cases[] = {
      {2026, QStringLiteral("Stampwise v1.00 \u00A92026 Brightloom")},
      {2027, QStringLiteral("Stampwise v1.00 \u00A92026,2027 Brightloom")},
  };
  // ",YYYY" becomes ",2027" only in a later year; in 2026 it is dropped, leaving one year.
  for (const auto& c : cases)
    EXPECT_EQ(BuildCaption(t, QStringLiteral("1.00"), c.year), c.expected);
  // Without ",YYYY" a year already present is left alone.
  EXPECT_EQ(BuildCaption(QStringLiteral("A 2026 YYYY"), QStringLiteral("2.10"), 2026),
            QStringLiteral("A 2026 YYYY"));
}
