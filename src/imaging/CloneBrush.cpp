#include "CloneBrush.h"
#include "support/Helpers.h"
#include "support/Types.h"
#include <cmath>
#include <cstdlib>

namespace Brightloom {

int32_t Radius(double brushSize)
{
  return RoundEven32(brushSize);
}

int32_t Feather(double brushFeather)
{
  return RoundEven32(brushFeather);
}

TDabSize DabSize(double brushSize, double brushFeather, double zoom)
{
  TDabSize s;
  const int32_t screenR = Radius(brushSize);
  const int32_t screenF = Range(Feather(brushFeather), 0, screenR);
  const long double z = static_cast<long double>(zoom) / 100;
  // Never larger than on screen, so zooming out does not grow the dab.
  s.R = int32_t(Range(RoundEven64(screenR / z), int64_t(1), int64_t(screenR)));
  s.F = int32_t(Range(RoundEven64(screenF / z), int64_t(0), int64_t(s.R)));
  return s;
}

namespace {

// Round to nearest, ties to even, for 0 <= v <= 255: adding 1.5 * 2^52 leaves no fraction bits,
// so the addition itself rounds under the default rounding mode.
inline uint8_t RoundByte(double v)
{
  constexpr double magic = 6755399441055744.0;
  return static_cast<uint8_t>((v + magic) - magic);
}

struct TDab
{
  int32_t BX, BY, R, F, InnerR2, OuterR2, X0, X1, Y0, Y1;
};

// Checked: every step raises on overflow, in the order the arithmetic happens, so that an
// overflow stops the dab exactly where it occurs. Unchecked: used when the whole square is known
// to stay within 32 bits.
template <bool Checked> void PaintDab(const TIEBitmap& src, TIEBitmap& dst, const TDab& d)
{
  const auto sub = [](int32_t a, int32_t b) { return Checked ? CheckedSub(a, b) : a - b; };
  const auto mul = [](int32_t a, int32_t b) { return Checked ? CheckedMul(a, b) : a * b; };
  const auto add = [](int32_t a, int32_t b) { return Checked ? CheckedAdd(a, b) : a + b; };
  const double R = d.R, F = d.F;
  for (int32_t Y = d.Y0; Y <= d.Y1; ++Y) {
    const int32_t DY = sub(Y, d.BY);
    const uint8_t* srcRow = src.ConstScanline(Y);
    uint8_t* dstRow = dst.Scanline(Y);
    const int32_t DY2 = mul(DY, DY);
    for (int32_t X = d.X0; X <= d.X1; ++X) {
      const int32_t DX = sub(X, d.BX);
      const int32_t D2 = add(mul(DX, DX), DY2);
      if (D2 > d.OuterR2) continue;
      const uint8_t* S = srcRow + 3 * size_t(X);
      uint8_t* D = dstRow + 3 * size_t(X);
      if (d.F == 0 || D2 <= d.InnerR2) {
        D[0] = S[0];
        D[1] = S[1];
        D[2] = S[2];
        continue;
      }
      const double dist = std::sqrt(double(D2));
      double W = (R - dist) / F;
      W = W < 0.0 ? 0.0 : (W > 1.0 ? 1.0 : W);
      const double keep = 1.0 - W;
      D[2] = RoundByte(D[2] * keep + S[2] * W);
      D[1] = RoundByte(D[1] * keep + S[1] * W);
      D[0] = RoundByte(D[0] * keep + S[0] * W);
    }
  }
}

int64_t FarthestOffset(int32_t lo, int32_t hi, int32_t centre)
{
  return std::max(std::llabs(int64_t(lo) - centre), std::llabs(int64_t(hi) - centre));
}

} // namespace

QRect TransferBrushAt24(TIEBitmap& src, TIEBitmap& dst, double brushSize, double brushFeather,
                        double zoom, int32_t BX, int32_t BY)
{
  if (src.Width() != dst.Width() || src.Height() != dst.Height()) return QRect();
  if (dst.IsEmpty()) return QRect();
  if (src.PixelFormat() != ie24RGB) src.SetPixelFormat(ie24RGB);
  if (dst.PixelFormat() != ie24RGB) dst.SetPixelFormat(ie24RGB);

  const TDabSize size = DabSize(brushSize, brushFeather, zoom);
  TDab d;
  d.BX = BX;
  d.BY = BY;
  d.R = size.R;
  d.F = size.F;
  const int32_t innerR = CheckedSub(d.R, d.F);
  d.OuterR2 = CheckedMul(d.R, d.R);
  d.InnerR2 = CheckedMul(innerR, innerR);
  constexpr int32_t maxInt = INT32_MAX;
  d.X0 = Range(CheckedSub(BX, d.R), 0, maxInt);
  d.X1 = Range(CheckedAdd(BX, d.R), 0, CheckedSub(dst.Width(), 1));
  d.Y0 = Range(CheckedSub(BY, d.R), 0, maxInt);
  d.Y1 = Range(CheckedAdd(BY, d.R), 0, CheckedSub(dst.Height(), 1));
  // No column to visit: the rows would be passed over without any arithmetic that can fail.
  if (d.Y1 < d.Y0 || d.X1 < d.X0) return QRect();

  const QRect square(QPoint(d.X0, d.Y0), QPoint(d.X1, d.Y1));
  dst.BeforeWrite(square);
  const int64_t fx = FarthestOffset(d.X0, d.X1, BX), fy = FarthestOffset(d.Y0, d.Y1, BY);
  if (fx * fx + fy * fy <= maxInt)
    PaintDab<false>(src, dst, d);
  else
    PaintDab<true>(src, dst, d);
  return square;
}

} // namespace Brightloom
