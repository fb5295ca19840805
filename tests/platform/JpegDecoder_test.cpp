#include "common/LibJpeg.h"
#include "common/Orientation.h"
#include "platform/ImageIO.h"
#include "platform/JpegDecoder.h"
#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QRegularExpression>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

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

// The picture written by libjpeg with a restart marker after every RowsPerRestart rows of
// blocks: each marker counts 0 to 7 and then starts again, in each scan.
QByteArray RestartJpeg(const QImage& picture, int rowsPerRestart, bool progressive = false)
{
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  return LibJpeg(
      rgb.width(), rgb.height(), 3, JCS_RGB,
      [&](jpeg_compress_struct& c) {
        jpeg_set_quality(&c, 95, TRUE);
        c.restart_in_rows = rowsPerRestart;
        if (progressive) jpeg_simple_progression(&c);
      },
      [&](int y) { return rgb.constScanLine(y); });
}

// Where the restart markers (FF D0 to FF D7) sit in the coded data after the scan header: the
// coded bytes escape every FF, so each such pair is a marker.
std::vector<qsizetype> RestartMarkers(const QByteArray& jpeg)
{
  std::vector<qsizetype> at;
  for (qsizetype i = jpeg.indexOf(QByteArrayView("\xFF\xDA", 2)) + 2; i + 1 < jpeg.size(); ++i)
    if (uint8_t(jpeg[i]) == 0xFF && (uint8_t(jpeg[i + 1]) & 0xF8) == 0xD0) at.push_back(i);
  return at;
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

// A file cut short, with or without an end marker after the cut, is refused in every
// orientation and at every scale: the lost rows would otherwise come out grey. Upright, the
// message names the rows from the cut to the bottom; turned half way, from the top.
TEST(JpegDecoder, CutFilesAreRefusedInEveryOrientationAndScale)
{
  constexpr int W = 48, H = 256;
  const QByteArray jpeg = Jpeg(Photo(W, H));
  const QByteArray eoi("\xFF\xD9", 2);
  for (const double at : {0.3, 0.6, 0.95})
    for (const bool closed : {false, true}) {
      const QByteArray cut = jpeg.left(qsizetype(jpeg.size() * at)) + (closed ? eoi : QByteArray());
      for (const int orientation : {1, 3, 6, 8})
        for (const int denominator : {1, 2, 8}) {
          SCOPED_TRACE(testing::Message()
                       << "cut at " << at << (closed ? " closed" : "") << ", orientation "
                       << orientation << ", 1/" << denominator);
          try {
            DecodeJpeg(cut, orientation, denominator);
            ADD_FAILURE() << "loaded";
          } catch (const EImageDamaged& e) {
            EXPECT_TRUE(e.Detail().startsWith(QLatin1String("the picture data ends early")))
                << e.Detail().toStdString();
            if (denominator != 1) continue;
            // Shown upside down (3) or turned with the stored top on the right (6), the lost
            // part starts at the first row or column; otherwise it runs to the last.
            const QString kind =
                orientation >= 5 ? QStringLiteral("columns") : QStringLiteral("rows");
            const bool fromStart = orientation == 3 || orientation == 6;
            const QRegularExpression form(
                fromStart
                    ? QStringLiteral(R"(^the picture data ends early \(%1 1 to \d+ are missing\)$)")
                          .arg(kind)
                    : QStringLiteral(
                          R"(^the picture data ends early \(%1 \d+ to %2 are missing\)$)")
                          .arg(kind)
                          .arg(H));
            EXPECT_TRUE(form.match(e.Detail()).hasMatch()) << e.Detail().toStdString();
          }
        }
    }
}

// A progressive file holds the picture several times, coarse to fine: cut between two passes
// and closed, it decodes without a warning into a blurred picture, which is no whole photo.
TEST(JpegDecoder, ProgressiveFilesMissingPassesAreRefused)
{
  QBuffer b;
  b.open(QIODevice::WriteOnly);
  QImageWriter w(&b, "jpeg");
  w.setQuality(95);
  w.setProgressiveScanWrite(true);
  ASSERT_TRUE(w.write(Photo(64, 64)));
  const QByteArray jpeg = b.data();
  ASSERT_EQ(DecodeJpeg(jpeg, 1).size(), QSize(64, 64));
  const qsizetype lastScan = jpeg.lastIndexOf(QByteArrayView("\xFF\xDA", 2));
  ASSERT_GT(lastScan, jpeg.indexOf(QByteArrayView("\xFF\xDA", 2)));
  for (const QByteArray& cut :
       {jpeg.left(lastScan) + QByteArray("\xFF\xD9", 2), jpeg.left(jpeg.size() / 2)}) {
    EXPECT_THROW(DecodeJpeg(cut, 1), EImageDamaged);
    EXPECT_THROW(DecodeJpeg(cut, 6, 4), EImageDamaged);
  }
}

// What follows the end marker is no part of the picture: a motion photo's video, a second
// picture, junk. The picture loads, and the decoder tells where it ended.
TEST(JpegDecoder, DataAfterThePictureIsNotDamage)
{
  const QByteArray jpeg = Jpeg(Photo(64, 48));
  QByteArray tail(70000, '\0');
  for (int i = 0; i < tail.size(); ++i) tail[i] = char((i * 7 + 1) % 251); // never FF D9
  qsizetype end = 0;
  const QImage whole = DecodeJpeg(jpeg, 1);
  for (const int orientation : {1, 6}) {
    const QImage img = DecodeJpeg(jpeg + tail, orientation, 1, &end);
    EXPECT_EQ(end, jpeg.size());
    if (orientation == 1) EXPECT_EQ(img, whole);
  }
  // Only the end marker missing: every row is there.
  EXPECT_EQ(DecodeJpeg(jpeg.chopped(2), 1), whole);
}

// Kinds of JPEG the decoder was not built for are named in the refusal; the frame marker and
// its precision say which. Made by changing the frame header of an ordinary file.
TEST(JpegDecoder, UnsupportedKindsAreNamed)
{
  const QByteArray jpeg = Jpeg(Photo(16, 16));
  const qsizetype sof = jpeg.indexOf(QByteArrayView("\xFF\xC0", 2));
  ASSERT_GT(sof, 0);
  const auto with = [&](char marker, char precision) {
    QByteArray d = jpeg;
    d[sof + 1] = marker;
    d[sof + 4] = precision;
    return d;
  };
  EXPECT_EQ(JpegUnsupportedReason(jpeg), QString());
  EXPECT_EQ(JpegUnsupportedReason(with('\xC1', 12)),
            QStringLiteral("12-bit JPEG files are not supported"));
  EXPECT_EQ(JpegUnsupportedReason(with('\xC0', 12)),
            QStringLiteral("12-bit JPEG files are not supported"));
  EXPECT_EQ(JpegUnsupportedReason(with('\xC3', 8)),
            QStringLiteral("Lossless JPEG files are not supported"));
  EXPECT_EQ(JpegUnsupportedReason(with('\xC5', 8)),
            QStringLiteral("Hierarchical JPEG files are not supported"));
  try {
    LoadFromBytes(with('\xC1', 12));
    ADD_FAILURE() << "loaded";
  } catch (const EImageIOError& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("12-bit JPEG files are not supported"));
  }
}

// One restart marker with the wrong number means that coded data was lost or mixed up there:
// the decoder skips ahead to find its place again, and the rows between come out wrong. Such
// a file is refused as corrupt, whichever marker it is and whatever number stands in it, in a
// file of one scan or of several.
TEST(JpegDecoder, AWrongRestartMarkerIsDamage)
{
  for (const bool progressive : {false, true}) {
    const QByteArray jpeg = RestartJpeg(Photo(64, 128), 1, progressive);
    const std::vector<qsizetype> markers = RestartMarkers(jpeg);
    // One between every two rows of blocks; more in several scans.
    ASSERT_EQ(markers.size() > 128u / 16 - 1, progressive) << markers.size();
    ASSERT_GE(markers.size(), 128u / 16 - 1);
    ASSERT_EQ(DecodeJpeg(jpeg, 1).size(), QSize(64, 128));
    for (const qsizetype at : markers) {
      const int right = uint8_t(jpeg[at + 1]) - 0xD0;
      // A single scan: every other number; several: one ahead and one far away.
      for (int step = 1; step < 8; ++step) {
        if (progressive && step != 1 && step != 4) continue;
        const int wrong = (right + step) % 8;
        SCOPED_TRACE(testing::Message() << (progressive ? "progressive, " : "") << "marker at "
                                        << at << " reads " << wrong << " for " << right);
        QByteArray damaged = jpeg;
        damaged[at + 1] = char(0xD0 + wrong);
        for (const int denominator : {1, 8}) try {
            DecodeJpeg(damaged, 1, denominator);
            ADD_FAILURE() << "loaded at 1/" << denominator;
          } catch (const EImageDamaged& e) {
            EXPECT_TRUE(e.Detail().startsWith(QLatin1String("the picture data is corrupt")))
                << e.Detail().toStdString();
          }
        try {
          LoadFromBytes(damaged);
          ADD_FAILURE() << "loaded";
        } catch (const EImageDamaged& e) {
          EXPECT_TRUE(e.Detail().startsWith(QLatin1String("the picture data is corrupt")))
              << e.Detail().toStdString();
        }
      }
    }
  }
}
