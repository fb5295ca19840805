/*
 * Checks HashLittle against the lookup3 reference values, and checks the string comparers built on
 * it. TStringComparer converts each string with its first hook before hashing or comparing, and
 * TCaseInsensitiveComparer must serve as both hash and equality of a std::unordered_map.
 */
#include "support/Generics.h"
#include <gtest/gtest.h>
#include <unordered_map>

using namespace Brightloom;

TEST(Generics, Lookup3ReferenceValues)
{
  // Published test values of lookup3's hashlittle.
  EXPECT_EQ(HashLittle("", 0, 0), 0xdeadbeefu);
  EXPECT_EQ(HashLittle("", 0, 0xdeadbeef), 0xbd5b7ddeu);
  EXPECT_EQ(HashLittle("Four score and seven years ago", 30, 0), 0x17770551u);
  EXPECT_EQ(HashLittle("Four score and seven years ago", 30, 1), 0xcd628161u);
}

TEST(Generics, StringComparerDefaultsAndHooks)
{
  const TStringComparer exact([](const QString& s) { return s; });
  const QString v = QStringLiteral("abc");
  // The default hash runs HashLittle with seed 0 over the UTF-16 code units of the converted text:
  // abc is 3 units, hence 6 bytes.
  EXPECT_EQ(uint32_t(exact.GetHashCode(v)), HashLittle(u"abc", 6, 0));
  EXPECT_TRUE(exact.Equals(v, QStringLiteral("abc")));
  EXPECT_FALSE(exact.Equals(v, QStringLiteral("ABC")));

  const TStringComparer hooked(
      [](const QString& s) { return s.trimmed(); },
      [](const QString& s) { return int32_t(s.size()); },
      [](const QString& l, const QString& r) { return l.size() == r.size(); });
  // The conversion runs before the hash hook: "  abcd " is trimmed to abcd, size 4. Equals
  // likewise compares " ab" and "xy " as ab and xy, both of size 2.
  EXPECT_EQ(hooked.GetHashCode(QStringLiteral("  abcd ")), 4); // converted first
  EXPECT_TRUE(hooked.Equals(QStringLiteral(" ab"), QStringLiteral("xy ")));
}

TEST(Generics, CaseInsensitiveComparerAsDictionaryKey)
{
  const auto cmp = TCaseInsensitiveComparer::Create();
  const struct
  {
    const char16_t *a, *b;
    bool equal;
  } cases[] = {
      {u"DebugLevel", u"DEBUGLEVEL", true},
      {u"\u00e9t\u00e9", u"\u00c9T\u00c9", true},
      {u"stra\u00dfe", u"STRASSE", true},
      {u"a", u"b", false},
      {u"", u"", true},
  };
  for (const auto& c : cases) {
    const QString a = QString::fromUtf16(c.a), b = QString::fromUtf16(c.b);
    EXPECT_EQ(cmp.Equals(a, b), c.equal) << qPrintable(a) << " " << qPrintable(b);
    if (c.equal) {
      // Equal keys must hash alike, or a hash map would look them up in different buckets.
      EXPECT_EQ(cmp.GetHashCode(a), cmp.GetHashCode(b)) << qPrintable(a);
    }
  }
  // The comparer is passed as both hasher and key-equality, with 8 initial buckets. Both spellings
  // land on one key, and the second assignment overwrites the first.
  std::unordered_map<QString, int, TCaseInsensitiveComparer, TCaseInsensitiveComparer> map(8, cmp,
                                                                                           cmp);
  map[QStringLiteral("AutoUpdate")] = 1;
  map[QStringLiteral("AUTOUPDATE")] = 2;
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at(QStringLiteral("autoupdate")), 2);
}
