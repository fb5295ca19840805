#include "imaging/StrokePath.h"
#include <algorithm>
#include <cstdlib>

namespace Brightloom {

namespace {
int64_t Dist2(QPoint a, QPoint b)
{
  const int64_t dx = int64_t(a.x()) - b.x(), dy = int64_t(a.y()) - b.y();
  return dx * dx + dy * dy;
}
} // namespace

double DabSpacing(int32_t dabRadius)
{
  return std::max(1.0, dabRadius / 4.0);
}

std::vector<QPoint> StrokeDabs(QPoint from, QPoint to, int32_t dabRadius)
{
  const double spacing = DabSpacing(dabRadius);
  const double limit = spacing * spacing;
  if (double(Dist2(from, to)) <= limit) return {to};
  // Walk the pixel line (Bresenham) and keep a pixel only when the next one would be too far
  // from the last dab: the fewest dabs that keep every gap within the spacing.
  const int64_t dx = std::llabs(int64_t(to.x()) - from.x()),
                dy = std::llabs(int64_t(to.y()) - from.y());
  const int sx = from.x() < to.x() ? 1 : -1, sy = from.y() < to.y() ? 1 : -1;
  int64_t err = dx - dy;
  QPoint last = from;
  // One pixel further along the line.
  const auto step = [&](QPoint q) {
    const int64_t e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      q.rx() += sx;
    }
    if (e2 < dx) {
      err += dx;
      q.ry() += sy;
    }
    return q;
  };
  std::vector<QPoint> dabs;
  dabs.reserve(size_t(std::max(dx, dy) / int64_t(spacing)) + 1);
  for (QPoint p = step(from); p != to;) {
    const QPoint next = step(p);
    if (double(Dist2(next, last)) > limit) {
      dabs.push_back(p);
      last = p;
    }
    p = next;
  }
  dabs.push_back(to);
  return dabs;
}

} // namespace Brightloom
