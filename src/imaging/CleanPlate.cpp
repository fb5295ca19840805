#include "CleanPlate.h"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <thread>

namespace Brightloom {

namespace {

// Calls Work(0) .. Work(Count - 1), each once, on as many threads as there are cores. The first
// exception is raised again once all threads have ended; the others then take no more work.
void OnAllCores(int count, const std::function<void(int)>& work)
{
  const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, std::max(1, count));
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex errorLock;
  const auto run = [&] {
    try {
      for (int i = next++; i < count && !failed; i = next++) work(i);
    } catch (...) {
      const std::lock_guard lock(errorLock);
      if (!error) error = std::current_exception();
      failed = true;
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (int t = 1; t < threads; ++t) helpers.emplace_back(run);
    run();
  }
  if (error) std::rethrow_exception(error);
}

bool IsWorkingFormat(QImage::Format format)
{
  switch (format) {
  case QImage::Format_BGR888:
  case QImage::Format_ARGB32:
  case QImage::Format_RGB32:
  case QImage::Format_RGBX64:
  case QImage::Format_RGBA64:
    return true;
  default:
    return false;
  }
}

// Pixels [From, To) of a row.
struct TSpan
{
  int From = 0, To = 0;
};

// What the plate needs of an aligned shot: its pixels in the plate's format, and where in the
// target's frame it can be resampled from real pixels.
struct TShot
{
  QImage Image;
  THomography H;
  std::optional<TGainRows> Gain;
  cv::Matx33d Back; // target pixel -> shot pixel
  // The shot coordinates that count as inside it.
  double LoX = 0, HiX = 0, LoY = 0, HiY = 0;

  bool Covers(double x, double y) const
  {
    const cv::Vec3d p = Back * cv::Vec3d(x, y, 1);
    if (!(p[2] > 0)) return false;
    const double sx = p[0] / p[2], sy = p[1] / p[2];
    return sx >= LoX && sx <= HiX && sy >= LoY && sy <= HiY;
  }

  // The pixels of row Y of the target's frame the shot covers: one run, since the shot's
  // outline is convex and so is its image. Each bound of the shot is a linear condition on x
  // within a row; the run found so is checked pixel by pixel at its ends, so that rounding
  // never lets in a pixel Covers refuses.
  TSpan Row(int y, int width) const
  {
    double from = 0, to = width - 1;
    const auto keep = [&](double a, double b) { // a x + b >= 0
      if (a == 0) {
        if (b < 0) from = 1, to = 0;
      } else if (a > 0) {
        from = std::max(from, -b / a);
      } else {
        to = std::min(to, -b / a);
      }
    };
    const cv::Matx33d& g = Back;
    const double xb = g(0, 1) * y + g(0, 2), yb = g(1, 1) * y + g(1, 2), wb = g(2, 1) * y + g(2, 2);
    keep(g(2, 0), wb - 1e-9);
    keep(g(0, 0) - LoX * g(2, 0), xb - LoX * wb);
    keep(HiX * g(2, 0) - g(0, 0), HiX * wb - xb);
    keep(g(1, 0) - LoY * g(2, 0), yb - LoY * wb);
    keep(HiY * g(2, 0) - g(1, 0), HiY * wb - yb);
    if (!(from <= to)) return {};
    TSpan s{int(std::ceil(from)), int(std::floor(to)) + 1};
    while (s.From < s.To && !Covers(s.From, y)) ++s.From;
    while (s.To > s.From && !Covers(s.To - 1, y)) --s.To;
    return s;
  }
};

// A shot covers the target's pixels whose point falls within its own pixel grid: there the
// resampler writes (taking a mirrored neighbour where its taps reach past the edge, as the
// aligned source does); a hair's breadth more lets an unmoved shot cover the whole frame
// despite the rounding of the inverse, and is far from the 1/64 pixel the resampler needs to
// stop writing.
TShot PrepareShot(const TPlateShot& in, QImage::Format format, QSize frame)
{
  TShot s;
  if (in.Gain) s.Gain.emplace(*in.Gain, frame.width(), frame.height());
  s.Image = in.Image.format() == format ? in.Image : in.Image.convertToFormat(format);
  if (s.Image.isNull()) throw std::bad_alloc();
  s.H = *in.H;
  s.Back = cv::Matx33d(s.H.data()).inv();
  constexpr double Slack = 1e-6;
  s.LoX = s.LoY = -Slack;
  s.HiX = s.Image.width() - 1 + Slack;
  s.HiY = s.Image.height() - 1 + Slack;
  return s;
}

// The rounded-up mean of two vectors of values, widened so that nothing overflows.
cv::v_uint8x16 RoundedMean(const cv::v_uint8x16& a, const cv::v_uint8x16& b)
{
  cv::v_uint16x8 a0, a1, b0, b1;
  cv::v_expand(a, a0, a1);
  cv::v_expand(b, b0, b1);
  const cv::v_uint16x8 one = cv::v_setall_u16(1);
  return cv::v_pack((a0 + b0 + one) >> 1, (a1 + b1 + one) >> 1);
}

cv::v_uint16x8 RoundedMean(const cv::v_uint16x8& a, const cv::v_uint16x8& b)
{
  cv::v_uint32x4 a0, a1, b0, b1;
  cv::v_expand(a, a0, a1);
  cv::v_expand(b, b0, b1);
  const cv::v_uint32x4 one = cv::v_setall_u32(1);
  return cv::v_pack((a0 + b0 + one) >> 1, (a1 + b1 + one) >> 1);
}

template <typename T> struct TVector;
template <> struct TVector<uint8_t>
{
  using V = cv::v_uint8x16;
};
template <> struct TVector<uint16_t>
{
  using V = cv::v_uint16x8;
};

// Sorts Count values with a network of compare-exchanges: odd-even transposition, Count rounds.
template <typename V> void Sort(V* v, int count)
{
  for (int round = 0; round < count; ++round)
    for (int i = round % 2; i + 1 < count; i += 2) {
      const V low = cv::v_min(v[i], v[i + 1]);
      v[i + 1] = cv::v_max(v[i], v[i + 1]);
      v[i] = low;
    }
}

// Out[i] = the median of Runs[k][i] over k, for i < N; Out may be one of the runs. A vector of
// values from each run at a time goes through a sorting network in registers; the median of an
// even count is the rounded-up mean of the middle two.
template <typename T> void MedianOfRuns(const std::vector<T*>& runs, size_t n, T* out)
{
  using V = typename TVector<T>::V;
  const int count = int(runs.size());
  size_t i = 0;
  // More shots than this (rare) are taken one value at a time.
  constexpr int MaxInRegisters = 16;
  if (count <= MaxInRegisters) {
    V v[MaxInRegisters];
    for (; i + V::nlanes <= n; i += V::nlanes) {
      for (int k = 0; k < count; ++k) v[k] = cv::v_load(runs[size_t(k)] + i);
      Sort(v, count);
      cv::v_store(out + i, count % 2 ? v[count / 2] : RoundedMean(v[count / 2 - 1], v[count / 2]));
    }
  }
  std::vector<T> values(size_t(count), 0);
  for (; i < n; ++i) {
    for (int k = 0; k < count; ++k) values[size_t(k)] = runs[size_t(k)][i];
    std::sort(values.begin(), values.end());
    const size_t m = size_t(count / 2);
    out[i] = count % 2 ? values[m] : T((uint32_t(values[m - 1]) + values[m] + 1) >> 1);
  }
}

// One row of the plate, written over the target's row. Rows are the shots' resampled rows, each
// valid on its span; CN values make a pixel. The row falls into runs of pixels covered by the
// same shots (nearly all of it is one run, where every shot covers), each run taken at once.
template <typename T>
void MedianRow(T* target, const std::vector<T*>& rows, const std::vector<TSpan>& spans, int width,
               int cn)
{
  std::vector<int> cuts{0, width};
  for (const TSpan& s : spans) cuts.insert(cuts.end(), {s.From, s.To});
  std::sort(cuts.begin(), cuts.end());
  std::vector<T*> v;
  for (size_t c = 0; c + 1 < cuts.size(); ++c) {
    const int from = cuts[c], to = cuts[c + 1];
    if (from >= to) continue;
    const size_t at = size_t(from) * cn;
    v.clear();
    for (size_t s = 0; s < rows.size(); ++s)
      if (spans[s].From <= from && to <= spans[s].To) v.push_back(rows[s] + at);
    if (v.empty()) continue; // the target alone
    v.push_back(target + at);
    MedianOfRuns(v, size_t(to - from) * cn, target + at);
  }
}

// Row R of the band at Top: the shots that cover some of it, with their resampled rows.
template <typename T>
void PlateRow(T* row, int width, const std::vector<TShot>& shots, std::vector<QImage>& strips,
              int top, int r, int cn)
{
  std::vector<T*> rows;
  std::vector<TSpan> spans;
  for (size_t s = 0; s < shots.size(); ++s) {
    const TSpan span = shots[s].Row(top + r, width);
    if (span.From >= span.To) continue;
    rows.push_back(reinterpret_cast<T*>(strips[s].scanLine(r)));
    spans.push_back(span);
  }
  MedianRow(row, rows, spans, width, cn);
}

} // namespace

std::vector<TAlignment> AlignShots(const QImage& target, const std::vector<QImage>& shots,
                                   std::stop_token stop)
{
  std::vector<TAlignment> found(shots.size());
  OnAllCores(int(shots.size()),
             [&](int i) { found[size_t(i)] = EstimateAlignment(shots[size_t(i)], target, stop); });
  return found;
}

QImage CleanPlate(QImage target, const std::vector<TPlateShot>& shots, std::stop_token stop,
                  TWarpFilter filter)
{
  if (target.isNull()) return QImage();
  if (!IsWorkingFormat(target.format())) target = target.convertToFormat(QImage::Format_BGR888);
  if (target.isNull() || target.bits() == nullptr) throw std::bad_alloc();
  const QImage::Format format = target.format();
  const bool deep = format == QImage::Format_RGBX64 || format == QImage::Format_RGBA64;
  const int cn = format == QImage::Format_BGR888 ? 3 : 4;
  const int width = target.width(), height = target.height();

  std::vector<TShot> aligned;
  for (const TPlateShot& s : shots)
    if (s.H && !s.Image.isNull()) aligned.push_back(PrepareShot(s, format, target.size()));
  if (aligned.empty()) return target;
  // Rows are reached through the bits taken here: QImage's own row access is not for several
  // threads at once.
  uchar* const plate = target.bits();
  const size_t plateLine = size_t(target.bytesPerLine());

  const int bands = (height + WarpStripRows - 1) / WarpStripRows;
  // Each thread resamples into strips of its own, kept from band to band.
  std::mutex stripLock;
  std::vector<std::vector<QImage>> freeStrips;
  OnAllCores(bands, [&](int band) {
    if (stop.stop_requested()) return;
    std::vector<QImage> strips;
    {
      const std::lock_guard lock(stripLock);
      if (!freeStrips.empty()) {
        strips = std::move(freeStrips.back());
        freeStrips.pop_back();
      }
    }
    while (strips.size() < aligned.size()) {
      strips.emplace_back(width, WarpStripRows, format);
      if (strips.back().isNull()) throw std::bad_alloc();
    }
    const int top = band * WarpStripRows, count = std::min(WarpStripRows, height - top);
    for (size_t s = 0; s < aligned.size(); ++s) {
      QImage view(strips[s].bits(), width, count, strips[s].bytesPerLine(), format);
      WarpStrip(aligned[s].Image, aligned[s].H, top, view, filter);
      if (aligned[s].Gain) aligned[s].Gain->Apply(view, top);
    }
    for (int r = 0; r < count; ++r) {
      uchar* const row = plate + size_t(top + r) * plateLine;
      if (deep)
        PlateRow(reinterpret_cast<uint16_t*>(row), width, aligned, strips, top, r, cn);
      else
        PlateRow(row, width, aligned, strips, top, r, cn);
    }
    const std::lock_guard lock(stripLock);
    freeStrips.push_back(std::move(strips));
  });
  if (stop.stop_requested()) return QImage();
  return target;
}

} // namespace Brightloom
