/*
 * Builds a rectangle from its four edges as given, and gives a bitmap's last column and row, or -1
 * without one.
 */
#include "imaging/ImagesFuncs.h"

namespace Brightloom {

TRect Rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
  return TRect{x1, y1, x2, y2};
}

int32_t TBitMapHelper2::MaxX(const QImage* bitmap)
{
  return bitmap ? bitmap->width() - 1 : -1;
}

int32_t TBitMapHelper2::MaxY(const QImage* bitmap)
{
  return bitmap ? bitmap->height() - 1 : -1;
}

} // namespace Brightloom
