#include "imaging/CloneBrush.h"
#include "imaging/StrokePath.h"
#include <cmath>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {
double Dist(QPoint a, QPoint b)
{
  return std::hypot(double(a.x() - b.x()), double(a.y() - b.y()));
}
} // namespace

TEST(StrokePath, Spacing)
{
  const struct
  {
    int32_t r;
    double spacing;
  } cases[] = {{1, 1.0}, {4, 1.0}, {5, 1.25}, {15, 3.75}, {30, 7.5}, {0, 1.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(DabSpacing(c.r), c.spacing) << c.r;
}

TEST(StrokePath, KnownDabs)
{
  using P = QPoint;
  const struct
  {
    P from, to;
    int32_t r;
    std::vector<P> dabs;
  } cases[] = {
      // Positions already close: the one dab at the new position, as always.
      {P(10, 10), P(10, 10), 8, {P(10, 10)}},
      {P(10, 10), P(12, 10), 8, {P(12, 10)}},
      {P(10, 10), P(11, 11), 4, {P(11, 11)}},
      {P(0, 0), P(30, 0), 120, {P(30, 0)}},
      {P(0, 0), P(18, 24), 120, {P(18, 24)}}, // exactly the spacing (30) apart
      // Further: every pixel at spacing 1, diagonals included.
      {P(0, 0), P(3, 0), 4, {P(1, 0), P(2, 0), P(3, 0)}},
      {P(0, 0), P(-2, -2), 1, {P(-1, -1), P(-2, -2)}},
      // Spacing 2: every second pixel.
      {P(0, 0), P(7, 0), 8, {P(2, 0), P(4, 0), P(6, 0), P(7, 0)}},
      {P(5, 9), P(5, 3), 8, {P(5, 7), P(5, 5), P(5, 3)}},
      // Spacing 2 along a diagonal: diagonal neighbours are 1.41 apart, two of them 2.83.
      {P(0, 0), P(3, 3), 8, {P(1, 1), P(2, 2), P(3, 3)}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StrokeDabs(c.from, c.to, c.r), c.dabs)
        << c.from.x() << "," << c.from.y() << " -> " << c.to.x() << "," << c.to.y() << " r " << c.r;
}

TEST(StrokePath, LongMovesKeepTheSpacing)
{
  const QPoint moves[][2] = {{{0, 0}, {2000, 0}},      {{100, 100}, {-1900, 700}},
                             {{5, 5}, {5, -300}},      {{0, 0}, {1234, 1234}},
                             {{-40, 17}, {333, 2021}}, {{7, 3}, {8, 250}}};
  for (int32_t r : {1, 3, 8, 15, 30, 61}) {
    for (const auto& m : moves) {
      SCOPED_TRACE(testing::Message() << "r " << r << " to " << m[1].x() << "," << m[1].y());
      const std::vector<QPoint> dabs = StrokeDabs(m[0], m[1], r);
      ASSERT_FALSE(dabs.empty());
      EXPECT_EQ(dabs.back(), m[1]);
      const double limit = std::max(DabSpacing(r), std::sqrt(2.0));
      QPoint last = m[0];
      for (const QPoint& d : dabs) {
        EXPECT_LE(Dist(d, last), limit + 1e-9);
        // Each dab lies on the line: within a pixel of the ideal segment.
        const double len = Dist(m[0], m[1]);
        const double cross = std::abs(double(m[1].x() - m[0].x()) * (d.y() - m[0].y()) -
                                      double(m[1].y() - m[0].y()) * (d.x() - m[0].x()));
        EXPECT_LE(cross / len, 1.0);
        last = d;
      }
      // Not wastefully dense: a dab is kept only when the next pixel would be too far, so
      // gaps are at least the spacing less a diagonal step.
      if (DabSpacing(r) >= 3) {
        EXPECT_LE(double(dabs.size()), Dist(m[0], m[1]) / (DabSpacing(r) - 1.5) + 2);
      }
    }
  }
}

// A 200-pixel jump between two reported positions paints a solid band: every pixel near the
// segment is copied from the source, none is left as it was.
TEST(StrokePath, JumpPaintsASolidBand)
{
  constexpr int W = 300, H = 80;
  TIEBitmap src(W, H), dst(W, H);
  for (int y = 0; y < H; ++y) {
    std::fill_n(src.Scanline(y), W * 3, uint8_t(200));
    std::fill_n(dst.Scanline(y), W * 3, uint8_t(10));
  }
  const std::pair<double, double> brushes[] = {{15, 3}, {30, 10}, {5, 0}};
  for (const auto& [size, feather] : brushes) {
    SCOPED_TRACE(size);
    const QPoint from(40, 37), to(240, 45);
    const TDabSize ds = DabSize(size, feather, 100);
    TransferBrushAt24(src, dst, size, feather, 100, from.x(), from.y());
    for (const QPoint& d : StrokeDabs(from, to, ds.R))
      TransferBrushAt24(src, dst, size, feather, 100, d.x(), d.y());
    // The inner disc of every dab is a full copy; a gap of at most the spacing between dabs
    // leaves at least this much of it on both sides of the segment.
    const double half = DabSpacing(ds.R) / 2 + 1;
    const double solid = std::sqrt(double(ds.R - ds.F) * (ds.R - ds.F) - half * half) - 1;
    const double len = Dist(from, to);
    int checked = 0;
    for (int y = 0; y < H; ++y)
      for (int x = from.x(); x <= to.x(); ++x) {
        const double across = std::abs(double(to.x() - from.x()) * (y - from.y()) -
                                       double(to.y() - from.y()) * (x - from.x())) /
                              len;
        if (across > solid) continue;
        ++checked;
        ASSERT_EQ(dst.Scanline(y)[x * 3], 200) << x << "," << y;
      }
    EXPECT_GT(checked, 200);
    for (int y = 0; y < H; ++y) std::fill_n(dst.Scanline(y), W * 3, uint8_t(10));
  }
}
