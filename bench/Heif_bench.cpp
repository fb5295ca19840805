// HEIC photos: the program's whole load beside libheif's own decode of the same file into RGB,
// and the quick first picture (the file's thumbnail).
#include "platform/HeifIO.h"
#include "platform/ImageIO.h"
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <libheif/heif.h>
#include <random>

using namespace Brightloom;

namespace {
constexpr int W = 4000, H = 3000;

// A 12 MP photo-like HEIC (smooth shapes with sensor noise), written once per run by the
// program's own writer, with its thumbnail as phones write one.
const QString& Photo12MP()
{
  static QTemporaryDir dir;
  static const QString fn = [] {
    QImage img(W, H, QImage::Format_BGR888);
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 5);
    for (int y = 0; y < H; ++y) {
      uint8_t* row = img.scanLine(y);
      for (int x = 0; x < W; ++x) {
        const double base[] = {110 + 70 * std::sin(y / 95.0), 120 + 80 * std::cos((x + y) / 420.0),
                               128 + 90 * std::sin(x / 310.0) * std::cos(y / 170.0)};
        for (int c = 0; c < 3; ++c)
          row[3 * x + c] = uint8_t(std::clamp(base[c] + noise(rng), 0.0, 255.0));
      }
    }
    const QString name = dir.filePath(QStringLiteral("photo.heic"));
    SaveToFile(img, name, ioHEIF);
    return name;
  }();
  return fn;
}

QByteArray Bytes(const QString& fn)
{
  QFile f(fn);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}
} // namespace

// The program's load: from opening the file to the finished 24-bit image.
static void BM_LoadHeicFile_12MP(benchmark::State& state)
{
  const QString& fn = Photo12MP();
  for (auto _ : state) {
    QFile f(fn);
    f.open(QIODevice::ReadOnly);
    QImage img = LoadFromStream(f, ioUnknown, nullptr, ldKeep);
    benchmark::DoNotOptimize(img.constBits());
  }
  state.counters["file_MB"] = double(QFile(fn).size()) / (1 << 20);
}
BENCHMARK(BM_LoadHeicFile_12MP)->Unit(benchmark::kMillisecond)->MinTime(3)->Repetitions(3);

// The companion: libheif alone, from reading the file to interleaved RGB.
static void BM_LibheifDecodeRGB_12MP(benchmark::State& state)
{
  const QString& fn = Photo12MP();
  for (auto _ : state) {
    const QByteArray data = Bytes(fn);
    heif_context* ctx = heif_context_alloc();
    heif_context_read_from_memory_without_copy(ctx, data.constData(), size_t(data.size()), nullptr);
    heif_image_handle* h = nullptr;
    heif_context_get_primary_image_handle(ctx, &h);
    heif_image* img = nullptr;
    heif_decode_image(h, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
    int stride = 0;
    benchmark::DoNotOptimize(heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride));
    heif_image_release(img);
    heif_image_handle_release(h);
    heif_context_free(ctx);
  }
}
BENCHMARK(BM_LibheifDecodeRGB_12MP)->Unit(benchmark::kMillisecond)->MinTime(3)->Repetitions(3);

// The first picture on screen: the file's thumbnail, from opening the file.
static void BM_HeicPreview_12MP(benchmark::State& state)
{
  const QString& fn = Photo12MP();
  for (auto _ : state) {
    QFile f(fn);
    f.open(QIODevice::ReadOnly);
    QImage img = LoadPreviewFromStream(f);
    benchmark::DoNotOptimize(img.constBits());
  }
}
BENCHMARK(BM_HeicPreview_12MP)->Unit(benchmark::kMillisecond);

// Saving the same photo as HEIC, beside saving it as JPEG (quality 95), the type it came from
// on most phones until now.
static void BM_SaveHeic_12MP(benchmark::State& state)
{
  QFile f(Photo12MP());
  f.open(QIODevice::ReadOnly);
  const QImage img = LoadFromStream(f);
  QTemporaryDir dir;
  const int type = state.range(0) == 1 ? ioJPEG : ioHEIF;
  const QString out =
      dir.filePath(type == ioJPEG ? QStringLiteral("o.jpg") : QStringLiteral("o.heic"));
  for (auto _ : state) SaveToFile(img, out, type);
  state.counters["file_MB"] = double(QFile(out).size()) / (1 << 20);
}
BENCHMARK(BM_SaveHeic_12MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
