/*
 * Converts date-time doubles to and from calendar parts, Qt date-times and text. Encoding counts
 * days from 1970 with DaysFromCivil and adds UnixDateDelta. Decoding first rounds to the
 * millisecond in SplitValue, then maps days back with CivilFromDays. DateTimeStr hands a format to
 * Render, which decodes the parts once and runs Pass over the format; nested tokens render a
 * settings format again, up to MaxNesting levels deep. Two function-local statics hold the locale
 * texts, translated from Qt patterns by TranslatePattern. Local/UTC conversions go through
 * QDateTime.
 */
#include "DateUtils.h"
#include "Types.h"
#include <QDateTime>
#include <QTimeZone>
#include <cmath>

namespace Brightloom {

namespace {

// 0001-01-01 and 9999-12-31: the span in which values can be split into parts.
constexpr double MinDateTime = -693593.0;
// Exclusive upper bound in SplitValue; values are days from 1899-12-30.
constexpr double MaxDateTime = 2958466.0;
// Integer copy of MSecsPerDay, so that SplitValue can use integer division and remainder.
constexpr int64_t MSecsPerDayI = 86400000;

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d)
{
  // Counts years from March, so a leap day falls at the end of its year. For example, 1970-01-01
  // becomes y=1969, era 4, yoe 369, doy 306 and doe 135080; 4*146097+135080-719468 gives 0.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years, so each era spans 400 whole
  // years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the year counted from 1 March: March is month 0 and February is month 11.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil. For example, z=0 gives doe 135080, yoe 369, doy 306 and mp 10, so d=1,
// m=1 and y=1970.
void CivilFromDays(int64_t z, int& y, int& m, int& d)
{
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(yoe + era * 400 + (m <= 2));
}

bool IsLeap(int y)
{
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m)
{
  // Callers pass Month 1 to 12 only; TryEncodeDate checks Month before this is reached.
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Splits a value into whole days (towards zero) and milliseconds of the day.
bool SplitValue(double DT, int64_t& Days, int64_t& MSecs)
{
  // Rejects NaN (no date), infinities and values outside the four-digit-year span.
  if (!std::isfinite(DT) || DT < MinDateTime || DT >= MaxDateTime) return false;
  // Rounds to the nearest millisecond, so a value less than half a millisecond before midnight
  // counts as the next day.
  const int64_t total = int64_t(std::nearbyint(DT * MSecsPerDay));
  // Division truncates towards zero and the remainder keeps its sign, so abs is needed. For
  // example, -1.25 gives Days -1 and MSecs 21600000 (06:00), which matches ComposeDateTime
  // counting the time away from zero.
  Days = total / MSecsPerDayI;
  MSecs = std::abs(total % MSecsPerDayI);
  return true;
}

// Same message for every failure to decode.
QString CannotDecode()
{
  return QStringLiteral("Cannot decode DateTime!");
}

QString UpperFirst(const QString& S)
{
  return S.isEmpty() ? S : S.left(1).toUpper() + S.mid(1);
}

QString LowerFirst(const QString& S)
{
  return S.isEmpty() ? S : S.left(1).toLower() + S.mid(1);
}

QString Num(int v, int width)
{
  return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
}

// Folds only ASCII letters, so that 'd' and 'D' join one token run.
QChar UpperAscii(QChar c)
{
  return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ? QChar(c.unicode() - 32) : c;
}

// Decoded parts of one value; DayIndex is 1 to 7, so DayIndex - 1 indexes the day-name arrays.
struct TParts
{
  int Year, Month, Day, Hour, Minute, Second, MilliSecond;
  int DayIndex; // Sunday-first
};

// The nested formats of a settings record may not refer to themselves endlessly.
constexpr int MaxNesting = 4;

// Declared ahead because Pass and Render call each other for nested formats.
QString Render(const QString& Fmt, TDateTime DT, const TFormatSettings& S, int Depth);

// One pass over the format; in the first pass a 12-hour marker aborts it (Marker = true).
QString Pass(const QString& Fmt, TDateTime DT, const TParts& P, const TFormatSettings& S,
             bool TwelveHour, bool& Marker, int Depth)
{
  // previous holds the last letter token only, so non-letters between "h" and "m" still make the m
  // a minute.
  QString out;
  QString previous;
  const qsizetype n = Fmt.size();
  const bool pm = P.Hour >= 12;
  const auto nested = [&](const QString& f) {
    return Depth < MaxNesting ? Render(f, DT, S, Depth + 1) : QString();
  };
  qsizetype i = 0;
  while (i < n) {
    // Markers are checked before single letters and compared case-insensitively, but the output
    // copies the format's own letters. For example, "AM/PM" gives "AM" or "PM", and "am/pm" gives
    // "am" or "pm".
    if (Fmt.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
      // In the first pass any marker ends the pass. Render then reruns the whole format with the
      // 12-hour clock, so hours written before the marker use it too.
      if (!TwelveHour) return Marker = true, QString();
      out += pm ? Fmt.mid(i + 3, 2) : Fmt.mid(i, 2);
      i += 5;
      continue;
    }
    if (Fmt.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
      if (!TwelveHour) return Marker = true, QString();
      // Gives the single letter before or after the slash, in the case it has in the format.
      out += pm ? Fmt.mid(i + 2, 1) : Fmt.mid(i, 1);
      i += 3;
      continue;
    }
    if (Fmt.mid(i, 4).compare(QLatin1String("ampm"), Qt::CaseInsensitive) == 0) {
      if (!TwelveHour) return Marker = true, QString();
      // "ampm" uses the locale texts rather than letters from the format.
      out += pm ? S.TimePMString : S.TimeAMString;
      i += 4;
      continue;
    }
    const QChar c = Fmt[i];
    // Quoted text is copied without its quotes. An unclosed quote runs to the end, and i becomes n
    // + 1, which ends the loop.
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      qsizetype close = Fmt.indexOf(c, i + 1);
      if (close < 0) close = n;
      out += Fmt.mid(i + 1, close - i - 1);
      i = close + 1;
      continue;
    }
    // '/' and ':' become the settings separators; a literal slash or colon has to be quoted.
    if (c == QLatin1Char('/')) {
      out += S.DateSeparator;
      ++i;
      continue;
    }
    if (c == QLatin1Char(':')) {
      out += S.TimeSeparator;
      ++i;
      continue;
    }
    const bool letter = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
    // Digits, spaces, punctuation and non-ASCII characters are copied unchanged.
    if (!letter) {
      out += c;
      ++i;
      continue;
    }
    // A token is a run of one letter in either case, kept as written. For example, "Mmmm" is one
    // token, and "ddmm" splits into "dd" and "mm".
    qsizetype j = i + 1;
    while (j < n && UpperAscii(Fmt[j]) == UpperAscii(c)) ++j;
    QString token = Fmt.mid(i, j - i);
    i = j;
    // Only a lowercase 'm' after a lowercase 'h' token turns into minutes; "hh:mm" becomes
    // "hh:nn".
    if (c == QLatin1Char('m') && previous.startsWith(QLatin1Char('h')))
      token.replace(QLatin1Char('m'), QLatin1Char('n'));
    previous = token;

    // Maps 0 to 12 and 13–23 to 1–11; 12 stays 12.
    const int hour12 = P.Hour == 0 ? 12 : P.Hour > 12 ? P.Hour - 12 : P.Hour;
    const int hour = TwelveHour ? hour12 : P.Hour;
    // Looked up for every token, so DayIndex and Month must already be in range (DecodeDateTime
    // guarantees this).
    const QString& shortDay = S.ShortDayNames[P.DayIndex - 1];
    const QString& longDay = S.LongDayNames[P.DayIndex - 1];
    const QString& shortMonth = S.ShortMonthNames[P.Month - 1];
    const QString& longMonth = S.LongMonthNames[P.Month - 1];
    const auto is = [&](const char* t) { return token == QLatin1String(t); };

    // Matching is case-sensitive. For names, a lowercase token lowers the first letter and a
    // capitalised one raises it. For 'd', 'm', 'h', 'n' and 's', the token length sets the
    // zero-padding: day 5 gives "5" for "d" and "05" for "dd".
    if (is("d") || is("dd"))
      out += Num(P.Day, token.size());
    else if (is("ddd") || is("www"))
      out += LowerFirst(shortDay);
    else if (is("Ddd") || is("Www"))
      out += UpperFirst(shortDay);
    else if (is("dddd") || is("wwww"))
      out += LowerFirst(longDay);
    else if (is("Dddd") || is("Wwww"))
      out += UpperFirst(longDay);
    else if (is("ddddd"))
      out += nested(S.ShortDateFormat);
    else if (is("dddddd"))
      out += nested(S.LongDateFormat);
    else if (is("m") || is("mm"))
      out += Num(P.Month, token.size());
    else if (is("mmm"))
      out += LowerFirst(shortMonth);
    else if (is("Mmm"))
      out += UpperFirst(shortMonth);
    else if (is("mmmm"))
      out += LowerFirst(longMonth);
    else if (is("Mmmm"))
      out += UpperFirst(longMonth);
    else if (is("yy"))
      out += Num(P.Year % 100, 2);
    else if (is("yyyy"))
      out += QString::number(P.Year);
    else if (is("h") || is("hh"))
      out += Num(hour, token.size());
    else if (is("n") || is("nn"))
      out += Num(P.Minute, token.size());
    else if (is("s") || is("ss"))
      out += Num(P.Second, token.size());
    else if (is("z"))
      out += QString::number(P.MilliSecond);
    else if (is("zzz"))
      out += Num(P.MilliSecond, 3);
    else if (is("t"))
      out += nested(S.ShortTimeFormat);
    else if (is("tt"))
      out += nested(S.LongTimeFormat);
    else if (is("c")) {
      // "c" adds the long time only when some time part is non-zero.
      out += nested(S.ShortDateFormat);
      if (P.Hour || P.Minute || P.Second || P.MilliSecond)
        out += QLatin1Char(' ') + nested(S.LongTimeFormat);
    } else if (is("e") || is("ee") || is("g") || is("gg")) {
      // No eras in the Gregorian calendar used here.
    } else
      out += token;
  }
  // Unmatched letter runs such as "yyy" or "x" were copied as written.
  return out;
}

// Renders at the given nesting depth; nested calls decode DT again.
QString Render(const QString& Fmt, TDateTime DT, const TFormatSettings& S, int Depth)
{
  TParts p;
  // Throws EConvertError for NaN or an out-of-range value.
  DecodeDateTime(DT, p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MilliSecond);
  // Converts the ISO week-day to the Sunday-first index the name arrays use.
  p.DayIndex = TWeekDayHelper::Index(TDateHelper::DayOfWeek(DT));
  bool marker = false;
  // The first pass is kept only when the format has no am/pm marker.
  QString out = Pass(Fmt, DT, p, S, false, marker, Depth);
  if (marker) out = Pass(Fmt, DT, p, S, true, marker, Depth);
  return out;
}

// Reads DT's parts as a wall clock in Zone; answers false when they cannot be decoded or Qt
// reports the result invalid.
bool ToQDateTime(TDateTime DT, Qt::TimeSpec Zone, QDateTime& Result)
{
  int y, m, d, h, n, s, ms;
  if (!TryDecodeDateTime(DT, y, m, d, h, n, s, ms)) return false;
  Result = QDateTime(QDate(y, m, d), QTime(h, n, s, ms), Zone);
  return Result.isValid();
}

// Fails when D is invalid or its year falls outside 1 to 9999 (NaN from DateTimeFromQt).
bool Converted(const QDateTime& D, TDateTime& Value)
{
  if (!D.isValid()) return false;
  Value = DateTimeFromQt(D);
  return !std::isnan(Value);
}

} // namespace

// Takes the date and time as D shows them, in its own time spec, with no zone conversion.
TDateTime DateTimeFromQt(const QDateTime& D)
{
  TDate date = 0;
  TTime time = 0;
  const QTime t = D.time();
  if (!D.isValid() || !TryEncodeDate(D.date().year(), D.date().month(), D.date().day(), date) ||
      !TryEncodeTime(t.hour(), t.minute(), t.second(), t.msec(), time))
    return std::nan("");
  return ComposeDateTime(date, time);
}

// ---- Settings ----

QString TFormatSettings::TranslatePattern(const QString& Q)
{
  // Builds the format-language text from the Qt date or time pattern.
  QString out;
  qsizetype i = 0;
  const qsizetype n = Q.size();
  while (i < n) {
    const QChar c = Q[i];
    // At the start of a quote, two quotes together give one literal quote; inside a run, two
    // quotes give one and the scan skips the second.
    if (c == QLatin1Char('\'')) {
      // Quoted literal; '' stands for one quote, inside or outside a quoted run.
      QString lit;
      qsizetype j = i + 1;
      if (j < n && Q[j] == QLatin1Char('\'')) {
        lit = QStringLiteral("'");
      } else {
        for (; j < n; ++j) {
          if (Q[j] != QLatin1Char('\'')) {
            lit += Q[j];
          } else if (j + 1 < n && Q[j + 1] == QLatin1Char('\'')) {
            lit += Q[j++];
          } else {
            break;
          }
        }
      }
      // Literals are wrapped in double quotes, or in single quotes when they contain a double
      // quote. For example, Qt's 'de' becomes "de".
      out += lit.contains(QLatin1Char('"')) ? QLatin1Char('\'') + lit + QLatin1Char('\'')
                                            : QLatin1Char('"') + lit + QLatin1Char('"');
      // Skips the closing quote; in the '' case, j is i + 1, so both quotes are skipped.
      i = j + 1;
      continue;
    }
    // A bare double quote is wrapped in single quotes, so that Pass does not read it as the start
    // of a literal.
    if (!c.isLetter() || c.unicode() > 127) {
      out += c == QLatin1Char('"') ? QStringLiteral("'\"'") : QString(c);
      ++i;
      continue;
    }
    // Runs are case-sensitive here, unlike in Pass: 'M' and 'm' are different letters in Qt
    // patterns.
    qsizetype j = i + 1;
    while (j < n && Q[j] == c) ++j;
    const qsizetype len = j - i;
    const QString run = Q.mid(i, len);
    i = j;
    switch (c.unicode()) {
    case 'd':
      // 'd' and 'dd' are kept. Three or more letters become capitalised day names, since a
      // lowercase "ddd" would lower their first letter.
      out += len == 3 ? QStringLiteral("Ddd") : len >= 4 ? QStringLiteral("Dddd") : run;
      break;
    case 'M':
    case 'L':
      out += len == 1   ? QStringLiteral("m")
             : len == 2 ? QStringLiteral("mm")
             : len == 3 ? QStringLiteral("Mmm")
                        : QStringLiteral("Mmmm");
      break;
    case 'y':
      // Any run of 'y' other than two letters becomes the full year.
      out += len == 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
      break;
    case 'H':
    case 'h':
      // 'H' and 'h' both become 'h'. Whether the 12-hour clock is used depends only on whether an
      // am/pm marker appears.
      out += len == 1 ? QStringLiteral("h") : QStringLiteral("hh");
      break;
    case 'm':
      // Qt's 'm' is minutes, which is 'n' in the format language.
      out += len == 1 ? QStringLiteral("n") : QStringLiteral("nn");
      break;
    case 's':
      out += len == 1 ? QStringLiteral("s") : QStringLiteral("ss");
      break;
    case 'z':
      out += len >= 3 ? QStringLiteral("zzz") : QStringLiteral("z");
      break;
    case 'A':
    case 'a':
      out += QStringLiteral("ampm");
      // Consumes one following 'P' or 'p', so that "AP" gives one marker.
      if (i < n && (Q[i] == QLatin1Char('P') || Q[i] == QLatin1Char('p'))) ++i;
      break;
    case 't':
      break; // time-zone names are not shown
    default:
      // Other ASCII letters are quoted, so that Pass prints them as text.
      out += QLatin1Char('"') + run + QLatin1Char('"');
    }
  }
  // Trims spaces that dropped time-zone letters leave behind. For example, "HH:mm:ss t" becomes
  // "hh:nn:ss".
  return out.trimmed();
}

TFormatSettings TFormatSettings::FromLocale(const QLocale& L)
{
  TFormatSettings s;
  const QString shortDate = L.dateFormat(QLocale::ShortFormat);
  const QString shortTime = L.timeFormat(QLocale::ShortFormat);
  // Takes the first character that is not a letter, a space or a quote. For example, "dd.MM.yyyy"
  // gives '.'.
  const auto separator = [](const QString& pattern, QChar fallback) {
    for (const QChar c : pattern)
      if (!c.isLetter() && !c.isSpace() && c != QLatin1Char('\'')) return c;
    return fallback;
  };
  s.DateSeparator = separator(shortDate, QLatin1Char('/'));
  s.TimeSeparator = separator(shortTime, QLatin1Char(':'));
  s.ShortDateFormat = TranslatePattern(shortDate);
  s.LongDateFormat = TranslatePattern(L.dateFormat(QLocale::LongFormat));
  s.ShortTimeFormat = TranslatePattern(shortTime);
  s.LongTimeFormat = TranslatePattern(L.timeFormat(QLocale::LongFormat));
  s.TimeAMString = L.amText();
  s.TimePMString = L.pmText();
  for (int m = 1; m <= 12; ++m) {
    s.ShortMonthNames[m - 1] = L.monthName(m, QLocale::ShortFormat);
    s.LongMonthNames[m - 1] = L.monthName(m, QLocale::LongFormat);
  }
  for (int d = 1; d <= 7; ++d) {
    // QLocale counts Monday = 1 .. Sunday = 7; the settings count Sunday first.
    const int index = d % 7;
    s.ShortDayNames[index] = L.dayName(d, QLocale::ShortFormat);
    s.LongDayNames[index] = L.dayName(d, QLocale::LongFormat);
  }
  return s;
}

TFormatSettings& FormatSettings()
{
  // Built once, on the first call; later locale changes are not seen. Callers can change the
  // settings through the returned reference.
  static TFormatSettings settings = TFormatSettings::FromLocale(QLocale::system());
  return settings;
}

TFormatSettings& Settings()
{
  // Starts empty and is filled while ShortDateFormat is empty. Emptying that field makes the next
  // call fill the settings again.
  static TFormatSettings settings;
  if (settings.ShortDateFormat.isEmpty()) {
    settings = TFormatSettings::FromLocale(QLocale::system());
    const TFormatSettings& global = FormatSettings();
    for (int m = 0; m < 12; ++m) {
      // Short month names get an upper-case first letter, while the other names are copied from
      // FormatSettings as they are at that moment.
      settings.ShortMonthNames[m] = UpperFirst(global.ShortMonthNames[m]);
      settings.LongMonthNames[m] = global.LongMonthNames[m];
    }
    for (int d = 0; d < 7; ++d) {
      settings.ShortDayNames[d] = global.ShortDayNames[d];
      settings.LongDayNames[d] = global.LongDayNames[d];
    }
  }
  return settings;
}

// ---- Formatting ----

QString DateTimeStr(const QString& Fmt, TDateTime DT, const TFormatSettings& S)
{
  // Top level, so nested formats can go MaxNesting levels deep.
  return Render(Fmt, DT, S, 0);
}

QString DateTimeStr(const QString& Fmt, TDateTime DT)
{
  // Both argument orders use Settings(), not FormatSettings().
  return DateTimeStr(Fmt, DT, Settings());
}

QString DateTimeStr(TDateTime DT, const QString& Fmt)
{
  return DateTimeStr(Fmt, DT, Settings());
}

QString DateTimeStr(TDateTime DT, bool AlwaysIncludeTime, bool AlwaysIncludeSeconds,
                    bool IncludeMilliSeconds)
{
  int y, m, d, h, n, s, ms;
  // Decodes only for the seconds test; throws for NaN.
  DecodeDateTime(DT, y, m, d, h, n, s, ms);
  QString fmt = QStringLiteral("dd Mmm yyyy");
  // GetTime is not rounded, so any non-zero fraction adds the time.
  if (AlwaysIncludeTime || TDateTimeHelper::GetTime(DT) != 0) {
    // Separators are quoted so that they print as ':' and '.', not as TimeSeparator.
    fmt += QStringLiteral(" hh\":\"nn");
    // Seconds appear when asked, when milliseconds are wanted, or when they are non-zero.
    if (AlwaysIncludeSeconds || IncludeMilliSeconds || s != 0) fmt += QStringLiteral("\":\"ss");
    if (IncludeMilliSeconds) fmt += QStringLiteral("\".\"zzz");
  }
  return DateTimeStr(fmt, DT, Settings());
}

// ---- Values ----

TDateTime Now()
{
  // Local wall-clock time.
  return DateTimeFromQt(QDateTime::currentDateTime());
}

TDate TODAY()
{
  // trunc keeps the date of a value at or after 1899-12-30.
  return std::trunc(Now());
}

bool TryEncodeDate(int Year, int Month, int Day, TDate& Date)
{
  // Checks that every part is in range, including 29 February in leap years only.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 ||
      Day > DaysInMonth(Year, Month))
    return false;
  // For example, 1970-01-01 gives 0 + 25569 = 25569, and 2000-01-01 gives 10957 + 25569 = 36526.
  Date = double(DaysFromCivil(Year, Month, Day) + int64_t(UnixDateDelta));
  return true;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TTime& Time)
{
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999)
    return false;
  // Whole milliseconds first, then the fraction. For example, 12:00 gives 43200000 / 86400000 =
  // 0.5.
  Time = double(((int64_t(Hour) * 60 + Min) * 60 + Sec) * 1000 + MSec) / MSecsPerDay;
  return true;
}

TDateTime ComposeDateTime(TDate Date, TTime Time)
{
  // For example, date -1 and time 0.25 give -1.25, which SplitValue reads back as day -1 at 06:00.
  return Date < 0 ? Date - Time : Date + Time;
}

bool TryDecodeDate(TDate D, int& Year, int& Month, int& Day)
{
  int64_t days, msecs;
  if (!SplitValue(D, days, msecs)) {
    Year = Month = Day = 0;
    return false;
  }
  // SplitValue counts days from 1899-12-30, and CivilFromDays counts from 1970.
  CivilFromDays(days - int64_t(UnixDateDelta), Year, Month, Day);
  return true;
}

bool TryDecodeTime(TTime T, int& Hour, int& Minute, int& Second, int& MilliSecond)
{
  int64_t days, msecs;
  if (!SplitValue(T, days, msecs)) {
    Hour = Minute = Second = MilliSecond = 0;
    return false;
  }
  // msecs is below 86400000, so Hour is 0 to 23. For example, 0.75 gives 64800000, which is
  // 18:00:00.000.
  MilliSecond = int(msecs % 1000);
  Second = int(msecs / 1000 % 60);
  Minute = int(msecs / 60000 % 60);
  Hour = int(msecs / 3600000);
  return true;
}

bool TryDecodeDateTime(TDateTime DT, int& Year, int& Month, int& Day, int& Hour, int& Minute,
                       int& Second, int& MilliSecond)
{
  // Both halves round the same value in SplitValue, so the date and the time agree at midnight.
  if (TryDecodeDate(DT, Year, Month, Day) && TryDecodeTime(DT, Hour, Minute, Second, MilliSecond))
    return true;
  Year = Month = Day = Hour = Minute = Second = MilliSecond = 0;
  return false;
}

void DecodeDateTime(TDateTime DT, int& Year, int& Month, int& Day, int& Hour, int& Minute,
                    int& Second, int& MilliSecond)
{
  // The parts are already zeroed when this throws.
  if (!TryDecodeDateTime(DT, Year, Month, Day, Hour, Minute, Second, MilliSecond))
    throw EConvertError(CannotDecode());
}

// Rejects seconds outside the four-digit-year span before Qt converts them. Converted can still
// fail when the local offset moves the time out of range.
bool TryUnixToLocal(int64_t Seconds, TDateTime& Local)
{
  // Beyond these the date cannot be written in four digits.
  if (Seconds < -62135596800LL || Seconds > 253402300799LL) return false;
  return Converted(QDateTime::fromSecsSinceEpoch(Seconds, Qt::UTC).toLocalTime(), Local);
}

bool TryUtcToLocal(TDateTime Utc, TDateTime& Local)
{
  // Reads Utc's parts as a UTC wall clock and returns the local wall clock.
  QDateTime d;
  return ToQDateTime(Utc, Qt::UTC, d) && Converted(d.toLocalTime(), Local);
}

bool TryLocalToUtc(TDateTime Local, TDateTime& Utc)
{
  // Reads Local's parts as a local wall clock; answers false when Qt reports that time invalid.
  QDateTime d;
  return ToQDateTime(Local, Qt::LocalTime, d) && Converted(d.toUTC(), Utc);
}

// ---- Helpers ----

bool TDateHelper::IsNull(TDate D)
{
  return std::isnan(D);
}

TDayOfWeek TDateHelper::DayOfWeek(TDate D)
{
  int64_t days, msecs;
  // Truncating towards zero gives the right day for negative values, because their time counts
  // away from zero.
  if (!SplitValue(D, days, msecs)) throw EConvertError(CannotDecode());
  // 1899-12-30 was a Saturday.
  const int64_t iso = ((days + 5) % 7 + 7) % 7 + 1;
  // Day 0 gives (0+5)%7+1 = 6 (Saturday), and day -1 gives ((4%7)+7)%7+1 = 5 (Friday); the second
  // modulo keeps negative days in range.
  return TDayOfWeek(iso);
}

int TDateHelper::Year(TDate D)
{
  int y, m, d;
  // Throws on NaN or an out-of-range value.
  if (!TryDecodeDate(D, y, m, d)) throw EConvertError(CannotDecode());
  return y;
}

bool TTimeHelper::IsNull(TTime T)
{
  return std::isnan(T);
}

int TTimeHelper::Second(TTime T)
{
  int h, n, s, ms;
  if (!TryDecodeTime(T, h, n, s, ms)) throw EConvertError(CannotDecode());
  return s;
}

int TTimeHelper::MilliSecond(TTime T)
{
  int h, n, s, ms;
  if (!TryDecodeTime(T, h, n, s, ms)) throw EConvertError(CannotDecode());
  return ms;
}

bool TDateTimeHelper::IsNull(TDateTime DT)
{
  return std::isnan(DT);
}

int TDateTimeHelper::Year(TDateTime DT)
{
  return TDateHelper::Year(DT);
}

TDate TDateTimeHelper::GetDate(TDateTime DT)
{
  // NaN stays NaN; trunc matches the negative convention of ComposeDateTime.
  return std::isnan(DT) ? DT : std::trunc(DT);
}

TTime TDateTimeHelper::GetTime(TDateTime DT)
{
  // For -1.25 this gives -0.25, which TryDecodeTime reads as 06:00 because it takes the absolute
  // remainder.
  return std::isnan(DT) ? DT : DT - std::trunc(DT);
}

QString TMonthHelper::GetShortName(int Month)
{
  // Capitalises the first letter; a month outside 1 to 12 gives an empty text.
  return Month >= 1 && Month <= 12 ? UpperFirst(FormatSettings().ShortMonthNames[Month - 1])
                                   : QString();
}

QString TMonthHelper::GetLongName(int Month)
{
  return Month >= 1 && Month <= 12 ? FormatSettings().LongMonthNames[Month - 1] : QString();
}

int TWeekDayHelper::Index(int Day)
{
  // For example, Monday 1 becomes 2, Saturday 6 becomes 7 and Sunday 7 becomes 1.
  return Day >= Monday && Day <= Saturday ? Day + 1 : Day == Sunday ? 1 : 0;
}

QString TWeekDayHelper::GetShortName(int Day)
{
  const int i = Index(Day);
  // An index of 0 means an invalid day, which gives an empty text.
  return i ? FormatSettings().ShortDayNames[i - 1] : QString();
}

QString TWeekDayHelper::GetLongName(int Day)
{
  const int i = Index(Day);
  return i ? FormatSettings().LongDayNames[i - 1] : QString();
}

// ---- Fixed layouts ----

namespace Funcs {

QString DateStr(TDate D, bool IncludeDOW)
{
  int y, m, d;
  // Days before 1899-12-31 (D < 1) give an empty text, as does NaN.
  if (std::isnan(D) || D < 1 || !TryDecodeDate(D, y, m, d)) return QString();
  const TFormatSettings& s = FormatSettings();
  // Fixed layout, "05 <short month> 2024", whatever the locale's date pattern is.
  QString out = Num(d, 2) + QLatin1Char(' ') + UpperFirst(s.ShortMonthNames[m - 1]) +
                QLatin1Char(' ') + Num(y, 4);
  if (IncludeDOW)
    out = TWeekDayHelper::GetShortName(TDateHelper::DayOfWeek(D)) + QLatin1Char(' ') + out;
  return out;
}

QString TimeStr(TTime T, bool AlwaysIncludeSeconds, bool IncludeMilliSeconds)
{
  int h, n, s, ms;
  if (std::isnan(T) || !TryDecodeTime(T, h, n, s, ms)) return QString();
  QString out = Num(h, 2) + QLatin1Char(':') + Num(n, 2);
  // Seconds also appear for non-zero milliseconds when milliseconds are wanted. For example, 0.5
  // gives "12:00".
  if (AlwaysIncludeSeconds || s != 0 || (IncludeMilliSeconds && ms != 0)) {
    out += QLatin1Char(':') + Num(s, 2);
    if (IncludeMilliSeconds) out += QLatin1Char('.') + Num(ms, 3);
  }
  return out;
}

QString DateTimeStr(TDateTime DT, bool AlwaysIncludeTime, bool AlwaysIncludeSeconds,
                    bool IncludeMilliSeconds)
{
  // Split once, after rounding to the millisecond: a value just before midnight is the next
  // day at 00:00, not the old day with the new day's time.
  int64_t days, msecs;
  // NaN and values outside the span give an empty text.
  if (!SplitValue(DT, days, msecs)) return QString();
  const TTime time = double(msecs) / MSecsPerDay;
  // Day 0 gives no date part.
  QString out = days != 0 ? DateStr(double(days)) : QString();
  if (AlwaysIncludeTime || time != 0)
    out += QLatin1Char(' ') + TimeStr(time, AlwaysIncludeSeconds, IncludeMilliSeconds);
  // Removes the leading space when there is no date part.
  return out.trimmed();
}

} // namespace Funcs

} // namespace Brightloom
