#include "CloneBrush.h"
#include "platform/ImageIO.h"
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

// Round to nearest, ties to even, for 0 <= v <= 65535: adding 1.5 * 2^52 leaves no fraction
// bits, so the addition itself rounds under the default rounding mode.
template <typename C> inline C RoundChannel(double v)
{
  constexpr double magic = 6755399441055744.0;
  return static_cast<C>((v + magic) - magic);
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

// A pixel layout the dab paints: Channels values of type C, the first Blended of them mixed by
// the weight (the rest, a padding channel, is copied with the pixel in the core and kept in the
// ring). Every channel takes the same weight, so their order does not matter.
template <typename C, int Channels, int Blended> struct TLayout
{
  static constexpr size_t Bytes = sizeof(C) * Channels;
  static void Blend(const uint8_t* s, uint8_t* d, double W)
  {
    const C* S = reinterpret_cast<const C*>(s);
    C* D = reinterpret_cast<C*>(d);
    const double keep = 1.0 - W;
    for (int c = Blended - 1; c >= 0; --c) D[c] = RoundChannel<C>(D[c] * keep + S[c] * W);
  }
};
using TBGR24 = TLayout<uint8_t, 3, 3>;   // Format_BGR888
using TARGB32 = TLayout<uint8_t, 4, 4>;  // Format_ARGB32, alpha blended like a colour
using TRGBX64 = TLayout<uint16_t, 4, 3>; // Format_RGBX64, alpha fixed at opaque
using TRGBA64 = TLayout<uint16_t, 4, 4>; // Format_RGBA64, alpha blended like a colour

// Source rows straight from an image of the target's format.
struct TDirectRows
{
  const TIEBitmap& Src;
  const uint8_t* Row(int32_t Y) const { return Src.ConstScanline(Y); }
};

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
template <typename L, typename Rows>
void PaintDabChecked(const Rows& src, TIEBitmap& dst, const TDab& d)
{
  for (int32_t Y = d.Y0; Y <= d.Y1; ++Y) {
    const int32_t DY = CheckedSub(Y, d.BY);
    const uint8_t* srcRow = src.Row(Y);
    uint8_t* dstRow = dst.Scanline(Y);
    const int32_t DY2 = CheckedMul(DY, DY);
    for (int32_t X = d.X0; X <= d.X1; ++X) {
      const int32_t DX = CheckedSub(X, d.BX);
      const int32_t D2 = CheckedAdd(CheckedMul(DX, DX), DY2);
      if (D2 > d.OuterR2) continue;
      const uint8_t* S = srcRow + L::Bytes * size_t(X);
      uint8_t* D = dstRow + L::Bytes * size_t(X);
      if (d.F == 0 || D2 <= d.InnerR2)
        std::memcpy(D, S, L::Bytes);
      else
        L::Blend(S, D, Weight(D2, d.R, d.F));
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
template <typename L, typename Rows>
void PaintDabFast(const Rows& src, TIEBitmap& dst, const TDab& d)
{
  thread_local TRingWeights cache;
  const double* weights = d.F == 0 ? nullptr : cache.For(d.R, d.F, d.InnerR2, d.OuterR2);
  int32_t outer = d.R, inner = d.R; // half-widths of the previous row, as search starts
  for (int32_t Y = d.Y0; Y <= d.Y1; ++Y) {
    const int32_t DY = Y - d.BY, DY2 = DY * DY;
    outer = RootBelow(outer, int64_t(d.OuterR2) - DY2);
    if (outer < 0) continue;
    inner = d.F == 0 ? outer : RootBelow(inner, int64_t(d.InnerR2) - DY2);
    const uint8_t* srcRow = src.Row(Y);
    uint8_t* dstRow = dst.Scanline(Y);
    const int32_t coreL = std::max(d.X0, d.BX - inner), coreR = std::min(d.X1, d.BX + inner);
    if (coreL <= coreR)
      std::memcpy(dstRow + L::Bytes * size_t(coreL), srcRow + L::Bytes * size_t(coreL),
                  L::Bytes * size_t(coreR - coreL + 1));
    if (inner == outer) continue;
    const auto ring = [&](int32_t from, int32_t to) {
      for (int32_t X = std::max(from, d.X0); X <= std::min(to, d.X1); ++X) {
        const int32_t DX = X - d.BX, D2 = DX * DX + DY2;
        L::Blend(srcRow + L::Bytes * size_t(X), dstRow + L::Bytes * size_t(X),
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

// Steps 4 to 9 of a dab: its size, its clipped square, announced to the target's observer.
// False when no pixel can change.
bool PrepareDab(TIEBitmap& dst, double brushSize, double brushFeather, double zoom, int32_t BX,
                int32_t BY, TDab& d)
{
  const TDabSize size = DabSize(brushSize, brushFeather, zoom);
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
  if (d.Y1 < d.Y0 || d.X1 < d.X0) return false;
  dst.BeforeWrite(QRect(QPoint(d.X0, d.Y0), QPoint(d.X1, d.Y1)));
  return true;
}

template <typename L, typename Rows> void PaintDab(const Rows& src, TIEBitmap& dst, const TDab& d)
{
  const int64_t fx = FarthestOffset(d.X0, d.X1, d.BX), fy = FarthestOffset(d.Y0, d.Y1, d.BY);
  if (fx * fx + fy * fy <= INT32_MAX)
    PaintDabFast<L>(src, dst, d);
  else
    PaintDabChecked<L>(src, dst, d);
}

// A source pixel of a working format as 16-bit red, green, blue and alpha.
struct TRgba16
{
  uint16_t R, G, B, A;
};

TRgba16 ReadPixel(QImage::Format format, const uint8_t* p)
{
  switch (format) {
  case QImage::Format_BGR888:
    return {uint16_t(p[2] * 257), uint16_t(p[1] * 257), uint16_t(p[0] * 257), 0xFFFF};
  case QImage::Format_ARGB32: { // 0xAARRGGBB in the machine's byte order
    uint32_t v;
    std::memcpy(&v, p, 4);
    return {uint16_t(qRed(v) * 257), uint16_t(qGreen(v) * 257), uint16_t(qBlue(v) * 257),
            uint16_t(qAlpha(v) * 257)};
  }
  default: { // RGBX64, RGBA64
    QRgba64 v;
    std::memcpy(&v, p, 8);
    return {v.red(), v.green(), v.blue(),
            format == QImage::Format_RGBX64 ? uint16_t(0xFFFF) : v.alpha()};
  }
  }
}

inline uint8_t To8(uint16_t v)
{
  return uint8_t((uint32_t(v) * 255 + 32767) / 65535);
}

void WritePixel(QImage::Format format, const TRgba16& c, uint8_t* p)
{
  switch (format) {
  case QImage::Format_BGR888:
    p[0] = To8(c.B);
    p[1] = To8(c.G);
    p[2] = To8(c.R);
    break;
  case QImage::Format_ARGB32: {
    const uint32_t v = qRgba(To8(c.R), To8(c.G), To8(c.B), To8(c.A));
    std::memcpy(p, &v, 4);
    break;
  }
  default: {
    const QRgba64 v =
        QRgba64::fromRgba64(c.R, c.G, c.B, format == QImage::Format_RGBX64 ? 0xFFFF : c.A);
    std::memcpy(p, &v, 8);
  }
  }
}

// Source rows of another working format, converted into the target's format for the dab's
// columns only; the buffer is kept per thread, so a stroke allocates it once.
struct TConvertedRows
{
  const TIEBitmap& Src;
  QImage::Format From, To;
  int32_t X0, X1;
  size_t Bytes; // per target pixel
  std::vector<uint8_t>& Buffer;
  const uint8_t* Row(int32_t Y) const
  {
    const uint8_t* in = Src.ConstScanline(Y);
    const size_t inBytes = size_t(Src.BytesPerPixel());
    for (int32_t X = X0; X <= X1; ++X)
      WritePixel(To, ReadPixel(From, in + inBytes * size_t(X)), Buffer.data() + Bytes * size_t(X));
    return Buffer.data();
  }
};

template <typename L> void PaintAnyDepth(TIEBitmap& src, TIEBitmap& dst, const TDab& d)
{
  const QImage::Format from = src.Image().format(), to = dst.Image().format();
  if (from == to) return PaintDab<L>(TDirectRows{src}, dst, d);
  thread_local std::vector<uint8_t> buffer;
  if (buffer.size() < L::Bytes * size_t(dst.Width())) buffer.resize(L::Bytes * size_t(dst.Width()));
  PaintDab<L>(TConvertedRows{src, from, to, d.X0, d.X1, L::Bytes, buffer}, dst, d);
}

} // namespace

QRect TransferBrushAt24(TIEBitmap& src, TIEBitmap& dst, double brushSize, double brushFeather,
                        double zoom, int32_t BX, int32_t BY)
{
  if (src.Width() != dst.Width() || src.Height() != dst.Height()) return QRect();
  if (dst.IsEmpty()) return QRect();
  if (src.PixelFormat() != ie24RGB) src.SetPixelFormat(ie24RGB);
  if (dst.PixelFormat() != ie24RGB) dst.SetPixelFormat(ie24RGB);
  TDab d;
  if (!PrepareDab(dst, brushSize, brushFeather, zoom, BX, BY, d)) return QRect();
  PaintDab<TBGR24>(TDirectRows{src}, dst, d);
  return QRect(QPoint(d.X0, d.Y0), QPoint(d.X1, d.Y1));
}

namespace {
QImage ConvertedTo(const QImage& image, QImage::Format format)
{
  QImage converted = image.convertToFormat(format);
  if (converted.isNull()) throw std::bad_alloc();
  return converted;
}
} // namespace

QRect TransferBrush(TIEBitmap& src, TIEBitmap& dst, double brushSize, double brushFeather,
                    double zoom, int32_t BX, int32_t BY)
{
  if (src.Width() != dst.Width() || src.Height() != dst.Height()) return QRect();
  if (dst.IsEmpty()) return QRect();
  const QImage::Format srcFormat = WorkingFormatOf(src.Image());
  const QImage::Format dstFormat = WorkingFormatOf(dst.Image());
  if (srcFormat == QImage::Format_BGR888 && dstFormat == QImage::Format_BGR888)
    return TransferBrushAt24(src, dst, brushSize, brushFeather, zoom, BX, BY);
  // Both into their working formats once; the source is then read at the target's depth.
  if (src.Image().format() != srcFormat) src.Assign(ConvertedTo(src.Image(), srcFormat));
  if (dst.Image().format() != dstFormat) dst.Assign(ConvertedTo(dst.Image(), dstFormat));
  TDab d;
  if (!PrepareDab(dst, brushSize, brushFeather, zoom, BX, BY, d)) return QRect();
  switch (dstFormat) {
  case QImage::Format_BGR888:
    PaintAnyDepth<TBGR24>(src, dst, d);
    break;
  case QImage::Format_ARGB32:
    PaintAnyDepth<TARGB32>(src, dst, d);
    break;
  case QImage::Format_RGBX64:
    PaintAnyDepth<TRGBX64>(src, dst, d);
    break;
  default:
    PaintAnyDepth<TRGBA64>(src, dst, d);
    break;
  }
  return QRect(QPoint(d.X0, d.Y0), QPoint(d.X1, d.Y1));
}

} // namespace Brightloom
