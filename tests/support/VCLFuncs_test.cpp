/*
 * Checks the colour helpers: the colour identifier table, ColorStr for writing text and ColorVal
 * for reading it back. Also covers MulDiv rounding, the names given to cursor values, and nested
 * wait cursors. Colour values pack red in the low byte, then green, then blue, so red is 0x0000FF.
 */
#include "support/VCLFuncs.h"
#include <QColor>
#include <QCursor>
#include <QGuiApplication>
#include <gtest/gtest.h>

using namespace Brightloom;

TEST(ColorTable, HasItsRowsInOrderAndWebColoursMatchTheirKeywords)
{
  int n = 0;
  // ColorIdents returns the table and reports its row count through n.
  const TColorIdent* ids = ColorIdents(n);
  ASSERT_EQ(n, 186);
  EXPECT_EQ(QString::fromUtf16(ids[0].Name), u"clBlack");
  EXPECT_EQ(QString::fromUtf16(ids[19].Name), u"clMedGray");
  EXPECT_EQ(QString::fromUtf16(ids[20].Name), u"clDefault");
  EXPECT_EQ(QString::fromUtf16(ids[52].Name), u"clAliceblue");
  EXPECT_EQ(QString::fromUtf16(ids[185].Name), u"clNull");
  QStringList web;
  // Rows 52 to 184 are web colours, apart from three extra names that are skipped. Each web name
  // without its "cl" prefix, lowercased, must be a colour Qt knows, with the same red, green and
  // blue.
  for (int i = 52; i < 185; ++i) {
    const QString name = QString::fromUtf16(ids[i].Name);
    if (name == u"clLtGray" || name == u"clDkGray" || name == u"clLegacySkyBlue") continue;
    web << name;
    const QColor c(name.mid(2).toLower());
    ASSERT_TRUE(c.isValid()) << name.toStdString();
    EXPECT_EQ(ids[i].Value, c.red() | c.green() << 8 | c.blue() << 16) << name.toStdString();
  }
  // 133 rows minus the 3 skipped names leaves 130 web colours.
  EXPECT_EQ(web.size(), 130);
  QStringList sorted = web;
  sorted.sort();
  // Comparing the names with a sorted copy shows that the web rows are in alphabetical order.
  EXPECT_EQ(web, sorted);
}

TEST(ColorStr, FirstMatchingRowNamesTheColour)
{
  const struct
  {
    TColor color;
    const char16_t* text;
  } cases[] = {
      {0x000000, u"clBlack"},
      {0x808080, u"clGray"},
      {0xC0C0C0, u"clSilver"},
      {0xFF00FF, u"clFuchsia"},
      {0xFFFF00, u"clAqua"},
      {0xF0CAA6, u"clSkyBlue"},
      {0x0000FF, u"clRed"},
      {0x4F4F2F, u"clDarkslategray"},
      {clNone, u"clNone"},
      {clDefault, u"clDefault"},
      {int32_t(0xFF00000F), u"clBtnFace"},
      {int32_t(0xFF00001E), u"clMenuBar"},
      {0x123456, u"$00123456"},
      {int32_t(0xFF000019), u"$FF000019"},
      {int32_t(0x80ABCDEF), u"$80ABCDEF"},
  };
  for (const auto& c : cases) EXPECT_EQ(ColorStr(c.color), QString::fromUtf16(c.text));
}

TEST(ColorVal, ReadsIdentifiersHashFormsAndIntegers)
{
  const struct
  {
    const char16_t* text;
    TColor color;
  } cases[] = {
      {u"clRed", 255},     {u"CLRED", 255},        {u"clgrey", 0x808080},
      {u"#FF0000", 255},   {u"#ff8040", 0x4080FF}, {u"#F00", 255},
      {u"#abc", 0xCCBBAA}, {u"$000000FF", 255},    {u"0x0000FF", 255},
      {u"0XFF", 255},      {u"255", 255},          {u"-1", -1},
      {u"$FFFFFFFF", -1},  {u"clNull", 0},         {u"clLegacySkyBlue", 0xF0CAA6},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ColorVal(QString::fromUtf16(c.text)), c.color)
        << QString::fromUtf16(c.text).toStdString();
}

TEST(ColorVal, RaisesTheConversionErrorNamingTheText)
{
  // The failures include names without the "cl" prefix, hash forms of the wrong length, more than
  // eight hex digits, a leading space and a decimal number too large for 32 bits.
  for (const char16_t* t : {u"", u"Crimsonish", u"cl255", u"#FF00", u"#GG0000", u"#FF00001", u"$",
                            u"$123456789", u"0x", u"12a", u" 12", u"99999999999", u"Red"}) {
    try {
      ColorVal(QString::fromUtf16(t));
      ADD_FAILURE() << "no error for " << QString::fromUtf16(t).toStdString();
    } catch (const EConvertError& e) {
      EXPECT_TRUE(e.Message().contains(QString::fromUtf16(t)));
    }
  }
}

TEST(ColorVal, RoundTripsEveryTextColorStrWrites)
{
  int n = 0;
  const TColorIdent* ids = ColorIdents(n);
  // The round trip compares values, not names, because ColorStr writes the first row that has a
  // given value.
  for (int i = 0; i < n; ++i) EXPECT_EQ(ColorVal(ColorStr(ids[i].Value)), ids[i].Value);
  for (TColor c : {0x010203, int32_t(0xFFFFFFFF), 0x7FFFFFFF}) EXPECT_EQ(ColorVal(ColorStr(c)), c);
}

TEST(MulDiv, RoundsHalvesAwayFromZeroAndReportsFailure)
{
  const struct
  {
    // Halves round away from zero: 5 × 1 / 2 = 2.5 gives 3, and −7 / −2 = 3.5 gives 4. A zero
    // divisor returns −1, and so does a result beyond 32 bits, such as 2147483647 × 2. The middle
    // product itself may exceed 32 bits, so 2147483647 × 2 / 2 succeeds.
    int a, b, c, want;
  } cases[] = {{1024, 144, 96, 1536}, {5, 1, 2, 3},           {-5, 1, 2, -3},
               {5, -1, 2, -3},        {7, 1, 3, 2},           {8, 1, 3, 3},
               {1, 1, 0, -1},         {2147483647, 2, 1, -1}, {2147483647, 2, 2, 2147483647},
               {-7, 1, -2, 4}};
  for (const auto& c : cases)
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

TEST(Cursors, NamesCoverTheTableAndCustomValues)
{
  // Values with no name, such as −5, −23 or a positive number, are written as "Custom[n]".
  const std::pair<TCursor, const char*> cases[] = {
      {0, "Default"},     {-1, "None"},         {-2, "Arrow"},      {-5, "Custom[-5]"},
      {-6, "Size NE/SW"}, {-9, "Size W/E"},     {-11, "HourGlass"}, {-17, "SQL Wait"},
      {-22, "SizeAll"},   {-23, "Custom[-23]"}, {1, "Custom[1]"}};
  for (auto [c, name] : cases) EXPECT_EQ(CursorName(c), QString::fromLatin1(name));
}

TEST(Cursors, BeginAndEndWaitNestAndTraceTheirChanges)
{
  QStringList lines;
  const auto saved = Types::OutputDebugString;
  Types::OutputDebugString = [&](const QString& s) { lines << s; };
  {
    // BeginWait pushes the previous cursor onto CursorStack, sets the screen cursor and installs a
    // Qt override cursor. The returned handle keeps that state alive.
    IWaitCursor outer = BeginWait(crHourGlass);
    EXPECT_EQ(ScreenCursor(), crHourGlass);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    IWaitCursor sql = BeginWait(crSQLWait); // not honoured: the shape stays
    EXPECT_EQ(ScreenCursor(), crHourGlass);
    // Both BeginWait calls are on the stack, even though the second did not change the shape.
    EXPECT_EQ(CursorStack->size(), 2u);
    // Each EndWait pops one entry and returns true.
    EXPECT_TRUE(EndWait());
    sql.reset();
    EXPECT_TRUE(EndWait());
    // The second EndWait empties the stack, and CursorStack becomes null.
    EXPECT_FALSE(CursorStack);
    EXPECT_EQ(ScreenCursor(), crHourGlass); // the caller's handle still holds it
  }
  // Destroying the outer handle restores the default cursor and removes the Qt override.
  EXPECT_EQ(ScreenCursor(), crDefault);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // With no stack left, EndWait returns false.
  EXPECT_FALSE(EndWait());
  Types::OutputDebugString = saved;
  // The hook collects the trace lines from the whole sequence, in the order they were written.
  EXPECT_EQ(lines, QStringList({"Setting cursor to HourGlass (Old = Default)",
                                "Setting cursor to HourGlass (Old = HourGlass)",
                                "Restoring cursor to HourGlass", "Cursor Stack is Empty",
                                "Restoring cursor to Default"}));
}
