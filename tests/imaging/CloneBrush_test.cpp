#include "common/DabRule.h"
#include "imaging/CloneBrush.h"
#include "platform/UndoStore.h"
#include "support/Types.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

using namespace Brightloom;

namespace {
// A 24-bit image filled with one colour (given as blue, green, red bytes).
TIEBitmap Filled(int w, int h, uint8_t b, uint8_t g, uint8_t r)
{
  TIEBitmap bmp(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = bmp.Scanline(y) + 3 * x;
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  return bmp;
}

const uint8_t* Px(const TIEBitmap& bmp, int x, int y)
{
  return bmp.ConstScanline(y) + 3 * x;
}

// Counts pixels whose first byte differs from `value`.
int Changed(const TIEBitmap& bmp, uint8_t value)
{
  int n = 0;
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) n += Px(bmp, x, y)[0] != value;
  return n;
}
} // namespace

TEST(CloneBrush, DabSizeFollowsZoomWithClampsAndTiesToEven)
{
  struct Case
  {
    double size, feather, zoom;
    int r, f;
  } cases[] = {
      {15, 3, 100, 15, 3},   {15, 3, 200, 8, 2},   {15, 3, 50, 15, 6},    {5, 2, 1000, 1, 0},
      {10, 20, 100, 10, 10}, {10, -2, 100, 10, 0}, {14.5, 3, 100, 14, 3}, {15.5, 2.5, 100, 16, 2},
      {30, 10, 400, 8, 2},   {30, 15, 10, 30, 30},
  };
  for (const Case& c : cases) {
    const TDabSize s = DabSize(c.size, c.feather, c.zoom);
    EXPECT_EQ(s.R, c.r) << c.size << " " << c.feather << " " << c.zoom;
    EXPECT_EQ(s.F, c.f) << c.size << " " << c.feather << " " << c.zoom;
  }
  EXPECT_THROW(Radius(3e9), ERangeError);
  EXPECT_THROW(Feather(-3e9), ERangeError);
}

TEST(CloneBrush, DabsMatchThePixelByPixelRule)
{
  struct Case
  {
    double size, feather, zoom;
    int bx, by;
  } cases[] = {
      {15, 3, 100, 20, 20}, {30, 10, 100, 25, 18},   {30, 10, 50, 3, 40},
      {15, 3, 200, 0, 0},   {12, 12, 100, 20, 20},   {12, 0, 100, 44, 39},
      {5, 2, 1000, 20, 20}, {30, 1, 33.3, 22, 21},   {20, 7, 150, -10, 15},
      {20, 7, 150, 20, 50}, {300, 300, 100, 20, 20}, {300, 290, 100, 20, 20},
  };
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    TIEBitmap src(45, 40), dst(45, 40);
    for (TIEBitmap* b : {&src, &dst})
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 45 * 3; ++x) b->Scanline(y)[x] = uint8_t(rng());
    const TIEBitmap before(dst.Image().copy());
    TransferBrushAt24(src, dst, c.size, c.feather, c.zoom, c.bx, c.by);
    const TDabSize ds = DabSize(c.size, c.feather, c.zoom);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 45; ++x)
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_EQ(Px(dst, x, y)[ch], ReferenceDabByte(x - c.bx, y - c.by, ds.R, ds.F,
                                                        Px(src, x, y)[ch], Px(before, x, y)[ch]))
              << c.size << "/" << c.feather << "/" << c.zoom << " at " << x << "," << y;
  }
}

// Offsets so far from the centre that squares near the 32-bit limit take the path that checks
// every step. Its pixels follow the same rule up to the pixel whose distance overflows, which
// ends the dab; the pixels after it are left alone.
TEST(CloneBrush, TheFullyCheckedPathFollowsTheRuleUpToTheOverflow)
{
  constexpr int W = 300, H = 41, R = 46340, F = 100, BX = 0, BY = -46300;
  TIEBitmap src(W, H), dst(W, H);
  std::mt19937 rng(7);
  for (TIEBitmap* b : {&src, &dst})
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W * 3; ++x) b->Scanline(y)[x] = uint8_t(rng());
  const TIEBitmap before(dst.Image().copy());
  // Row 40 is 46340 from the centre: from column 296 on, DX^2 + DY^2 exceeds 2^31 - 1.
  EXPECT_THROW(TransferBrushAt24(src, dst, R, F, 100, BX, BY), EIntOverflow);
  int blended = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool visited = y < 40 || x < 296;
      for (int ch = 0; ch < 3; ++ch) {
        const int d = Px(before, x, y)[ch];
        const int want = visited ? ReferenceDabByte(x - BX, y - BY, R, F, Px(src, x, y)[ch], d) : d;
        ASSERT_EQ(Px(dst, x, y)[ch], want) << x << "," << y;
        blended += want != d;
      }
    }
  EXPECT_GT(blended, W * 3 * 10); // the rows above the last are in the feathered ring
}

TEST(CloneBrush, RimAtExactlyTheRadiusKeepsItsValue)
{
  TIEBitmap src = Filled(41, 41, 200, 100, 50);
  TIEBitmap dst = Filled(41, 41, 0, 0, 0);
  EXPECT_EQ(TransferBrushAt24(src, dst, 15, 3, 100, 20, 20), QRect(5, 5, 31, 31));
  EXPECT_EQ(Px(dst, 35, 20)[0], 0);
  EXPECT_EQ(Px(dst, 29, 32)[0], 0);   // 9^2 + 12^2 = 225
  EXPECT_EQ(Px(dst, 32, 20)[0], 200); // D2 = 144: still the core
  EXPECT_EQ(Px(dst, 33, 20)[0], 133); // W = 2/3
}

TEST(CloneBrush, BlendTiesRoundToEven)
{
  TIEBitmap src = Filled(30, 30, 0, 0, 0);
  TIEBitmap dst = Filled(30, 30, 10, 10, 10);
  uint8_t* s = src.Scanline(10) + 3 * 18; // DX = 8 from (10, 10): W = (10 - 8) / 4 = 0.5
  s[0] = 13;                              // 11.5 -> 12
  s[1] = 11;                              // 10.5 -> 10
  s[2] = 12;                              // 11
  TransferBrushAt24(src, dst, 10, 4, 100, 10, 10);
  const uint8_t* d = Px(dst, 18, 10);
  EXPECT_EQ(d[0], 12);
  EXPECT_EQ(d[1], 10);
  EXPECT_EQ(d[2], 11);
}

TEST(CloneBrush, OnlyPixelsInsideTheImageAndTheCircleChange)
{
  struct Case
  {
    double size, feather, zoom;
    int bx, by;
    QRect square;
    int changed;
  } cases[] = {
      {5, 2, 1000, 10, 10, QRect(9, 9, 3, 3), 5},   // centre and four neighbours
      {8, 0, 100, -3, 10, QRect(0, 2, 6, 17), -1},  // partly outside on the left
      {8, 0, 100, 22, 21, QRect(14, 13, 6, 7), -1}, // partly outside bottom right
      {8, 0, 100, -9, 10, QRect(0, 2, 1, 17), 0},   // more than R outside: column 0 is only visited
      {8, 0, 100, 10, 20 + 9, QRect(), 0},          // more than R below
      {30, 10, 50, 10, 10, QRect(0, 0, 20, 20), -1}, // whole image inside the square
  };
  for (const Case& c : cases) {
    TIEBitmap src = Filled(20, 20, 255, 255, 255);
    TIEBitmap dst = Filled(20, 20, 0, 0, 0);
    EXPECT_EQ(TransferBrushAt24(src, dst, c.size, c.feather, c.zoom, c.bx, c.by), c.square)
        << c.bx << "," << c.by;
    const TDabSize ds = DabSize(c.size, c.feather, c.zoom);
    const int r = ds.R;
    int expected = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) {
        const int d2 = (x - c.bx) * (x - c.bx) + (y - c.by) * (y - c.by);
        // A feathered rim at exactly R keeps its value; a hard edge copies it.
        const bool inside = ds.F == 0 ? d2 <= r * r : d2 < r * r;
        expected += inside;
        if (!inside) {
          EXPECT_EQ(Px(dst, x, y)[0], 0) << x << "," << y;
        }
      }
    if (c.changed >= 0) {
      EXPECT_EQ(expected, c.changed);
    }
    EXPECT_EQ(Changed(dst, 0), expected) << c.bx << "," << c.by;
  }
}

TEST(CloneBrush, DifferentSizesChangeNothingNotEvenTheFormat)
{
  QImage pal(800, 600, QImage::Format_Indexed8);
  pal.setColorTable({qRgb(1, 2, 3)});
  pal.fill(0);
  TIEBitmap src(pal);
  TIEBitmap dst(QImage(800, 601, QImage::Format_ARGB32));
  const QImage before = dst.Image();
  EXPECT_TRUE(TransferBrushAt24(src, dst, 15, 3, 100, 400, 300).isEmpty());
  EXPECT_EQ(src.PixelFormat(), ie8p);
  EXPECT_EQ(dst.PixelFormat(), ie32ARGB);
  EXPECT_EQ(dst.Image().constBits(), before.constBits());
}

TEST(CloneBrush, APaletteSourceIsConvertedOnceAndStaysConverted)
{
  QImage pal(40, 30, QImage::Format_Indexed8);
  pal.setColorTable({qRgb(30, 20, 10)});
  pal.fill(0);
  TIEBitmap src(pal);
  TIEBitmap dst = Filled(40, 30, 0, 0, 0);
  TransferBrushAt24(src, dst, 5, 0, 100, 20, 15);
  EXPECT_EQ(src.PixelFormat(), ie24RGB);
  const uint8_t* d = Px(dst, 20, 15);
  EXPECT_EQ((std::array<int, 3>{d[0], d[1], d[2]}), (std::array<int, 3>{10, 20, 30}));
  const uint8_t* rows = src.ConstScanline(0);
  TransferBrushAt24(src, dst, 5, 0, 100, 10, 15);
  EXPECT_EQ(src.ConstScanline(0), rows); // no second conversion
}

TEST(CloneBrush, EmptyImagesAreNotPainted)
{
  TIEBitmap a, b;
  for (int by : {-20, 0, 5}) EXPECT_TRUE(TransferBrushAt24(a, b, 15, 3, 100, by, by).isEmpty());
}

TEST(CloneBrush, OverflowNearTheLimitsRaisesAndKeepsWhatWasWritten)
{
  TIEBitmap src = Filled(1, 400, 9, 9, 9);
  TIEBitmap dst = Filled(1, 400, 0, 0, 0);
  // BX - R does not fit.
  EXPECT_THROW(TransferBrushAt24(src, dst, 8, 0, 100, INT32_MIN + 3, 0), EIntOverflow);
  // Column 0 is visited, and its squared distance does not fit.
  EXPECT_THROW(TransferBrushAt24(src, dst, 8, 0, 100, INT32_MIN + 8, 0), EIntOverflow);
  // The square of the radius does not fit.
  EXPECT_THROW(TransferBrushAt24(src, dst, 46341, 0, 100, 0, 0), EIntOverflow);
  EXPECT_EQ(Changed(dst, 0), 0);
  // 46340^2 fits; row 0 is on the rim and copied, row 297 overflows and ends the dab there.
  EXPECT_THROW(TransferBrushAt24(src, dst, 46340, 0, 100, -46340, 0), EIntOverflow);
  EXPECT_EQ(Px(dst, 0, 0)[0], 9);
  EXPECT_EQ(Changed(dst, 0), 1);
}

TEST(CloneBrush, AStrokeIsUndoneExactlyThroughTheStore)
{
  TIEBitmap src = Filled(300, 200, 90, 80, 70);
  TIEBitmap dst = Filled(300, 200, 1, 2, 3);
  TUndoStore store(dst);
  store.SetUndoLimit(50);
  const QImage before = dst.Image().copy();
  store.SaveUndo();
  for (int i = 0; i < 40; ++i) TransferBrushAt24(src, dst, 30, 10, 100, 20 + 7 * i, 30 + 3 * i);
  const QImage after = dst.Image().copy();
  EXPECT_NE(after, before);
  store.Undo();
  EXPECT_EQ(dst.Image(), before);
  store.Redo();
  EXPECT_EQ(dst.Image(), after);
}

namespace {
// An image of the given format with random channels (alpha too, where the format has one).
QImage RandomImage(QImage::Format format, int w, int h, uint32_t seed)
{
  QImage img(w, h, format);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.setPixelColor(
          x, y,
          QColor::fromRgba64(uint16_t(rng()), uint16_t(rng()), uint16_t(rng()), uint16_t(rng())));
  return img;
}

// A source channel brought to the target's depth.
int AtDepthOf(QImage::Format target, const QImage& src, int x, int y, int c)
{
  const int v = Channel(src, x, y, c);
  if (Deep(target) == Deep(src.format())) return v;
  return Deep(target) ? v * 257 : int(std::nearbyint(v / 257.0));
}
} // namespace

// The dab at every depth follows the same rule: the same disc, feather and weights, each
// channel (alpha too) rounded to nearest with ties to even at the target's depth; a source of
// another format is read at the target's depth and stays as it was.
TEST(CloneBrush, DeepDabsFollowTheRuleAtTheTargetsDepth)
{
  const struct
  {
    QImage::Format src, dst;
  } pairs[] = {
      {QImage::Format_RGBA64, QImage::Format_RGBA64},
      {QImage::Format_RGBX64, QImage::Format_RGBX64},
      {QImage::Format_ARGB32, QImage::Format_ARGB32},
      {QImage::Format_BGR888, QImage::Format_RGBA64},
      {QImage::Format_RGBA64, QImage::Format_BGR888},
      {QImage::Format_RGBA64, QImage::Format_ARGB32},
      {QImage::Format_ARGB32, QImage::Format_RGBX64},
  };
  const struct
  {
    double size, feather, zoom;
    int bx, by;
  } dabs[] = {{15, 3, 100, 20, 20}, {30, 10, 50, 3, 40}, {15, 3, 200, 0, 0}, {12, 12, 100, 20, 20}};
  uint32_t seed = 1;
  for (const auto& p : pairs)
    for (const auto& c : dabs) {
      SCOPED_TRACE(testing::Message() << p.src << "->" << p.dst << " size " << c.size << " at "
                                      << c.bx << "," << c.by);
      TIEBitmap src(RandomImage(p.src, 45, 40, seed++)), dst(RandomImage(p.dst, 45, 40, seed++));
      const QImage srcBefore = src.Image().copy(), before = dst.Image().copy();
      TransferBrush(src, dst, c.size, c.feather, c.zoom, c.bx, c.by);
      ASSERT_EQ(dst.Image().format(), p.dst);
      ASSERT_EQ(src.Image(), srcBefore);
      const TDabSize ds = DabSize(c.size, c.feather, c.zoom);
      const int channels = dst.Image().hasAlphaChannel() ? 4 : 3;
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 45; ++x) {
          const long d2 = long(x - c.bx) * (x - c.bx) + long(y - c.by) * (y - c.by);
          for (int ch = 0; ch < channels; ++ch) {
            const int want =
                DabRule(ds, d2, Channel(before, x, y, ch), AtDepthOf(p.dst, srcBefore, x, y, ch));
            ASSERT_EQ(Channel(dst.Image(), x, y, ch), want) << x << "," << y << " channel " << ch;
          }
        }
    }
}

TEST(CloneBrush, DeepBlendTiesRoundToEven)
{
  for (const QImage::Format f : {QImage::Format_RGBA64, QImage::Format_RGBX64}) {
    QImage s(30, 30, f), d(30, 30, f);
    s.fill(QColor::fromRgba64(0, 0, 0, 0));
    d.fill(QColor::fromRgba64(10, 40001, 65534, 0));
    s.setPixelColor(18, 10, QColor::fromRgba64(13, 40002, 65535, 1)); // W = 0.5 at DX = 8
    TIEBitmap src(s), dst(d);
    TransferBrush(src, dst, 10, 4, 100, 10, 10);
    const QRgba64 got = dst.Image().pixelColor(18, 10).rgba64();
    EXPECT_EQ(got.red(), 12);                                       // 11.5
    EXPECT_EQ(got.green(), 40002);                                  // 40001.5
    EXPECT_EQ(got.blue(), 65534);                                   // 65534.5
    EXPECT_EQ(got.alpha(), f == QImage::Format_RGBA64 ? 0 : 65535); // 0.5, or fixed opaque
  }
}

// An 8-bit RGB pair goes through the classic dab unchanged; a palette image is first put in
// its working format, like the classic dab converts to 24 bits.
TEST(CloneBrush, EightBitPairsArePaintedAsByTheClassicDab)
{
  TIEBitmap a(RandomImage(QImage::Format_BGR888, 60, 50, 7)), b(a.Image().copy());
  TIEBitmap src(RandomImage(QImage::Format_BGR888, 60, 50, 8));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(TransferBrush(src, a, 20, 6, 130, 5 * i, 4 * i),
              TransferBrushAt24(src, b, 20, 6, 130, 5 * i, 4 * i));
    ASSERT_EQ(a.Image(), b.Image());
  }
  TIEBitmap palette(RandomImage(QImage::Format_BGR888, 60, 50, 9)
                        .convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither));
  TransferBrush(src, palette, 20, 6, 100, 30, 30);
  EXPECT_EQ(palette.Image().format(), QImage::Format_BGR888);
}

// The history keeps only the touched tiles at 16 bits too, and undoes them exactly.
TEST(CloneBrush, ADeepStrokeIsUndoneExactlyAndKeptSmall)
{
  TIEBitmap src(RandomImage(QImage::Format_RGBA64, 1000, 800, 11));
  TIEBitmap dst(RandomImage(QImage::Format_RGBA64, 1000, 800, 12));
  TUndoStore store(dst);
  const QImage before = dst.Image().copy();
  store.SaveUndo();
  for (int i = 0; i < 20; ++i) TransferBrush(src, dst, 30, 10, 100, 100 + 5 * i, 200);
  const QImage after = dst.Image().copy();
  EXPECT_NE(after, before);
  EXPECT_LT(store.HeldBytes(), size_t(4 * 64 * 64 * 8 * 4)); // a few rows of tiles
  store.Undo();
  EXPECT_EQ(dst.Image(), before);
  store.Redo();
  EXPECT_EQ(dst.Image(), after);
}
