#pragma once
// EXIF orientation written out from what the tag means (which side stored row 0 and stored
// column 0 become), so that tests of the decoders do not share the turning code they test.
#include <QColorSpace>
#include <QImage>
#include <QPoint>
#include <cstring>

// Where stored pixel (X, Y) of a W x H image lands in the upright picture.
inline QPoint UprightPoint(int orientation, int x, int y, int w, int h)
{
  switch (orientation) {
  case 2: // row 0 at the top, column 0 on the right
    return {w - 1 - x, y};
  case 3: // row 0 at the bottom, column 0 on the right
    return {w - 1 - x, h - 1 - y};
  case 4: // row 0 at the bottom, column 0 on the left
    return {x, h - 1 - y};
  case 5: // row 0 on the left, column 0 at the top
    return {y, x};
  case 6: // row 0 on the right, column 0 at the top
    return {h - 1 - y, x};
  case 7: // row 0 on the right, column 0 at the bottom
    return {h - 1 - y, w - 1 - x};
  case 8: // row 0 on the left, column 0 at the bottom
    return {y, w - 1 - x};
  default:
    return {x, y};
  }
}

// The stored image turned upright, pixel by pixel; any format of whole bytes per pixel.
inline QImage Upright(const QImage& stored, int orientation)
{
  const int w = stored.width(), h = stored.height(), bpp = stored.depth() / 8;
  const bool across = orientation >= 5 && orientation <= 8;
  QImage out(across ? h : w, across ? w : h, stored.format());
  out.setColorSpace(stored.colorSpace());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QPoint to = UprightPoint(orientation, x, y, w, h);
      std::memcpy(out.scanLine(to.y()) + to.x() * bpp, stored.constScanLine(y) + x * bpp,
                  size_t(bpp));
    }
  return out;
}
