/*
 * Checks the brush mark's numbers: the alpha for a transparency percentage, the premultiplied disc
 * image, the rectangle a dab covers and the second outline drawn below full zoom.
 */
#include "app/BrushMark.h"
#include "support/Types.h"
#include <array>
#include <gtest/gtest.h>

using namespace Brightloom;

TEST(BrushMark, AlphaRoundsHalvesToEven)
{
  struct Case
  {
    double t;
    int alpha;
  } cases[] = {{0, 255}, {10, 229}, {30, 179}, {50, 127}, {100, 0}, {49.5, 127}, {50.5, 127}};
  // 10 gives 229, not 230, and 49.5 and 50.5 both give 127, the value for 50.
  for (const auto& c : cases) EXPECT_EQ(BrushAlpha(c.t), c.alpha) << "t=" << c.t;
}

TEST(BrushMark, AlphaOutsideRangeRaises)
{
  // Only 0 to 100 is accepted.
  EXPECT_THROW(BrushAlpha(101), ERangeError);
  EXPECT_THROW(BrushAlpha(-1), ERangeError);
}

TEST(BrushMark, DiscPixelsArePremultipliedBrushColour)
{
  const QImage disc = BuildBrushImage(5, 50, QColor(255, 0, 0));
  ASSERT_EQ(disc.size(), QSize(10, 10));
  // Radius 5 gives a 10 by 10 image centred on pixel (5, 5); its bytes read blue, green, red,
  // alpha, so red at alpha 127 is 0, 0, 127, 127.
  const uchar* centre = disc.constScanLine(5) + 5 * 4;
  EXPECT_EQ((std::array<int, 4>{centre[0], centre[1], centre[2], centre[3]}),
            (std::array<int, 4>{0, 0, 127, 127}));
  // Offset -5 on the row through the centre is inside; the corner is outside.
  EXPECT_EQ(qAlpha(disc.pixel(0, 5)), 127);
  EXPECT_EQ(disc.pixel(0, 0), 0u);
  EXPECT_EQ(disc.pixel(9, 0), 0u);
  int inside = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) inside += qAlpha(disc.pixel(x, y)) != 0;
  int expected = 0;
  // The same count worked out directly: offsets -5 to 4 from the centre whose squared distance is
  // at most 25.
  for (int y = -5; y < 5; ++y)
    for (int x = -5; x < 5; ++x) expected += x * x + y * y <= 25;
  EXPECT_EQ(inside, expected);
}

TEST(BrushMark, PremultipliedChannelsRoundHalfUp)
{
  // 127 * 200 / 255 = 99.6 -> 100; 127 * 1 / 255 -> 0.
  const QImage disc = BuildBrushImage(3, 50, QColor(1, 200, 255));
  const uchar* p = disc.constScanLine(3) + 3 * 4;
  // Blue 255 premultiplies to the alpha itself.
  EXPECT_EQ(p[0], 127);
  EXPECT_EQ(p[1], 100);
  EXPECT_EQ(p[2], 0);
}

TEST(BrushMark, NothingToDraw)
{
  EXPECT_TRUE(BuildBrushImage(0, 50, Qt::red).isNull());
  EXPECT_TRUE(BuildBrushImage(0.4, 50, Qt::red).isNull());
  // Transparency 100 means alpha 0, so there is nothing to draw either.
  EXPECT_TRUE(BuildBrushImage(10, 100, Qt::red).isNull());
  EXPECT_EQ(BuildBrushImage(7.5, 0, Qt::red).width(), 16); // 7.5 rounds to 8
}

TEST(BrushMark, RectanglesIntersectOnlyWhenOverlapping)
{
  const TEdgeRect img = TEdgeRect::Normalized(100, 50, 0, 0);
  EXPECT_EQ(img, (TEdgeRect{0, 0, 100, 50}));
  struct Case
  {
    int x, y;
    bool hits;
  } cases[] = {{50, 25, true},  {-5, 25, false}, {-4, 25, true},       {105, 25, false},
               {104, 25, true}, {50, 55, false}, {-1000, -1000, false}};
  // A radius-5 dab at x = -5 or 105 only meets the image's edge and misses it; one pixel further
  // in, it overlaps.
  for (const auto& c : cases)
    EXPECT_EQ(!img.Intersect(BrushRect(c.x, c.y, 5)).IsEmpty(), c.hits) << c.x << "," << c.y;
  // INT32_MAX plus the radius overflows, which raises instead of wrapping.
  EXPECT_THROW(BrushRect(INT32_MAX, 0, 5), EIntOverflow);
}

// Below 100% a dab covers less of the screen than the mark: a second outline shows how much.
TEST(BrushMark, PaintedOutlineBelowFullSizeOnly)
{
  const struct
  {
    double size, feather, zoom;
    int32_t painted;
  } cases[] = {
      {15, 3, 50, 8}, // 15 image pixels are 7.5 on screen, ties to even
      {30, 10, 50, 15}, {30, 10, 25, 8}, {15, 3, 20, 3},  {5, 2, 1, 1}, // never below a pixel
      {15, 3, 99, 0}, // 14.85 rounds to the mark itself
      {15, 3, 100, 0},  {15, 3, 160, 0}, {15, 3, 200, 0}, {30, 10, 1000, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PaintedOutlineRadius(c.size, c.feather, c.zoom), c.painted)
        << c.size << " at " << c.zoom;
}
