#include "app/Document.h"
#include "imaging/CloneBrush.h"
#include "imaging/DifferenceMap.h"
#include "imaging/StrokePath.h"
#include "platform/ImageIO.h"
#include "platform/UndoStore.h"
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <random>
#include <set>

using namespace Brightloom;

namespace {
constexpr int W = 6000, H = 4000;

TIEBitmap Noise(uint32_t seed)
{
  TIEBitmap bmp(W, H);
  std::mt19937 rng(seed);
  for (int y = 0; y < H; ++y) {
    uint8_t* row = bmp.Scanline(y);
    for (int x = 0; x < 3 * W; ++x) row[x] = uint8_t(rng() >> 24);
  }
  return bmp;
}

TIEBitmap& Source()
{
  static TIEBitmap bmp = Noise(1);
  return bmp;
}

// One stroke: 40 dabs of brush 30 along a 300-pixel line at a random place. Adds the squares
// the dabs covered to `tiles` (tile keys of this stroke).
void Stroke(TIEBitmap& dst, std::mt19937& rng, std::set<int64_t>& tiles)
{
  std::uniform_real_distribution<double> angle(0, 2 * M_PI);
  std::uniform_int_distribution<int> px(400, W - 400), py(400, H - 400);
  const double a = angle(rng);
  const int x0 = px(rng), y0 = py(rng);
  constexpr int T = TUndoStore::TileSize;
  for (int i = 0; i < 40; ++i) {
    const double t = 300.0 * i / 39;
    const QRect r =
        TransferBrushAt24(Source(), dst, 30, 10, 100, x0 + int(std::lround(t * std::cos(a))),
                          y0 + int(std::lround(t * std::sin(a))));
    for (int ty = r.top() / T; ty <= r.bottom() / T; ++ty)
      for (int tx = r.left() / T; tx <= r.right() / T; ++tx) tiles.insert(int64_t(ty) * W + tx);
  }
}
} // namespace

static void BM_TransferBrushAt24(benchmark::State& state)
{
  TIEBitmap& src = Source();
  static TIEBitmap dst = Noise(2);
  const double zoom = double(state.range(0));
  int i = 0;
  for (auto _ : state) {
    // Move 3 pixels per dab along a row, then 40 rows down, as a stroke moves over the image.
    const int bx = 100 + (i * 3) % (W - 200), by = 100 + (i / 1900 * 40) % (H - 200);
    benchmark::DoNotOptimize(TransferBrushAt24(src, dst, 30, 10, zoom, bx, by));
    ++i;
  }
}
BENCHMARK(BM_TransferBrushAt24)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// What the difference map recomputes after each dab of BM_TransferBrushAt24/100, over the same
// pair and the same path.
static void BM_DifferenceMap_AfterDab(benchmark::State& state)
{
  TIEBitmap& src = Source();
  static TIEBitmap dst = Noise(2);
  QImage mask(W, H, QImage::Format_Grayscale8);
  mask.fill(0);
  int i = 0;
  for (auto _ : state) {
    const int bx = 100 + (i * 3) % (W - 200), by = 100 + (i / 1900 * 40) % (H - 200);
    const QRect dab(bx - 30, by - 30, 61, 61);
    benchmark::DoNotOptimize(UpdateDifferenceMap(mask, src.Image(), dst.Image(), dab));
    ++i;
  }
}
BENCHMARK(BM_DifferenceMap_AfterDab)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

static void BM_History_50Strokes_24MP(benchmark::State& state)
{
  TIEBitmap dst = Noise(3);
  size_t history = 0, touched = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::mt19937 rng(7);
    touched = 0;
    state.ResumeTiming();
    TUndoStore store(dst);
    store.SetUndoLimit(50);
    for (int s = 0; s < 50; ++s) {
      store.SaveUndo();
      std::set<int64_t> tiles;
      Stroke(dst, rng, tiles);
      // Strokes are well inside the image, so every tile is a whole one.
      touched += tiles.size() * size_t(TUndoStore::TileSize) * TUndoStore::TileSize * 3;
    }
    history = store.HeldBytes();
  }
  state.counters["history_bytes"] = double(history);
  state.counters["full_snapshot_bytes"] = 50.0 * W * H * 3;
  state.counters["touched_tile_bytes"] = double(touched);
  state.counters["history_to_full"] = double(history) / (50.0 * W * H * 3);
  state.counters["history_to_touched"] = double(history) / double(touched);
}
BENCHMARK(BM_History_50Strokes_24MP)->Unit(benchmark::kMillisecond);

static void BM_History_UndoRedo_24MP(benchmark::State& state)
{
  TIEBitmap dst = Noise(4);
  TUndoStore store(dst);
  store.SetUndoLimit(50);
  std::mt19937 rng(9);
  std::set<int64_t> tiles;
  store.SaveUndo();
  Stroke(dst, rng, tiles);
  for (auto _ : state) {
    store.Undo();
    store.Redo();
  }
  state.counters["stroke_tiles"] = double(tiles.size());
}
BENCHMARK(BM_History_UndoRedo_24MP)->Unit(benchmark::kMicrosecond);

// One quick mouse move of 2,000 image pixels at 100% with brush 30, feather 10: every dab laid
// along the way, as one pointer report of a fast drag paints. The companion is the one dab a
// move used to lay.
static void BM_Stroke_FastDrag_24MP(benchmark::State& state)
{
  TIEBitmap& src = Source();
  static TIEBitmap dst = Noise(5);
  const QPoint from(1000, 1000), to(2600, 2200); // 2,000 pixels apart
  const int32_t r = DabSize(30, 10, 100).R;
  size_t dabs = 0;
  for (auto _ : state) {
    const std::vector<QPoint> path = StrokeDabs(from, to, r);
    for (const QPoint& d : path)
      benchmark::DoNotOptimize(TransferBrushAt24(src, dst, 30, 10, 100, d.x(), d.y()));
    dabs = path.size();
  }
  state.counters["dabs"] = double(dabs);
}
BENCHMARK(BM_Stroke_FastDrag_24MP)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same move through the document, as the window paints it: each dab tried first so that a
// stroke changing nothing leaves no history step, the history's snapshot of what the stroke
// reaches, and one repaint notice for the move.
static void BM_Stroke_FastDrag_24MP_Document(benchmark::State& state)
{
  QTemporaryDir dir;
  const QString src = dir.filePath(QStringLiteral("src.bmp")),
                dst = dir.filePath(QStringLiteral("dst.bmp"));
  SaveToFile(Source().Image(), src, ioBMP);
  SaveToFile(Noise(7).Image(), dst, ioBMP);
  TDocument doc;
  doc.LoadSource(src);
  if (doc.LoadTarget(dst).Kind == TTargetLoad::tlNeedsConfirmation) doc.ConfirmTarget(true);
  const QPoint from(1000, 1000), to(2600, 2200);
  for (auto _ : state) {
    state.PauseTiming();
    doc.BeginStroke();
    doc.StrokeTo({30, 10, 100, from.x(), from.y()});
    state.ResumeTiming();
    benchmark::DoNotOptimize(doc.StrokeTo({30, 10, 100, to.x(), to.y()}));
    state.PauseTiming();
    doc.EndStroke();
    doc.Undo();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Stroke_FastDrag_24MP_Document)->Unit(benchmark::kMillisecond);

static void BM_Stroke_OneDab_24MP(benchmark::State& state)
{
  TIEBitmap& src = Source();
  static TIEBitmap dst = Noise(6);
  for (auto _ : state)
    benchmark::DoNotOptimize(TransferBrushAt24(src, dst, 30, 10, 100, 2600, 2200));
}
BENCHMARK(BM_Stroke_OneDab_24MP)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
