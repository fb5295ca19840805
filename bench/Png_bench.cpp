// Lossless photos: saving and loading a 24 MP PNG, side by side with OpenCV's writer and reader
// of the same pixels in the same run.
#include "Photos.h"
#include "app/Document.h"
#include "platform/ImageIO.h"
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#ifdef STAMPWISE_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#endif

using namespace Brightloom;

namespace {
constexpr int W = 6000, H = 4000;

// A 24 MP photo-like image (smooth shapes with sensor noise) at 8 or 16 bits, no alpha.
const QImage& Photo(bool deep)
{
  static const QImage img8 = PhotoLike(W, H, QImage::Format_BGR888);
  // 16 bits as a raw converter gives them: the 8-bit values spread with fine noise below.
  static const QImage img16 = [] {
    QImage img(W, H, QImage::Format_RGBX64);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> low(0, 255);
    for (int y = 0; y < H; ++y) {
      const uint8_t* in = img8.constScanLine(y);
      auto* out = reinterpret_cast<uint16_t*>(img.scanLine(y));
      for (int x = 0; x < W; ++x) {
        for (int c = 0; c < 3; ++c) out[4 * x + c] = uint16_t(in[3 * x + c] * 256 + low(rng));
        out[4 * x + 3] = 0xffff;
      }
    }
    return img;
  }();
  return deep ? img16 : img8;
}

QString TempName(const char* name)
{
  static QTemporaryDir dir;
  return dir.filePath(QString::fromLatin1(name));
}

// Peak resident memory since the last reset, in bytes.
int64_t PeakRss()
{
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return -1;
}
int64_t Rss()
{
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return -1;
}
void ResetPeakRss()
{
  std::ofstream("/proc/self/clear_refs") << "5";
}
// The memory Load took at its peak over the size of the pixel buffer it returned.
template <class TLoad> double PeakOverPixels(TLoad load)
{
  const int64_t before = Rss();
  ResetPeakRss();
  const double pixels = double(load());
  return double(PeakRss() - before) / pixels;
}

#ifdef STAMPWISE_BENCH_OPENCV
cv::Mat MatOf(const QImage& img)
{
  if (img.format() == QImage::Format_BGR888)
    return cv::Mat(img.height(), img.width(), CV_8UC3, const_cast<uchar*>(img.constBits()),
                   size_t(img.bytesPerLine()))
        .clone();
  // RGBX64 to OpenCV's BGR order at 16 bits.
  cv::Mat m(img.height(), img.width(), CV_16UC3);
  for (int y = 0; y < img.height(); ++y) {
    const auto* in = reinterpret_cast<const uint16_t*>(img.constScanLine(y));
    auto* out = m.ptr<uint16_t>(y);
    for (int x = 0; x < img.width(); ++x)
      for (int c = 0; c < 3; ++c) out[3 * x + c] = in[4 * x + 2 - c];
  }
  return m;
}
#endif

const QString& PngFile(bool deep)
{
  static const QString f8 = [] {
    const QString n = TempName("photo8.png");
    SaveToFile(Photo(false), n, ioPNG);
    return n;
  }();
  static const QString f16 = [] {
    const QString n = TempName("photo16.png");
    SaveToFile(Photo(true), n, ioPNG);
    return n;
  }();
  return deep ? f16 : f8;
}
// 8 and 16 bits, timed by the clock (the writer and the reader use more than one thread) with the
// CPU time of all threads beside it; a few whole runs, as one is seconds long.
void EightAndSixteenBits(benchmark::internal::Benchmark* b)
{
  b->Arg(8)
      ->Arg(16)
      ->Unit(benchmark::kMillisecond)
      ->MeasureProcessCPUTime()
      ->UseRealTime()
      ->Iterations(4)
      ->Repetitions(2);
}
} // namespace

// Saving a 24 MP PNG, 8 (arg 8) or 16 (arg 16) bits per channel, atomically as the program does.
static void BM_SavePng_24MP(benchmark::State& state)
{
  const QImage& img = Photo(state.range(0) == 16);
  const QString fn = TempName("save.png");
  for (auto _ : state) SaveToFile(img, fn, ioPNG);
  state.counters["file_MB"] = double(QFile(fn).size()) / (1 << 20);
}
BENCHMARK(BM_SavePng_24MP)->Apply(EightAndSixteenBits);

#ifdef STAMPWISE_BENCH_OPENCV
// The companion: OpenCV's writer with its defaults, on one thread.
static void BM_OpenCVImwritePng_24MP(benchmark::State& state)
{
  const cv::Mat m = MatOf(Photo(state.range(0) == 16));
  const std::string fn = TempName("cv.png").toStdString();
  cv::setNumThreads(1);
  for (auto _ : state) cv::imwrite(fn, m);
  state.counters["file_MB"] = double(QFile(QString::fromStdString(fn)).size()) / (1 << 20);
}
BENCHMARK(BM_OpenCVImwritePng_24MP)->Apply(EightAndSixteenBits);
#endif

// A new 8-bit TIFF of the same photo (LZW with the horizontal predictor), and OpenCV's TIFF
// writer with its defaults (LZW) as the companion.
static void BM_SaveTiff_24MP(benchmark::State& state)
{
  const QImage& img = Photo(false);
  const QString fn = TempName("save.tif");
  for (auto _ : state) {
    QFile::remove(fn); // a new file each time, not one saved over
    SaveToFile(img, fn, ioTIFF);
  }
  state.counters["file_MB"] = double(QFile(fn).size()) / (1 << 20);
}
BENCHMARK(BM_SaveTiff_24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#ifdef STAMPWISE_BENCH_OPENCV
static void BM_OpenCVImwriteTiff_24MP(benchmark::State& state)
{
  const cv::Mat m = MatOf(Photo(false));
  const std::string fn = TempName("cv.tif").toStdString();
  cv::setNumThreads(1);
  for (auto _ : state) cv::imwrite(fn, m);
  state.counters["file_MB"] = double(QFile(QString::fromStdString(fn)).size()) / (1 << 20);
}
BENCHMARK(BM_OpenCVImwriteTiff_24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

// Loading the saved PNG into its working format; peak_x is the memory the load took at its
// peak over the size of the pixel buffer it returns. The file is read from the page cache, as
// the companion's is.
static void BM_LoadPng_24MP(benchmark::State& state)
{
  const QString& fn = PngFile(state.range(0) == 16);
  double peak = 0;
  for (auto _ : state)
    peak = std::max(peak, PeakOverPixels([&] {
                      QFile f(fn);
                      f.open(QIODevice::ReadOnly);
                      const QImage img = LoadFromStream(f, ioUnknown, nullptr, ldKeep);
                      benchmark::DoNotOptimize(img.constBits());
                      return img.sizeInBytes();
                    }));
  state.counters["peak_x"] = peak;
}
BENCHMARK(BM_LoadPng_24MP)->Apply(EightAndSixteenBits);

#ifdef STAMPWISE_BENCH_OPENCV
// The companion: OpenCV's reader of the same file, unchanged depth, one thread.
static void BM_OpenCVImreadPng_24MP(benchmark::State& state)
{
  const std::string fn = PngFile(state.range(0) == 16).toStdString();
  cv::setNumThreads(1);
  double peak = 0;
  for (auto _ : state)
    peak = std::max(peak, PeakOverPixels([&] {
                      const cv::Mat m = cv::imread(fn, cv::IMREAD_UNCHANGED);
                      benchmark::DoNotOptimize(m.data);
                      return m.total() * m.elemSize();
                    }));
  state.counters["peak_x"] = peak;
}
BENCHMARK(BM_OpenCVImreadPng_24MP)->Apply(EightAndSixteenBits);
#endif

// The window's longest pause while the document saves a 24 MP PNG on its writer thread: the
// gaps between the ticks of a 5 ms timer on the GUI thread, from the start of the save to its
// outcome taken. The companion is the same save on the GUI thread, where the pause is all of it.
static void BM_WindowPauseDuringPngSave_24MP(benchmark::State& state)
{
  const bool background = state.range(0) == 1;
  TDocument doc;
  doc.LoadSource(PngFile(false));
  doc.LoadTarget(PngFile(false));
  const QString out = TempName("window.png");
  double longest = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    qint64 last = 0, gap = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      gap = std::max(gap, now - last);
      last = now;
    });
    tick.start();
    clock.start();
    if (background) {
      doc.BeginSave(out, ioPNG);
      QEventLoop wait;
      QObject::connect(&doc, &TDocument::SaveFinished, &wait, &QEventLoop::quit);
      if (!doc.SaveDone()) wait.exec();
      doc.EndSave();
    } else {
      doc.SaveTarget(out, ioPNG);
    }
    gap = std::max(gap, clock.nsecsElapsed() - last);
    longest = std::max(longest, double(gap) / 1e6);
  }
  state.counters["longest_pause_ms"] = longest;
}
BENCHMARK(BM_WindowPauseDuringPngSave_24MP)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
