#include "CloneBrush.h"
#include "support/Helpers.h"
#include "support/Types.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// The share of the source at squared distance D2 in the feather ring.
inline double Weight(int32_t D2, double R, double F)
{
  const double dist = std::sqrt(double(D2));
  const double W = (R - dist) / F;
  return W < 0.0 ? 0.0 : (W > 1.0 ? 1.0 : W);
}

inline void Blend(const uint8_t* S, uint8_t* D, double W)
{
  const double keep = 1.0 - W;
  D[2] = RoundByte(D[2] * keep + S[2] * W);
  D[1] = RoundByte(D[1] * keep + S[1] * W);
  D[0] = RoundByte(D[0] * keep + S[0] * W);
}

// Weights of the ring by squared distance, kept from dab to dab: they change only with the
// brush size, feather or zoom, so a stroke computes them once.
class TRingWeights
{
public:
  // Entry i is the weight at D2 = InnerR2 + 1 + i. Null when the ring is too wide to tabulate;
  // the weight is then computed per pixel.
  const double* For(int32_t R, int32_t F, int32_t InnerR2, int32_t OuterR2)
  {
    const int64_t count = int64_t(OuterR2) - InnerR2;
    if (count > MaxEntries) return nullptr;
    if (R != FR || F != FF) {
      FWeights.resize(size_t(count));
      for (int64_t i = 0; i < count; ++i)
        FWeights[size_t(i)] = Weight(int32_t(InnerR2 + 1 + i), R, F);
      FR = R;
      FF = F;
    }
    return FWeights.data();
  }

private:
  static constexpr int64_t MaxEntries = 1 << 16;
  int32_t FR = -1, FF = -1;
  std::vector<double> FWeights;
};

// Pixel by pixel with every step checked, in the order the arithmetic happens, so that an
// overflow stops the dab exactly where it occurs.
void PaintDabChecked(const TIEBitmap& src, TIEBitmap& dst, const TDab& d)
{
  for (int32_t Y = d.Y0; Y <= d.Y1; ++Y) {
    const int32_t DY = CheckedSub(Y, d.BY);
    const uint8_t* srcRow = src.ConstScanline(Y);
    uint8_t* dstRow = dst.Scanline(Y);
    const int32_t DY2 = CheckedMul(DY, DY);
    for (int32_t X = d.X0; X <= d.X1; ++X) {
      const int32_t DX = CheckedSub(X, d.BX);
      const int32_t D2 = CheckedAdd(CheckedMul(DX, DX), DY2);
      if (D2 > d.OuterR2) continue;
      const uint8_t* S = srcRow + 3 * size_t(X);
      uint8_t* D = dstRow + 3 * size_t(X);
      if (d.F == 0 || D2 <= d.InnerR2)
        std::memcpy(D, S, 3);
      else
        Blend(S, D, Weight(D2, d.R, d.F));
    }
  }
}

// The largest k >= -1 with k * k <= n, starting the search from a nearby guess.
inline int32_t RootBelow(int32_t guess, int64_t n)
{
  int64_t k = guess;
  while (k >= 0 && k * k > n) --k;
  while ((k + 1) * (k + 1) <= n) ++k;
  return int32_t(k);
}

// The same result when no step can overflow: per row, the columns inside the circle and inside
// the core follow from integer bounds, the core is copied as one run and only the ring is
// blended pixel by pixel.
void PaintDabFast(const TIEBitmap& src, TIEBitmap& dst, const TDab& d)
{
  thread_local TRingWeights cache;
  const double* weights = d.F == 0 ? nullptr : cache.For(d.R, d.F, d.InnerR2, d.OuterR2);
  int32_t outer = d.R, inner = d.R; // half-widths of the previous row, as search starts
  for (int32_t Y = d.Y0; Y <= d.Y1; ++Y) {
    const int32_t DY = Y - d.BY, DY2 = DY * DY;
    outer = RootBelow(outer, int64_t(d.OuterR2) - DY2);
    if (outer < 0) continue;
    inner = d.F == 0 ? outer : RootBelow(inner, int64_t(d.InnerR2) - DY2);
    const uint8_t* srcRow = src.ConstScanline(Y);
    uint8_t* dstRow = dst.Scanline(Y);
    const int32_t coreL = std::max(d.X0, d.BX - inner), coreR = std::min(d.X1, d.BX + inner);
    if (coreL <= coreR)
      std::memcpy(dstRow + 3 * size_t(coreL), srcRow + 3 * size_t(coreL),
                  3 * size_t(coreR - coreL + 1));
    if (inner == outer) continue;
    const auto ring = [&](int32_t from, int32_t to) {
      for (int32_t X = std::max(from, d.X0); X <= std::min(to, d.X1); ++X) {
        const int32_t DX = X - d.BX, D2 = DX * DX + DY2;
        Blend(srcRow + 3 * size_t(X), dstRow + 3 * size_t(X),
              weights ? weights[D2 - d.InnerR2 - 1] : Weight(D2, d.R, d.F));
      }
    };
    if (inner < 0) {
      ring(d.BX - outer, d.BX + outer); // no core in this row
    } else {
      ring(d.BX - outer, d.BX - inner - 1);
      ring(d.BX + inner + 1, d.BX + outer);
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
    PaintDabFast(src, dst, d);
  else
    PaintDabChecked(src, dst, d);
  return square;
}

} // namespace Brightloom
