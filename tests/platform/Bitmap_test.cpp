/*
 * Tests TIEBitmap over a QImage. It checks 24-bit rows stored blue, green, red and padded to 4
 * bytes, and the in-place conversion from paletted, ARGB and grey images. It also checks that
 * copies share pixels until one is written. A single observer is told of writes, clipped to the
 * image, and of replacements; it is never copied. Empty and null images are checked last. Recorder
 * logs what the observer hears.
 */
#include "platform/Bitmap.h"
#include <gtest/gtest.h>
#include <vector>

using namespace Brightloom;

namespace {
// Keeps each rectangle reported before a write and counts the replacements.
struct Recorder : TIEBitmapObserver
{
  std::vector<QRect> writes;
  int replaces = 0;
  void BitmapBeforeWrite(TIEBitmap&, const QRect& r) override { writes.push_back(r); }
  void BitmapBeforeReplace(TIEBitmap&) override { ++replaces; }
};
} // namespace

TEST(Bitmap, RowsHoldBlueGreenRedAndArePadded)
{
  TIEBitmap bmp(5, 3);
  EXPECT_EQ(bmp.PixelFormat(), ie24RGB);
  EXPECT_EQ(bmp.Width(), 5);
  EXPECT_EQ(bmp.Height(), 3);
  EXPECT_EQ(bmp.BytesPerPixel(), 3);
  // 5 pixels × 3 bytes = 15, rounded up to a multiple of 4 = 16.
  EXPECT_EQ(bmp.BytesPerLine(), 16); // 15 bytes padded to 4
  uint8_t* row = bmp.Scanline(2);
  row[3 * 4 + 0] = 10; // blue
  row[3 * 4 + 1] = 20; // green
  row[3 * 4 + 2] = 30; // red
  // The bytes at offsets 12–14 of row 2 are pixel 4, read as red 30, green 20, blue 10.
  EXPECT_EQ(bmp.Image().pixel(4, 2), qRgb(30, 20, 10));
  EXPECT_EQ(bmp.Scanline(1) - bmp.Scanline(0), 16);
}

TEST(Bitmap, ConvertsOtherFormatsInPlace)
{
  QImage pal(3, 2, QImage::Format_Indexed8);
  pal.setColorTable({qRgb(255, 0, 0), qRgb(1, 2, 3)});
  pal.fill(0);
  pal.setPixel(2, 1, 1);
  QImage argb(2, 1, QImage::Format_ARGB32);
  // Fully transparent, yet the expected colour is still 40, 50, 60: the conversion drops alpha
  // without blending it into the colour.
  argb.setPixel(0, 0, qRgba(40, 50, 60, 0));
  argb.setPixel(1, 0, qRgba(70, 80, 90, 128));
  QImage grey(1, 1, QImage::Format_Grayscale8);
  grey.fill(77);

  struct Case
  {
    QImage image;
    TIEPixelFormat before;
    QPoint at;
    QRgb expected;
  } cases[] = {
      {pal, ie8p, {2, 1}, qRgb(1, 2, 3)},         {pal, ie8p, {0, 0}, qRgb(255, 0, 0)},
      {argb, ie32ARGB, {0, 0}, qRgb(40, 50, 60)}, {argb, ie32ARGB, {1, 0}, qRgb(70, 80, 90)},
      {grey, ie8g, {0, 0}, qRgb(77, 77, 77)},
  };
  for (const Case& c : cases) {
    TIEBitmap bmp(c.image);
    Recorder rec;
    bmp.SetObserver(&rec);
    EXPECT_EQ(bmp.PixelFormat(), c.before);
    bmp.SetPixelFormat(ie24RGB);
    EXPECT_EQ(bmp.PixelFormat(), ie24RGB);
    EXPECT_EQ(bmp.Width(), c.image.width());
    const uint8_t* p = bmp.Scanline(c.at.y()) + 3 * c.at.x();
    EXPECT_EQ(qRgb(p[2], p[1], p[0]), c.expected) << int(c.before);
    // The conversion is reported once, as a replacement. Converting to the format the image
    // already has reports nothing.
    EXPECT_EQ(rec.replaces, 1);
    bmp.SetPixelFormat(ie24RGB); // already there: nothing happens
    EXPECT_EQ(rec.replaces, 1);
  }
}

TEST(Bitmap, CopiesShareUntilWrittenAndNeverCarryTheObserver)
{
  TIEBitmap a(4, 4);
  Recorder rec;
  a.SetObserver(&rec);
  // The copy starts with no observer and points at the same pixel memory.
  TIEBitmap b(a);
  EXPECT_EQ(b.Observer(), nullptr);
  EXPECT_EQ(b.Image().constBits(), a.Image().constBits());
  // Writing through Scanline gives b its own pixels, so a keeps its 0.
  b.Scanline(0)[0] = 99;
  EXPECT_EQ(a.Scanline(0)[0], 0);
  EXPECT_EQ(b.Scanline(0)[0], 99);
  // Assigning to a reports a replacement to a's observer and keeps that observer.
  a = b; // a replacement of a's image
  EXPECT_EQ(rec.replaces, 1);
  EXPECT_EQ(a.Observer(), &rec);
  EXPECT_EQ(a.ConstScanline(0)[0], 99);
}

TEST(Bitmap, BeforeWriteIsClippedToTheImage)
{
  TIEBitmap bmp(10, 8);
  Recorder rec;
  bmp.BeforeWrite(QRect(0, 0, 3, 3)); // no observer: nothing to tell
  bmp.SetObserver(&rec);
  // x runs from -5 to 2 and y from 6 to 13; clipped to 10×8, that leaves x 0–2 and y 6–7, which is
  // QRect(0, 6, 3, 2).
  bmp.BeforeWrite(QRect(-5, 6, 8, 8));
  bmp.BeforeWrite(QRect(20, 20, 3, 3)); // entirely outside: not reported
  ASSERT_EQ(rec.writes.size(), 1u);
  EXPECT_EQ(rec.writes[0], QRect(0, 6, 3, 2));
}

TEST(Bitmap, EmptyAndNullImages)
{
  TIEBitmap none;
  EXPECT_EQ(none.PixelFormat(), ieNull);
  EXPECT_TRUE(none.IsEmpty());
  none.SetPixelFormat(ie24RGB); // nothing to convert
  EXPECT_EQ(none.PixelFormat(), ieNull);
  // A zero width is empty whatever the height.
  TIEBitmap zero(0, 7);
  EXPECT_TRUE(zero.IsEmpty());
  TIEBitmap some(2, 3);
  EXPECT_EQ(some.Size(), QSize(2, 3));
  // Setting ieNull drops the image, leaving size 0×0.
  some.SetPixelFormat(ieNull);
  EXPECT_EQ(some.Size(), QSize(0, 0));
  EXPECT_TRUE(some.IsEmpty());
}
