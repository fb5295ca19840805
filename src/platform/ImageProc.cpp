#include "platform/ImageProc.h"
#include "platform/PixelLoop.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace Brightloom {

QImage PartInFormat(const QImage& img, const QRect& rect, QImage::Format format)
{
  const QImage part = img.copy(rect);
  return part.convertToFormat(format);
}

QImage As24(const QImage& img)
{
  if (img.format() == QImage::Format_BGR888) return img;
  QImage c = img.convertToFormat(QImage::Format_BGR888);
  if (c.isNull() && !img.isNull()) throw std::bad_alloc();
  return c;
}

namespace {

double Triangle(double x)
{
  x = std::fabs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

// Cubic convolution with a = -0.5.
double Cubic(double x)
{
  x = std::fabs(x);
  if (x < 1.0) return (1.5 * x - 2.5) * x * x + 1.0;
  if (x < 2.0) return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
  return 0.0;
}

// For every destination index along one axis: the first of N consecutive source indices, the
// same indices clamped to the edge, and their normalised weights.
struct TTaps
{
  int N = 0;
  std::vector<int> First;
  std::vector<int> Index;
  std::vector<float> Weight;
};

TTaps MakeTaps(int srcLen, int dstLen, TResampleFilter filter)
{
  TTaps t;
  const double scale = double(srcLen) / dstLen;
  t.First.resize(dstLen);
  if (filter == rfNone) {
    t.N = 1;
    t.Weight.assign(dstLen, 1.0f);
    for (int i = 0; i < dstLen; ++i)
      t.First[i] = std::min(srcLen - 1, int(std::floor((i + 0.5) * scale)));
    t.Index = t.First;
    return t;
  }
  const double support = filter == rfBicubic ? 2.0 : 1.0;
  const double fscale = std::max(scale, 1.0);
  const double reach = support * fscale;
  // The open interval (centre - reach, centre + reach) holds at most this many pixels.
  t.N = int(std::ceil(2 * reach));
  t.Index.assign(size_t(dstLen) * t.N, 0);
  t.Weight.assign(size_t(dstLen) * t.N, 0.0f);
  std::vector<double> w(t.N);
  for (int i = 0; i < dstLen; ++i) {
    const double center = (i + 0.5) * scale - 0.5;
    const int first = int(std::floor(center - reach)) + 1;
    t.First[i] = first;
    double sum = 0;
    for (int k = 0; k < t.N; ++k) {
      const double x = (first + k - center) / fscale;
      w[k] = filter == rfBicubic ? Cubic(x) : Triangle(x);
      sum += w[k];
    }
    for (int k = 0; k < t.N; ++k) {
      t.Index[size_t(i) * t.N + k] = std::clamp(first + k, 0, srcLen - 1);
      t.Weight[size_t(i) * t.N + k] = float(w[k] / sum);
    }
  }
  return t;
}

// A source row as floats with its edge pixels repeated Pad times on both sides.
void FillPadded(const uint8_t* src, int srcW, int pad, float* out)
{
  for (int x = -pad; x < srcW + pad; ++x) {
    const uint8_t* p = src + std::clamp(x, 0, srcW - 1) * 3;
    float* o = out + (x + pad) * 3;
    o[0] = p[0];
    o[1] = p[1];
    o[2] = p[2];
  }
}

// One row resampled horizontally, 3 floats a pixel. Src points at pixel 0 of a padded row.
template <int N>
PIXEL_LOOP void HorizontalPass(const float* src, const TTaps& tx, int n, int dstW, float* out)
{
  const int taps = N > 0 ? N : n;
  const int* first = tx.First.data();
  const float* weight = tx.Weight.data();
  for (int x = 0; x < dstW; ++x) {
    const float* p = src + first[x] * 3;
    const float* w = weight + size_t(x) * taps;
    float b = 0, g = 0, r = 0;
    for (int k = 0; k < taps; ++k) {
      b += w[k] * p[k * 3];
      g += w[k] * p[k * 3 + 1];
      r += w[k] * p[k * 3 + 2];
    }
    out[x * 3] = b;
    out[x * 3 + 1] = g;
    out[x * 3 + 2] = r;
  }
}

// One output row from N horizontally resampled rows.
template <int N>
PIXEL_LOOP void VerticalPass(const float* const* rows, const float* w, int n, size_t len,
                             uint8_t* __restrict out)
{
  auto put = [out](size_t i, float v) {
    v = std::min(std::max(v, 0.0f), 255.0f);
    out[i] = uint8_t(int(v));
  };
  if constexpr (N == 4) {
    const float* __restrict r0 = rows[0];
    const float* __restrict r1 = rows[1];
    const float* __restrict r2 = rows[2];
    const float* __restrict r3 = rows[3];
    const float w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
    for (size_t i = 0; i < len; ++i)
      put(i, 0.5f + w0 * r0[i] + w1 * r1[i] + w2 * r2[i] + w3 * r3[i]);
  } else if constexpr (N == 2) {
    const float* __restrict r0 = rows[0];
    const float* __restrict r1 = rows[1];
    const float w0 = w[0], w1 = w[1];
    for (size_t i = 0; i < len; ++i) put(i, 0.5f + w0 * r0[i] + w1 * r1[i]);
  } else {
    for (size_t i = 0; i < len; ++i) {
      float v = 0.5f;
      for (int k = 0; k < n; ++k) v += w[k] * rows[k][i];
      put(i, v);
    }
  }
}

// Sum of |grey(p) - grey(q)| over W pixels of two BGR rows.
PIXEL_LOOP uint32_t GreyDiffRow(const uint8_t* __restrict p, const uint8_t* __restrict q, int w)
{
  uint32_t row = 0; // at most 65535 * 255
  for (int x = 0; x < w; ++x)
    row += uint32_t(std::abs(GreyOf(p[3 * x + 2], p[3 * x + 1], p[3 * x]) -
                             GreyOf(q[3 * x + 2], q[3 * x + 1], q[3 * x])));
  return row;
}

} // namespace

double GreySimilarity(const QImage& a, const QImage& b)
{
  if (a.isNull() || b.isNull()) return 0.0;
  const QImage A = As24(a), B = As24(b);
  const int w = std::min(A.width(), B.width());
  const int h = std::min(A.height(), B.height());
  if (w < 1 || h < 1) return 0.0;
  uint64_t total = 0;
  for (int y = 0; y < h; ++y) total += GreyDiffRow(A.constScanLine(y), B.constScanLine(y), w);
  return 1.0 - double(total) / 255.0 / (double(w) * double(h));
}

namespace {
// Resamples S (24-bit, not empty) to Width x Height row by row: Target(y) gives where output row
// y goes, Done(y, row) is called once it is complete.
template <typename TTarget, typename TDone>
void ResampleRows(const QImage& S, int width, int height, TResampleFilter filter, TTarget target,
                  TDone done)
{
  const TTaps tx = MakeTaps(S.width(), width, filter);
  const TTaps ty = MakeTaps(S.height(), height, filter);
  // A ring of horizontally resampled source rows: the rows one output row needs are
  // consecutive, so N slots hold them all and every source row is resampled once.
  const int n = ty.N;
  const int pad = tx.N + 1;
  const size_t rowLen = size_t(width) * 3;
  std::vector<float> padded(size_t(S.width() + 2 * pad) * 3);
  std::vector<float> ring(rowLen * n);
  std::vector<int> ringRow(n, -1);
  std::vector<const float*> rows(n);
  const float* srcRow = padded.data() + pad * 3;
  auto hpass = tx.N == 4   ? &HorizontalPass<4>
               : tx.N == 2 ? &HorizontalPass<2>
               : tx.N == 1 ? &HorizontalPass<1>
                           : &HorizontalPass<0>;
  auto vpass = n == 4 ? &VerticalPass<4> : n == 2 ? &VerticalPass<2> : &VerticalPass<0>;
  for (int y = 0; y < height; ++y) {
    const int* idx = &ty.Index[size_t(y) * n];
    for (int k = 0; k < n; ++k) {
      const int sy = idx[k];
      const int slot = sy % n;
      float* row = &ring[rowLen * slot];
      if (ringRow[slot] != sy) {
        FillPadded(S.constScanLine(sy), S.width(), pad, padded.data());
        hpass(srcRow, tx, tx.N, width, row);
        ringRow[slot] = sy;
      }
      rows[k] = row;
    }
    uint8_t* out = target(y);
    vpass(rows.data(), &ty.Weight[size_t(y) * n], n, rowLen, out);
    done(y, out);
  }
}
} // namespace

QImage Resample(const QImage& src, int width, int height, TResampleFilter filter)
{
  if (width < 1 || height < 1) return QImage();
  QImage dst(width, height, QImage::Format_BGR888);
  if (dst.isNull()) throw std::bad_alloc();
  const QImage S = As24(src);
  if (S.isNull() || S.width() < 1 || S.height() < 1) {
    dst.fill(Qt::black);
    return dst;
  }
  ResampleRows(
      S, width, height, filter, [&dst](int y) { return dst.scanLine(y); }, [](int, uint8_t*) {});
  return dst;
}

double ResampledGreySimilarity(const QImage& src, const QImage& other, TResampleFilter filter)
{
  const QImage S = As24(src), O = As24(other);
  if (S.isNull() || S.width() < 1 || S.height() < 1 || O.isNull() || O.width() < 1 ||
      O.height() < 1)
    return GreySimilarity(Resample(src, other.width(), other.height(), filter), other);
  // Each resampled row is compared while it is fresh; the resampled image is never kept.
  std::vector<uint8_t> row(size_t(O.width()) * 3);
  uint64_t total = 0;
  ResampleRows(
      S, O.width(), O.height(), filter, [&row](int) { return row.data(); },
      [&](int y, uint8_t* r) { total += GreyDiffRow(r, O.constScanLine(y), O.width()); });
  return 1.0 - double(total) / 255.0 / (double(O.width()) * double(O.height()));
}

double TImageEnProc::CompareWith(const TIEBitmap& other) const
{
  if (!FBitmap) return 0.0;
  return GreySimilarity(FBitmap->Image(), other.Image());
}

double TImageEnProc::CompareResampledWith(const TIEBitmap& other, TResampleFilter filter) const
{
  if (!FBitmap) return 0.0;
  return ResampledGreySimilarity(FBitmap->Image(), other.Image(), filter);
}

void TImageEnProc::ResampleTo(TIEBitmap& target, int width, int height,
                              TResampleFilter filter) const
{
  const QImage src = FBitmap ? FBitmap->Image() : QImage();
  target.Assign(Resample(src, width, height, filter));
}

} // namespace Brightloom
