/*
 * Samples the difference mask at each exposed view pixel by nearest neighbour and hands the
 * sampled patch to DifferenceOverlay, so the work grows with the exposed area.
 */
#include "app/DifferenceMarks.h"
#include "imaging/DifferenceMap.h"
#include <cstdint>
#include <new>
#include <vector>

namespace Brightloom {

QImage DifferenceMarks(const QImage& mask, const QRect& imageOnScreen, const QRect& exposed,
                       const QColor& colour)
{
  const QRect r = exposed & imageOnScreen;
  if (r.isEmpty() || mask.isNull() || mask.format() != QImage::Format_Grayscale8) return QImage();
  // The mask pixel under each view column and row, nearest to the view pixel's centre.
  const auto under = [](int from, int count, int onScreen, int maskSide) {
    std::vector<int> at(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
      at[size_t(i)] = int(((int64_t(from + i) * 2 + 1) * maskSide) / (int64_t(onScreen) * 2));
    return at;
  };
  const std::vector<int> xs =
      under(r.left() - imageOnScreen.left(), r.width(), imageOnScreen.width(), mask.width());
  const std::vector<int> ys =
      under(r.top() - imageOnScreen.top(), r.height(), imageOnScreen.height(), mask.height());
  QImage sampled(r.size(), QImage::Format_Grayscale8);
  if (sampled.isNull()) throw std::bad_alloc();
  for (int y = 0; y < r.height(); ++y) {
    const uint8_t* m = mask.constScanLine(ys[size_t(y)]);
    uint8_t* s = sampled.scanLine(y);
    for (int x = 0; x < r.width(); ++x) s[x] = m[xs[size_t(x)]];
  }
  return DifferenceOverlay(sampled, sampled.rect(), colour);
}

} // namespace Brightloom
