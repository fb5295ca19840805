#pragma once
// The clone dab's rule written out from its definition, apart from the painting code, so that
// tests can check painted pixels against it at any depth.
#include "imaging/CloneBrush.h"
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>

// The value a target channel D takes from source channel S at squared distance D2 from the
// dab's centre: copied in the core, blended by a linear weight in the feather ring (rounded to
// nearest, ties to even), unchanged beyond the radius.
inline int DabRule(const Brightloom::TDabSize& ds, long d2, int d, int s)
{
  const long r2 = long(ds.R) * ds.R, inner2 = long(ds.R - ds.F) * (ds.R - ds.F);
  if (d2 > r2) return d;
  double w = ds.F == 0 || d2 <= inner2 ? 1 : (ds.R - std::sqrt(double(d2))) / ds.F;
  w = std::clamp(w, 0.0, 1.0);
  return int(std::nearbyint(d * (1 - w) + s * w));
}

// The byte a dab of radius R and feather F leaves at offset (DX, DY) from its centre, from
// source byte S and target byte D; the offsets may be far beyond 32-bit squares.
inline int ReferenceDabByte(int64_t DX, int64_t DY, int R, int F, int s, int d)
{
  return DabRule({R, F}, long(DX * DX + DY * DY), d, s);
}

// One dab centred at (BX, BY) from src onto dst, both 24-bit (QImage::Format_BGR888).
inline void ReferenceDab(const QImage& src, QImage& dst, int R, int F, int BX, int BY)
{
  for (int y = 0; y < dst.height(); ++y) {
    const uint8_t* s = src.constScanLine(y);
    uint8_t* d = dst.scanLine(y);
    for (int x = 0; x < 3 * dst.width(); ++x)
      d[x] = uint8_t(ReferenceDabByte(x / 3 - BX, y - BY, R, F, s[x], d[x]));
  }
}

// Bits per channel of the formats the painting works in.
inline bool Deep(QImage::Format f)
{
  return f == QImage::Format_RGBX64 || f == QImage::Format_RGBA64;
}

// Channel C (red, green, blue, alpha) of a pixel in the units of the image's depth (0..255 or
// 0..65535); alpha is opaque for images without one.
inline int Channel(const QImage& img, int x, int y, int c)
{
  const QRgba64 p = img.pixelColor(x, y).rgba64();
  const int v[] = {p.red(), p.green(), p.blue(), img.hasAlphaChannel() ? p.alpha() : 65535};
  return Deep(img.format()) ? v[c] : int(std::nearbyint(v[c] / 257.0));
}
