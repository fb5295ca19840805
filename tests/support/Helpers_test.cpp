/*
 * Tests clamping with Range, inclusive Between, and TryParse, which accepts either decimal
 * separator under any locale. It also covers the TSize value type with its range-checked area, the
 * recursive owner-checked TObjectLock, the byte-array and stream helpers, and the QObject kind and
 * notification helpers. Most cases are tables run through EXPECT so every failing row is reported.
 */
#include "support/Helpers.h"
#include <QBuffer>
#include <QLocale>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <thread>

using namespace Brightloom;

TEST(Helpers, RangeTestsMinFirst)
{
  const struct
  {
    int32_t v, lo, hi, want;
  } cases[] = {
      {15, 0, 10, 10},
      {-3, 0, 10, 0},
      {7, 0, 10, 7},
      {0, 0, 10, 0},
      {10, 0, 10, 10},
      // Min > Max: below Min gives Min, anything else gives Max
      {5, 10, 0, 10},
      {-1, 10, 0, 10},
      {10, 10, 0, 0},
      {11, 10, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Range(c.v, c.lo, c.hi), c.want) << c.v << " in " << c.lo << ".." << c.hi;
    // Each row also runs through the int64 and long double overloads, so all three must pick the
    // bound the same way.
    EXPECT_EQ(Range(int64_t(c.v), int64_t(c.lo), int64_t(c.hi)), c.want);
    EXPECT_EQ(Range((long double)c.v, (long double)c.lo, (long double)c.hi), c.want);
  }
  // 2^40 exceeds 32 bits, and a narrowed value would give 0, so the result 2^35 shows the 64-bit
  // overload keeps the full value.
  EXPECT_EQ(Range(int64_t(1) << 40, int64_t(0), int64_t(1) << 35), int64_t(1) << 35);
  EXPECT_EQ(Range(0.25L, 0.5L, 1.0L), 0.5L);
}

TEST(Helpers, BetweenIncludesBothEnds)
{
  EXPECT_TRUE(Between(1, 1, 1));
  EXPECT_TRUE(Between(-5, -5, 5));
  EXPECT_TRUE(Between(5, -5, 5));
  EXPECT_FALSE(Between(6, -5, 5));
  EXPECT_FALSE(Between(-6, -5, 5));
  EXPECT_FALSE(Between(3, 5, 1)); // empty interval
  // Both ends are inclusive even at the unsigned maximum, and an upper bound one below excludes
  // it.
  EXPECT_TRUE(Between(4294967295u, 0u, 4294967295u));
  EXPECT_FALSE(Between(4294967295u, 0u, 4294967294u));
}

TEST(Helpers, TryParseAcceptsDotAndCommaAsDecimalPoint)
{
  const struct
  {
    const char* text;
    bool ok;
    double want;
  } cases[] = {
      {"3.25", true, 3.25},  {"3,25", true, 3.25},  {"  7,5 ", true, 7.5}, {"-0.5", true, -0.5},
      {"1e3", true, 1000},   {"42", true, 42},      {"  ", false, 0},      {"", false, 0},
      {"1,000.5", false, 0}, {"1.000,5", false, 0}, {"abc", false, 0},     {"1.5x", false, 0},
      {"1e999", false, 0},
  };
  // The result must not depend on the user's locale.
  const QLocale saved;
  // The same table runs under three default locales, so defaults that write a comma as decimal
  // separator must give the same results as English.
  for (const char* name : {"en_US", "de_DE", "fr_FR"}) {
    QLocale::setDefault(QLocale(QString::fromLatin1(name)));
    for (const auto& c : cases) {
      // v starts at -99 so a failed parse can be checked to leave it untouched.
      long double v = -99;
      EXPECT_EQ(TryParse(QString::fromUtf8(c.text), v), c.ok) << c.text << " " << name;
      if (c.ok)
        EXPECT_DOUBLE_EQ(double(v), c.want) << c.text;
      else
        EXPECT_EQ(v, -99) << "value changed on failure: " << c.text;
    }
  }
  // EXPECT failures do not leave the test, so the saved default is always restored for later
  // tests.
  QLocale::setDefault(saved);
}

TEST(Helpers, SizeBasics)
{
  TSize s;
  EXPECT_TRUE(s.IsEmpty());
  s.Initialize(640, 480);
  EXPECT_EQ(s.ToString(), QStringLiteral("640x480"));
  EXPECT_EQ(TSize(1, 1).ToString(), QStringLiteral("1x1"));
  EXPECT_EQ(TSize(-3, 0).ToString(), QStringLiteral("-3x0"));
  EXPECT_FALSE(s.IsEmpty());
  // A size is empty when either dimension is zero or negative.
  EXPECT_TRUE(TSize(0, 5).IsEmpty());
  EXPECT_TRUE(TSize(5, -1).IsEmpty());
  EXPECT_TRUE(s.EqualTo(640, 480));
  EXPECT_TRUE(s == TSize(640, 480));
  EXPECT_FALSE(s == TSize(480, 640));
  // WiderThan looks only at width: 640 against 639 is wider whatever the height. TallerThan
  // likewise looks only at height.
  EXPECT_TRUE(s.WiderThan(639, 9999));
  EXPECT_FALSE(s.WiderThan(TSize(640, 1)));
  EXPECT_TRUE(s.TallerThan(TSize(9999, 479)));
  EXPECT_FALSE(s.TallerThan(0, 480));
  s.Clear();
  EXPECT_TRUE(s == TSize::Zero());
  // Conversion to and from QSize keeps both dimensions.
  EXPECT_EQ(TSize(QSize(3, 4)).ToQSize(), QSize(3, 4));
}

TEST(Helpers, SizeLargerThan)
{
  const struct
  {
    TSize a, b;
    bool want;
  } cases[] = {
      {{640, 480}, {640, 400}, true}, // widths equal: taller wins
      {{640, 400}, {640, 480}, false},
      {{700, 480}, {640, 480}, true}, // heights equal: wider wins
      {{100, 10}, {10, 99}, true},    // areas 1000 and 990
      {{10, 99}, {100, 10}, false},
      {{640, 480}, {640, 480}, false}, // equal sizes are not larger
      {{20, 5}, {10, 10}, false},      // same area
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.LargerThan(c.b), c.want)
        << c.a.ToString().toStdString() << " > " << c.b.ToString().toStdString();
    // operator> must agree with LargerThan on every row.
    EXPECT_EQ(c.a > c.b, c.want);
  }
}

TEST(Helpers, SizeAreaChecksRange)
{
  EXPECT_EQ(TSize(640, 480).Area(), 307200);
  // 46340 squared, 2147395600, still fits in int32, while 46341 squared, 2147488281, does not and
  // raises EIntOverflow. Two negatives give a positive area and one negative raises ERangeError,
  // unless the magnitude, here 2^32, already overflows, which is reported first.
  EXPECT_EQ(TSize(46340, 46340).Area(), 2147395600);
  EXPECT_EQ(TSize(-4, -5).Area(), 20);
  EXPECT_THROW(TSize(46341, 46341).Area(), EIntOverflow);
  EXPECT_THROW(TSize(65536, -65536).Area(), EIntOverflow);
  EXPECT_THROW(TSize(-2, 3).Area(), ERangeError);
  // LargerThan compares areas only when both dimensions differ, and then raises as Area does.
  EXPECT_THROW((void)TSize(70000, 70000).LargerThan(TSize(1, 2)), EIntOverflow);
  // The widths are equal, so only the heights are compared and no area is computed.
  EXPECT_TRUE(TSize(70000, 70000).LargerThan(TSize(70000, 2)));
}

TEST(Helpers, ObjectLockIsRecursiveAndExclusive)
{
  // TObjectLock is recursive per thread: each Lock or successful TryLock on the owning thread
  // needs its own Unlock before another thread can take it.
  TObjectLock lock;
  lock.Lock();
  EXPECT_TRUE(lock.TryLock(0)); // same thread enters again
  bool otherGot = true;
  // The other thread tries while the main thread holds two entries, so even a wait of 20 must end
  // without the lock.
  std::thread([&] { otherGot = lock.TryLock(20); }).join();
  EXPECT_FALSE(otherGot);
  lock.Unlock();
  // One Unlock leaves one entry, so the lock is still held.
  std::thread([&] { otherGot = lock.TryLock(0); }).join();
  EXPECT_FALSE(otherGot) << "one Unlock per entry";
  lock.Unlock();
  // With both entries released the other thread succeeds, then releases what it took.
  std::thread([&] {
    otherGot = lock.TryLock(0);
    if (otherGot) lock.Unlock();
  }).join();
  EXPECT_TRUE(otherGot);
}

TEST(Helpers, ObjectLockUnlockByNonOwnerRaises)
{
  TObjectLock lock;
  // Unlocking a lock nobody holds raises ESyncObjectException.
  EXPECT_THROW(lock.Unlock(), ESyncObjectException);
  lock.Lock();
  bool raised = false;
  // A thread that does not own the lock raises the same error, and ownership stays with the main
  // thread.
  std::thread([&] {
    try {
      lock.Unlock();
    } catch (const ESyncObjectException&) {
      raised = true;
    }
  }).join();
  EXPECT_TRUE(raised);
  EXPECT_TRUE(lock.OwnedByCurrentThread());
  lock.Unlock();
  EXPECT_FALSE(lock.OwnedByCurrentThread());
}

TEST(Helpers, ObjectLockGuardsConcurrentCounter)
{
  TObjectLock lock;
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 2000; ++i) {
      // std::lock_guard calls lock() and unlock(), so TObjectLock also offers those names; the
      // inner guard re-enters on the same thread, which needs the lock to be recursive.
      std::lock_guard g(lock);
      std::lock_guard inner(lock); // nested entry on the same thread
      ++counter;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  // Two threads of 2000 increments give 4000 only if no increment is lost.
  EXPECT_EQ(counter, 4000);
}

TEST(Helpers, BytesBasics)
{
  const char raw[] = "xxab";
  // Create copies count bytes from a raw pointer; a null pointer gives an empty array, and a
  // negative count raises ERangeError.
  QByteArray b = TBytesHelper::Create(raw, 4);
  EXPECT_EQ(b, QByteArray("xxab"));
  EXPECT_TRUE(TBytesHelper::Create(nullptr, 4).isEmpty());
  EXPECT_THROW(TBytesHelper::Create(raw, -1), ERangeError);
  EXPECT_EQ(TBytesHelper::Count(b), 4);
  // HIGH is the last valid index, Count - 1, and becomes -1 once the array is empty.
  EXPECT_EQ(TBytesHelper::HIGH(b), 3);
  EXPECT_TRUE(TBytesHelper::ValidIndex(b, 3));
  EXPECT_FALSE(TBytesHelper::ValidIndex(b, 4));
  EXPECT_FALSE(TBytesHelper::ValidIndex(b, -1));
  // A null array and an empty one count as equal.
  EXPECT_TRUE(TBytesHelper::EQ(QByteArray(), QByteArray("")));
  EXPECT_FALSE(TBytesHelper::EQ(b, QByteArray("xxa")));
  TBytesHelper::SetLength(b, 2);
  EXPECT_EQ(b, QByteArray("xx"));
  TBytesHelper::Clear(b);
  EXPECT_TRUE(TBytesHelper::IsEmpty(b));
  EXPECT_EQ(TBytesHelper::HIGH(b), -1);
}

TEST(Helpers, BytesStartsWithAndIndexOf)
{
  const QByteArray b("xxab");
  const struct
  {
    QByteArray pattern;
    bool starts;
    qsizetype index;
  } cases[] = {
      {QByteArray(), true, -1}, // empty pattern: starts, but is not found
      {QByteArray("x"), true, 0},       {QByteArray("xxab"), true, 0},
      {QByteArray("xxabc"), false, -1}, // longer than the array
      {QByteArray("ab"), false, 2},     {QByteArray("b"), false, 3},
      {QByteArray("ba"), false, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TBytesHelper::StartsWith(b, c.pattern), c.starts) << c.pattern.constData();
    EXPECT_EQ(TBytesHelper::IndexOf(b, c.pattern), c.index) << c.pattern.constData();
  }
  // With a raw pattern pointer, null is accepted only for a length of 0, which, like the empty
  // pattern, counts as a prefix.
  EXPECT_FALSE(TBytesHelper::StartsWith(b, nullptr, 1));
  EXPECT_TRUE(TBytesHelper::StartsWith(b, nullptr, 0));
  EXPECT_EQ(TBytesHelper::IndexOf(QByteArray(), QByteArray("a")), -1);

  const QByteArray utf16 = QByteArray("\xFF\xFE", 2) + QByteArray("h\0\xE9\0", 4);
  // A text pattern is encoded first and searched as bytes, and the result is a byte offset. In
  // UTF-16LE, é at 4 counts the 2-byte mark and the 2 bytes of h.
  EXPECT_EQ(TBytesHelper::IndexOf(utf16, QStringLiteral("\u00e9"), TEncoding::UTF16LE), 4);
  // Without an encoding argument the text is encoded as UTF-8, so é matches C3 A9 at offset 3 but
  // not a lone E9.
  EXPECT_EQ(TBytesHelper::IndexOf(QByteArray("caf\xC3\xA9"), QStringLiteral("\u00e9")), 3);
  EXPECT_TRUE(TBytesHelper::Contains(QByteArray("caf\xC3\xA9"), QStringLiteral("f\u00e9")));
  EXPECT_FALSE(TBytesHelper::Contains(QByteArray("caf\xE9"), QStringLiteral("\u00e9")));
  EXPECT_TRUE(
      TBytesHelper::Contains(QByteArray("caf\xE9"), QStringLiteral("\u00e9"), TEncoding::ANSI));
}

TEST(Helpers, StreamHelpers)
{
  // Create wraps the bytes in a device positioned at 0.
  auto s = TStreamHelper::Create(QByteArray("hello"));
  EXPECT_EQ(s->pos(), 0);
  EXPECT_FALSE(TStreamHelper::IsEmpty(s.get()));
  EXPECT_TRUE(TStreamHelper::IsEmpty(nullptr));
  QByteArray b(3, '\0');
  // Read fills at most b.size() bytes from the current position and returns how many it got. Bytes
  // of b past that count keep their old content, so hel becomes lol after reading lo.
  EXPECT_EQ(TStreamHelper::Read(s.get(), b), 3);
  EXPECT_EQ(b, QByteArray("hel"));
  EXPECT_EQ(TStreamHelper::Read(s.get(), b, 10), 2); // at most the length of b, here the rest
  EXPECT_EQ(b, QByteArray("lol"));
  EXPECT_EQ(TStreamHelper::Read(s.get(), b), 0); // at the end
  QByteArray none;
  // Reset returns the device it was given, which lets calls chain; reading into an empty array
  // reads nothing.
  EXPECT_EQ(TStreamHelper::Read(TStreamHelper::Reset(s.get()), none), 0);
  EXPECT_EQ(TStreamHelper::Read(s.get(), b, 1), 1);
  EXPECT_EQ(b, QByteArray("hol"));
  char c = 0;
  EXPECT_EQ(TStreamHelper::Read(s.get(), &c, 0), 0);
  EXPECT_EQ(TStreamHelper::Read(s.get(), &c, 1), 1);
  EXPECT_EQ(c, 'e');
  // Writing at position 2 overwrites ll with YY. AsBytes then returns the whole content without
  // moving the position from 4.
  EXPECT_EQ(TStreamHelper::Write(s.get(), QByteArray("YY")), 2);
  EXPECT_EQ(TStreamHelper::AsBytes(s.get()), QByteArray("heYYo"));
  EXPECT_EQ(s->pos(), 4);
  EXPECT_TRUE(TStreamHelper::AsBytes(nullptr).isEmpty());
  // Clear empties the device and returns it; Clear and Reset both pass a null device straight
  // through.
  EXPECT_EQ(TStreamHelper::Clear(s.get()), s.get());
  EXPECT_TRUE(TStreamHelper::IsEmpty(s.get()));
  EXPECT_EQ(TStreamHelper::Clear(nullptr), nullptr);
  EXPECT_EQ(TStreamHelper::Reset(nullptr), nullptr);
}

TEST(Helpers, StreamHelpersOnFiles)
{
  QTemporaryFile f;
  ASSERT_TRUE(f.open());
  EXPECT_TRUE(TStreamHelper::IsEmpty(&f));
  EXPECT_EQ(TStreamHelper::Write(&f, QByteArray("0123456789")), 10);
  f.seek(6);
  // Create on a device reads everything from the start and puts the position back at 6.
  EXPECT_EQ(TBytesHelper::Create(&f), QByteArray("0123456789"));
  EXPECT_EQ(f.pos(), 6);
  // Clear truncates the file itself, not just its position.
  TStreamHelper::Clear(&f);
  EXPECT_EQ(f.size(), 0);

  // Reading a device opened only for writing is an error, not "0 bytes read".
  QBuffer w;
  w.open(QIODevice::WriteOnly);
  QByteArray b(4, '\0');
  EXPECT_THROW(TStreamHelper::Read(&w, b), EInOutError);
  QBuffer r;
  r.setData("abc");
  r.open(QIODevice::ReadOnly);
  // The read-only buffer likewise rejects a write with EInOutError.
  EXPECT_THROW(TStreamHelper::Write(&r, QByteArray("x")), EInOutError);
}

TEST(Helpers, ObjectHelpers)
{
  QBuffer buf;
  EXPECT_TRUE(TObjectHelper::IsKindOf<QIODevice>(static_cast<QObject*>(&buf)));
  // IsClass is false for null.
  EXPECT_FALSE(TObjectHelper::IsClass<QBuffer>(static_cast<QObject*>(nullptr)));
  QObject* seen = nullptr;
  std::function<void(QObject*)> handler = [&](QObject* s) { seen = s; };
  // Notify passes the sender to the handler.
  TObjectHelper::Notify(static_cast<QObject*>(&buf), handler);
  EXPECT_EQ(seen, &buf);
  // Calling an empty std::function throws std::bad_function_call, so Notify must check for a
  // target before calling.
  std::function<void(QObject*)> unassigned;
  TObjectHelper::Notify(static_cast<QObject*>(&buf), unassigned); // nothing happens
}
