/*
 * Reads ISO 8601 date-time texts into a TDateTime in two passes. Parse walks the text with a
 * TCursor and fills a TParsed with plain fields. It needs a four-digit year and a date written
 * wholly in the basic or wholly in the extended form, and it accepts a time after 'T', 't' or a
 * space. Read then range-checks the fields and uses Qt to place them in time. The public entry
 * points translate the module's options into the reader's own.
 */
#include "ISO8601.h"
#include <QDateTime>
#include <QTimeZone>
#include <optional>

namespace Brightloom {

namespace {

// Options of the reader below, as opposed to the module's own set.
enum TReaderOption : unsigned { rdReturnUTC = 1, rdNoTZIsLocal = 2 };

struct TCursor
{
  const QString& S;
  qsizetype I = 0;

  bool AtEnd() const { return I >= S.size(); }
  bool Peek(char c) const { return !AtEnd() && S[I] == QLatin1Char(c); }
  bool Take(char c)
  {
    if (!Peek(c)) return false;
    ++I;
    return true;
  }
  bool IsDigit(qsizetype k) const
  {
    return k < S.size() && S[k] >= QLatin1Char('0') && S[k] <= QLatin1Char('9');
  }
  // Exactly `count` digits.
  std::optional<int> Digits(int count)
  {
    int v = 0;
    for (int k = 0; k < count; ++k) {
      if (!IsDigit(I + k)) return std::nullopt;
      v = v * 10 + (S[I + k].unicode() - '0');
    }
    I += count;
    return v;
  }
};

struct TParsed
{
  // Year, Month and Day have no defaults and are set by Parse before it succeeds; without a time
  // part the time stays midnight.
  int Year, Month, Day, Hour = 0, Minute = 0, Second = 0, MSec = 0;
  bool HasZone = false;
  int OffsetSeconds = 0;
};

bool ParseTime(TCursor& c, TParsed& p)
{
  const auto hour = c.Digits(2);
  if (!hour) return false;
  p.Hour = *hour;
  // A colon after the hour picks the extended form, and the later separators must match it:
  // "12:30:05" and "123005" are read, but "12:3005" is refused.
  const bool extended = c.Take(':');
  if (extended || c.IsDigit(c.I)) {
    const auto minute = c.Digits(2);
    if (!minute) return false;
    p.Minute = *minute;
    if ((extended && c.Take(':')) || (!extended && c.IsDigit(c.I))) {
      const auto second = c.Digits(2);
      if (!second) return false;
      p.Second = *second;
      if (c.Take('.') || c.Take(',')) {
        if (!c.IsDigit(c.I)) return false;
        // Fraction digits are weighted 100, 10, 1 and then 0, so digits past milliseconds are
        // dropped: ".2567" gives 256 ms.
        int scale = 100;
        while (c.IsDigit(c.I)) {
          p.MSec += (c.S[c.I].unicode() - '0') * scale;
          scale /= 10;
          ++c.I;
        }
      }
    }
  }
  if (c.Take('Z') || c.Take('z')) {
    p.HasZone = true;
  } else if (c.Peek('+') || c.Peek('-')) {
    // The comma expression consumes the '+' when there is no '-'.
    const int sign = c.Take('-') ? -1 : (c.Take('+'), 1);
    const auto oh = c.Digits(2);
    if (!oh) return false;
    int om = 0;
    if (c.Take(':') || c.IsDigit(c.I)) {
      const auto m = c.Digits(2);
      if (!m) return false;
      om = *m;
    }
    // An offset is at most 23:59 in either direction; "+0530" gives 19800 seconds.
    if (*oh > 23 || om > 59) return false;
    p.HasZone = true;
    p.OffsetSeconds = sign * (*oh * 3600 + om * 60);
  }
  return true;
}

bool Parse(const QString& Text, TParsed& p)
{
  TCursor c{Text};
  const auto year = c.Digits(4);
  if (!year) return false;
  p.Year = *year;
  const bool extended = c.Take('-');
  const auto month = c.Digits(2);
  if (!month) return false;
  p.Month = *month;
  // The date separators must agree, so "2024-0501" fails here.
  if (extended && !c.Take('-')) return false;
  const auto day = c.Digits(2);
  if (!day) return false;
  p.Day = *day;
  if (c.Take('T') || c.Take('t') || c.Take(' '))
    if (!ParseTime(c, p)) return false;
  // Anything left over after the date or time refuses the whole text.
  return c.AtEnd();
}

bool Read(const QString& Text, TDateTime& Value, unsigned Options)
{
  TParsed p;
  TDate date;
  TTime time;
  // Fields that TryEncodeDate or TryEncodeTime refuse end the read before Qt sees them.
  if (!Parse(Text, p) || !TryEncodeDate(p.Year, p.Month, p.Day, date) ||
      !TryEncodeTime(p.Hour, p.Minute, p.Second, p.MSec, time))
    return false;
  const QDate d(p.Year, p.Month, p.Day);
  const QTime t(p.Hour, p.Minute, p.Second, p.MSec);
  const bool wantUTC = Options & rdReturnUTC;
  QDateTime result;
  if (p.HasZone) {
    // With "+02:00", 12:00 here is 10:00 UTC.
    const QDateTime at(d, t, Qt::OffsetFromUTC, p.OffsetSeconds);
    result = wantUTC ? at.toUTC() : at.toLocalTime();
  } else if (Options & rdNoTZIsLocal) {
    // Local in and local out needs no conversion, so the fields are composed directly and bypass
    // Qt's zone handling.
    if (!wantUTC) {
      Value = ComposeDateTime(date, time);
      return true;
    }
    result = QDateTime(d, t, Qt::LocalTime).toUTC();
  } else {
    const QDateTime at(d, t, Qt::UTC);
    result = wantUTC ? at : at.toLocalTime();
  }
  Value = DateTimeFromQt(result);
  // A NaN from the conversion counts as failure.
  return !std::isnan(Value);
}

} // namespace

bool TryISO8601ToDateWith(const QString& Text, TDateTime& Value, unsigned Options)
{
  // The reader's "no zone is local" is the absence of our "no zone is UTC".
  unsigned reader = 0;
  if (Options & ioReturnUTC) reader |= rdReturnUTC;
  // Without ioNoTZIsUTC, a text without a zone is read as local time.
  if (!(Options & ioNoTZIsUTC)) reader |= rdNoTZIsLocal;
  return Read(Text, Value, reader);
}

bool TryISO8601ToDate(const QString& Text, TDateTime& Value, bool ReturnUTC)
{
  // Neither choice sets ioNoTZIsUTC, so through this entry a text without a zone is always local
  // time.
  static const unsigned optionsOf[2] = {0, ioReturnUTC};
  return TryISO8601ToDateWith(Text, Value, optionsOf[ReturnUTC ? 1 : 0]);
}

} // namespace Brightloom
