/*
 * Implements the shared plain helpers: byte comparison, 8-bit character sets, 1-based text access,
 * locale text helpers, a stream prefix reader, 8-bit and UTF-16 converters, encoding detection and
 * the wrapping debug writer. All three DetectEncoding overloads lead to the byte-array one; the
 * stream form first takes at most 65536 bytes through ReadStart. Each TEncodingHelper function
 * switches on the encoding to the converters in the anonymous namespace, and ANSI falls out of
 * each switch to the code after it.
 */
#include "Funcs.h"
#include <QBuffer>
#include <QLocale>
#include <QScopeGuard>
#include <QStringDecoder>
#include <cstring>

namespace Brightloom {

bool EQ(const void* p1, const void* p2, qsizetype count)
{
  // A zero or negative count compares nothing and returns before memcmp, so the pointers are not
  // read at all.
  if (count <= 0) return true;
  return std::memcmp(p1, p2, size_t(count)) == 0;
}

// ---- Texts ----

TCharSet MakeCharSet(std::string_view members)
{
  TCharSet set;
  // Casting to unsigned char first keeps bytes from 0x80 up from turning into huge indexes that
  // the bitset would reject.
  for (const char ch : members) set.set(static_cast<unsigned char>(ch));
  return set;
}

TCharSet CharRange(unsigned char first, unsigned char last)
{
  TCharSet set;
  // The counter is wider than a byte so that last = 255 still ends the loop. With first > last the
  // set stays empty.
  for (unsigned c = first; c <= last; ++c) set.set(c);
  return set;
}

QChar GetChar(const QString& s, qsizetype i)
{
  // Positions are 1-based, so 1..size are valid and position 1 reads s.at(0).
  if (i < 1 || i > s.size()) throw ERangeError();
  return s.at(i - 1);
}

void SetChar(QString& s, qsizetype i, QChar c)
{
  if (i < 1 || i > s.size()) throw ERangeError();
  s[i - 1] = c; // detaches a shared text first
}

QString KeepChars(const QString& s, const TCharSet& set)
{
  QString r;
  r.reserve(s.size());
  for (const QChar ch : s)
    if (ch.unicode() <= 255 && set.test(ch.unicode())) r.append(ch);
  return r;
}

QString SPC(qsizetype n)
{
  return n < 1 ? QString() : QString(n, QLatin1Char(' '));
}

QString CAPS(const QString& s)
{
  return QLocale().toUpper(s);
}

QString LHEX(uint32_t l)
{
  // Width 8, padded with '0', base 16, then upper-cased: 255 gives "000000FF".
  return QStringLiteral("%1").arg(l, 8, 16, QLatin1Char('0')).toUpper();
}

int StringCompare(const QString& s1, const QString& s2, bool caseSensitive)
{
  if (caseSensitive) return QString::localeAwareCompare(s1, s2);
  // Both sides are case-folded before the locale comparison, so texts that differ only in case
  // compare as 0.
  return QString::localeAwareCompare(s1.toCaseFolded(), s2.toCaseFolded());
}

// ---- Streams ----

QByteArray ReadStart(QIODevice* stream, qint64 maxBytes)
{
  // A null stream or a limit of zero or less yields an empty array without touching the device.
  if (!stream || maxBytes <= 0) return {};
  // A sequential device cannot seek, so peek reads ahead without consuming, from the current
  // position rather than from 0.
  if (stream->isSequential()) return stream->peek(maxBytes);
  const qint64 pos = stream->pos();
  // The guard runs on every exit, including the throws below, so the caller's position is always
  // put back.
  const auto restore = qScopeGuard([&] { stream->seek(pos); });
  if (!stream->seek(0)) throw EInOutError(QStringLiteral("Stream read error"));
  // Asks only for what exists: a 100-byte file with maxBytes 65536 requests 100 bytes, and a
  // shorter read is treated as an error.
  const qint64 want = std::min(stream->size(), maxBytes);
  QByteArray bytes = stream->read(want);
  if (bytes.size() != want) throw EInOutError(QStringLiteral("Stream read error"));
  return bytes;
}

// ---- Encodings ----

namespace {
// Windows-1252 code points for the bytes 80 to 9F; the five unassigned bytes map to the C1
// control with the same number, as the system's own conversion does.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t AnsiToUnicode(unsigned char b)
{
  // Only bytes 0x80..0x9F go through the table; every other byte becomes the code point with the
  // same number.
  return (b >= 0x80 && b <= 0x9F) ? Cp1252High[b - 0x80] : char16_t(b);
}

char UnicodeToAnsi(char16_t u)
{
  // Code points that map to themselves are returned at once; the rest are searched in the table,
  // and anything not found becomes '?'.
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return char(u);
  for (int i = 0; i < 32; ++i)
    if (Cp1252High[i] == u) return char(0x80 + i);
  return '?';
}

QString Utf16FromBytes(const QByteArray& bytes, bool bigEndian)
{
  QString r;
  r.reserve(bytes.size() / 2 + 1);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  // A trailing odd byte cannot form a code unit and becomes U+FFFD after the loop. Surrogate pairs
  // pass through as two code units, unchanged.
  const qsizetype pairs = bytes.size() / 2;
  for (qsizetype i = 0; i < pairs; ++i) {
    const unsigned char a = p[2 * i], b = p[2 * i + 1];
    r.append(QChar(bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a)));
  }
  if (bytes.size() % 2) r.append(QChar(QChar::ReplacementCharacter));
  return r;
}

QByteArray Utf16ToBytes(const QString& text, bool bigEndian)
{
  QByteArray r;
  r.reserve(text.size() * 2);
  for (const QChar ch : text) {
    // Each code unit is split into a high and a low byte, written in the chosen order: 0x20AC
    // gives 20 AC big-endian and AC 20 little-endian.
    const char hi = char(ch.unicode() >> 8), lo = char(ch.unicode() & 0xFF);
    r.append(bigEndian ? hi : lo);
    r.append(bigEndian ? lo : hi);
  }
  return r;
}
} // namespace

namespace TEncodingHelper {
QByteArray GetPreamble(TEncoding encoding)
{
  switch (encoding) {
  case TEncoding::UTF8:
    // ANSI has no mark, so it leaves the switch and gets the empty result.
    return QByteArray("\xEF\xBB\xBF", 3);
  case TEncoding::UTF16LE:
    return QByteArray("\xFF\xFE", 2);
  case TEncoding::UTF16BE:
    return QByteArray("\xFE\xFF", 2);
  case TEncoding::ANSI:
    break;
  }
  return {};
}

QByteArray GetBytes(const QString& text, TEncoding encoding)
{
  switch (encoding) {
  case TEncoding::UTF8:
    return text.toUtf8();
  case TEncoding::UTF16LE:
    return Utf16ToBytes(text, false);
  case TEncoding::UTF16BE:
    return Utf16ToBytes(text, true);
  case TEncoding::ANSI:
    break;
  }
  // ANSI ends up here and gets one byte per code unit.
  QByteArray r;
  r.reserve(text.size());
  for (const QChar ch : text) r.append(UnicodeToAnsi(ch.unicode()));
  return r;
}

QString GetString(const QByteArray& bytes, TEncoding encoding)
{
  switch (encoding) {
  case TEncoding::UTF8: {
    // ConvertInitialBom turns a leading mark into U+FEFF in the result instead of dropping it, so
    // exactly the given bytes are decoded.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
  }
  case TEncoding::UTF16LE:
    return Utf16FromBytes(bytes, false);
  case TEncoding::UTF16BE:
    return Utf16FromBytes(bytes, true);
  case TEncoding::ANSI:
    break;
  }
  QString r;
  r.reserve(bytes.size());
  // Each byte becomes one code unit, so the result has as many code units as there were bytes.
  for (const char b : bytes) r.append(QChar(AnsiToUnicode(static_cast<unsigned char>(b))));
  return r;
}
} // namespace TEncodingHelper

TEncoding DetectEncoding(const QByteArray& bytes, qsizetype& preambleLength, TEncoding defEncoding)
{
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  // Set to 0 first, so callers see 0 whenever no mark matches.
  preambleLength = 0;
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    preambleLength = 3;
    return TEncoding::UTF8;
  }
  if (bytes.startsWith("\xFF\xFE")) {
    preambleLength = 2;
    return TEncoding::UTF16LE;
  }
  if (bytes.startsWith("\xFE\xFF")) {
    preambleLength = 2;
    return TEncoding::UTF16BE;
  }
  // A quick plausibility check: lead bytes and the two overlong/range limits only;
  // continuation bytes are skipped unexamined.
  bool multiByte = false;
  qsizetype i = 0;
  // Trace: for 41 C3 A9, 0x41 needs no continuation, 0xC3 needs one and it is present, so
  // multiByte is set and the result is UTF8. Pure ASCII never sets multiByte and returns
  // defEncoding.
  while (i < n) {
    const unsigned char b = p[i];
    qsizetype follow;
    // The lead bytes 0x80..0xC1 and 0xF5..0xFF cannot start a sequence, so any of them rejects
    // UTF-8.
    if (b <= 0x7F)
      follow = 0;
    else if (b >= 0xC2 && b <= 0xDF)
      follow = 1;
    else if (b >= 0xE0 && b <= 0xEF)
      follow = 2;
    else if (b >= 0xF0 && b <= 0xF4)
      follow = 3;
    else
      return defEncoding;
    if (follow > 0) {
      // A sequence cut off by the end of the data rejects UTF-8. For a stream this includes a
      // sequence split at the 64 KiB read limit.
      if (follow > n - i - 1) return defEncoding;
      // These two checks reject overlong forms after 0xE0 and 0xF0, looking only at the second
      // byte.
      if (b == 0xE0 && p[i + 1] < 0xA0) return defEncoding;
      if (b == 0xF0 && p[i + 1] < 0x90) return defEncoding;
      multiByte = true;
    }
    // Continuation bytes are jumped over, so their values are never checked.
    i += 1 + follow;
  }
  return multiByte ? TEncoding::UTF8 : defEncoding;
}

TEncoding DetectEncoding(const QByteArray& bytes, TEncoding defEncoding)
{
  qsizetype preambleLength = 0;
  return DetectEncoding(bytes, preambleLength, defEncoding);
}

TEncoding DetectEncoding(QIODevice* stream, TEncoding defEncoding)
{
  return DetectEncoding(ReadStart(stream, 65536), defEncoding);
}

// ---- Objects ----

bool IsKindOf(const QObject* o, const QMetaObject* c)
{
  // An absent meta-object gives false.
  if (reinterpret_cast<uintptr_t>(o) < 65536 || !c) return false;
  return o->metaObject()->inherits(c);
}

// ---- Debug output ----

namespace Funcs {
void OutputDebugString(const QString& text, qsizetype wrapLength)
{
  // Every line break is reduced to a single CR, so it counts as one code unit in the wrapping
  // arithmetic and can be found with one search.
  const QChar cr = QLatin1Char('\r');
  const QString crlf = QStringLiteral("\r\n");
  QString s = text;
  s.replace(crlf, QString(cr));
  s.replace(QLatin1Char('\n'), cr);
  if (wrapLength >= 1) {
    while (s.size() > wrapLength) {
      // Searching backwards from index wrapLength-1 finds the last space among the first
      // wrapLength units, and adding 1 makes it a cut length. Example: with wrap 10, "hello world
      // again" has its space at index 5, so p = 6 and the piece is "hello " trimmed to "hello".
      qsizetype p = s.lastIndexOf(QLatin1Char(' '), wrapLength - 1) + 1; // 1-based, 0 if none
      const qsizetype firstCr = s.indexOf(cr) + 1;
      // A line break that comes before that space wins, so the piece ends at the break.
      if (firstCr > 0 && firstCr < p) p = firstCr;
      // With no space and no earlier break, the text is cut hard at wrapLength.
      if (p == 0) p = wrapLength;
      QString piece = s.left(p);
      // Trailing spaces and control characters, including the CR at a break, are trimmed from the
      // piece, but all p units are still removed from s.
      qsizetype keep = piece.size();
      while (keep > 0 && piece.at(keep - 1).unicode() <= 0x20) --keep;
      piece.truncate(keep);
      // CRs still inside the piece are written back as CR LF before it goes to StdOutputDebugStr.
      StdOutputDebugStr(piece.replace(cr, crlf));
      s.remove(0, p);
    }
  }
  // Writes the rest: at most wrapLength units, or the whole text when wrapping is off.
  StdOutputDebugStr(s.replace(cr, crlf));
}
} // namespace Funcs

} // namespace Brightloom
