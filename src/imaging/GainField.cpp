#include "imaging/GainField.h"
#include "imaging/DifferenceMap.h"
#include "platform/ImageIO.h"
#include <QColorSpace>
#include <QCoreApplication>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>
#include <type_traits>
#include <vector>

namespace Brightloom {

double TGainField::Gain(int channel, double u, double v) const
{
  const auto& c = C[size_t(channel)];
  const double log = c[0] + c[1] * u + c[2] * v + c[3] * u * u + c[4] * u * v + c[5] * v * v;
  return std::clamp(std::exp(log), MinGain, MaxGain);
}

namespace {

// Where the channels of a working format lie: value type, values per pixel, the index of red,
// green, blue and alpha (-1: none).
struct TLayout
{
  bool Deep;
  int Step, R, G, B, A;
};

TLayout LayoutOf(QImage::Format format)
{
  // Format_ARGB32 is 0xAARRGGBB in the machine's byte order.
  constexpr bool little = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
  switch (format) {
  case QImage::Format_BGR888:
    return {false, 3, 2, 1, 0, -1};
  case QImage::Format_ARGB32:
    return little ? TLayout{false, 4, 2, 1, 0, 3} : TLayout{false, 4, 1, 2, 3, 0};
  case QImage::Format_RGBX64:
    return {true, 4, 0, 1, 2, -1};
  default:
    return {true, 4, 0, 1, 2, 3};
  }
}

QImage InWorkingFormat(const QImage& image, QImage::Format format)
{
  if (image.format() == format) return image;
  QImage converted = image.convertToFormat(format);
  if (converted.isNull()) throw std::bad_alloc();
  return converted;
}

// The reduced copies' blocks: about this many along the longer side. Plenty for a field of
// second order, and few enough for a robust refit in a moment.
constexpr int Blocks = 192;

// One block of a reduced copy: the mean of each channel (0..1) and whether the block may be
// used at all.
struct TBlock
{
  float Mean[3];
  bool Usable;
};

// A block holding more clipped or transparent pixels than this share is left out: its mean
// no longer follows the light.
constexpr double BadShare = 0.01;
// Below this mean (of 1) the ratio is mostly noise and the JPEG's rounding.
constexpr double Dark = 10.0 / 255;
constexpr double Clipped = 250.0 / 255;

template <typename V>
std::vector<TBlock> ReduceAs(const QImage& image, const TLayout& l, int block, int bw, int bh,
                             std::stop_token stop)
{
  const int w = image.width(), h = image.height();
  const uint32_t maxValue = sizeof(V) == 1 ? 255 : 65535;
  const uint32_t clipAt = uint32_t(std::lround(Clipped * maxValue));
  std::vector<TBlock> out(size_t(bw) * size_t(bh));
  std::vector<uint64_t> sums(size_t(bw) * 3);
  std::vector<uint32_t> bad(static_cast<size_t>(bw)), count(static_cast<size_t>(bw));
  for (int by = 0; by < bh; ++by) {
    if (stop.stop_requested()) return {};
    std::fill(sums.begin(), sums.end(), 0);
    std::fill(bad.begin(), bad.end(), 0);
    std::fill(count.begin(), count.end(), 0);
    for (int y = by * block; y < std::min(h, (by + 1) * block); ++y) {
      const V* row = reinterpret_cast<const V*>(image.constScanLine(y));
      for (int bx = 0; bx < bw; ++bx) {
        uint64_t r = 0, g = 0, b = 0;
        uint32_t n = 0;
        const int x1 = std::min(w, (bx + 1) * block);
        for (int x = bx * block; x < x1; ++x) {
          const V* p = row + size_t(l.Step) * size_t(x);
          const uint32_t pr = p[l.R], pg = p[l.G], pb = p[l.B];
          r += pr;
          g += pg;
          b += pb;
          n += uint32_t(pr >= clipAt) | uint32_t(pg >= clipAt) | uint32_t(pb >= clipAt) |
               uint32_t(l.A >= 0 && p[l.A] != maxValue);
        }
        sums[3 * size_t(bx)] += r;
        sums[3 * size_t(bx) + 1] += g;
        sums[3 * size_t(bx) + 2] += b;
        bad[size_t(bx)] += n;
        count[size_t(bx)] += uint32_t(x1 - bx * block);
      }
    }
    for (int bx = 0; bx < bw; ++bx) {
      TBlock& o = out[size_t(by) * size_t(bw) + size_t(bx)];
      const double n = count[size_t(bx)];
      bool usable = bad[size_t(bx)] <= BadShare * n;
      for (int c = 0; c < 3; ++c) {
        o.Mean[c] = float(double(sums[3 * size_t(bx) + size_t(c)]) / (n * maxValue));
        usable = usable && o.Mean[c] >= Dark;
      }
      o.Usable = usable;
    }
  }
  return out;
}

std::vector<TBlock> Reduce(const QImage& image, int block, int bw, int bh, std::stop_token stop)
{
  const QImage working = InWorkingFormat(image, WorkingFormatOf(image));
  const TLayout l = LayoutOf(working.format());
  return l.Deep ? ReduceAs<uint16_t>(working, l, block, bw, bh, stop)
                : ReduceAs<uint8_t>(working, l, block, bw, bh, stop);
}

// The terms of the polynomial at (U, V).
std::array<double, TGainField::Terms> Terms(double u, double v)
{
  return {1, u, v, u * u, u * v, v * v};
}

struct TSample
{
  std::array<double, TGainField::Terms> T;
  double Y[3];     // log(target / source) per channel
  double S[3], Tg; // the source's channels, the target's grey (0..1)
};

double Grey(const double* rgb)
{
  return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
}

double Median(std::vector<double> v)
{
  if (v.empty()) return 0;
  const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

// Solves the weighted least squares fit of all three channels at once (one matrix, three right
// sides). A light ridge on the terms other than the constant keeps the field flat where the
// samples do not reach.
bool Fit(const std::vector<TSample>& samples, const std::vector<double>& weights, TGainField& f)
{
  constexpr int N = TGainField::Terms;
  double a[N][N + 3] = {};
  double total = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const double w = weights[i];
    if (w <= 0) continue;
    total += w;
    const auto& t = samples[i].T;
    for (int r = 0; r < N; ++r) {
      for (int c = 0; c < N; ++c) a[r][c] += w * t[size_t(r)] * t[size_t(c)];
      for (int k = 0; k < 3; ++k) a[r][N + k] += w * t[size_t(r)] * samples[i].Y[k];
    }
  }
  if (total <= 0) return false;
  for (int r = 1; r < N; ++r) a[r][r] += 1e-3 * total;
  for (int col = 0; col < N; ++col) {
    int pivot = col;
    for (int r = col + 1; r < N; ++r)
      if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
    if (std::abs(a[pivot][col]) < 1e-12 * total) return false;
    std::swap(a[col], a[pivot]);
    for (int r = 0; r < N; ++r) {
      if (r == col) continue;
      const double m = a[r][col] / a[col][col];
      for (int c = col; c < N + 3; ++c) a[r][c] -= m * a[col][c];
    }
  }
  for (int k = 0; k < 3; ++k)
    for (int r = 0; r < N; ++r) f.C[size_t(k)][size_t(r)] = a[r][N + k] / a[r][r];
  return true;
}

double Model(const TGainField& f, int channel, const TSample& s)
{
  double y = 0;
  for (int t = 0; t < TGainField::Terms; ++t) y += f.C[size_t(channel)][size_t(t)] * s.T[size_t(t)];
  return y;
}

TGainEstimate Refused(const QString& reason)
{
  TGainEstimate e;
  e.Reason = reason;
  return e;
}

TGainEstimate Stopped()
{
  TGainEstimate e =
      Refused(QCoreApplication::translate("GainField", "Brightness matching cancelled."));
  e.Cancelled = true;
  return e;
}

} // namespace

TGainEstimate EstimateGainField(const QImage& source, const QImage& target, std::stop_token stop)
{
  if (source.size() != target.size() || source.isNull())
    return Refused(QCoreApplication::translate(
        "GainField", "The photos differ in size, so their brightness cannot be matched."));
  const int w = source.width(), h = source.height();
  const int block = std::max(1, (std::max(w, h) + Blocks - 1) / Blocks);
  const int bw = (w + block - 1) / block, bh = (h + block - 1) / block;
  const std::vector<TBlock> s = Reduce(source, block, bw, bh, stop);
  if (stop.stop_requested()) return Stopped();
  const std::vector<TBlock> t = Reduce(target, block, bw, bh, stop);
  if (stop.stop_requested()) return Stopped();

  std::vector<TSample> samples;
  samples.reserve(s.size());
  for (int by = 0; by < bh; ++by)
    for (int bx = 0; bx < bw; ++bx) {
      const size_t i = size_t(by) * size_t(bw) + size_t(bx);
      if (!s[i].Usable || !t[i].Usable) continue;
      // The block's centre in the frame's -1..1 coordinates.
      const double cx = (bx * block + std::min(w, (bx + 1) * block)) / 2.0;
      const double cy = (by * block + std::min(h, (by + 1) * block)) / 2.0;
      TSample smp;
      smp.T = Terms(2 * cx / w - 1, 2 * cy / h - 1);
      double tg[3];
      for (int c = 0; c < 3; ++c) {
        smp.S[c] = s[i].Mean[c];
        tg[c] = t[i].Mean[c];
        smp.Y[c] = std::log(tg[c] / smp.S[c]);
      }
      smp.Tg = Grey(tg);
      samples.push_back(smp);
    }
  // A fit needs places spread over the frame; a handful would follow their own noise.
  constexpr size_t MinSamples = 24;
  const QString tooLittle = QCoreApplication::translate(
      "GainField", "Too little of the photos agrees to match their brightness.");
  if (samples.size() < MinSamples) return Refused(tooLittle);

  // Start from the median gain per channel, which an object in one shot does not move; then
  // refit with each place weighted by how well it follows the field (Tukey's biweight on the
  // residual of its worst channel, in units of the residuals' spread), and leave out for the
  // last rounds what still differs as the difference map would see it.
  TGainField f;
  for (int c = 0; c < 3; ++c) {
    std::vector<double> y(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) y[i] = samples[i].Y[c];
    f.C[size_t(c)][0] = Median(std::move(y));
  }
  std::vector<double> weights(samples.size(), 1.0);
  std::vector<double> res[3];
  constexpr int Rounds = 10, StrictFrom = 6;
  constexpr double Tukey = 4.685, MinSpread = 0.003;
  const double differ = double(DifferenceThreshold) / 255;
  for (int round = 0; round < Rounds; ++round) {
    if (stop.stop_requested()) return Stopped();
    double spread[3];
    for (int c = 0; c < 3; ++c) {
      res[c].resize(samples.size());
      std::vector<double> abs(samples.size());
      for (size_t i = 0; i < samples.size(); ++i) {
        res[c][i] = samples[i].Y[c] - Model(f, c, samples[i]);
        abs[i] = std::abs(res[c][i]);
      }
      spread[c] = std::max(MinSpread, 1.4826 * Median(std::move(abs)));
    }
    for (size_t i = 0; i < samples.size(); ++i) {
      double worst = 0;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(res[c][i]) / spread[c]);
      const double z = worst / Tukey;
      double wgt = z >= 1 ? 0 : (1 - z * z) * (1 - z * z);
      if (round >= StrictFrom && wgt > 0) {
        double matched[3];
        for (int c = 0; c < 3; ++c)
          matched[c] = samples[i].S[c] * std::exp(Model(f, c, samples[i]));
        if (std::abs(Grey(matched) - samples[i].Tg) > differ) wgt = 0;
      }
      weights[i] = wgt;
    }
    TGainField next;
    if (!Fit(samples, weights, next)) return Refused(tooLittle);
    f = next;
  }
  size_t agreeing = 0;
  for (const double wgt : weights) agreeing += wgt > 0;
  if (agreeing < MinSamples || agreeing < samples.size() / 4) return Refused(tooLittle);
  TGainEstimate e;
  e.Valid = true;
  e.Field = f;
  e.Agreeing = double(agreeing) / double(samples.size());
  return e;
}

namespace {

// Gains as fixed-point factors with 16 fraction bits.
constexpr int GainBits = 16;
// The field is smooth: its exponential is taken on a grid of Cell pixels and interpolated
// bilinearly in between, far below a level's worth of error and a small part of the time.
constexpr int Cell = 32;

} // namespace

// The gains of the grid's nodes, per channel: (columns + 1) x (rows + 1) each, the last node of a
// line at the image's last pixel.
struct TGainGrid
{
  int Nx, Ny, Height;
  std::vector<double> G[3];
  TGainGrid(const TGainField& field, int w, int h)
      : Nx((w - 1) / Cell + 2), Ny((h - 1) / Cell + 2), Height(h)
  {
    for (int c = 0; c < 3; ++c) {
      G[c].resize(size_t(Nx) * size_t(Ny));
      for (int j = 0; j < Ny; ++j) {
        const int y = std::min(h - 1, j * Cell);
        for (int i = 0; i < Nx; ++i) {
          const int x = std::min(w - 1, i * Cell);
          G[c][size_t(j) * size_t(Nx) + size_t(i)] =
              field.Gain(c, (2.0 * x + 1) / w - 1, (2.0 * y + 1) / h - 1) * (1 << GainBits);
        }
      }
    }
  }
};

namespace {

// Row Y's gains of every column, per channel, interleaved as the pixels' channels are: between
// the grid's rows by their distance, then along the row in steps of a fixed-point fraction.
void RowGains(const TGainGrid& grid, int w, int h, int y, std::vector<double>& nodes,
              std::vector<uint32_t>& gains)
{
  const int j = y / Cell, y0 = j * Cell, y1 = std::min(h - 1, y0 + Cell);
  const double t = y1 == y0 ? 0 : double(y - y0) / (y1 - y0);
  for (int c = 0; c < 3; ++c) {
    const double* top = grid.G[c].data() + size_t(j) * size_t(grid.Nx);
    const double* bottom = top + grid.Nx;
    for (int i = 0; i < grid.Nx; ++i) nodes[size_t(i)] = top[i] + t * (bottom[i] - top[i]);
    for (int i = 0; i + 1 < grid.Nx; ++i) {
      const int x0 = i * Cell, x1 = std::min(w - 1, x0 + Cell);
      if (x0 >= w) break;
      // 8 more fraction bits while stepping, so that the steps add up exactly enough.
      int64_t g = std::llround(nodes[size_t(i)] * 256);
      const int64_t step =
          x1 == x0 ? 0 : std::llround((nodes[size_t(i) + 1] - nodes[size_t(i)]) * 256 / (x1 - x0));
      for (int x = x0; x < std::min(x0 + Cell, w); ++x, g += step)
        gains[size_t(x) * 3 + size_t(c)] = uint32_t((g + 128) >> 8);
    }
  }
}

// Reads Source and writes Out in one pass: copying first and correcting in place would go over
// the memory twice.
// Rows From..To of Source and Out are rows Top + From.. of a frame of Grid's height; Out may be
// Source itself.
template <typename V>
void ApplyAs(const QImage& source, const QImage& keep, QImage& out, const TLayout& l,
             const TGainGrid& grid, int from, int to, int top = 0)
{
  const int w = source.width(), h = grid.Height;
  // 8-bit values times a gain of at most 4 fit 32 bits; 16-bit ones need 64.
  using TWide = std::conditional_t<sizeof(V) == 1, uint32_t, uint64_t>;
  constexpr TWide maxValue = sizeof(V) == 1 ? 255 : 65535;
  constexpr TWide half = TWide(1) << (GainBits - 1);
  std::vector<double> nodes(size_t(grid.Nx));
  std::vector<uint32_t> gains(size_t(w) * 3);
  const size_t rowBytes = size_t(w) * size_t(l.Step) * sizeof(V);
  for (int y = from; y < to; ++y) {
    RowGains(grid, w, h, top + y, nodes, gains);
    V* row = reinterpret_cast<V*>(out.scanLine(y));
    const uchar* in = source.constScanLine(y);
    if (in != reinterpret_cast<const uchar*>(row))
      std::memcpy(row, in, rowBytes); // alpha and padding as they are
    const V* same = keep.isNull() ? nullptr : reinterpret_cast<const V*>(keep.constScanLine(y));
    const uint32_t* g = gains.data();
    for (int x = 0; x < w; ++x, g += 3) {
      V* p = row + size_t(l.Step) * size_t(x);
      if (same &&
          std::memcmp(p, same + size_t(l.Step) * size_t(x), size_t(l.Step) * sizeof(V)) == 0)
        continue;
      p[l.R] = V(std::min(maxValue, (TWide(p[l.R]) * g[0] + half) >> GainBits));
      p[l.G] = V(std::min(maxValue, (TWide(p[l.G]) * g[1] + half) >> GainBits));
      p[l.B] = V(std::min(maxValue, (TWide(p[l.B]) * g[2] + half) >> GainBits));
    }
  }
}

} // namespace

QImage ApplyGainField(const QImage& source, const TGainField& field, QImage::Format format,
                      const QImage& keep)
{
  if (source.isNull()) return QImage();
  const QImage in = InWorkingFormat(source, format);
  const QImage same = keep.size() == source.size() ? InWorkingFormat(keep, format) : QImage();
  QImage out(in.size(), format);
  if (out.isNull()) throw std::bad_alloc();
  out.setColorSpace(in.colorSpace());
  out.setDotsPerMeterX(in.dotsPerMeterX());
  out.setDotsPerMeterY(in.dotsPerMeterY());
  const TLayout l = LayoutOf(format);
  const TGainGrid grid(field, in.width(), in.height());
  const auto rows = [&](int from, int to) {
    if (l.Deep)
      ApplyAs<uint16_t>(in, same, out, l, grid, from, to);
    else
      ApplyAs<uint8_t>(in, same, out, l, grid, from, to);
  };
  // Half the rows on a second core: the work is bound by memory more than by arithmetic, and
  // the caller may be waiting for it.
  const int half = in.height() / 2;
  if (half < 64) {
    rows(0, in.height());
    return out;
  }
  std::thread lower(rows, half, in.height());
  try {
    rows(0, half);
  } catch (...) {
    lower.join();
    throw;
  }
  lower.join();
  return out;
}

TGainRows::TGainRows(const TGainField& field, int width, int height)
    : FGrid(std::make_shared<const TGainGrid>(field, std::max(1, width), std::max(1, height))),
      FWidth(width)
{
}

void TGainRows::Apply(QImage& band, int top) const
{
  if (band.isNull() || band.width() != FWidth || top < 0 || top >= FGrid->Height) return;
  const QImage::Format f = band.format();
  // Only the working formats: another one's pixels would be read with the wrong layout.
  if (f != QImage::Format_BGR888 && f != QImage::Format_ARGB32 && f != QImage::Format_RGBX64 &&
      f != QImage::Format_RGBA64)
    return;
  const TLayout l = LayoutOf(f);
  const int rows = std::min(band.height(), FGrid->Height - top);
  if (l.Deep)
    ApplyAs<uint16_t>(band, QImage(), band, l, *FGrid, 0, rows, top);
  else
    ApplyAs<uint8_t>(band, QImage(), band, l, *FGrid, 0, rows, top);
}

} // namespace Brightloom
