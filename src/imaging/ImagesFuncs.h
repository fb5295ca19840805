#pragma once
// Rectangles with explicit edges, and the last pixel of a toolkit bitmap.
#include <QImage>
#include <QRect>
#include <cstdint>

namespace Brightloom {

// Left, top, right and bottom as given; right and bottom lie just outside the area.
struct TRect
{
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  QRect ToQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
  friend bool operator==(const TRect&, const TRect&) = default;
};

TRect Rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

namespace TBitMapHelper2 {
// Width - 1 and height - 1; -1 for no bitmap.
int32_t MaxX(const QImage* bitmap);
int32_t MaxY(const QImage* bitmap);
} // namespace TBitMapHelper2

} // namespace Brightloom
