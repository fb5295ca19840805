#include "imaging/CloneBrush.h"
#include <benchmark/benchmark.h>
#include <random>

using namespace Brightloom;

namespace {
constexpr int W = 6000, H = 4000;

TIEBitmap Noise(QImage::Format format, uint32_t seed)
{
  QImage img(W, H, format);
  std::mt19937 rng(seed);
  for (int y = 0; y < H; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
    for (qsizetype i = 0; i < img.bytesPerLine() / 4; ++i) row[i] = rng();
  }
  return TIEBitmap(img);
}

// The same path over the image as the 8-bit dab benchmark: 3 pixels a dab along a row, then
// 40 rows down; brush 30, feather 10, zoom 100%.
void Dabs(benchmark::State& state, QImage::Format format)
{
  TIEBitmap src = Noise(format, 1), dst = Noise(format, 2);
  int i = 0;
  for (auto _ : state) {
    const int bx = 100 + (i * 3) % (W - 200), by = 100 + (i / 1900 * 40) % (H - 200);
    benchmark::DoNotOptimize(TransferBrush(src, dst, 30, 10, 100, bx, by));
    ++i;
  }
}
} // namespace

// The companion: an 8-bit RGB pair, painted by the classic dab.
static void BM_Dab8_24MP(benchmark::State& state)
{
  Dabs(state, QImage::Format_BGR888);
}
static void BM_Dab16_24MP(benchmark::State& state)
{
  Dabs(state, QImage::Format_RGBX64);
}
static void BM_Dab16Alpha_24MP(benchmark::State& state)
{
  Dabs(state, QImage::Format_RGBA64);
}
BENCHMARK(BM_Dab8_24MP)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Dab16_24MP)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Dab16Alpha_24MP)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
