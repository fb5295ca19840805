#include "platform/BmpReader.h"
#include "platform/ImageIO.h"
#include <QBuffer>
#include <QImageReader>
#include <QtEndian>
#include <gtest/gtest.h>
#include <random>

using namespace Brightloom;

namespace {

// A BMP written byte by byte: Bits per pixel, Compression and the header's size as given, rows
// padded with junk (which must not show), Gap bytes of junk before the pixels.
struct TBmp
{
  int Width = 5, Height = 3; // negative: top row first
  int Bits = 24, Compression = 0, HeaderBytes = 40, Gap = 0;
  int DpmX = 3780, DpmY = 2000;

  QByteArray Bytes(uint32_t seed = 1) const
  {
    std::mt19937 rng(seed);
    const int stride = (Width * Bits / 8 + 3) / 4 * 4, rows = std::abs(Height);
    const int offset = 14 + HeaderBytes + Gap;
    QByteArray b(offset + stride * rows, '\0');
    const auto put32 = [&](int at, int32_t v) { qToLittleEndian(v, b.data() + at); };
    const auto put16 = [&](int at, uint16_t v) { qToLittleEndian(v, b.data() + at); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, int32_t(b.size()));
    put32(10, offset);
    put32(14, HeaderBytes);
    put32(18, Width);
    put32(22, Height);
    put16(26, 1);
    put16(28, uint16_t(Bits));
    put32(30, Compression);
    put32(34, stride * rows);
    put32(38, DpmX);
    put32(42, DpmY);
    for (int i = 14 + 40; i < b.size(); ++i) b[i] = char(rng());
    return b;
  }
};

QImage ByQt(const QByteArray& bytes)
{
  QBuffer buf;
  buf.setData(bytes);
  buf.open(QIODevice::ReadOnly);
  QImageReader reader(&buf, "bmp");
  QImage image = reader.read();
  return image.convertToFormat(QImage::Format_BGR888);
}

QImage Plain(const QByteArray& bytes, qint64* pos = nullptr)
{
  QBuffer buf;
  buf.setData(bytes);
  buf.open(QIODevice::ReadOnly);
  QImage image = ReadPlainBmp(buf);
  if (pos) *pos = buf.pos();
  return image;
}

} // namespace

// Every layout it takes gives what the general reader gives: pixels, rows' order, resolution.
TEST(BmpReaderTest, ReadsWhatTheGeneralReaderReads)
{
  const std::vector<std::pair<const char*, TBmp>> cases = {
      {"bottom row first, padded rows", {}},
      {"top row first", {.Height = -3}},
      {"rows without padding", {.Width = 4, .Height = 7}},
      {"a gap before the pixels", {.Width = 9, .Height = 2, .Gap = 37}},
      {"one pixel", {.Width = 1, .Height = 1, .DpmX = 0, .DpmY = 0}},
  };
  for (const auto& [name, bmp] : cases) {
    const QByteArray bytes = bmp.Bytes();
    const QImage plain = Plain(bytes), qt = ByQt(bytes);
    ASSERT_FALSE(qt.isNull()) << name;
    EXPECT_EQ(plain.format(), QImage::Format_BGR888) << name;
    EXPECT_EQ(plain, qt) << name;
    EXPECT_EQ(plain.dotsPerMeterX(), qt.dotsPerMeterX()) << name;
    EXPECT_EQ(plain.dotsPerMeterY(), qt.dotsPerMeterY()) << name;
    // Through the loader, the way the document reads files.
    EXPECT_EQ(LoadFromBytes(bytes, ioBMP), qt) << name;
  }
}

// Anything but the plain layout is left to the general reader, the position untouched.
TEST(BmpReaderTest, LeavesOtherFilesAlone)
{
  const std::vector<std::pair<const char*, QByteArray>> cases = {
      {"32 bits", TBmp{.Bits = 32}.Bytes()},
      {"8 bits", TBmp{.Bits = 8}.Bytes()},
      {"bit fields", TBmp{.Compression = 3}.Bytes()},
      {"a later header", TBmp{.HeaderBytes = 124}.Bytes()},
      {"no width", TBmp{.Width = 0}.Bytes()},
      {"not a BMP", QByteArray(100, 'x')},
      {"shorter than a header", TBmp{}.Bytes().left(40)},
  };
  for (const auto& [name, bytes] : cases) {
    qint64 pos = -1;
    EXPECT_TRUE(Plain(bytes, &pos).isNull()) << name;
    EXPECT_EQ(pos, 0) << name;
  }
}

TEST(BmpReaderTest, RefusesDamageAndSizesBeyondTheLimits)
{
  // Cut anywhere in the pixels, or a header that claims more rows than the file has: damage,
  // told as such. Too large to be any photo: refused before anything is allocated, by size.
  const QByteArray whole = TBmp{.Width = 6, .Height = 4}.Bytes();
  QByteArray tall = whole;
  qToLittleEndian(int32_t(5000), tall.data() + 22);
  QByteArray huge = whole;
  qToLittleEndian(int32_t(60000), huge.data() + 18);
  qToLittleEndian(int32_t(-60000), huge.data() + 22);
  const QString endsEarly = QStringLiteral("The image is damaged: the picture data ends early");
  const struct
  {
    const char* name;
    QByteArray bytes;
    bool damaged;
    QString message;
  } cases[] = {
      {"cut after the header", whole.left(54), true, endsEarly},
      {"cut in half", whole.left(whole.size() / 2), true, endsEarly},
      {"one byte short", whole.chopped(1), true, endsEarly},
      {"more rows claimed", tall, true, endsEarly},
      {"too wide", TBmp{.Width = 70000, .Height = 1}.Bytes(), false,
       QStringLiteral("The image is too large (70000x1 pixels); at most 300 megapixels can be "
                      "loaded")},
      {"too many pixels", huge, false,
       QStringLiteral("The image is too large (60000x60000 pixels); at most 300 megapixels can "
                      "be loaded")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool direct : {true, false}) try {
        if (direct)
          Plain(c.bytes);
        else
          LoadFromBytes(c.bytes, ioBMP);
        ADD_FAILURE() << "loaded";
      } catch (const EImageIOError& e) {
        EXPECT_EQ(dynamic_cast<const EImageDamaged*>(&e) != nullptr, c.damaged);
        EXPECT_EQ(e.Message(), c.message);
      }
  }
}
