/*
 * Checks the static QStringList helpers in TStrArrHelper, covering search, insertion and bounds,
 * together with the TStrHelper string tests EndsWith and IsEmpty.
 */
#include "support/StringHelper.h"
#include "support/Types.h"
#include <gtest/gtest.h>

using namespace Brightloom;

TEST(StringHelper, ArrayIndexOfAddContains)
{
  // "x" appears at both 0 and 2, so the start index decides which occurrence IndexOf finds.
  QStringList a{QStringLiteral("x"), QStringLiteral("Y"), QStringLiteral("x")};
  const struct
  {
    const char* s;
    bool caseSensitive;
    qsizetype start, want;
  } cases[] = {
      {"x", true, 0, 0},  {"x", true, 1, 2},  {"X", true, 0, -1},  {"X", false, 0, 0},
      {"y", false, 0, 1}, {"x", true, 3, -1}, {"x", true, 99, -1}, {"z", false, 0, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TStrArrHelper::IndexOf(a, QString::fromLatin1(c.s), c.caseSensitive, c.start), c.want)
        << c.s << " " << c.caseSensitive << " " << c.start;
  // Only a negative start is an error.
  EXPECT_THROW(TStrArrHelper::IndexOf(a, QStringLiteral("x"), true, -1), ERangeError);

  QStringList b{QStringLiteral("x")};
  // Add searches case-sensitively and appends only when nothing matches. In both cases it returns
  // the index of the match or of the new entry.
  EXPECT_EQ(TStrArrHelper::Add(b, QStringLiteral("X")), 1); // case counts: appended
  EXPECT_EQ(TStrArrHelper::Add(b, QStringLiteral("x")), 0); // found
  EXPECT_EQ(b.size(), 2);
  // Append adds even when the string is already present, and returns the new entry's index, which
  // here is 2.
  EXPECT_EQ(TStrArrHelper::Append(b, QStringLiteral("x")), 2);

  const QStringList c{QStringLiteral("x"), QStringLiteral("\u00e9")};
  EXPECT_TRUE(TStrArrHelper::Contains(c, QStringLiteral("X"), false));
  EXPECT_FALSE(TStrArrHelper::Contains(c, QStringLiteral("X"), true));
  EXPECT_FALSE(TStrArrHelper::Contains(c, QStringLiteral("\u00c9"), false)); // ASCII letters only
  EXPECT_TRUE(TStrArrHelper::Contains(c, QStringLiteral("\u00e9"), true));
  // An empty list contains nothing, not even the empty string.
  EXPECT_FALSE(TStrArrHelper::Contains(QStringList(), QString(), false));
}

TEST(StringHelper, ArrayBasicsAndTextEndsWith)
{
  const QStringList a{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
  EXPECT_EQ(TStrArrHelper::Count(a), 3);
  // GetHIGH is size − 1, so an empty list gives −1.
  EXPECT_EQ(TStrArrHelper::GetHIGH(a), 2);
  EXPECT_TRUE(TStrArrHelper::ValidIndex(a, 2));
  EXPECT_FALSE(TStrArrHelper::ValidIndex(a, 3));
  EXPECT_EQ(TStrArrHelper::Join(a, QStringLiteral(", ")), QStringLiteral("a, b, c"));
  EXPECT_EQ(TStrArrHelper::GetHIGH(QStringList()), -1);

  const struct
  {
    const char *s, *tail;
    bool ignoreCase, want;
  } cases[] = {
      {"photo.JPG", "", false, true},    {"", "", true, true},
      {"photo.JPG", ".jpg", true, true}, {"photo.JPG", ".jpg", false, false},
      {"jpg", "a.jpg", true, false},     {"photo.JPG", ".JPG", false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(
        TStrHelper::EndsWith(QString::fromLatin1(c.s), QString::fromLatin1(c.tail), c.ignoreCase),
        c.want)
        << c.s << " " << c.tail;
  EXPECT_TRUE(TStrHelper::IsEmpty(QString()));
  // IsEmpty does not trim whitespace, so a single space counts as non-empty.
  EXPECT_FALSE(TStrHelper::IsEmpty(QStringLiteral(" ")));
}
