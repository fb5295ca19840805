/*
 * Tests the image helpers: grey similarity between two images, resampling with three filters, and
 * a processor object that applies both to the bitmap attached to it. The similarity cases check
 * exact values for equal, opposite, partly overlapping and null images. A wide-row test checks the
 * result against a per-pixel grey sum computed here. The resampling tests check known one-row
 * outputs, that channels and axes stay separate, and that comparing while resampling matches
 * comparing after an explicit resample.
 */
#include "common/TestImages.h"
#include "platform/ImageProc.h"
#include <gtest/gtest.h>
#include <vector>

using namespace Brightloom;

namespace {

// A one-row grey image from the given values.
QImage GreyRow(const std::vector<int>& v)
{
  // Grey values make all three channels equal, so reading any one channel back gives the value
  // that was put in.
  QImage img(int(v.size()), 1, QImage::Format_BGR888);
  for (size_t i = 0; i < v.size(); ++i) img.setPixel(int(i), 0, qRgb(v[i], v[i], v[i]));
  return img;
}

std::vector<int> Blues(const QImage& img)
{
  std::vector<int> out;
  // Format_BGR888 stores blue first in each three-byte pixel, so byte x*3 of row 0 is pixel x's
  // blue.
  for (int x = 0; x < img.width(); ++x) out.push_back(img.constScanLine(0)[x * 3]);
  return out;
}

} // namespace

TEST(ImageProc, GreySimilarity)
{
  // The top five rows are white and the rest black. Against all black, half the pixels differ by
  // 255, giving 0.5. Against the 10x5 white image only those five white rows overlap, giving 1.0.
  QImage half = Solid(10, 10, qRgb(0, 0, 0));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 10; ++x) half.setPixel(x, y, qRgb(255, 255, 255));
  // Each expected value is 1 minus the mean absolute grey difference over 255. For example, red
  // against black differs by 53 grey levels, giving 1 - 53/255. A null image gives 0.
  const struct
  {
    QImage a, b;
    double expected;
  } cases[] = {
      {Solid(10, 10, qRgb(1, 2, 3)), Solid(10, 10, qRgb(1, 2, 3)), 1.0},
      {Solid(10, 10, qRgb(0, 0, 0)), Solid(10, 10, qRgb(255, 255, 255)), 0.0},
      {Solid(1, 1, qRgb(255, 0, 0)), Solid(1, 1, qRgb(0, 0, 0)), 1.0 - 53.0 / 255.0},
      {Solid(1, 1, qRgb(0, 255, 0)), Solid(1, 1, qRgb(0, 0, 255)), 1.0 - (181.0 - 20.0) / 255.0},
      {half, Solid(10, 10, qRgb(0, 0, 0)), 0.5},
      // Different sizes: only the common top-left region counts.
      {half, Solid(10, 5, qRgb(255, 255, 255)), 1.0},
      {Solid(3, 3, qRgb(9, 9, 9)), QImage(), 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(GreySimilarity(c.a, c.b), c.expected);
  // Alpha is ignored and other formats are read through their RGB value.
  EXPECT_DOUBLE_EQ(GreySimilarity(Solid(4, 4, qRgb(10, 20, 30), QImage::Format_ARGB32),
                                  Solid(4, 4, qRgb(10, 20, 30))),
                   1.0);
}

// Rows long enough for the vector loops, odd widths for their tails, extreme values for overflow.
TEST(ImageProc, GreySimilarityMatchesThePixelFormulaOnWideRows)
{
  for (const int w : {33, 1000, 4099}) {
    QImage a(w, 3, QImage::Format_BGR888), b(w, 3, QImage::Format_BGR888);
    // The seed depends on the width, so each width gets its own repeatable pixels.
    uint32_t seed = 7u * uint32_t(w);
    auto next = [&seed] {
      // This is a linear congruential step that keeps the top 8 bits. Values below 32 become 0 and
      // values above 224 become 255, so many pixels sit at the extremes.
      seed = seed * 1664525u + 1013904223u;
      const uint32_t v = seed >> 24;
      return v < 32 ? 0 : v > 224 ? 255 : int(v);
    };
    uint64_t total = 0;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < w; ++x) {
        const QRgb p = qRgb(next(), next(), next()), q = qRgb(next(), next(), next());
        a.setPixel(x, y, p);
        b.setPixel(x, y, q);
        total +=
            std::abs(GreyOf(qRed(p), qGreen(p), qBlue(p)) - GreyOf(qRed(q), qGreen(q), qBlue(q)));
      }
    // The summed difference over 3*w pixels, divided by 255, is the mean the similarity must
    // reproduce exactly.
    EXPECT_DOUBLE_EQ(GreySimilarity(a, b), 1.0 - double(total) / 255.0 / (3.0 * w)) << w;
  }
}

// Comparing while resampling gives exactly the value of comparing with the resampled image.
TEST(ImageProc, ResampledSimilarityEqualsSimilarityOfTheResampledImage)
{
  const auto textured = [](int w, int h, int shift) {
    QImage img(w, h, QImage::Format_BGR888);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        img.setPixel(x, y, qRgb((x * 7 + shift) % 256, (y * 5 + x) % 256, (x * y + shift) % 256));
    return img;
  };
  const QImage big = textured(90, 60, 3);
  for (const TResampleFilter f : {rfBicubic, rfBilinear, rfNone})
    for (const QImage& src : {textured(45, 30, 0), textured(180, 120, 9), textured(31, 77, 1)}) {
      // The expected value comes from first resampling src to big's size and then comparing the
      // two.
      const double expected = GreySimilarity(Resample(src, big.width(), big.height(), f), big);
      EXPECT_DOUBLE_EQ(ResampledGreySimilarity(src, big, f), expected)
          << f << " " << src.width() << "x" << src.height();
    }
  EXPECT_DOUBLE_EQ(ResampledGreySimilarity(QImage(), big, rfBicubic),
                   GreySimilarity(Resample(QImage(), 90, 60, rfBicubic), big));
  // A null target gives 0, while a null source follows the same rule as an explicit resample.
  EXPECT_EQ(ResampledGreySimilarity(big, QImage(), rfBicubic), 0.0);
}

TEST(ImageProc, ResampleKnownValues)
{
  const struct
  {
    std::vector<int> in;
    int width;
    TResampleFilter filter;
    std::vector<int> out;
  } cases[] = {
      {{0, 255}, 4, rfBilinear, {0, 64, 191, 255}},
      {{0, 255}, 4, rfBicubic, {0, 52, 203, 255}},
      {{0, 255}, 4, rfNone, {0, 0, 255, 255}},
      {{0, 0, 255, 255}, 2, rfBilinear, {32, 223}},
      {{0, 0, 255, 255}, 2, rfNone, {0, 255}},
      {{10, 200, 30, 99, 7}, 5, rfBicubic, {10, 200, 30, 99, 7}},
      {{10, 200, 30, 99, 7}, 5, rfBilinear, {10, 200, 30, 99, 7}},
      {{77}, 3, rfBicubic, {77, 77, 77}},
  };
  // Every case changes only the width of a one-row image. Keeping the width returns the input
  // unchanged, and rfNone repeats the nearest input pixel.
  for (const auto& c : cases) {
    const QImage out = Resample(GreyRow(c.in), c.width, 1, c.filter);
    ASSERT_EQ(out.format(), QImage::Format_BGR888);
    EXPECT_EQ(Blues(out), c.out) << c.filter;
  }
}

TEST(ImageProc, ResampleTwoDimensionsAndChannels)
{
  QImage src(3, 2, QImage::Format_BGR888);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) src.setPixel(x, y, qRgb(x * 100, y * 255, 50));
  for (TResampleFilter f : {rfBilinear, rfBicubic}) {
    const QImage up = Resample(src, 6, 4, f);
    EXPECT_EQ(up.size(), QSize(6, 4));
    // Red varies along x only, green along y only, blue is constant.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(qRed(up.pixel(x, y)), qRed(up.pixel(x, 0)));
        EXPECT_EQ(qGreen(up.pixel(x, y)), qGreen(up.pixel(0, y)));
        EXPECT_EQ(qBlue(up.pixel(x, y)), 50);
      }
    EXPECT_EQ(qGreen(up.pixel(0, 0)), 0);
    EXPECT_EQ(qGreen(up.pixel(0, 3)), 255);
    // Resampling to the source's own size must return identical pixels.
    EXPECT_EQ(Resample(src, 3, 2, f), src);
  }
  // A zero width gives a null image.
  EXPECT_TRUE(Resample(src, 0, 5, rfBicubic).isNull());
}

TEST(ImageProc, ProcessorWorksOnItsAttachedBitmap)
{
  TIEBitmap a(Solid(8, 6, qRgb(255, 255, 255))), b(Solid(8, 6, qRgb(0, 0, 0))), out;
  TImageEnProc proc;
  // Comparing with no bitmap attached gives 0.
  EXPECT_EQ(proc.CompareWith(b), 0.0); // nothing attached
  proc.AttachBitmap(&a);
  EXPECT_DOUBLE_EQ(proc.CompareWith(b), 0.0);
  EXPECT_DOUBLE_EQ(proc.CompareWith(a), 1.0);
  // The result is written into out as a 24-bit image scaled from the attached bitmap.
  proc.ResampleTo(out, 16, 12, rfBicubic);
  EXPECT_EQ(out.PixelFormat(), ie24RGB);
  EXPECT_EQ(out.Image(), Solid(16, 12, qRgb(255, 255, 255)));
}
