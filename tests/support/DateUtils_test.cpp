/*
 * Tests the date helpers on TDateTime values, which count days from a fixed day zero with the time
 * of day as a fraction. It covers the format language of DateTimeStr, the fixed-layout Funcs
 * strings, and encoding and decoding with their failure cases. It also checks the weekday and
 * month helpers, TODAY, and Unix, UTC and local conversions under time zones forced through
 * ScopedTZ. English() pins separators, markers and formats so that results do not depend on the
 * machine's locale.
 */
#include "common/ScopedTZ.h"
#include "support/DateUtils.h"
#include "support/Types.h"
#include <QDate>
#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {

TFormatSettings English()
{
  // Starts from the US locale, then sets every field a case relies on explicitly.
  TFormatSettings s = TFormatSettings::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  s.DateSeparator = QLatin1Char('/');
  s.TimeSeparator = QLatin1Char(':');
  s.TimeAMString = QStringLiteral("AM");
  s.TimePMString = QStringLiteral("PM");
  s.ShortDateFormat = QStringLiteral("m/d/yyyy");
  s.LongDateFormat = QStringLiteral("Dddd, Mmmm d, yyyy");
  s.ShortTimeFormat = QStringLiteral("h:nn ampm");
  s.LongTimeFormat = QStringLiteral("h:nn:ss ampm");
  return s;
}

TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0)
{
  TDate date;
  TTime time;
  // EXPECT is used rather than ASSERT because the helper returns a value; a bad date marks the
  // test failed and still returns.
  EXPECT_TRUE(TryEncodeDate(y, m, d, date));
  EXPECT_TRUE(TryEncodeTime(h, n, s, ms, time));
  return ComposeDateTime(date, time);
}

} // namespace

TEST(DateTimeStr, FormatLanguage)
{
  const TFormatSettings en = English();
  const TDateTime dt = At(2026, 1, 5, 14, 3, 7, 45);
  const struct
  {
    const char* fmt;
    const char* result;
  } cases[] = {
      {"dd Mmm yyyy hh\":\"nn\":\"ss", "05 Jan 2026 14:03:07"},
      {"d/m/yy", "5/1/26"},
      {"hh:mm", "14:03"},
      {"mm:hh", "01:14"},
      {"HH:mm", "HH:01"},
      {"h:nn am/pm", "2:03 pm"},
      {"h:nn AM/PM", "2:03 PM"},
      {"hh:nn A/P", "02:03 P"},
      {"h:nn ampm", "2:03 PM"},
      {"h Am/pM", "2 pM"},
      {"h a/P", "2 P"},
      {"h AmPm", "2 PM"},
      {"\"am/pm\" h", "am/pm 14"}, // quoted markers are text: no 12-hour clock
      {"'a/p' hh", "a/p 14"},
      {"Dddd, d Mmmm", "Monday, 5 January"},
      {"ddd", "mon"},
      {"Ddd www Www", "Mon mon Mon"},
      {"dddd wwww mmm mmmm", "monday monday jan january"},
      {"zzz", "045"},
      {"z", "45"},
      {"\"Date:\" d", "Date: 5"},
      {"'h' h", "h 14"},
      {"MM DD YYYY HH ddddddd x", "MM DD YYYY HH ddddddd x"},
      {"ddddd", "1/5/2026"},
      {"dddddd", "Monday, January 5, 2026"},
      {"t", "2:03 PM"},
      {"tt", "2:03:07 PM"},
      {"c", "1/5/2026 2:03:07 PM"},
      {"s.ss n.nn", "7.07 3.03"},
      {"yyyy-mm-dd e", "2026-01-05 "},
      {"h mmm", "14 nnn"},
  };
  // mm means minutes right after an hour and the month otherwise ("mm:hh" gives 01). Uppercase HH,
  // MM, DD, YYYY and seven d's are not tokens and stay as text. An am/pm marker switches h to 12
  // hours and copies the case of its chosen half; ampm and AmPm print the settings' PM string, and
  // quoted text stays literal. The case of the first letter sets the case of day and month names,
  // z drops zzz's padding, and e prints nothing.
  for (const auto& c : cases)
    EXPECT_EQ(DateTimeStr(QString::fromUtf8(c.fmt), dt, en), QString::fromUtf8(c.result)) << c.fmt;
}

TEST(DateTimeStr, TwelveHourClock)
{
  const TFormatSettings en = English();
  const struct
  {
    int hour;
    const char* result;
  } cases[] = {{0, "12 am"},  {1, "1 am"},  {11, "11 am"},
               {12, "12 pm"}, {13, "1 pm"}, {23, "11 pm"}};
  for (const auto& c : cases)
    EXPECT_EQ(DateTimeStr(QStringLiteral("h am/pm"), At(2026, 1, 5, c.hour), en),
              QString::fromUtf8(c.result))
        << c.hour;
  // hh pads midnight to 00, and c leaves out a midnight time altogether.
  EXPECT_EQ(DateTimeStr(QStringLiteral("hh"), At(2026, 1, 5, 0), en), QStringLiteral("00"));
  EXPECT_EQ(DateTimeStr(QStringLiteral("c"), At(2026, 1, 5), en), QStringLiteral("1/5/2026"));
}

TEST(DateTimeStr, NullRaisesAndOtherForms)
{
  const double null = std::nan("");
  EXPECT_THROW(DateTimeStr(QStringLiteral("d"), null, English()), EConvertError);
  // try/catch lets the message be checked; FAIL runs only if nothing is thrown.
  try {
    DateTimeStr(null, true, true, false);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Cannot decode DateTime!"));
  }
  Settings() = English();
  const TDateTime dt = At(2026, 1, 5, 14, 3, 7, 45);
  EXPECT_EQ(DateTimeStr(dt, true, true, false), QStringLiteral("05 Jan 2026 14:03:07"));
  // The third flag adds milliseconds to the seconds.
  EXPECT_EQ(DateTimeStr(dt, false, false, true), QStringLiteral("05 Jan 2026 14:03:07.045"));
  EXPECT_EQ(DateTimeStr(At(2026, 1, 5, 14, 3), false, false, false),
            QStringLiteral("05 Jan 2026 14:03"));
  // With the first flag false, midnight prints the date alone.
  EXPECT_EQ(DateTimeStr(At(2026, 1, 5), false, true, false), QStringLiteral("05 Jan 2026"));
  EXPECT_EQ(DateTimeStr(dt, QStringLiteral("yyyy")), QStringLiteral("2026"));
  EXPECT_EQ(DateTimeStr(QStringLiteral("yy"), dt), QStringLiteral("26"));
}

TEST(FixedLayouts, DateTimeAndDateTimeStr)
{
  FormatSettings() = English();
  const double null = std::nan("");
  const TDateTime dt = At(2026, 1, 5, 14, 3, 7, 45);
  EXPECT_EQ(Funcs::DateStr(dt), QStringLiteral("05 Jan 2026"));
  EXPECT_EQ(Funcs::DateStr(dt, true), QStringLiteral("Mon 05 Jan 2026"));
  EXPECT_EQ(Funcs::DateStr(null), QString());
  // A whole-day part of 0, as in 0.5, gives empty text, while 1 formats as the day after day zero.
  EXPECT_EQ(Funcs::DateStr(0.5), QString());
  EXPECT_EQ(Funcs::DateStr(1), QStringLiteral("31 Dec 1899"));
  const struct
  {
    TTime t;
    bool seconds, millis;
    const char* result;
  } times[] = {
      {At(2026, 1, 5, 14, 3), false, false, "14:03"},
      {At(2026, 1, 5, 14, 3), true, false, "14:03:00"},
      {At(2026, 1, 5, 14, 3, 7), false, false, "14:03:07"},
      {At(2026, 1, 5, 14, 3, 0, 45), false, false, "14:03"},
      {At(2026, 1, 5, 14, 3, 0, 45), false, true, "14:03:00.045"},
      {At(2026, 1, 5, 14, 3, 7, 45), false, true, "14:03:07.045"},
      {At(2026, 1, 5, 14, 3), false, true, "14:03"},
  };
  // Seconds show when asked for or when nonzero; milliseconds show only when asked for and
  // nonzero.
  for (const auto& c : times)
    EXPECT_EQ(Funcs::TimeStr(TDateTimeHelper::GetTime(c.t), c.seconds, c.millis),
              QString::fromUtf8(c.result));
  EXPECT_EQ(Funcs::TimeStr(null), QString());
  EXPECT_EQ(Funcs::DateTimeStr(dt, true, true, false), QStringLiteral("05 Jan 2026 14:03:07"));
  EXPECT_EQ(Funcs::DateTimeStr(At(2026, 1, 5), false, false, false), QStringLiteral("05 Jan 2026"));
  // At midnight the time shows only when the first flag is set.
  EXPECT_EQ(Funcs::DateTimeStr(At(2026, 1, 5), true, false, false),
            QStringLiteral("05 Jan 2026 00:00"));
  // A value under one day prints only its time: 0.25 is 06:00.
  EXPECT_EQ(Funcs::DateTimeStr(0.25, false, false, false), QStringLiteral("06:00"));
  // Within half a millisecond of midnight: the next day, at 00:00:00.
  EXPECT_EQ(Funcs::DateTimeStr(At(2026, 1, 5) + 0.9999999999, true, true, false),
            QStringLiteral("06 Jan 2026 00:00:00"));
  EXPECT_EQ(Funcs::DateTimeStr(At(2026, 1, 5) + 0.9999999999, false, false, false),
            QStringLiteral("06 Jan 2026"));
  // NaN gives empty text here, where the DateTimeStr overloads outside Funcs raise.
  EXPECT_EQ(Funcs::DateTimeStr(null, true, true, true), QString());
}

TEST(DateValues, EncodeDecodeAndHelpers)
{
  // Day zero encodes to 0, and noon adds 0.5.
  EXPECT_EQ(At(1899, 12, 30), 0.0);
  EXPECT_EQ(At(1970, 1, 1), UnixDateDelta);
  EXPECT_EQ(At(2000, 2, 29, 12), 36585.5);
  TDate d;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, d));
  EXPECT_FALSE(TryEncodeDate(2024, 13, 1, d));
  // Every output is set to 9 first, so a zero sum proves that a failed decode clears them all.
  int y = 9, m = 9, day = 9, h = 9, n = 9, s = 9, ms = 9;
  EXPECT_FALSE(TryDecodeDateTime(std::nan(""), y, m, day, h, n, s, ms));
  EXPECT_EQ(y + m + day + h + n + s + ms, 0);
  // 1e12 days is rejected.
  EXPECT_FALSE(TryDecodeDate(1e12, y, m, day));
  // Before 1899-12-30 the time of day counts away from zero.
  ASSERT_TRUE(TryDecodeDateTime(-1.25, y, m, day, h, n, s, ms));
  EXPECT_EQ(QList<int>({y, m, day, h}), QList<int>({1899, 12, 29, 6}));
  // Just short of midnight rounds to the next day's 00:00.
  ASSERT_TRUE(TryDecodeDateTime(At(2026, 1, 5) + 0.9999999999, y, m, day, h, n, s, ms));
  EXPECT_EQ(QList<int>({day, h, n, s, ms}), QList<int>({6, 0, 0, 0, 0}));

  const TDateTime dt = At(2026, 1, 5, 14, 3, 7, 45);
  EXPECT_EQ(TDateHelper::DayOfWeek(dt), Monday);
  EXPECT_EQ(TDateHelper::DayOfWeek(At(1899, 12, 30)), Saturday);
  EXPECT_EQ(TDateHelper::DayOfWeek(At(1800, 1, 5)), Sunday);
  EXPECT_EQ(TDateTimeHelper::Year(dt), 2026);
  EXPECT_EQ(TTimeHelper::Second(dt), 7);
  EXPECT_EQ(TTimeHelper::MilliSecond(dt), 45);
  EXPECT_EQ(TDateTimeHelper::GetDate(dt), At(2026, 1, 5));
  EXPECT_NEAR(TDateTimeHelper::GetTime(dt), dt - At(2026, 1, 5), 1e-12);
  EXPECT_TRUE(TDateTimeHelper::IsNull(TDateTimeHelper::GetDate(std::nan(""))));
  EXPECT_TRUE(TDateTimeHelper::IsNull(TDateTimeHelper::GetTime(std::nan(""))));
  EXPECT_FALSE(TDateHelper::IsNull(0));

  // Index counts Sunday as 1 through Saturday as 7; 0 and 8 give 0.
  const int index[][2] = {{Monday, 2}, {Saturday, 7}, {Sunday, 1}, {0, 0}, {8, 0}};
  for (const auto& c : index) EXPECT_EQ(TWeekDayHelper::Index(c[0]), c[1]) << c[0];
  FormatSettings() = English();
  // Changing the first short month name in FormatSettings leaves GetShortName(1) as "Jan". The
  // settings are reset afterwards so later tests start from English().
  FormatSettings().ShortMonthNames[0] = QStringLiteral("jan");
  EXPECT_EQ(TMonthHelper::GetShortName(1), QStringLiteral("Jan"));
  EXPECT_EQ(TMonthHelper::GetLongName(12), QStringLiteral("December"));
  EXPECT_EQ(TWeekDayHelper::GetShortName(Sunday), QStringLiteral("Sun"));
  EXPECT_EQ(TWeekDayHelper::GetLongName(Monday), QStringLiteral("Monday"));
  FormatSettings() = English();
}

TEST(DateValues, TodayIsTheLocalCalendarDate)
{
  // Zones on both sides of the date line: at any hour one of them has a date other than UTC's.
  for (const char* zone : {"UTC0", "AAA-14", "BBB+12"}) {
    // POSIX TZ offsets are west-positive, so AAA-14 is 14 hours ahead of UTC and BBB+12 is 12
    // hours behind.
    ScopedTZ tz(zone);
    const QDate epoch(1899, 12, 30);
    const QDate before = QDate::currentDate();
    const TDate today = TODAY();
    const QDate after = QDate::currentDate(); // differs from before only across midnight
    // TODAY counts days from day zero in the local zone, so it must equal one of the two readings
    // taken around it.
    EXPECT_TRUE(today == double(epoch.daysTo(before)) || today == double(epoch.daysTo(after)))
        << zone << ": " << today;
  }
}

TEST(DateValues, LocaleSettingsAreTranslated)
{
  const TFormatSettings de =
      TFormatSettings::FromLocale(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(de.DateSeparator, QLatin1Char('.'));
  const TDateTime dt = At(2026, 1, 5, 14, 3, 7);
  // German settings turn ddddd into day.month.two-digit-year and t into a 24-hour time.
  EXPECT_EQ(DateTimeStr(QStringLiteral("ddddd t"), dt, de), QStringLiteral("05.01.26 14:03"));
  const TFormatSettings us =
      TFormatSettings::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(DateTimeStr(QStringLiteral("t"), dt, us).left(4), QStringLiteral("2:03"));
  // TranslatePattern maps a Qt pattern into this format language. HH becomes hh and mm becomes nn.
  // Single-quoted text becomes double-quoted, '' becomes a quoted single quote, and the bare
  // letter x is quoted.
  EXPECT_EQ(TFormatSettings::TranslatePattern(QStringLiteral("HH:mm 'Uhr' d''x")),
            QStringLiteral("hh:nn \"Uhr\" d\"'\"\"x\""));
}

TEST(DateValues, LocalTimeConversionsFollowTheZone)
{
  const struct
  {
    const char* tz;
    int hour, minute;
  } zones[] = {{"UTC0", 22, 13}, {EastCoast, 17, 13}, {"IST-5:30", 3, 43}};
  for (const auto& z : zones) {
    SCOPED_TRACE(z.tz);
    ScopedTZ tz(z.tz);
    TDateTime local = 0;
    // Each zone's offset shows in the local hour: 22:13 UTC is 17:13 five hours behind and 03:43
    // five and a half hours ahead. Converting back to UTC and then to local agrees within 1e-9
    // days.
    ASSERT_TRUE(TryUnixToLocal(1700000000, local)); // 2023-11-14 22:13:20 UTC
    int y, m, d, h, n, s, ms;
    DecodeDateTime(local, y, m, d, h, n, s, ms);
    EXPECT_EQ(h, z.hour);
    EXPECT_EQ(n, z.minute);
    EXPECT_EQ(s, 20);
    TDateTime utc = 0;
    ASSERT_TRUE(TryLocalToUtc(local, utc));
    EXPECT_NEAR(utc, At(2023, 11, 14, 22, 13, 20), 1e-9);
    TDateTime back = 0;
    ASSERT_TRUE(TryUtcToLocal(utc, back));
    EXPECT_NEAR(back, local, 1e-9);
  }
  {
    // Summer time in the eastern zone is four hours behind.
    ScopedTZ tz(EastCoast);
    TDateTime local = 0;
    ASSERT_TRUE(TryUtcToLocal(At(2024, 5, 1, 12), local));
    EXPECT_NEAR(local, At(2024, 5, 1, 8), 1e-9);
  }
  TDateTime v;
  // The largest int64 cannot become a TDateTime, so the call fails.
  EXPECT_FALSE(TryUnixToLocal(std::numeric_limits<int64_t>::max(), v));
}
