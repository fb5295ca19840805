#include "DifferenceMap.h"
#include "platform/ImageProc.h"
#include "platform/PixelLoop.h"
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace Brightloom {

namespace {

constexpr int Taps = 2 * DifferenceRadius + 1;
// The sum over the square is compared, so that no division is needed.
constexpr int16_t SumThreshold = DifferenceThreshold * Taps * Taps;
static_assert(Taps * Taps * 255 <= INT16_MAX, "the sums are kept in 16 bits");
// The full map is made in bands of rows, so that its scratch memory stays small.
constexpr int Band = 128;

// grey(p) - grey(q) for W pixels of two BGR rows.
PIXEL_LOOP void GreyDelta(const uint8_t* __restrict p, const uint8_t* __restrict q, int w,
                          int16_t* __restrict out)
{
  for (int x = 0; x < w; ++x)
    out[x] = int16_t(GreyOf(p[3 * x + 2], p[3 * x + 1], p[3 * x]) -
                     GreyOf(q[3 * x + 2], q[3 * x + 1], q[3 * x]));
}

// Column sums of Taps rows (|sum| <= Taps * 255, well inside 16 bits).
PIXEL_LOOP void ColumnSum(const int16_t* const* rows, int w, int16_t* __restrict out)
{
  const int16_t* __restrict r[Taps];
  for (int k = 0; k < Taps; ++k) r[k] = rows[k];
  for (int x = 0; x < w; ++x) {
    int16_t s = 0;
    for (int k = 0; k < Taps; ++k) s = int16_t(s + r[k][x]);
    out[x] = s;
  }
}

// Row sums of Taps neighbours from a padded row, thresholded into mask bytes.
PIXEL_LOOP void RowThreshold(const int16_t* __restrict padded, int w, uint8_t* __restrict out)
{
  for (int x = 0; x < w; ++x) {
    int16_t s = 0; // |s| <= Taps * Taps * 255
    for (int k = 0; k < Taps; ++k) s = int16_t(s + padded[x + k]);
    out[x] = (s > SumThreshold || s < -SumThreshold) ? 255 : 0;
  }
}

// The part of an image inside R as 24-bit BGR: the image itself when it already is, so only
// deeper images pay for a conversion, and only of that part.
QImage Part24(const QImage& img, const QRect& r, QPoint& origin)
{
  if (img.format() == QImage::Format_BGR888) {
    origin = QPoint(0, 0);
    return img;
  }
  origin = r.topLeft();
  return As24(img.copy(r));
}

// Recomputes the mask pixels of Rect, which lies inside Area (the part both images cover).
// Outside Area the differences repeat the nearest edge value.
void ComputeRect(const QImage& source, const QImage& target, QImage& mask, const QRect& rect,
                 const QRect& area)
{
  const QRect e =
      rect.adjusted(-DifferenceRadius, -DifferenceRadius, DifferenceRadius, DifferenceRadius) &
      area;
  const int ew = e.width();
  QPoint so, to;
  const QImage S = Part24(source, e, so), T = Part24(target, e, to);
  if (S.isNull() || T.isNull()) throw std::bad_alloc();
  std::vector<int16_t> delta(size_t(ew) * e.height());
  for (int y = e.top(); y <= e.bottom(); ++y)
    GreyDelta(S.constScanLine(y - so.y()) + 3 * (e.left() - so.x()),
              T.constScanLine(y - to.y()) + 3 * (e.left() - to.x()), ew,
              &delta[size_t(y - e.top()) * ew]);
  std::vector<int16_t> padded(size_t(ew) + 2 * DifferenceRadius);
  const int16_t* rows[Taps];
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int k = 0; k < Taps; ++k) {
      const int sy = std::clamp(y - DifferenceRadius + k, e.top(), e.bottom());
      rows[k] = &delta[size_t(sy - e.top()) * ew];
    }
    ColumnSum(rows, ew, padded.data() + DifferenceRadius);
    for (int k = 0; k < DifferenceRadius; ++k) {
      padded[size_t(k)] = padded[DifferenceRadius];
      padded[size_t(ew + DifferenceRadius + k)] = padded[size_t(ew + DifferenceRadius - 1)];
    }
    RowThreshold(padded.data() + (rect.left() - e.left()), rect.width(),
                 mask.scanLine(y) + rect.left());
  }
}

QRect CommonArea(const QImage& a, const QImage& b)
{
  return QRect(0, 0, std::min(a.width(), b.width()), std::min(a.height(), b.height()));
}

} // namespace

QImage DifferenceMap(const QImage& source, const QImage& target)
{
  if (target.isNull()) return QImage();
  QImage mask(target.size(), QImage::Format_Grayscale8);
  if (mask.isNull()) throw std::bad_alloc();
  mask.fill(0);
  // Band by band, so that deep images are converted a band at a time.
  const QRect area = CommonArea(source, target);
  for (int y = 0; y < area.height(); y += Band)
    ComputeRect(source, target, mask, QRect(0, y, area.width(), std::min(Band, area.height() - y)),
                area);
  return mask;
}

QRect UpdateDifferenceMap(QImage& mask, const QImage& source, const QImage& target,
                          const QRect& changed)
{
  if (mask.format() != QImage::Format_Grayscale8 || mask.size() != target.size()) return QRect();
  const QRect area = CommonArea(source, target);
  const QRect rect = changed.normalized().adjusted(-DifferenceRadius, -DifferenceRadius,
                                                   DifferenceRadius, DifferenceRadius) &
                     area;
  if (rect.isEmpty()) return QRect();
  ComputeRect(source, target, mask, rect, area);
  return rect;
}

QImage DifferenceOverlay(const QImage& mask, const QRect& rect, const QColor& colour)
{
  const QRect r = rect & mask.rect();
  if (r.isEmpty() || mask.format() != QImage::Format_Grayscale8) return QImage();
  QImage out(r.size(), QImage::Format_ARGB32_Premultiplied);
  if (out.isNull()) throw std::bad_alloc();
  QColor half = colour;
  half.setAlpha(128);
  const QRgb on = qPremultiply(half.rgba());
  for (int y = 0; y < r.height(); ++y) {
    const uint8_t* m = mask.constScanLine(r.top() + y) + r.left();
    auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < r.width(); ++x) o[x] = m[x] ? on : 0;
  }
  return out;
}

} // namespace Brightloom
