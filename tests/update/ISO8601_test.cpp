/*
 * Checks that TryISO8601ToDate and TryISO8601ToDateWith read ISO 8601 texts into a TDateTime, in
 * extended and basic forms, with or without a zone, as local time or as UTC. Each test runs once
 * per time zone given to the ZoneTest suite. Expected values come from At, with hours shifted by
 * the zone's summer offset.
 */
#include "common/ScopedTZ.h"
#include "update/ISO8601.h"
#include <cmath>
#include <gtest/gtest.h>
#include <string>

using namespace Brightloom;

namespace {

// A date or time that does not encode fails the calling test, but a value is still returned.
TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0)
{
  TDate date = 0;
  TTime time = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, date));
  EXPECT_TRUE(TryEncodeTime(h, n, s, ms, time));
  return ComposeDateTime(date, time);
}

class ISO8601 : public ZoneTest
{
};

} // namespace

TEST_P(ISO8601, ZonesAndForms)
{
  // a is the zone's summer offset in hours. Were it 2, "12:00:00+02:00" would give 10:00 as UTC
  // and 12:00 as local time.
  const int a = SummerOffset();
  const struct
  {
    const char* text;
    double local; // result with ReturnUTC false
    double utc;   // result with ReturnUTC true
  } cases[] = {
      {"2024-05-01T12:00:00Z", At(2024, 5, 1, 12 + a), At(2024, 5, 1, 12)},
      {"2024-05-01T12:00:00", At(2024, 5, 1, 12), At(2024, 5, 1, 12 - a)},
      {"20240501T120000Z", At(2024, 5, 1, 12 + a), At(2024, 5, 1, 12)},
      {"2024-05-01T12:00:00+02:00", At(2024, 5, 1, 10 + a), At(2024, 5, 1, 10)},
      {"2024-05-01T12:00:00-0130", At(2024, 5, 1, 13 + a, 30), At(2024, 5, 1, 13, 30)},
      {"2024-05-01T12:00+01", At(2024, 5, 1, 11 + a), At(2024, 5, 1, 11)},
      {"2024-05-01T12:00:00.25Z", At(2024, 5, 1, 12 + a, 0, 0, 250), At(2024, 5, 1, 12, 0, 0, 250)},
      {"2024-05-01T12:00:00,1239", At(2024, 5, 1, 12, 0, 0, 123),
       At(2024, 5, 1, 12 - a, 0, 0, 123)},
      {"2024-05-01 12:00", At(2024, 5, 1, 12), At(2024, 5, 1, 12 - a)},
      {"2024-05-01", At(2024, 5, 1), 0},
      {"20240501T1200", At(2024, 5, 1, 12), At(2024, 5, 1, 12 - a)},
  };
  // The ",1239" case keeps 123 ms: the fourth digit is cut, not rounded up to 124.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TDateTime v = -1;
    ASSERT_TRUE(TryISO8601ToDate(QString::fromLatin1(c.text), v, false));
    EXPECT_NEAR(v, c.local, 1e-9);
    if (std::string(c.text) == "2024-05-01") continue; // midnight shifts across the day
    ASSERT_TRUE(TryISO8601ToDate(QString::fromLatin1(c.text), v, true));
    EXPECT_NEAR(v, c.utc, 1e-9);
  }
}

TEST_P(ISO8601, OwnOptionSetIsTranslated)
{
  // "No zone is UTC": a zone-less text is converted like one ending in "Z".
  TDateTime v = 0;
  ASSERT_TRUE(TryISO8601ToDateWith(QStringLiteral("2024-05-01T12:00:00"), v, ioNoTZIsUTC));
  EXPECT_NEAR(v, At(2024, 5, 1, 12 + SummerOffset()), 1e-9);
  ASSERT_TRUE(
      TryISO8601ToDateWith(QStringLiteral("2024-05-01T12:00:00"), v, ioNoTZIsUTC | ioReturnUTC));
  EXPECT_NEAR(v, At(2024, 5, 1, 12), 1e-9);
}

TEST_P(ISO8601, RejectsMalformedTexts)
{
  for (const char* text :
       {"", "2024", "2024-05", "2024-13-01", "2024-02-30T00:00", "2024-05-01T24:00",
        "2024-05-01T12:60", "2024-05-01T12:00:61", "2024-05-01T12:00:00Q", "2024-05-01T12:00:00+2",
        "2024-05-01T", "2024-0501", "24-05-01", "2024-05-01T12:00:00.", "2024-05-01T12:00:00+25:00",
        "x2024-05-01", "2024-05-01T12:00:00Z "}) {
    TDateTime v = 0;
    // The rejected texts are incomplete dates; fields out of range such as month 13, 30 February,
    // hour 24 or minute 60; one-digit or out-of-range offsets; a dangling T or decimal point;
    // mixed basic and extended forms; two-digit years; and any text before or after the date.
    EXPECT_FALSE(TryISO8601ToDate(QString::fromLatin1(text), v)) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, ISO8601, ::testing::Values(CentralEurope, EastCoast));
