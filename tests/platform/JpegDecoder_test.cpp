#include "common/Orientation.h"
#include "platform/ImageIO.h"
#include "platform/JpegDecoder.h"
#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {

// A smooth photo-like picture: JPEG keeps it well, so reduced and full decodes can be compared.
QImage Photo(int w, int h)
{
  QImage img(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.setPixel(x, y,
                   qRgb(128 + int(100 * std::sin(x / 17.0)), (x + 2 * y) * 255 / (w + 2 * h),
                        128 + int(90 * std::cos((x - y) / 23.0))));
  return img;
}

QByteArray Jpeg(const QImage& img, const QColorSpace& cs = {})
{
  QImage copy = img;
  if (cs.isValid()) copy.setColorSpace(cs);
  QBuffer b;
  b.open(QIODevice::WriteOnly);
  QImageWriter w(&b, "jpeg");
  w.setQuality(95);
  EXPECT_TRUE(w.write(copy));
  return b.data();
}

QByteArray App2Icc(const QByteArray& piece, int seq, int count)
{
  QByteArray payload = QByteArray("ICC_PROFILE\0", 12) + char(seq) + char(count) + piece;
  QByteArray seg("\xFF\xE2", 2), len(2, '\0');
  qToBigEndian<uint16_t>(uint16_t(payload.size() + 2), len.data());
  return seg + len + payload;
}

QByteArray IccFile()
{
  QFile f(QStringLiteral("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll();
}

} // namespace

TEST(JpegDecoder, DecodesTheSamePixelsAsTheGeneralReader)
{
  for (const QSize s : {QSize(64, 48), QSize(37, 23), QSize(1, 1)}) {
    const QByteArray jpeg = Jpeg(Photo(s.width(), s.height()));
    ASSERT_EQ(JpegStoredSize(jpeg), s);
    const QImage mine = DecodeJpeg(jpeg, 1);
    ASSERT_EQ(mine.format(), QImage::Format_BGR888);
    QBuffer b;
    b.setData(jpeg);
    b.open(QIODevice::ReadOnly);
    QImageReader reader(&b, "jpeg");
    EXPECT_EQ(mine, reader.read().convertToFormat(QImage::Format_BGR888)) << s.width();
  }
}

// A turned photo, decoded band by band, full size or reduced, holds the upright one's pixels
// where the orientation puts them; also for buffers large enough to be given huge pages.
TEST(JpegDecoder, TurnedDecodesPutEachPixelWhereTheOrientationSays)
{
  const QByteArray small = Jpeg(Photo(37, 23));
  for (const int n : {1, 2, 8}) {
    const QImage stored = DecodeJpeg(small, 1, n);
    for (int o = 2; o <= 8; ++o)
      EXPECT_EQ(DecodeJpeg(small, o, n), Upright(stored, o)) << "orientation " << o << " 1/" << n;
  }
  const QByteArray large = Jpeg(Photo(2900, 1000));
  const QImage stored = DecodeJpeg(large, 1);
  for (const int o : {6, 7})
    EXPECT_EQ(DecodeJpeg(large, o), Upright(stored, o)) << "orientation " << o;
}

TEST(JpegDecoder, ReducedDecodeMatchesTheFullOneScaledDown)
{
  const QByteArray jpeg = Jpeg(Photo(203, 120));
  const QImage full = DecodeJpeg(jpeg, 1);
  for (const int n : {2, 4, 8}) {
    const QImage small = DecodeJpeg(jpeg, 1, n);
    ASSERT_EQ(small.size(), QSize((203 + n - 1) / n, (120 + n - 1) / n)) << n;
    // Each reduced pixel is close to the mean of the n x n block it stands for.
    double worst = 0, sum = 0;
    for (int y = 0; y < 120 / n; ++y)
      for (int x = 0; x < 203 / n; ++x)
        for (int c = 0; c < 3; ++c) {
          double mean = 0;
          for (int v = 0; v < n; ++v)
            for (int u = 0; u < n; ++u) mean += full.constScanLine(y * n + v)[3 * (x * n + u) + c];
          const double d = std::abs(mean / (n * n) - small.constScanLine(y)[3 * x + c]);
          worst = std::max(worst, d);
          sum += d;
        }
    EXPECT_LT(worst, 12) << n;
    EXPECT_LT(sum / ((120 / n) * (203 / n) * 3), 1.5) << n;
  }
  EXPECT_THROW(DecodeJpeg(jpeg, 1, 3), EImageIOError);
}

TEST(JpegDecoder, IccProfilePiecesAreJoinedInOrder)
{
  const QByteArray icc = IccFile();
  ASSERT_GT(icc.size(), 100);
  EXPECT_EQ(JpegIccProfile(Jpeg(Photo(8, 8), QColorSpace::fromIccProfile(icc))), icc);
  const QByteArray plain = Jpeg(Photo(8, 8));
  EXPECT_TRUE(JpegIccProfile(plain).isEmpty());
  const QByteArray a = icc.left(100), b = icc.mid(100);
  const struct
  {
    QByteArray segments;
    QByteArray want;
  } cases[] = {
      {App2Icc(a, 1, 2) + App2Icc(b, 2, 2), icc},
      {App2Icc(b, 2, 2) + App2Icc(a, 1, 2), icc}, // stored out of order
      {App2Icc(a, 1, 2), {}},                     // a piece missing
      {App2Icc(a, 1, 2) + App2Icc(b, 2, 3), {}},  // counts disagree
      {App2Icc(a, 0, 2), {}},                     // no such piece number
  };
  for (const auto& c : cases)
    EXPECT_EQ(JpegIccProfile(plain.left(2) + c.segments + plain.mid(2)), c.want);
}

TEST(JpegDecoder, DamagedDataGivesClearErrors)
{
  const QByteArray jpeg = Jpeg(Photo(64, 64));
  const struct
  {
    QByteArray data;
    const char* says;
  } cases[] = {
      {jpeg.left(jpeg.size() / 2), "truncated"},
      {QByteArray("\xFF\xD8\xFF\xE0", 4), "Cannot read the JPEG image"},
      {QByteArray("not a jpeg"), "Cannot read the JPEG image"},
  };
  for (const auto& c : cases) {
    try {
      DecodeJpeg(c.data, 1);
      ADD_FAILURE() << c.says;
    } catch (const EImageIOError& e) {
      EXPECT_TRUE(e.Message().contains(QLatin1String(c.says))) << e.Message().toStdString();
    }
  }
}
