#include "imaging/CloneBrush.h"
#include "imaging/DifferenceMap.h"
#include "platform/ImageIO.h"
#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <algorithm>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {

QImage Grey(int w, int h, int value)
{
  QImage img(w, h, QImage::Format_BGR888);
  img.fill(QColor(value, value, value));
  return img;
}

// A 300 x 200 part of the demo photo, and the same through JPEG at quality 90: two shots that
// differ by noise only.
struct TShots
{
  QImage A, B;
};
const TShots& Shots()
{
  static const TShots shots = [] {
    QFile f(QStringLiteral(STAMPWISE_DEMO_DIR "/target.jpg"));
    const QImage a = LoadFromBytes(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), ioJPEG)
                         .copy(600, 500, 300, 200);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    a.save(&b, "JPEG", 90);
    return TShots{a, LoadFromBytes(bytes, ioJPEG)};
  }();
  return shots;
}

int SetPixels(const QImage& mask, const QRect& area)
{
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += mask.constScanLine(y)[x] != 0;
  return n;
}

} // namespace

TEST(DifferenceMap, AUniformChangeShowsOnlyAboveTheNoiseThreshold)
{
  const struct
  {
    int source, target;
    bool differs;
  } cases[] = {{100, 100, false}, {116, 100, false}, {117, 100, true},
               {100, 116, false}, {100, 117, true},  {0, 255, true}};
  for (const auto& c : cases) {
    const QImage mask = DifferenceMap(Grey(12, 9, c.source), Grey(12, 9, c.target));
    ASSERT_EQ(mask.size(), QSize(12, 9));
    ASSERT_EQ(mask.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(SetPixels(mask, mask.rect()), c.differs ? 12 * 9 : 0) << c.source << " " << c.target;
  }
  // Only the area both cover is compared.
  const QImage mask = DifferenceMap(Grey(5, 9, 0), Grey(12, 4, 255));
  EXPECT_EQ(mask.size(), QSize(12, 4));
  EXPECT_EQ(SetPixels(mask, QRect(0, 0, 5, 4)), 20);
  EXPECT_EQ(SetPixels(mask, QRect(5, 0, 7, 4)), 0);
  EXPECT_TRUE(DifferenceMap(Grey(5, 5, 0), QImage()).isNull());
}

// At every depth: a deep pair is compared through its 24-bit values, converted only around
// what changed.
TEST(DifferenceMap, AChangedSquareShowsAndGoesWhenPaintedAway)
{
  for (const QImage::Format format : {QImage::Format_BGR888, QImage::Format_RGBX64,
                                      QImage::Format_RGBA64, QImage::Format_ARGB32}) {
    SCOPED_TRACE(format);
    const QImage clean = Shots().A.convertToFormat(format);
    QImage target = Shots().B.convertToFormat(format);
    const QRect square(120, 70, 40, 40);
    QPainter(&target).fillRect(square, QColor(200, 30, 40));
    QImage mask = DifferenceMap(clean, target);
    EXPECT_EQ(mask, DifferenceMap(clean.convertToFormat(QImage::Format_BGR888),
                                  target.convertToFormat(QImage::Format_BGR888)));
    EXPECT_EQ(SetPixels(mask, square.adjusted(2, 2, -2, -2)), 36 * 36);
    QImage outside = mask.copy();
    QPainter(&outside).fillRect(square.adjusted(-2, -2, 2, 2), Qt::black);
    EXPECT_EQ(SetPixels(outside, outside.rect()), 0);

    // Painting the clean shot over the square: each dab recomputes only what it can affect,
    // and the result is the map computed afresh.
    TIEBitmap src(clean), dst(target);
    QRect recomputed;
    for (int y = 60; y <= 120; y += 10)
      for (int x = 110; x <= 170; x += 10) {
        const QRect dab = TransferBrush(src, dst, 12, 0, 100, x, y);
        const QRect r = UpdateDifferenceMap(mask, src.Image(), dst.Image(), dab);
        EXPECT_EQ(r, dab.adjusted(-2, -2, 2, 2) & mask.rect());
        recomputed |= r;
      }
    EXPECT_EQ(mask, DifferenceMap(clean, dst.Image()));
    EXPECT_EQ(SetPixels(mask, mask.rect()), 0);
    EXPECT_TRUE(recomputed.contains(square));
    EXPECT_FALSE(recomputed.contains(mask.rect()));

    // Outside the image, or for a mask of another size, nothing is recomputed.
    EXPECT_TRUE(UpdateDifferenceMap(mask, src.Image(), dst.Image(), QRect(400, 0, 9, 9)).isEmpty());
    QImage small(10, 10, QImage::Format_Grayscale8);
    EXPECT_TRUE(UpdateDifferenceMap(small, src.Image(), dst.Image(), QRect(0, 0, 9, 9)).isEmpty());
  }
}

TEST(DifferenceMap, TheOverlayIsTheColourAtHalfStrength)
{
  const QImage mask = DifferenceMap(Grey(8, 8, 0), Grey(8, 8, 200));
  // Set in the right half only.
  QImage half = mask.copy();
  for (int y = 0; y < 8; ++y) std::fill_n(half.scanLine(y), 4, 0);
  const QImage overlay = DifferenceOverlay(half, QRect(2, 1, 20, 3), QColor(255, 0, 0));
  ASSERT_EQ(overlay.size(), QSize(6, 3));
  EXPECT_EQ(overlay.pixel(0, 0), 0u);
  EXPECT_EQ(overlay.pixel(1, 2), 0u);
  EXPECT_EQ(overlay.pixel(2, 0), qPremultiply(qRgba(255, 0, 0, 128)));
  EXPECT_EQ(overlay.pixel(5, 2), qPremultiply(qRgba(255, 0, 0, 128)));
  EXPECT_TRUE(DifferenceOverlay(half, QRect(20, 20, 5, 5), Qt::red).isNull());
}
