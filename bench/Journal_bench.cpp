// The stroke journal's two costs. A stroke's end on the GUI thread while the writer thread
// syncs every record to the disk, beside the same stroke end without a journal. And a restore
// of 1,000 strokes of 200 dabs on a 24 MP pair (files checked and read, strokes replayed
// through the document), beside the same dabs painted directly.
#include "Photos.h"
#include "app/Document.h"
#include "app/JournalKeeper.h"
#include "app/JournalReplay.h"
#include "imaging/CloneBrush.h"
#include "imaging/StrokePath.h"
#include "platform/ImageIO.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <random>

using namespace Brightloom;

namespace {

QImage NoiseImage(int w, int h, uint32_t seed)
{
  QImage img(w, h, QImage::Format_BGR888);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 3 * w; ++x) img.scanLine(y)[x] = uint8_t(rng() >> 24);
  return img;
}

constexpr int DabsPerStroke = 200;
constexpr double BrushSize = 30, BrushFeather = 10;

// The pointer path of stroke S: 3 pixels a report, so that each report lays one dab.
QPoint StrokePoint(int s, int i, int w, int h)
{
  const int row = 60 + (s * 37) % (h - 120);
  const int col = 60 + (s * 211) % (w - 120 - 3 * DabsPerStroke);
  return QPoint(col + 3 * i, row + (i % 7));
}

struct TPairFiles
{
  QTemporaryDir Dir{QDir::currentPath() + QStringLiteral("/journal-bench-XXXXXX")};
  QString Source, Target;
  // Uncompressed files of noise (the most bytes to check and read), or JPEG files of a
  // photo-like scene, as a camera writes them.
  TPairFiles(int w, int h, int type = ioBMP)
  {
    const QString ext = type == ioJPEG ? QStringLiteral("jpg") : QStringLiteral("bmp");
    Source = Dir.filePath(QStringLiteral("s.") + ext);
    Target = Dir.filePath(QStringLiteral("t.") + ext);
    if (type == ioJPEG) {
      const QImage scene = PhotoLike(w, h, QImage::Format_BGR888);
      SaveToFile(scene, Source, ioJPEG);
      SaveToFile(scene.mirrored(true, false), Target, ioJPEG);
      return;
    }
    SaveToFile(NoiseImage(w, h, 1), Source, ioBMP);
    SaveToFile(NoiseImage(w, h, 2), Target, ioBMP);
  }
  void Load(TDocument& d) const
  {
    d.LoadSource(Source);
    if (d.LoadTarget(Target).Kind == TTargetLoad::tlNeedsConfirmation) d.ConfirmTarget(true);
  }
};

void PaintStroke(TDocument& d, int s, int w, int h)
{
  d.BeginStroke();
  for (int i = 0; i < DabsPerStroke; ++i) {
    const QPoint p = StrokePoint(s, i, w, h);
    const TDab dab{BrushSize, BrushFeather, 100, p.x(), p.y()};
    if (i == 0)
      d.Dab(dab);
    else
      d.StrokeTo(dab);
  }
}

// Only EndStroke is timed (the record is made and queued there); the state folder is on the
// disk the build is on, and the writer syncs each record while the next stroke is painted.
void RunStrokeEnd(benchmark::State& state, bool journal)
{
  constexpr int W = 3000, H = 2000;
  const TPairFiles files(W, H);
  TDocument d([](const QImage&, const QString&, int) {});
  std::unique_ptr<TJournalKeeper> keeper;
  if (journal)
    keeper = std::make_unique<TJournalKeeper>(d, files.Dir.filePath(QStringLiteral("state")));
  files.Load(d);
  if (keeper) keeper->Flush();
  int s = 0;
  double worst = 0;
  for (auto _ : state) {
    PaintStroke(d, s++, W, H);
    const auto t0 = std::chrono::steady_clock::now();
    d.EndStroke();
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    worst = std::max(worst, t);
    state.SetIterationTime(t);
  }
  if (keeper) keeper->Flush();
  state.counters["worst_ms"] = worst * 1e3;
}

} // namespace

static void BM_StrokeEnd_Journal(benchmark::State& state)
{
  RunStrokeEnd(state, true);
}
BENCHMARK(BM_StrokeEnd_Journal)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

static void BM_StrokeEnd_NoJournal(benchmark::State& state)
{
  RunStrokeEnd(state, false);
}
BENCHMARK(BM_StrokeEnd_NoJournal)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

namespace {
constexpr int W24 = 6000, H24 = 4000, Strokes = 1000;

// The journal of 1,000 strokes on the 24 MP pair, made once for each file type.
struct TJournalled
{
  TPairFiles Files;
  std::unique_ptr<TDocument> Doc;
  std::unique_ptr<TJournalKeeper> Keeper;
  QString Journal;
  explicit TJournalled(int type) : Files(W24, H24, type)
  {
    Doc = std::make_unique<TDocument>([](const QImage&, const QString&, int) {});
    Keeper = std::make_unique<TJournalKeeper>(*Doc, Files.Dir.filePath(QStringLiteral("state")));
    Files.Load(*Doc);
    for (int s = 0; s < Strokes; ++s) {
      PaintStroke(*Doc, s, W24, H24);
      Doc->EndStroke();
    }
    Keeper->Flush();
    Journal = Keeper->File();
  }
};

TJournalled& Journalled(int type = ioBMP)
{
  if (type == ioBMP) {
    static TJournalled bmp(ioBMP);
    return bmp;
  }
  static TJournalled jpeg(ioJPEG);
  return jpeg;
}

// The restore checks and reads the files on other threads too: its time is the wall clock's.
void RunRestore(benchmark::State& state, int type)
{
  TJournalled& j = Journalled(type);
  for (auto _ : state) {
    TDocument r([](const QImage&, const QString&, int) {});
    RestoreJournal(r, j.Journal);
    benchmark::DoNotOptimize(r.Target().Image().constBits());
    if (r.Target().Image() != j.Doc->Target().Image()) state.SkipWithError("replay differs");
  }
  state.counters["journal_bytes_per_dab"] =
      double(QFileInfo(j.Journal).size()) / (double(Strokes) * DabsPerStroke);
}
} // namespace

static void BM_Restore_1000Strokes_24MP(benchmark::State& state)
{
  RunRestore(state, ioBMP);
}
BENCHMARK(BM_Restore_1000Strokes_24MP)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_Restore_1000Strokes_24MP_Jpeg(benchmark::State& state)
{
  RunRestore(state, ioJPEG);
}
BENCHMARK(BM_Restore_1000Strokes_24MP_Jpeg)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The companion: the same dabs straight onto the images (the positions the strokes lay).
static void BM_Restore_SameDabsDirect_24MP(benchmark::State& state)
{
  TJournalled& j = Journalled();
  std::vector<QPoint> dabs;
  for (int s = 0; s < Strokes; ++s) {
    QPoint last;
    for (int i = 0; i < DabsPerStroke; ++i) {
      const QPoint p = StrokePoint(s, i, W24, H24);
      if (i == 0)
        dabs.push_back(p);
      else
        for (QPoint q : StrokeDabs(last, p, DabSize(BrushSize, BrushFeather, 100).R))
          dabs.push_back(q);
      last = p;
    }
  }
  // The images as the restore has them: read from the same files by the same reader, so that
  // both paint into memory laid out alike (the readers ask for large pages).
  const auto read = [](const QString& fileName) {
    QFile file(fileName);
    file.open(QIODevice::ReadOnly);
    return LoadFromStream(file, ioBMP, nullptr, ldKeep);
  };
  const QImage source = read(j.Files.Source);
  for (auto _ : state) {
    state.PauseTiming();
    TIEBitmap src(source), dst(read(j.Files.Target));
    state.ResumeTiming();
    for (QPoint p : dabs) TransferBrush(src, dst, BrushSize, BrushFeather, 100, p.x(), p.y());
    benchmark::DoNotOptimize(dst.Image().constBits());
  }
  state.counters["dabs"] = double(dabs.size());
}
BENCHMARK(BM_Restore_SameDabsDirect_24MP)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// What the window itself spent on the same strokes: the document painting them, with its
// history, on the pair already loaded. A restore is this plus checking and reading the files.
static void BM_Restore_SameStrokesThroughDocument_24MP(benchmark::State& state)
{
  TJournalled& j = Journalled();
  for (auto _ : state) {
    state.PauseTiming();
    auto d = std::make_unique<TDocument>([](const QImage&, const QString&, int) {});
    j.Files.Load(*d);
    state.ResumeTiming();
    for (int s = 0; s < Strokes; ++s) {
      PaintStroke(*d, s, W24, H24);
      d->EndStroke();
    }
    benchmark::DoNotOptimize(d->Target().Image().constBits());
    state.PauseTiming();
    d.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Restore_SameStrokesThroughDocument_24MP)->Iterations(2)->Unit(benchmark::kMillisecond);

namespace {

// A stroke across a 1000 x 800 target between positions 10^8 pixels off either side, as a
// damaged journal or a pointer far out could name them: clamped and clipped, it costs the dabs
// that cross the image (a walk to the ends took minutes and gigabytes).
void BM_Stroke_FarJump(benchmark::State& state)
{
  TDocument d([](const QImage&, const QString&, int) {});
  d.TakeSourceImage(NoiseImage(1000, 800, 1), QStringLiteral("a.png"), ioPNG, false);
  d.TakeTargetImage(NoiseImage(1000, 800, 2), QStringLiteral("b.png"), ioPNG, false);
  int row = 0;
  for (auto _ : state) {
    row = (row + 7) % 800;
    d.BeginStroke();
    d.Dab({BrushSize, BrushFeather, 100, -100000000, row});
    d.StrokeTo({BrushSize, BrushFeather, 100, 100000000, 800 - row});
    d.EndStroke();
  }
}
BENCHMARK(BM_Stroke_FarJump)->Unit(benchmark::kMillisecond);

} // namespace
