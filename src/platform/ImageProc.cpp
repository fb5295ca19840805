#include "platform/ImageProc.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace Brightloom {

namespace {

QImage As24(const QImage& img)
{
  if (img.format() == QImage::Format_BGR888) return img;
  QImage c = img.convertToFormat(QImage::Format_BGR888);
  if (c.isNull() && !img.isNull()) throw std::bad_alloc();
  return c;
}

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

// For every destination index along one axis: N source indices (clamped to the edge) and
// their normalised weights.
struct TTaps
{
  int N = 0;
  std::vector<int> Index;
  std::vector<float> Weight;
};

TTaps MakeTaps(int srcLen, int dstLen, TResampleFilter filter)
{
  TTaps t;
  const double scale = double(srcLen) / dstLen;
  if (filter == rfNone) {
    t.N = 1;
    t.Index.resize(dstLen);
    t.Weight.assign(dstLen, 1.0f);
    for (int i = 0; i < dstLen; ++i)
      t.Index[i] = std::min(srcLen - 1, int(std::floor((i + 0.5) * scale)));
    return t;
  }
  const double support = filter == rfBicubic ? 2.0 : 1.0;
  const double fscale = std::max(scale, 1.0);
  const double reach = support * fscale;
  t.N = int(std::ceil(2 * reach)) + 1;
  t.Index.assign(size_t(dstLen) * t.N, 0);
  t.Weight.assign(size_t(dstLen) * t.N, 0.0f);
  std::vector<double> w(t.N);
  for (int i = 0; i < dstLen; ++i) {
    const double center = (i + 0.5) * scale - 0.5;
    const int first = int(std::floor(center - reach)) + 1;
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

// One source row resampled horizontally, 3 floats a pixel.
void HorizontalPass(const uint8_t* src, const TTaps& tx, int dstW, float* out)
{
  const int n = tx.N;
  for (int x = 0; x < dstW; ++x) {
    const int* idx = &tx.Index[size_t(x) * n];
    const float* w = &tx.Weight[size_t(x) * n];
    float b = 0, g = 0, r = 0;
    for (int k = 0; k < n; ++k) {
      const uint8_t* p = src + idx[k] * 3;
      b += w[k] * p[0];
      g += w[k] * p[1];
      r += w[k] * p[2];
    }
    out[x * 3] = b;
    out[x * 3 + 1] = g;
    out[x * 3 + 2] = r;
  }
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
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = A.constScanLine(y);
    const uint8_t* q = B.constScanLine(y);
    uint32_t row = 0; // at most 65535 * 255 per row
    for (int x = 0; x < w * 3; x += 3) {
      const int g1 = GreyOf(p[x + 2], p[x + 1], p[x]);
      const int g2 = GreyOf(q[x + 2], q[x + 1], q[x]);
      row += uint32_t(std::abs(g1 - g2));
    }
    total += row;
  }
  return 1.0 - double(total) / 255.0 / (double(w) * double(h));
}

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
  const TTaps tx = MakeTaps(S.width(), width, filter);
  const TTaps ty = MakeTaps(S.height(), height, filter);
  // A ring of horizontally resampled source rows: the rows one output row needs are
  // consecutive, so N slots hold them all and every source row is resampled once.
  const int n = ty.N;
  const size_t rowLen = size_t(width) * 3;
  std::vector<float> ring(rowLen * n);
  std::vector<int> ringRow(n, -1);
  std::vector<float> acc(rowLen);
  for (int y = 0; y < height; ++y) {
    const int* idx = &ty.Index[size_t(y) * n];
    const float* w = &ty.Weight[size_t(y) * n];
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (int k = 0; k < n; ++k) {
      if (w[k] == 0.0f) continue;
      const int sy = idx[k];
      const int slot = sy % n;
      float* row = &ring[rowLen * slot];
      if (ringRow[slot] != sy) {
        HorizontalPass(S.constScanLine(sy), tx, width, row);
        ringRow[slot] = sy;
      }
      const float wk = w[k];
      float* a = acc.data();
      for (size_t i = 0; i < rowLen; ++i) a[i] += wk * row[i];
    }
    uint8_t* out = dst.scanLine(y);
    for (size_t i = 0; i < rowLen; ++i) {
      const float v = acc[i] + 0.5f;
      out[i] = uint8_t(v <= 0.0f ? 0 : v >= 255.0f ? 255 : int(v));
    }
  }
  return dst;
}

double TImageEnProc::CompareWith(const TIEBitmap& other) const
{
  if (!FBitmap) return 0.0;
  return GreySimilarity(FBitmap->Image(), other.Image());
}

void TImageEnProc::ResampleTo(TIEBitmap& target, int width, int height,
                              TResampleFilter filter) const
{
  const QImage src = FBitmap ? FBitmap->Image() : QImage();
  target.Assign(Resample(src, width, height, filter));
}

} // namespace Brightloom
