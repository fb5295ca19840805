#pragma once
// The clone brush's pixel rule written out plainly, one pixel at a time in 64-bit arithmetic,
// for tests to compare the brush with: a dab of radius R and feather F (image pixels).
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>

// The byte a dab leaves at offset (DX, DY) from its centre, from source byte s and target
// byte d: a copy in the core, a blend in the feathered ring, nothing beyond the radius.
inline int ReferenceDabByte(int64_t DX, int64_t DY, int R, int F, int s, int d)
{
  const int64_t d2 = DX * DX + DY * DY, r2 = int64_t(R) * R;
  const int64_t inner2 = int64_t(R - F) * (R - F);
  if (d2 > r2) return d;
  if (F == 0 || d2 <= inner2) return s;
  const double w = std::clamp((R - std::sqrt(double(d2))) / F, 0.0, 1.0);
  return int(std::nearbyint(d * (1 - w) + s * w));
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
