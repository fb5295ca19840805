/*
 * Edge-rectangle arithmetic and the pixels of the brush mark: the disc is rendered from size,
 * transparency and colour, and BrushRect and PaintedOutlineRadius place it and its second outline,
 * with checked integer maths throughout.
 */
#include "app/BrushMark.h"
#include "imaging/CloneBrush.h"
#include "support/Types.h"
#include <algorithm>
#include <cstring>

namespace Brightloom {

TEdgeRect TEdgeRect::Intersect(const TEdgeRect& other) const
{
  TEdgeRect r{std::max(Left, other.Left), std::max(Top, other.Top), std::min(Right, other.Right),
              std::min(Bottom, other.Bottom)};
  // Every empty result is the all-zero rectangle, so that any two empty results compare equal.
  if (r.IsEmpty()) return TEdgeRect{};
  return r;
}

TEdgeRect TEdgeRect::Normalized(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
  return TEdgeRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

uint8_t BrushAlpha(double transparency)
{
  const int64_t t = RoundEven64(transparency);
  // Rounded twice: transparency 50 gives 50 * 255 / 100 = 127.5, ties to even 128, so alpha 127;
  // above 100 the value goes negative and the range check raises.
  const int64_t alpha = 255 - RoundEven64(static_cast<long double>(t) * 255 / 100);
  return RangeChecked<uint8_t>(alpha);
}

QImage BuildBrushImage(double size, double transparency, const QColor& colour)
{
  const int32_t radius = Radius(size);
  if (radius <= 0) return QImage();
  const uint32_t alpha = BrushAlpha(transparency);
  if (alpha == 0) return QImage();
  const int32_t d = CheckedMul(radius, 2);
  QImage bmp(d, d, QImage::Format_ARGB32_Premultiplied);
  if (bmp.isNull()) throw Exception(QStringLiteral("Out of memory"));
  const auto premul = [alpha](int c) {
    // Rounded premultiplication: alpha 127 on a channel of 255 gives (32385 + 127) / 255 = 127.
    return static_cast<uint8_t>((alpha * static_cast<uint32_t>(c) + 127) / 255);
  };
  const uint8_t px[4] = {premul(colour.blue()), premul(colour.green()), premul(colour.red()),
                         static_cast<uint8_t>(alpha)};
  const int64_t r2 = static_cast<int64_t>(radius) * radius;
  for (int32_t y = 0; y < d; ++y) {
    uchar* row = bmp.scanLine(y);
    // A new QImage's pixels are uninitialised, so each row is cleared before the disc is copied
    // in.
    std::memset(row, 0, static_cast<size_t>(d) * 4);
    const int64_t dy = y - radius;
    for (int32_t x = 0; x < d; ++x) {
      const int64_t dx = x - radius;
      // Pixel (radius, radius) is the centre; a pixel is painted when its squared distance is at
      // most radius squared.
      if (dx * dx + dy * dy <= r2) std::memcpy(row + static_cast<size_t>(x) * 4, px, 4);
    }
  }
  return bmp;
}

int32_t PaintedOutlineRadius(double brushSize, double brushFeather, double zoom)
{
  // The negated test also returns 0 for a NaN zoom.
  if (!(zoom < 100.0)) return 0;
  const int32_t mark = Radius(brushSize);
  const int32_t painted =
      RoundEven32(static_cast<long double>(DabSize(brushSize, brushFeather, zoom).R) * zoom / 100);
  // At least 1, so that the thin outline stays visible.
  return painted < mark ? std::max(painted, 1) : 0;
}

TEdgeRect BrushRect(int32_t x, int32_t y, int32_t radius)
{
  return TEdgeRect{CheckedSub(x, radius), CheckedSub(y, radius), CheckedAdd(x, radius),
                   CheckedAdd(y, radius)};
}

} // namespace Brightloom
