#include "imaging/CloneBrush.h"
#include "imaging/StrokePath.h"
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>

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

TEST(StrokePath, ClipIsTheImageGrownByTheRadius)
{
  EXPECT_EQ(StrokeClip(QSize(100, 80), 15), QRect(QPoint(-15, -15), QPoint(114, 94)));
  EXPECT_EQ(StrokeClip(QSize(100, 80), 0), QRect(0, 0, 100, 80));
  EXPECT_TRUE(StrokeClip(QSize(0, 80), 15).isEmpty());
  EXPECT_EQ(StrokeClip(QSize(INT32_MAX, 1), INT32_MAX).right(), INT32_MAX);
}

TEST(StrokePath, DabReach)
{
  using P = QPoint;
  constexpr int lo = INT32_MIN, hi = INT32_MAX;
  const QSize image(100, 80);
  const struct
  {
    P centre;
    int32_t r;
    QRect reach;
  } cases[] = {
      {P(50, 40), 5, QRect(QPoint(45, 35), QPoint(55, 45))},
      {P(2, 3), 5, QRect(QPoint(0, 0), QPoint(7, 8))},
      {P(-5, 40), 5, QRect(QPoint(0, 35), QPoint(0, 45))}, // touches the first column
      {P(-6, 40), 5, QRect()},
      {P(104, 84), 5, QRect(QPoint(99, 79), QPoint(99, 79))},
      {P(105, 40), 5, QRect()},
      {P(hi, hi), 5, QRect()},
      {P(lo, lo), hi, QRect()},
      {P(hi, 40), hi, QRect(QPoint(0, 0), QPoint(99, 79))},
      {P(lo, hi), hi, QRect()},
      {P(10, 10), 0, QRect(10, 10, 1, 1)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DabReach(c.centre, c.r, image), c.reach)
        << c.centre.x() << "," << c.centre.y() << " r " << c.r;
  EXPECT_TRUE(DabReach(P(0, 0), 5, QSize()).isEmpty());
}

TEST(StrokePath, ClipSegment)
{
  using P = QPoint;
  using S = std::optional<std::pair<P, P>>;
  const QRect clip(0, 0, 100, 100); // 0..99 both ways
  constexpr int lo = INT32_MIN, hi = INT32_MAX;
  const struct
  {
    P from, to;
    S inside;
  } cases[] = {
      {P(10, 10), P(50, 60), S({P(10, 10), P(50, 60)})},     // inside
      {P(0, 0), P(99, 99), S({P(0, 0), P(99, 99)})},         // edges included
      {P(50, 50), P(150, 50), S({P(50, 50), P(99, 50)})},    // leaving
      {P(-50, 20), P(50, 20), S({P(0, 20), P(50, 20)})},     // coming in
      {P(-100, -100), P(200, 200), S({P(0, 0), P(99, 99)})}, // across
      {P(50, -10), P(50, 300), S({P(50, 0), P(50, 99)})},    // across, upright
      {P(-10, 40), P(190, 140), S({P(0, 45), P(99, 94)})},   // across, sloped (ends rounded)
      {P(-10, -10), P(-1, 50), S()},                         // beside
      {P(200, 0), P(300, 300), S()},                         // beyond
      {P(-10, 5), P(5, -10), S()},                           // past a corner
      {P(0, 50), P(hi, 50), S({P(0, 50), P(99, 50)})},       // huge
      {P(lo, 50), P(hi, 50), S({P(0, 50), P(99, 50)})},      // huge both ways
      {P(lo, lo), P(hi, hi), S({P(0, 0), P(99, 99)})},       // huge diagonal
      {P(hi, hi), P(lo, lo), S({P(99, 99), P(0, 0)})},       // and back
      {P(lo, hi), P(hi, lo), S()},                           // huge, missing
      {P(5, 5), P(5, 5), S({P(5, 5), P(5, 5)})},             // no length, inside
      {P(-5, -5), P(-5, -5), S()},                           // no length, outside
      {P(lo, lo), P(lo, lo), S()},                           // no length, far out
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.from.x() << "," << c.from.y() << " -> " << c.to.x() << "," << c.to.y());
    EXPECT_EQ(ClipSegment(c.from, c.to, clip), c.inside);
  }
  EXPECT_FALSE(ClipSegment(P(1, 1), P(2, 2), QRect()));
}

// Clipped, a segment costs only the dabs where they can paint, however far its ends lie;
// inside, it is walked exactly as before.
TEST(StrokePath, ClippedDabsStayWhereTheyPaint)
{
  const QRect clip = StrokeClip(QSize(100, 100), 1);
  constexpr int lo = INT32_MIN, hi = INT32_MAX;
  const QPoint far[][2] = {{{0, 0}, {1'000'000'000, 0}},
                           {{lo, lo}, {hi, hi}},
                           {{hi, 50}, {lo, 50}},
                           {{-1'000'000'000, 30}, {1'000'000'000, 70}},
                           {{50, 50}, {50, hi}},
                           {{lo, 20}, {40, 20}},
                           {{0, 0}, {lo, lo}}}; // the square of its length is 2^63
  for (const auto& m : far) {
    SCOPED_TRACE(testing::Message()
                 << m[0].x() << "," << m[0].y() << " -> " << m[1].x() << "," << m[1].y());
    const std::vector<QPoint> dabs = StrokeDabs(m[0], m[1], 1, clip);
    ASSERT_FALSE(dabs.empty());
    EXPECT_LE(dabs.size(), 2u * 102);
    for (const QPoint& d : dabs) EXPECT_TRUE(clip.contains(d)) << d.x() << "," << d.y();
    for (size_t i = 1; i < dabs.size(); ++i) EXPECT_LE(Dist(dabs[i - 1], dabs[i]), std::sqrt(2.0));
  }
  EXPECT_TRUE(StrokeDabs({lo, 1000}, {hi, 1000}, 1, clip).empty());
  EXPECT_TRUE(StrokeDabs({lo, hi - 300}, {hi - 300, lo}, 1, clip).empty());
  EXPECT_TRUE(StrokeDabs({200, 50}, {201, 50}, 1, clip).empty());
  // Inside, the same dabs; leaving, the same up to where the line leaves.
  for (int32_t r : {1, 8, 30}) {
    const QRect c = StrokeClip(QSize(300, 200), r);
    EXPECT_EQ(StrokeDabs({5, 5}, {290, 190}, r, c), StrokeDabs({5, 5}, {290, 190}, r));
    EXPECT_EQ(StrokeDabs({7, 9}, {8, 9}, r, c), StrokeDabs({7, 9}, {8, 9}, r));
    const std::vector<QPoint> whole = StrokeDabs({150, 100}, {2000, 900}, r);
    const std::vector<QPoint> cut = StrokeDabs({150, 100}, {2000, 900}, r, c);
    ASSERT_FALSE(cut.empty());
    ASSERT_LT(cut.size(), whole.size());
    EXPECT_TRUE(std::equal(cut.begin(), cut.end() - 1, whole.begin())) << r;
    EXPECT_TRUE(c.contains(cut.back()));
    EXPECT_FALSE(c.contains(whole[cut.size()])) << r; // nothing inside is left out
  }
}
