// The dab as the window runs it (through the image pair, which first tries it on a copy of the
// patch so that a dab changing nothing leaves no history step), beside the bare dab on the same
// images at the same places, and the dab with the difference mask kept up to date.
#include "app/Document.h"
#include "imaging/CloneBrush.h"
#include "imaging/GainField.h"
#include "platform/ImageIO.h"
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <random>

using namespace Brightloom;

namespace {
constexpr int W = 6000, H = 4000;

QImage NoiseImage(uint32_t seed)
{
  QImage img(W, H, QImage::Format_BGR888);
  std::mt19937 rng(seed);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < 3 * W; ++x) img.scanLine(y)[x] = uint8_t(rng() >> 24);
  return img;
}

// Moves 3 pixels per dab along a row, then 40 rows down, as a stroke moves over the image.
QPoint DabAt(int i)
{
  return QPoint(100 + (i * 3) % (W - 200), 100 + (i / 1900 * 40) % (H - 200));
}
} // namespace

// Differences: the document keeps the difference mask as well, recomputed around every dab.
// Matched: the brush paints from the source matched to the target's brightness.
// Range 1 is the bits per channel of the pair (8 or 16).
static void RunDocumentDabs(benchmark::State& state, bool differences, bool matched = false)
{
  QTemporaryDir dir;
  const bool deep = state.range(1) == 16;
  const int type = deep ? ioTIFF : ioBMP;
  const QString src = dir.filePath(QStringLiteral("s")), dst = dir.filePath(QStringLiteral("t"));
  const auto pixels = [&](uint32_t seed) {
    const QImage img = NoiseImage(seed);
    return deep ? img.convertToFormat(QImage::Format_RGBX64) : img;
  };
  SaveToFile(pixels(1), src, type);
  SaveToFile(pixels(2), dst, type);
  TDocument doc([](const QImage&, const QString&, int) {});
  doc.LoadSource(src);
  if (doc.LoadTarget(dst).Kind == TTargetLoad::tlNeedsConfirmation) doc.ConfirmTarget(true);
  doc.TrackDifferences(differences);
  if (matched) {
    TGainField field;
    for (auto& c : field.C) c = {std::log(1.1), 0.05};
    doc.MatchBrightness(true);
    if (!doc.SetBrightnessMatch(field, doc.Pair()) || !doc.UsesBrightnessMatch())
      state.SkipWithError("the field was not taken");
  }
  doc.BeginStroke();
  int i = 0;
  for (auto _ : state) {
    const QPoint p = DabAt(i++);
    benchmark::DoNotOptimize(doc.Dab({30, 10, double(state.range(0)), p.x(), p.y()}));
  }
  doc.EndStroke();
}

static void BM_Dab_Document(benchmark::State& state)
{
  RunDocumentDabs(state, false);
}
BENCHMARK(BM_Dab_Document)->Args({100, 8})->Args({100, 16})->Unit(benchmark::kMicrosecond);

// The companion is BM_Dab_Document with the same arguments.
static void BM_Dab_DocumentMatched(benchmark::State& state)
{
  RunDocumentDabs(state, false, true);
}
BENCHMARK(BM_Dab_DocumentMatched)->Args({100, 8})->Args({100, 16})->Unit(benchmark::kMicrosecond);

static void BM_Dab_DocumentDifferences(benchmark::State& state)
{
  RunDocumentDabs(state, true);
}
BENCHMARK(BM_Dab_DocumentDifferences)
    ->Args({100, 8})
    ->Args({100, 16})
    ->Unit(benchmark::kMicrosecond);

// The companion: the same dabs straight onto the images.
static void BM_Dab_Bare(benchmark::State& state)
{
  TIEBitmap src(NoiseImage(1)), dst(NoiseImage(2));
  int i = 0;
  for (auto _ : state) {
    const QPoint p = DabAt(i++);
    benchmark::DoNotOptimize(
        TransferBrushAt24(src, dst, 30, 10, double(state.range(0)), p.x(), p.y()));
  }
}
BENCHMARK(BM_Dab_Bare)->Arg(100)->Unit(benchmark::kMicrosecond);
