#include "imaging/StrokePath.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Brightloom {

namespace {

// In double: the square of a distance between int32 positions does not fit an int64.
double Dist2(QPoint a, QPoint b)
{
  const double dx = double(a.x()) - b.x(), dy = double(a.y()) - b.y();
  return dx * dx + dy * dy;
}

// The pixel line (Bresenham) from From to To, in 64 bits: differences of int32 positions and
// twice the error term fit.
class TLine
{
public:
  TLine(QPoint from, QPoint to)
      : FDx(std::llabs(int64_t(to.x()) - from.x())), FDy(std::llabs(int64_t(to.y()) - from.y())),
        FSx(from.x() < to.x() ? 1 : -1), FSy(from.y() < to.y() ? 1 : -1), FErr(FDx - FDy)
  {
  }
  int64_t Length() const { return std::max(FDx, FDy); }
  // One pixel further along the line; never past its end, so never out of int32.
  QPoint Step(QPoint q)
  {
    const int64_t e2 = 2 * FErr;
    if (e2 > -FDy) {
      FErr -= FDy;
      q.rx() += FSx;
    }
    if (e2 < FDx) {
      FErr += FDx;
      q.ry() += FSy;
    }
    return q;
  }

private:
  int64_t FDx, FDy;
  int FSx, FSy;
  int64_t FErr;
};

// The walk of StrokeDabs from From towards To, stopping early after the last pixel inside Clip
// when Clip is given; To ends it otherwise.
std::vector<QPoint> Walk(QPoint from, QPoint to, int32_t dabRadius, const QRect* clip)
{
  const double spacing = DabSpacing(dabRadius);
  const double limit = spacing * spacing;
  if (Dist2(from, to) <= limit) return {to};
  // Keep a pixel only when the next one would be too far from the last dab: the fewest dabs
  // that keep every gap within the spacing.
  TLine line(from, to);
  QPoint last = from;
  std::vector<QPoint> dabs;
  if (!clip) dabs.reserve(size_t(double(line.Length()) / spacing) + 1);
  for (QPoint p = line.Step(from); p != to;) {
    const QPoint next = line.Step(p);
    if (clip && !clip->contains(next)) {
      // The line does not come back: the last pixel inside ends it.
      if (clip->contains(p)) dabs.push_back(p);
      return dabs;
    }
    if (Dist2(next, last) > limit) {
      dabs.push_back(p);
      last = p;
    }
    p = next;
  }
  dabs.push_back(to);
  return dabs;
}

} // namespace

double DabSpacing(int32_t dabRadius)
{
  return std::max(1.0, dabRadius / 4.0);
}

std::vector<QPoint> StrokeDabs(QPoint from, QPoint to, int32_t dabRadius)
{
  return Walk(from, to, dabRadius, nullptr);
}

QRect StrokeClip(QSize image, int32_t dabRadius)
{
  if (image.isEmpty()) return QRect();
  const int64_t r = std::max<int64_t>(dabRadius, 0);
  const auto fit = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return QRect(QPoint(fit(-r), fit(-r)),
               QPoint(fit(int64_t(image.width()) - 1 + r), fit(int64_t(image.height()) - 1 + r)));
}

QRect DabReach(QPoint centre, int32_t dabRadius, QSize image)
{
  // In 64 bits, then cut to the image: both ends then fit an int.
  const int64_t r = std::max<int64_t>(dabRadius, 0);
  const int64_t left = std::max<int64_t>(int64_t(centre.x()) - r, 0),
                top = std::max<int64_t>(int64_t(centre.y()) - r, 0),
                right = std::min<int64_t>(int64_t(centre.x()) + r, int64_t(image.width()) - 1),
                bottom = std::min<int64_t>(int64_t(centre.y()) + r, int64_t(image.height()) - 1);
  if (left > right || top > bottom) return QRect();
  return QRect(QPoint(int(left), int(top)), QPoint(int(right), int(bottom)));
}

std::optional<std::pair<QPoint, QPoint>> ClipSegment(QPoint from, QPoint to, const QRect& clip)
{
  if (clip.isEmpty()) return std::nullopt;
  // Liang-Barsky on the ideal segment, in long double: int32 ends and their differences are
  // exact, and the crossing points need more than a pixel's precision only near Clip.
  using R = long double;
  const R x0 = from.x(), y0 = from.y();
  const R dx = R(to.x()) - x0, dy = R(to.y()) - y0;
  R t0 = 0, t1 = 1;
  const auto edge = [&](R p, R q) { // p * t <= q
    if (p == 0) return q >= 0;
    const R t = q / p;
    if (p < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    return t0 <= t1;
  };
  if (!edge(-dx, x0 - clip.left()) || !edge(dx, clip.right() - x0) || !edge(-dy, y0 - clip.top()) ||
      !edge(dy, clip.bottom() - y0))
    return std::nullopt;
  const auto at = [&](R t, QPoint end) {
    if (t == 0) return from;
    if (t == 1) return end;
    const auto round = [](R v, int lo, int hi) {
      return int(std::clamp<R>(std::nearbyint(v), R(lo), R(hi)));
    };
    return QPoint(round(x0 + t * dx, clip.left(), clip.right()),
                  round(y0 + t * dy, clip.top(), clip.bottom()));
  };
  return std::make_pair(at(t0, to), at(t1, to));
}

std::vector<QPoint> StrokeDabs(QPoint from, QPoint to, int32_t dabRadius, const QRect& clip)
{
  if (clip.contains(from)) {
    if (clip.contains(to)) return Walk(from, to, dabRadius, nullptr);
    std::vector<QPoint> dabs = Walk(from, to, dabRadius, &clip);
    if (!dabs.empty() && !clip.contains(dabs.back())) dabs.pop_back(); // To alone, close by
    return dabs;
  }
  const auto inside = ClipSegment(from, to, clip);
  if (!inside) return {};
  return Walk(inside->first, inside->second, dabRadius, nullptr);
}

} // namespace Brightloom
