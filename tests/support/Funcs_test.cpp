/*
 * Exercises the general helpers: min/max and an overflow-checked post-increment, and character-set
 * filtering. It also covers fixed-width hex, spaces and full uppercasing, 1-based character
 * access, and reading the start of a device without moving it. Further tests cover guessing an
 * encoding from a byte-order mark or UTF-8 lead bytes with a caller default, encoding round trips,
 * runtime kind checks and wrapped debug output. CaptureOutput swaps the global debug-output hook
 * so the last test can compare the lines produced.
 */
#include "support/Funcs.h"
#include <QBuffer>
#include <QFile>
#include <QStringList>
#include <QTemporaryFile>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {
// Builds a byte array from ints, so bytes above 0x7F can be written as plain numbers; each value
// is narrowed with char(x).
QByteArray Bytes(std::initializer_list<int> b)
{
  QByteArray r;
  for (int x : b) r.append(char(x));
  return r;
}

// Captures what reaches the debug output.
struct CaptureOutput
{
  // Each call of the hook appends one line here.
  QStringList lines;
  // Default member initializers run before the constructor body, so this holds the previous hook
  // before the lambda replaces it; the destructor puts it back.
  Types::TOutputDebugStringProc saved = Types::OutputDebugString;
  CaptureOutput()
  {
    // The lambda keeps this, so the object must stay alive while output is captured; the tests
    // create one per case on the stack.
    Types::OutputDebugString = [this](const QString& s) { lines << s; };
  }
  ~CaptureOutput() { Types::OutputDebugString = saved; }
};
} // namespace

TEST(Funcs, IntegerHelpers)
{
  EXPECT_EQ(LMIN(-5, 3), -5);
  EXPECT_EQ(LMAX(-5, 3), 3);
  // WMIN and LWMIN take unsigned values, so 4294967295 counts as the largest value and not as -1.
  EXPECT_EQ(WMIN(4294967295u, 7u), 7u);
  EXPECT_EQ(LWMIN(0u, 4294967295u), 0u);
  int i = 7;
  // PostInc returns the old value and bumps the variable. At INT32_MAX it raises EIntOverflow
  // rather than wrapping.
  EXPECT_EQ(PostInc(i), 7);
  EXPECT_EQ(i, 8);
  int32_t top = INT32_MAX;
  EXPECT_THROW(PostInc(top), EIntOverflow);
  const char a[] = "abcd", b[] = "abXd";
  // EQ compares only the first n bytes: abcd and abXd agree on two and differ on the third.
  EXPECT_TRUE(EQ(a, b, 2));
  EXPECT_FALSE(EQ(a, b, 3));
}

TEST(Funcs, TextHelpers)
{
  // Each row keeps the characters of in that are in set. The set covers codes 0 to 255, so é
  // listed as byte E9 survives, while € and U+0161 are dropped even from a full 0..255 range.
  const TCharSet letters = CharRange('a', 'z') | CharRange('A', 'Z');
  const struct
  {
    QString in;
    TCharSet set;
    QString want;
  } keep[] = {
      {QStringLiteral("a-b_c"), letters, QStringLiteral("abc")},
      {QStringLiteral("1\u00e92\u20ac3"), MakeCharSet("123\xe9"), QStringLiteral("1\u00e923")},
      {QStringLiteral("\u0161s"), CharRange(0, 255), QStringLiteral("s")}, // U+0161 is above 255
      {QString(), letters, QString()},
  };
  for (const auto& c : keep) EXPECT_EQ(KeepChars(c.in, c.set), c.want) << qPrintable(c.in);

  // LHEX gives eight uppercase hex digits, zero padded. SPC returns an empty text for a zero or
  // negative count.
  EXPECT_EQ(LHEX(255), QStringLiteral("000000FF"));
  EXPECT_EQ(LHEX(0xDEADBEEF), QStringLiteral("DEADBEEF"));
  EXPECT_EQ(SPC(3), QStringLiteral("   "));
  EXPECT_EQ(SPC(0), QString());
  EXPECT_EQ(SPC(-2), QString());
  // CAPS uses full Unicode uppercasing, so ß becomes SS and the text grows by one character.
  EXPECT_EQ(CAPS(QStringLiteral("stra\u00dfe \u00e9t\u00e9")),
            QStringLiteral("STRASSE \u00c9T\u00c9"));

  QString s = QStringLiteral("abc");
  // shared holds a second reference to the same data, so SetChar must detach before writing for
  // only s to change.
  const QString shared = s;
  SetChar(s, 2, QLatin1Char('X'));
  EXPECT_EQ(s, QStringLiteral("aXc"));
  EXPECT_EQ(shared, QStringLiteral("abc")) << "a shared text must not change";
  // Indexes are 1-based: 1 is the first character and the length is the last, while 0 and length +
  // 1 raise ERangeError.
  EXPECT_EQ(GetChar(s, 1), QLatin1Char('a'));
  EXPECT_EQ(GetChar(s, 3), QLatin1Char('c'));
  EXPECT_THROW(GetChar(s, 0), ERangeError);
  EXPECT_THROW(SetChar(s, 4, QLatin1Char('d')), ERangeError);

  // The third argument asks for a case-sensitive comparison. Ignoring case, apple sorts before
  // Banana, although in raw code units 'a' (0x61) is above 'B' (0x42).
  EXPECT_EQ(StringCompare(QStringLiteral("abc"), QStringLiteral("ABC"), false), 0);
  EXPECT_NE(StringCompare(QStringLiteral("abc"), QStringLiteral("ABC"), true), 0);
  EXPECT_LT(StringCompare(QStringLiteral("apple"), QStringLiteral("Banana"), false), 0);
  EXPECT_GT(StringCompare(QStringLiteral("b"), QStringLiteral("a"), true), 0);
}

TEST(Funcs, ReadStartRestoresPosition)
{
  QBuffer buf;
  buf.setData("0123456789");
  buf.open(QIODevice::ReadOnly);
  buf.seek(7);
  // ReadStart always reads from offset 0 and puts the position back: with the buffer at 7 it
  // returns the first 4 bytes and leaves it at 7. A count past the end gives the whole content; a
  // count of 0 or a null device gives an empty array.
  EXPECT_EQ(ReadStart(&buf, 4), QByteArray("0123"));
  EXPECT_EQ(buf.pos(), 7);
  EXPECT_EQ(ReadStart(&buf, 100), QByteArray("0123456789"));
  EXPECT_EQ(ReadStart(&buf, 0), QByteArray());
  EXPECT_EQ(ReadStart(nullptr, 10), QByteArray());
  EXPECT_EQ(buf.pos(), 7);

  QTemporaryFile f;
  ASSERT_TRUE(f.open());
  f.write("hello world");
  // After writing, the file sits at its end, 11; ReadStart still returns the first five bytes and
  // leaves the position there.
  EXPECT_EQ(ReadStart(&f, 5), QByteArray("hello"));
  EXPECT_EQ(f.pos(), 11);
}

TEST(Funcs, ReadStartErrorStillRestoresPosition)
{
  // A write-only device cannot be read: the error is raised and the position kept.
  QBuffer buf;
  buf.setData("0123456789");
  buf.open(QIODevice::WriteOnly | QIODevice::Append);
  const qint64 pos = buf.pos();
  EXPECT_THROW(ReadStart(&buf, 4), EInOutError);
  EXPECT_EQ(buf.pos(), pos);
}

TEST(Funcs, DetectEncodingTable)
{
  const auto D = TEncoding::ANSI;
  const struct
  {
    QByteArray bytes;
    TEncoding want;
    qsizetype preamble;
  } cases[] = {
      {QByteArray("abc"), D, 0},
      {QByteArray(), D, 0},
      {Bytes({0xEF, 0xBB, 0xBF, 'a'}), TEncoding::UTF8, 3},
      {Bytes({0xEF, 0xBB, 0xBF}), TEncoding::UTF8, 3},
      {Bytes({0xFF, 0xFE, 'a', 0}), TEncoding::UTF16LE, 2},
      {Bytes({0xFE, 0xFF, 0, 'a'}), TEncoding::UTF16BE, 2},
      {Bytes({0xEF, 0xBB}), D, 0},               // half a mark, and E? runs past the end
      {Bytes({0xC3, 0xA9}), TEncoding::UTF8, 0}, // é
      {Bytes({'x', 0xC3}), D, 0},                // C3 at the very end
      {Bytes({0xE9, 0x20}), D, 0},               // three-byte start running past the end
      {Bytes({0x80}), D, 0},
      {Bytes({0xC1, 0x81}), D, 0},             // overlong lead
      {Bytes({0xF5, 0x80, 0x80, 0x80}), D, 0}, // beyond U+10FFFF
      {Bytes({0xE0, 0x9F, 0x80}), D, 0},       // E0 needs A0 or more
      {Bytes({0xE0, 0xA0, 0x80}), TEncoding::UTF8, 0},
      {Bytes({0xF0, 0x8F, 0x80, 0x80}), D, 0},               // F0 needs 90 or more
      {Bytes({0xF0, 0x9F, 0x98, 0x80}), TEncoding::UTF8, 0}, // emoji
      {Bytes({0xF4, 0x8F, 0xBF}), D, 0},                     // four-byte sequence cut short
      {Bytes({0xC3, 0x41}), TEncoding::UTF8, 0},             // continuation not examined
      {Bytes({0xE2, 0x82, 0xAC, 0xE9}), D, 0},               // valid € then a Latin-1 é
      {QByteArray("caf\xC3\xA9 ok"), TEncoding::UTF8, 0},
  };
  // Every row runs once with each default. D rows expect whichever default is passed, which tells
  // a fallback apart from a real ANSI detection.
  for (const TEncoding def : {TEncoding::ANSI, TEncoding::UTF16LE}) {
    for (const auto& c : cases) {
      const TEncoding want = c.want == D ? def : c.want;
      // Starting at -1 checks that the preamble length is always written, and is 0 when there is
      // no mark.
      qsizetype pre = -1;
      EXPECT_EQ(DetectEncoding(c.bytes, pre, def), want) << c.bytes.toHex().constData();
      EXPECT_EQ(pre, c.preamble) << c.bytes.toHex().constData();
      // The overload without a preamble output must agree with the full one.
      EXPECT_EQ(DetectEncoding(c.bytes, def), want);
    }
  }
}

TEST(Funcs, DetectEncodingOfStreamLooksAtFirst64KiBAndKeepsPosition)
{
  // A Latin-1 byte past the first 64 KiB does not count; one inside does.
  QByteArray text(65536, 'a');
  text[100] = char(0xC3);
  text[101] = char(0xA9);
  QBuffer late;
  // The extra byte lands at offset 65536, the first one outside the window, so the UTF-8 é at 100
  // decides the result.
  late.setData(text + "\xE9");
  late.open(QIODevice::ReadOnly);
  // The device starts at 3 and must be back at 3 after detection.
  late.seek(3);
  EXPECT_EQ(DetectEncoding(&late, TEncoding::ANSI), TEncoding::UTF8);
  EXPECT_EQ(late.pos(), 3);
  text[200] = char(0x80); // not a lead byte
  QBuffer early;
  early.setData(text);
  early.open(QIODevice::ReadOnly);
  // A byte inside the window that cannot start a sequence rules out UTF-8, so the default comes
  // back.
  EXPECT_EQ(DetectEncoding(&early, TEncoding::ANSI), TEncoding::ANSI);
  // A null device yields the default.
  EXPECT_EQ(DetectEncoding(nullptr, TEncoding::UTF8), TEncoding::UTF8);
}

TEST(Funcs, EncodingsRoundTrip)
{
  const QString text = QStringLiteral("Gr\u00fc\u00dfe \u20ac \u2014 \U0001F600");
  // Each Unicode encoding must round-trip text that includes a character outside the BMP.
  // Detection on the text with its mark prepended must name the encoding and report the mark's
  // size as the preamble.
  for (const TEncoding e : {TEncoding::UTF8, TEncoding::UTF16LE, TEncoding::UTF16BE}) {
    const QByteArray bytes = TEncodingHelper::GetBytes(text, e);
    EXPECT_EQ(TEncodingHelper::GetString(bytes, e), text);
    qsizetype pre = 0;
    EXPECT_EQ(DetectEncoding(TEncodingHelper::GetPreamble(e) + bytes, pre, TEncoding::ANSI), e);
    EXPECT_EQ(pre, TEncodingHelper::GetPreamble(e).size());
  }
  // UTF-16BE puts the high byte first, so € U+20AC becomes 20 AC.
  EXPECT_EQ(TEncodingHelper::GetBytes(QStringLiteral("A\u00e9\u20ac"), TEncoding::UTF16BE),
            Bytes({0, 'A', 0, 0xE9, 0x20, 0xAC}));
  // ANSI is Windows-1252: the 80..9F row holds the euro sign and typographic quotes.
  EXPECT_EQ(TEncodingHelper::GetString(Bytes({'a', 0x80, 0x93, 0xE9, 0x81}), TEncoding::ANSI),
            QStringLiteral("a\u20ac\u201c\u00e9\u0081"));
  // A character with no ANSI code becomes '?'.
  EXPECT_EQ(TEncodingHelper::GetBytes(QStringLiteral("\u20ac\u00e9\u0416"), TEncoding::ANSI),
            Bytes({0x80, 0xE9, '?'}));
  // A mark is decoded, not skipped; an odd trailing byte becomes a replacement character.
  EXPECT_EQ(TEncodingHelper::GetString(Bytes({0xEF, 0xBB, 0xBF, 'x'}), TEncoding::UTF8),
            QStringLiteral("\ufeffx"));
  EXPECT_EQ(TEncodingHelper::GetString(Bytes({'a', 0, 'b'}), TEncoding::UTF16LE),
            QStringLiteral("a\ufffd"));
  // ANSI has no mark, so prepending its preamble adds nothing.
  EXPECT_TRUE(TEncodingHelper::GetPreamble(TEncoding::ANSI).isEmpty());
}

namespace {
// The virtual destructor makes Base polymorphic, which a check on the dynamic type such as
// IsKindOf needs.
struct Base
{
  virtual ~Base() = default;
};
struct Derived : Base
{
};
} // namespace

TEST(Funcs, IsKindOf)
{
  Derived d;
  Base b;
  // IsKindOf is true for the object's own type and for any base. It is false for a base object
  // tested as Derived, and false for null.
  EXPECT_TRUE(IsKindOf<Base>(static_cast<Base*>(&d)));
  EXPECT_TRUE(IsKindOf<Derived>(static_cast<Base*>(&d)));
  EXPECT_FALSE(IsKindOf<Derived>(&b));
  EXPECT_FALSE(IsKindOf<Base>(static_cast<Base*>(nullptr)));
  EXPECT_FALSE(IsKindOf<Base>(reinterpret_cast<Base*>(uintptr_t(4096))));

  QBuffer buf;
  QObject plain;
  // The overload taking a QMetaObject follows Qt's class chain: QBuffer derives from QIODevice,
  // which derives from QObject.
  EXPECT_TRUE(IsKindOf(&buf, &QIODevice::staticMetaObject));
  EXPECT_TRUE(IsKindOf(&buf, &QObject::staticMetaObject));
  EXPECT_FALSE(IsKindOf(&plain, &QIODevice::staticMetaObject));
  EXPECT_FALSE(IsKindOf(nullptr, &QObject::staticMetaObject));
}

TEST(Funcs, OutputDebugStringWraps)
{
  const QString big = QStringLiteral("x").repeated(5);
  // Wrapping breaks at the last space within wrap characters. For example, alpha beta gamma at 10
  // breaks after alpha, and the remaining beta gamma fits exactly. Line breaks in an unwrapped
  // text come out as CRLF, whether they were LF, CR or already CRLF.
  const struct
  {
    QString text;
    qsizetype wrap;
    QStringList want;
  } cases[] = {
      {QStringLiteral("Swap"), 2147483647, {QStringLiteral("Swap")}},
      {QStringLiteral("a\nb"), 2147483647, {QStringLiteral("a\r\nb")}},
      {QStringLiteral("a\r\nb"), 2147483647, {QStringLiteral("a\r\nb")}},
      {QStringLiteral("a\rb\n\nc"), 2147483647, {QStringLiteral("a\r\nb\r\n\r\nc")}},
      {QStringLiteral("alpha beta gamma"),
       10,
       {QStringLiteral("alpha"), QStringLiteral("beta gamma")}},
      // no space within the wrap length: cut hard
      {QStringLiteral("abcdefghijkl"),
       5,
       {QStringLiteral("abcde"), QStringLiteral("fghij"), QStringLiteral("kl")}},
      // a line break before the last space cuts there
      {QStringLiteral("ab\ncd ef gh"), 8, {QStringLiteral("ab"), QStringLiteral("cd ef gh")}},
      // trailing spaces and control characters of a piece are dropped
      {QStringLiteral("ab \t  cdefgh"), 6, {QStringLiteral("ab"), QStringLiteral("cdefgh")}},
      {QString(), 10, {QString()}},
      {big, 0, {big}}, // no wrapping below 1 (and no endless loop)
      {big, -1, {big}},
  };
  for (const auto& c : cases) {
    // A fresh capture per case starts with no lines and restores the hook when the iteration ends.
    CaptureOutput out;
    Funcs::OutputDebugString(c.text, c.wrap);
    EXPECT_EQ(out.lines, c.want) << qPrintable(c.text) << " / " << c.wrap;
  }
}
