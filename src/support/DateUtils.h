#pragma once
// Date-time values: the day count from 1899-12-30 in local time, the time of day as the
// fraction, NaN for "no date". Formatting through a small format language of our own,
// splitting into parts, and helpers on dates, times, months and week-days.
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <cstdint>

namespace Brightloom {

using TDateTime = double;
using TDate = double;
using TTime = double;

// ISO numbering.
enum TDayOfWeek : int { Monday = 1, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday };

constexpr double MSecsPerDay = 86400000.0;
// 1970-01-01 as a date-time.
constexpr double UnixDateDelta = 25569.0;

// The locale texts used for formatting. Day names are indexed Sunday = 1 .. Saturday = 7
// (array index 0 .. 6), month names January = 1 (index 0).
struct TFormatSettings
{
  QChar DateSeparator = QLatin1Char('/');
  QChar TimeSeparator = QLatin1Char(':');
  QString ShortDateFormat, LongDateFormat, ShortTimeFormat, LongTimeFormat;
  QString TimeAMString, TimePMString;
  QString ShortMonthNames[12], LongMonthNames[12];
  QString ShortDayNames[7], LongDayNames[7];

  // Settings of a locale, its date and time patterns translated to the format language.
  static TFormatSettings FromLocale(const QLocale& Locale);
  // A locale's date or time pattern in the format language.
  static QString TranslatePattern(const QString& QtPattern);
};

// The process-wide format settings, filled from the user's locale on first use.
TFormatSettings& FormatSettings();
// The settings of the two-argument DateTimeStr: filled from the user's locale on first use
// (while ShortDateFormat is empty), with the process-wide month and day names.
TFormatSettings& Settings();

// Renders DT by the format language; a null DT raises "Cannot decode DateTime!".
QString DateTimeStr(const QString& Fmt, TDateTime DT, const TFormatSettings& S);
QString DateTimeStr(const QString& Fmt, TDateTime DT);
QString DateTimeStr(TDateTime DT, const QString& Fmt);
// "dd Mmm yyyy", then " hh:nn" (when asked or the time is not 0), ":ss", ".zzz".
QString DateTimeStr(TDateTime DT, bool AlwaysIncludeTime, bool AlwaysIncludeSeconds,
                    bool IncludeMilliSeconds);

TDateTime Now();
TDate TODAY();

bool TryEncodeDate(int Year, int Month, int Day, TDate& Date);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TTime& Time);
// Date plus time; for dates before 1899-12-30 the time counts away from zero.
TDateTime ComposeDateTime(TDate Date, TTime Time);

// Raises EConvertError "Cannot decode DateTime!" when DT cannot be split.
void DecodeDateTime(TDateTime DT, int& Year, int& Month, int& Day, int& Hour, int& Minute,
                    int& Second, int& MilliSecond);
// On failure these answer false and set every part to 0.
bool TryDecodeDate(TDate D, int& Year, int& Month, int& Day);
bool TryDecodeTime(TTime T, int& Hour, int& Minute, int& Second, int& MilliSecond);
bool TryDecodeDateTime(TDateTime DT, int& Year, int& Month, int& Day, int& Hour, int& Minute,
                       int& Second, int& MilliSecond);

// The wall-clock date and time of a Qt date-time; NaN when it has no four-digit year.
TDateTime DateTimeFromQt(const QDateTime& D);

// Conversions between local time and UTC and from seconds since 1970-01-01 00:00 UTC.
bool TryUnixToLocal(int64_t Seconds, TDateTime& Local);
bool TryUtcToLocal(TDateTime Utc, TDateTime& Local);
bool TryLocalToUtc(TDateTime Local, TDateTime& Utc);

struct TDateHelper
{
  static bool IsNull(TDate D);
  static TDayOfWeek DayOfWeek(TDate D);
  static int Year(TDate D);
};

struct TTimeHelper
{
  static bool IsNull(TTime T);
  static int Second(TTime T);
  static int MilliSecond(TTime T);
};

struct TDateTimeHelper
{
  static bool IsNull(TDateTime DT);
  static int Year(TDateTime DT);
  static TDate GetDate(TDateTime DT);
  static TTime GetTime(TDateTime DT);
};

// Month numbers 1 to 12; names from the process-wide format settings.
struct TMonthHelper
{
  static QString GetShortName(int Month);
  static QString GetLongName(int Month);
};

struct TWeekDayHelper
{
  // Sunday-first index: Monday 2 .. Saturday 7, Sunday 1; 0 for any other value.
  static int Index(int Day);
  static QString GetShortName(int Day);
  static QString GetLongName(int Day);
};

// Fixed layouts with the process-wide format settings; an empty text for no date.
namespace Funcs {
QString DateStr(TDate D, bool IncludeDOW = false);
QString TimeStr(TTime T, bool AlwaysIncludeSeconds = false, bool IncludeMilliSeconds = false);
QString DateTimeStr(TDateTime DT, bool AlwaysIncludeTime, bool AlwaysIncludeSeconds,
                    bool IncludeMilliSeconds);
} // namespace Funcs

} // namespace Brightloom
