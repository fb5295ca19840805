#include "Photos.h"
#include "platform/Exif.h"
#include "platform/ImageIO.h"
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <random>
#include <turbojpeg.h>
#ifdef STAMPWISE_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#endif

using namespace Brightloom;

namespace {
constexpr int W = 6000, H = 4000;

// A 24 MP photo-like JPEG (smooth shapes with sensor noise, quality 90), written once per run.
const QString& Photo24MP()
{
  static QTemporaryDir dir;
  static const QString fn = [] {
    const QImage img = PhotoLike(W, H);
    const QString name = dir.filePath(QStringLiteral("photo.jpg"));
    QImageWriter w(name, "jpeg");
    w.setQuality(90);
    w.write(img);
    return name;
  }();
  return fn;
}

// The same photo marked as stored on its side (EXIF orientation 6), so that it loads turned.
const QString& TurnedPhoto24MP()
{
  static QTemporaryDir dir;
  static const QString fn = [] {
    QFile in(Photo24MP());
    in.open(QIODevice::ReadOnly);
    // "Exif", then a little-endian TIFF header with one entry: orientation (SHORT) = 6.
    const QByteArray exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0",
                          6 + 8 + 2 + 12 + 4);
    const QString name = dir.filePath(QStringLiteral("turned.jpg"));
    QFile out(name);
    out.open(QIODevice::WriteOnly);
    out.write(WithExifSegment(in.readAll(), exif));
    return name;
  }();
  return fn;
}

QImage LoadFile(const QString& fn)
{
  QFile f(fn);
  f.open(QIODevice::ReadOnly);
  return LoadFromStream(f);
}
} // namespace

// The whole decode into the 24-bit buffer, from opening the file to the finished image, for a
// photo stored upright (1) and one stored on its side (6).
static void BM_LoadJpegFile_24MP(benchmark::State& state)
{
  const QString& fn = state.range(0) == 6 ? TurnedPhoto24MP() : Photo24MP();
  for (auto _ : state) {
    QImage img = LoadFile(fn);
    benchmark::DoNotOptimize(img.constBits());
  }
  state.counters["file_MB"] = double(QFile(fn).size()) / (1 << 20);
}
BENCHMARK(BM_LoadJpegFile_24MP)
    ->Arg(1)
    ->Arg(6)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3)
    ->Repetitions(3);

// The companion of the damage check: libjpeg-turbo's own whole-image decode of the same file
// into 24-bit BGR, which checks nothing but the last warning.
static void BM_TurboJpegDecompress_24MP(benchmark::State& state)
{
  QFile in(Photo24MP());
  in.open(QIODevice::ReadOnly);
  const QByteArray data = in.readAll();
  tjhandle h = tjInitDecompress();
  int w = 0, ht = 0, sub = 0, cs = 0;
  tjDecompressHeader3(h, reinterpret_cast<const unsigned char*>(data.constData()),
                      static_cast<unsigned long>(data.size()), &w, &ht, &sub, &cs);
  for (auto _ : state) {
    QFile f(Photo24MP());
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    QImage img(w, ht, QImage::Format_BGR888);
    tjDecompress2(h, reinterpret_cast<const unsigned char*>(bytes.constData()),
                  static_cast<unsigned long>(bytes.size()), img.bits(), w, int(img.bytesPerLine()),
                  ht, TJPF_BGR, 0);
    benchmark::DoNotOptimize(img.constBits());
  }
  tjDestroy(h);
}
BENCHMARK(BM_TurboJpegDecompress_24MP)->Unit(benchmark::kMillisecond)->MinTime(3)->Repetitions(3);

#ifdef STAMPWISE_BENCH_OPENCV
// The companion: OpenCV's reader of the same file on one thread, also into 24-bit BGR.
static void BM_OpenCVImread_24MP(benchmark::State& state)
{
  const QString& fn = Photo24MP();
  cv::setNumThreads(1);
  for (auto _ : state) {
    cv::Mat m = cv::imread(fn.toStdString(), cv::IMREAD_COLOR);
    benchmark::DoNotOptimize(m.data);
  }
}
BENCHMARK(BM_OpenCVImread_24MP)->Unit(benchmark::kMillisecond)->MinTime(3)->Repetitions(3);
#endif

// The quick first picture: the decoder's own 1/8 reduction of the same file.
static void BM_JpegPreview_24MP(benchmark::State& state)
{
  const QString& fn = Photo24MP();
  for (auto _ : state) {
    QFile f(fn);
    f.open(QIODevice::ReadOnly);
    QImage img = LoadPreviewFromStream(f, int(state.range(0)));
    benchmark::DoNotOptimize(img.constBits());
  }
}
BENCHMARK(BM_JpegPreview_24MP)->Arg(8)->Arg(4)->Unit(benchmark::kMillisecond);

namespace {
// A 24 MP uncompressed 24-bit BMP (72 MB), written once per run.
const QString& Bmp24MP()
{
  static QTemporaryDir dir;
  static const QString fn = [] {
    const QString name = dir.filePath(QStringLiteral("photo.bmp"));
    SaveToFile(PhotoLike(W, H, QImage::Format_BGR888), name, ioBMP);
    return name;
  }();
  return fn;
}
} // namespace

// A plain BMP read row by row into the working format.
static void BM_LoadBmpFile_24MP(benchmark::State& state)
{
  const QString& fn = Bmp24MP();
  for (auto _ : state) {
    QImage img = LoadFile(fn);
    benchmark::DoNotOptimize(img.constBits());
  }
}
BENCHMARK(BM_LoadBmpFile_24MP)->Unit(benchmark::kMillisecond)->MinTime(2);

// The companions: Qt's BMP reader with the conversion to the working format it needs, and the
// file's bytes read into an ordinary buffer (filled 4 KB page by page).
static void BM_QtBmpReader_24MP(benchmark::State& state)
{
  const QString& fn = Bmp24MP();
  for (auto _ : state) {
    QImageReader reader(fn, "bmp");
    QImage img = reader.read().convertToFormat(QImage::Format_BGR888);
    benchmark::DoNotOptimize(img.constBits());
  }
}
BENCHMARK(BM_QtBmpReader_24MP)->Unit(benchmark::kMillisecond)->MinTime(2);

static void BM_ReadBmpBytes_24MP(benchmark::State& state)
{
  const QString& fn = Bmp24MP();
  for (auto _ : state) {
    QFile f(fn);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    benchmark::DoNotOptimize(bytes.constData());
  }
}
BENCHMARK(BM_ReadBmpBytes_24MP)->Unit(benchmark::kMillisecond)->MinTime(2);
