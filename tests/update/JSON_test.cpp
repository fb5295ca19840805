/*
 * Tests the TJSON reader: encoding detection, which documents it accepts, its size limit, how
 * elements are found and typed, and the conversions TryGetWord, TryGetDateTime and
 * TryGetTimeStamp. Documents are loaded from a QBuffer through Load. LoadError turns a parse
 * exception into its message, so a table can compare outcomes. Messages name the class of the
 * device read from, such as QBuffer or QTemporaryFile. The date tests run once per test time zone
 * and build expected values with At.
 */
#include "common/ScopedTZ.h"
#include "update/JSON.h"
#include <QBuffer>
#include <QFile>
#include <QTemporaryFile>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

using namespace Corvane;
using Brightloom::TDateTime;

namespace {

// Each UTF-16 unit is written as two bytes in the chosen order, with no byte order mark.
QByteArray Utf16(const QString& s, bool bigEndian)
{
  QByteArray out;
  for (const QChar c : s) {
    const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
    out += bigEndian ? QByteArray{1, hi} + lo : QByteArray{1, lo} + hi;
  }
  return out;
}

std::unique_ptr<TJSON> Load(const QByteArray& bytes)
{
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  // The buffer ends with this function, so the document must be read whole while TJSON is
  // constructed.
  return std::make_unique<TJSON>(&buffer);
}

QString LoadError(const QByteArray& bytes)
{
  try {
    // Only EJSONParseException is caught; any other exception leaves the test.
    Load(bytes);
  } catch (const EJSONParseException& e) {
    return e.Message();
  }
  return QStringLiteral("loaded");
}

TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0)
{
  Brightloom::TDate date = 0;
  Brightloom::TTime time = 0;
  EXPECT_TRUE(Brightloom::TryEncodeDate(y, m, d, date));
  EXPECT_TRUE(Brightloom::TryEncodeTime(h, n, s, 0, time));
  return Brightloom::ComposeDateTime(date, time);
}

} // namespace

TEST(JSONLoading, EncodingsAndByteOrderMarks)
{
  const QString text = QStringLiteral(" {\"Name\":\"Gr\u00fc\u00dfe \u20ac\",\"N\":1}");
  const struct
  {
    const char* what;
    QByteArray bytes;
    bool loads;
  } cases[] = {
      {"UTF-8", text.toUtf8(), true},
      {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), true},
      {"UTF-16LE with mark", QByteArray("\xFF\xFE") + Utf16(text, false), true},
      {"UTF-16BE with mark", QByteArray("\xFE\xFF") + Utf16(text, true), true},
      {"UTF-16LE without mark is read as UTF-8", Utf16(text, false), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.loads) {
      // Without a mark no UTF-16 is detected, and the bytes fail as UTF-8 JSON.
      EXPECT_EQ(LoadError(c.bytes), QStringLiteral("Invalid JSON in QBuffer"));
      continue;
    }
    const auto doc = Load(c.bytes);
    QString name;
    EXPECT_TRUE(doc->TryGetString(QStringLiteral("Name"), name));
    EXPECT_EQ(name, QStringLiteral("Gr\u00fc\u00dfe \u20ac"));
    // A loaded document is marked read-only.
    EXPECT_TRUE(doc->ReadOnly);
  }
  // An explicit encoding overrides the detection.
  QBuffer latin;
  latin.setData(Utf16(text, true));
  latin.open(QIODevice::ReadOnly);
  // Given UTF16BE, the big-endian bytes load without a mark.
  TJSON doc(&latin, Brightloom::TEncoding::UTF16BE);
  uint32_t n = 0;
  EXPECT_TRUE(doc.TryGetWord(QStringLiteral("N"), n));
}

TEST(JSONLoading, WhatLoadsAndWhatNot)
{
  const struct
  {
    const char* text;
    bool loads;
  } cases[] = {{"{}", true},           {"  \r\n\t{\"a\":1}", true},
               {"[1,2]", true},        {"42", false},
               {"\"text\"", false},    {"", false},
               {"   ", false},         {"{", false},
               {"{\"a\":1} x", false}, {"[1,2] x", false},
               {"{'a':1}", false},     {"null", false},
               {"{\"a\":1,}", false}};
  // Only an object or an array is accepted at the top, with nothing but blanks around it. Scalars,
  // null, empty text, trailing text, single quotes and a trailing comma are refused.
  for (const auto& c : cases)
    EXPECT_EQ(LoadError(QByteArray(c.text)) == QStringLiteral("loaded"), c.loads) << c.text;
  EXPECT_EQ(LoadError("42"), QStringLiteral("Invalid JSON in QBuffer"));
  // A member named twice at any depth: readers keeping the first or the last would disagree.
  const std::pair<const char*, const char*> repeated[] = {
      {R"({"s":"x","s":"y"})", "s"},
      {R"({"FileInfo":{"ProductVersion":"9.99","ProductVersion":"1.10"}})", "ProductVersion"},
      {R"({"o":{"k":1,"q":[{"k":5,"k":6}]}})", "k"},
      {R"([{"a":1},{"a":2,"b":1,"a":3}])", "a"},
  };
  for (const auto& [text, name] : repeated)
    EXPECT_EQ(LoadError(text), QStringLiteral("Duplicate member \"%1\" in QBuffer").arg(name))
        << text;
  // The same name in sibling objects or at other depths is no repeat.
  for (const char* text : {R"({"k":{"k":{"k":1}},"o":{"k":2}})", R"([{"a":1},{"a":2}])"})
    EXPECT_EQ(LoadError(text), QStringLiteral("loaded")) << text;

  const auto doc = Load("[1,2]");
  TJSONElement* e = nullptr;
  // A named lookup on a top-level array fails, while the empty name returns the root element
  // itself.
  EXPECT_FALSE(doc->TryGetElement(QStringLiteral("LastUpdate"), e));
  ASSERT_TRUE(doc->TryGetElement(QString(), e));
  EXPECT_TRUE(e->JV->is_array());
}

TEST(JSONLoading, ReadsFromTheStartAndRefusesLargeReplies)
{
  QBuffer buffer;
  buffer.setData("{\"a\":\"b\"}");
  buffer.open(QIODevice::ReadOnly);
  // The position is ignored; reading starts at the buffer's first byte.
  buffer.seek(5);
  TJSON doc(&buffer);
  QString a;
  EXPECT_TRUE(doc.TryGetString(QStringLiteral("a"), a));
  EXPECT_EQ(a, QStringLiteral("b"));

  // The wrapper adds 8 bytes, {"a":" and "}. So big is MaxJSONSize + 8 bytes and is refused, while
  // fits is exactly MaxJSONSize bytes and loads.
  QByteArray big = "{\"a\":\"" + QByteArray(MaxJSONSize, 'x') + "\"}";
  EXPECT_EQ(LoadError(big), QStringLiteral("Invalid JSON in QBuffer"));
  QByteArray fits = "{\"a\":\"" + QByteArray(MaxJSONSize - 8, 'x') + "\"}";
  EXPECT_EQ(LoadError(fits), QStringLiteral("loaded"));

  QTemporaryFile file;
  ASSERT_TRUE(file.open());
  file.write("42");
  file.flush();
  try {
    TJSON bad(&file);
    // Reaching this line means the scalar document loaded.
    FAIL();
  } catch (const EJSONParseException& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Invalid JSON in QTemporaryFile"));
  }
}

TEST(JSONElements, LookupsAndValueKinds)
{
  const auto doc =
      Load(R"({"s":"x","n":1.5,"z":null,"t":true,"o":{"in":"y"},"a":[1],"S":"upper"})");
  TJSONElement *e1 = nullptr, *e2 = nullptr;
  ASSERT_TRUE(doc->TryGetElement(QStringLiteral("o"), e1));
  ASSERT_TRUE(doc->TryGetElement(QStringLiteral("o"), e2));
  // Looking up the same name twice gives the same element object, which knows its name and its
  // root document.
  EXPECT_EQ(e1, e2);
  EXPECT_EQ(e1->FName, QStringLiteral("o"));
  EXPECT_EQ(e1->Root, doc.get());
  QString s;
  EXPECT_TRUE(e1->TryGetString(QStringLiteral("in"), s));
  // Lookups from the root see only top-level members, and a dotted path is not followed. A failed
  // lookup sets the pointer to nullptr.
  EXPECT_FALSE(doc->TryGetElement(QStringLiteral("in"), e2));
  EXPECT_FALSE(doc->TryGetElement(QStringLiteral("o.in"), e2));
  EXPECT_EQ(e2, nullptr);

  // Names are case-sensitive, so S and s are distinct members.
  EXPECT_TRUE(doc->TryGetString(QStringLiteral("S"), s));
  EXPECT_EQ(s, QStringLiteral("upper"));
  EXPECT_TRUE(doc->TryGetString(QStringLiteral("s"), s));
  EXPECT_EQ(s, QStringLiteral("x"));
  s = QStringLiteral("old");
  // A failed TryGetString clears the output, whatever kind of value caused the failure.
  for (const char* name : {"n", "z", "t", "o", "missing"}) {
    EXPECT_FALSE(doc->TryGetString(QString::fromLatin1(name), s)) << name;
    EXPECT_EQ(s, QString());
  }

  ASSERT_TRUE(doc->TryGetElement(QStringLiteral("n"), e1));
  EXPECT_TRUE(e1->IsNumber());
  EXPECT_FALSE(e1->IsString());
  EXPECT_EQ(e1->AsNumber(), 1.5);
  EXPECT_THROW(e1->AsString(), EJSONException);
  ASSERT_TRUE(doc->TryGetElement(QStringLiteral("z"), e1));
  EXPECT_TRUE(e1->IsNull());
  EXPECT_THROW(e1->AsNumber(), EJSONException);

  ASSERT_TRUE(doc->TryGetElement(QStringLiteral("a"), e1));
  try {
    // On an array, a named lookup throws rather than returning false, and the message names both
    // the name and the array.
    e1->TryGetElement(QStringLiteral("x"), e2);
    FAIL();
  } catch (const EJSONException& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Cannot extract simple element \"x\" from array \"a\""));
  }
}

TEST(JSONElements, ReadabilityChecks)
{
  TJSON empty;
  QString s;
  EXPECT_FALSE(empty.TryGetString(QStringLiteral("a"), s));
  // A default TJSON holds an empty object, so reads from it fail without throwing.
  ASSERT_NE(empty.JV, nullptr);
  EXPECT_TRUE(empty.JV->is_object());
  // Setting WriteOnly makes any read throw.
  empty.WriteOnly = true;
  try {
    empty.TryGetString(QStringLiteral("a"), s);
    FAIL();
  } catch (const EJSONException& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("JSON instance is not readable!"));
  }
}

TEST(JSONElements, TryGetWord)
{
  const auto doc = Load(R"({"s":"123","n":123,"f":123.0,"e":1e3,"neg":-1,"max":4294967295,
      "over":4294967296,"sover":"4294967296","huge":18446744073709551615,"text":"12a",
      "empty":"","z":null,"b":true,"sneg":"-1","frac":1.5,"mz":-0})");
  const struct
  {
    const char* name;
    bool ok;
    uint32_t value;
  } cases[] = {{"s", true, 123},      {"n", true, 123},    {"f", false, 0},
               {"e", false, 0},       {"neg", false, 0},   {"max", true, 4294967295u},
               {"over", false, 0},    {"sover", false, 0}, {"huge", false, 0},
               {"text", false, 0},    {"empty", false, 0}, {"z", false, 0},
               {"b", false, 0},       {"sneg", false, 0},  {"frac", false, 0},
               {"missing", false, 0}, {"mz", true, 0}};
  // Only unsigned integers up to 4294967295 pass, as a number or a digit string. 123.0 and 1e3 are
  // refused though whole, and -0 reads as 0.
  for (const auto& c : cases) {
    // v starts at 77 and afterwards holds the value or 0, so a failure also clears it.
    uint32_t v = 77;
    EXPECT_EQ(doc->TryGetWord(QString::fromLatin1(c.name), v), c.ok) << c.name;
    EXPECT_EQ(v, c.value) << c.name;
  }
}

namespace {

class JSONDates : public ZoneTest
{
};

} // namespace

TEST_P(JSONDates, TryGetDateTime)
{
  const auto doc =
      Load(R"({"s":"1700000000","n":1700000000,"nf":1699999999.5,"z":"2024-05-01T12:00:00Z",
      "l":"2024-05-01T12:00:00","d":"01-05-2024 12:00","bad":"31-02-2024 12:00","t":true,"nul":null,
      "neg":-2209334400,"txt":"soon","huge":1e300})");
  // 1700000000 seconds after the epoch is 22:13:20 UTC on 14 November 2023. Results are local, so
  // the winter offset is added.
  const TDateTime nov = At(2023, 11, 14, 22 + WinterOffset(), 13, 20);
  const struct
  {
    const char* name;
    bool ok;
    double value;
  } cases[] = {{"s", true, nov},
               {"n", true, nov},
               {"nf", true, nov},
               {"z", true, At(2024, 5, 1, 12 + SummerOffset())},
               {"l", true, At(2024, 5, 1, 12)},
               {"d", true, At(2024, 5, 1, 12)},
               {"bad", false, 0},
               {"t", false, 0},
               {"nul", false, 0},
               {"neg", false, 0},
               {"txt", false, 0},
               {"huge", false, 0},
               {"missing", false, 0}};
  // nf's half second rounds up to the same value as n. A text with a zone is converted to local
  // time, one without a zone is kept, and dd-mm-yyyy HH:nn is accepted. A failure leaves v at 0.
  for (const auto& c : cases) {
    TDateTime v = 99;
    EXPECT_EQ(doc->TryGetDateTime(QString::fromLatin1(c.name), v), c.ok) << c.name;
    EXPECT_NEAR(v, c.value, 1e-9) << c.name;
  }
}

TEST_P(JSONDates, TimeStampTextForms)
{
  const struct
  {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"12:34", true, At(1899, 12, 30, 12, 34)},
      {"12:34:56", true, At(1899, 12, 30, 12, 34, 56)},
      {"20240501", true, At(2024, 5, 1)},
      {"20241301", false, 0},
      {"01-05-2024 12:00", true, At(2024, 5, 1, 12)},
      {"01-05-2024 12:00:30", true, At(2024, 5, 1, 12, 0, 30)},
      {"31-02-2024 12:00", false, 0},
      {"01-05-2024 24:00", false, 0},
      {"1x:00", false, 0},
      {"12:60", false, 0},
      {"", false, 0},
      {"abcd", false, 0},
      {"2024-05-01T12:00:00", true, At(2024, 5, 1, 12)},
      {"01-05-2024T12:00", false, 0},
      {"not a date at all", false, 0},
  };
  // A time alone falls on 30 December 1899, the TDateTime zero day. The compact yyyymmdd and
  // dd-mm-yyyy forms are checked for valid dates and times. An ISO date with T is read, but a
  // dd-mm-yyyy date with T is not.
  for (const auto& c : cases) {
    TDateTime v = 99;
    EXPECT_EQ(TryGetTimeStamp(QString::fromLatin1(c.text), v), c.ok) << c.text;
    // After a failed parse, the output is not checked.
    if (c.ok) {
      EXPECT_NEAR(v, c.value, 1e-9) << c.text;
    }
  }
  TDateTime v = 0;
  // A signed number is read as seconds from the epoch: -86400 is midnight on 31 December 1969 UTC,
  // seen in local winter time.
  ASSERT_TRUE(TryGetTimeStamp(QStringLiteral("-86400"), v));
  EXPECT_NEAR(v, At(1969, 12, 31) + WinterOffset() / 24.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Zones, JSONDates, ::testing::Values(CentralEurope, EastCoast));
