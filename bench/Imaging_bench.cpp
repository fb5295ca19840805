#include "app/Document.h"
#include "app/widgets/ViewSync.h"
#include "imaging/CloneBrush.h"
#include "imaging/DifferenceMap.h"
#include "imaging/ImageEnFuncs.h"
#include "imaging/StrokePath.h"
#include "imaging/widgets/ImageEnView.h"
#include "platform/ImageIO.h"
#include "platform/widgets/ImageView.h"
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegion>
#include <QTemporaryDir>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <random>

using namespace Brightloom;

namespace {

// A photo-like 24-bit image: smooth gradients with some noise.
QImage Photo(int w, int h, unsigned seed)
{
  QImage img(w, h, QImage::Format_BGR888);
  std::minstd_rand rng(seed);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = img.scanLine(y);
    for (int x = 0; x < w; ++x) {
      const int n = int(rng() % 16);
      row[x * 3] = uint8_t((x * 255 / w + n) & 255);
      row[x * 3 + 1] = uint8_t((y * 255 / h + n) & 255);
      row[x * 3 + 2] = uint8_t(((x + y) * 127 / (w + h) + n) & 255);
    }
  }
  return img;
}

const QImage& Photo24MP()
{
  static const QImage img = Photo(6000, 4000, 1);
  return img;
}

} // namespace

static void BM_CompareImage_Equal_24MP(benchmark::State& state)
{
  const TIEBitmap a(Photo24MP());
  TIEBitmap b(Photo24MP());
  for (int y = 1000; y < 1600; ++y) std::memset(b.Scanline(y) + 3000, 0, 3 * 800);
  for (auto _ : state) benchmark::DoNotOptimize(CompareImage(&a, &b, rfBicubic));
}
BENCHMARK(BM_CompareImage_Equal_24MP)->Unit(benchmark::kMillisecond);

// The same pair as the grey comparison above, which it is to stay within twice of.
static void BM_DifferenceMap_24MP(benchmark::State& state)
{
  const QImage a = Photo24MP();
  QImage b = Photo24MP();
  for (int y = 1000; y < 1600; ++y) std::memset(b.scanLine(y) + 3000, 0, 3 * 800);
  for (auto _ : state) benchmark::DoNotOptimize(DifferenceMap(a, b));
}
BENCHMARK(BM_DifferenceMap_24MP)->Unit(benchmark::kMillisecond);

static void BM_CompareImage_Upscale_12to24MP(benchmark::State& state)
{
  const TIEBitmap big(Photo24MP());
  const TIEBitmap small(Photo(3000, 2000, 2));
  for (auto _ : state) benchmark::DoNotOptimize(CompareImage(&small, &big, rfBicubic));
}
BENCHMARK(BM_CompareImage_Upscale_12to24MP)->Unit(benchmark::kMillisecond);

namespace {
struct TProbeFiles
{
  QTemporaryDir Dir;
  QStringList Files;
  TProbeFiles()
  {
    const QImage img = Photo(1200, 800, 3);
    for (int type : {ioJPEG, ioPNG, ioTIFF, ioWEBP}) {
      Files << Dir.filePath(
          QStringLiteral("probe.%1").arg(QString::fromLatin1(FormatOfFileType(type))));
      SaveToFile(img, Files.back(), type);
    }
  }
};
TProbeFiles& ProbeFiles()
{
  static TProbeFiles files;
  return files;
}
} // namespace

// Per file: the header read without the cache.
static void BM_ImageSize_Header(benchmark::State& state)
{
  const QStringList& files = ProbeFiles().Files;
  for (auto _ : state)
    for (const QString& f : files) benchmark::DoNotOptimize(ImageSize(f, false, false, -1));
  state.SetItemsProcessed(int64_t(state.iterations()) * files.size());
  state.counters["us_per_file"] = benchmark::Counter(
      double(state.iterations()) * files.size(),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_ImageSize_Header)->Unit(benchmark::kMicrosecond);

static void BM_ImageSize_Cached(benchmark::State& state)
{
  const QString& f = ProbeFiles().Files.first();
  ImageSize(f);
  for (auto _ : state) benchmark::DoNotOptimize(ImageSize(f));
}
BENCHMARK(BM_ImageSize_Cached)->Unit(benchmark::kMicrosecond);

static void BM_LoadJpeg_24MP(benchmark::State& state)
{
  QByteArray jpeg;
  {
    QBuffer b(&jpeg);
    b.open(QIODevice::WriteOnly);
    Photo24MP().save(&b, "JPEG", 90);
  }
  for (auto _ : state) benchmark::DoNotOptimize(LoadFromBytes(jpeg, ioJPEG));
}
BENCHMARK(BM_LoadJpeg_24MP)->Unit(benchmark::kMillisecond);

namespace {
// The 24 MP photo fitted into a shown 1200 x 800 view, once the window system lets it paint: a
// repaint of a window that is not exposed yet draws nothing.
void ShowFitted(TImageView& view)
{
  view.SetScrollBars(false);
  view.resize(1200, 800);
  view.show();
  QElapsedTimer t;
  t.start();
  const auto exposed = [&view] { return view.windowHandle() && view.windowHandle()->isExposed(); };
  while (!exposed() && t.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  if (!exposed()) throw std::runtime_error("not exposed");
  view.AssignImage(Photo24MP());
  view.SetAutoFit(true);
}
} // namespace

// A dab of radius 50 written into the image, then the repaint of its rectangle, on a 24 MP
// photo at fit zoom in a 1200 x 800 view: the view's own 8-bit image (argument 0) and, beside
// it, a bitmap of 16 bits per channel with alpha shown from elsewhere (argument 1), which the
// view reduces to 8 bits for the changed part only.
static void BM_ViewPaint_Dab_24MP(benchmark::State& state)
{
  TImageView view;
  ShowFitted(view);
  TIEBitmap deep;
  if (state.range(0) == 1) {
    deep.Assign(Photo24MP().convertToFormat(QImage::Format_RGBA64));
    view.ShowBitmap(deep);
  }
  TIEBitmap& bmp = state.range(0) == 1 ? deep : view.IEBitmap();
  const int bpp = bmp.BytesPerPixel();
  view.viewport()->repaint(); // builds the reduced copy once
  int i = 0;
  for (auto _ : state) {
    const int cx = 500 + (i * 37) % 5000, cy = 500 + (i * 53) % 3000;
    ++i;
    const QRect dab(cx - 50, cy - 50, 101, 101);
    bmp.BeforeWrite(dab);
    for (int y = dab.top(); y <= dab.bottom(); ++y) {
      uint8_t* row = bmp.Scanline(y);
      for (int x = dab.left(); x <= dab.right(); ++x)
        row[x * bpp + 1] = uint8_t(row[x * bpp + 1] + 40);
    }
    view.UpdateRect(dab);
    view.viewport()->repaint(view.Geometry().BmpToScr(dab).adjusted(-1, -1, 1, 1));
  }
}
BENCHMARK(BM_ViewPaint_Dab_24MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole 1200 x 800 view repainted, as every pointer move does to draw the brush mark; at
// fit zoom (argument 0) and at a given zoom in percent.
static void BM_ViewPaint_Full_24MP(benchmark::State& state)
{
  TImageView view;
  ShowFitted(view);
  if (state.range(0) > 0) view.SetZoom(double(state.range(0)));
  view.SetViewXY(1000, 1000);
  view.viewport()->repaint();
  for (auto _ : state) view.viewport()->repaint();
}
BENCHMARK(BM_ViewPaint_Full_24MP)->Arg(0)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

// The repaint of what one quick 2,000-pixel move of brush 30 changed, with the view at fit zoom
// (the dabs themselves are BM_Stroke_FastDrag_24MP). Companion: BM_ViewPaint_Full_24MP/0.
static void BM_Stroke_FastDrag_24MP_Repaint(benchmark::State& state)
{
  TImageView view;
  ShowFitted(view);
  view.viewport()->repaint(); // builds the reduced copy once
  TIEBitmap src(Photo(6000, 4000, 2));
  const QPoint from(1000, 1000), to(2600, 2200);
  const std::vector<QPoint> path = StrokeDabs(from, to, DabSize(30, 10, 100).R);
  for (auto _ : state) {
    state.PauseTiming();
    QRegion changed;
    for (const QPoint& d : path)
      changed += TransferBrushAt24(src, view.IEBitmap(), 30, 10, 100, d.x(), d.y());
    state.ResumeTiming();
    // As the document tells it: the band of the dabs, in a few rectangles.
    for (const QRect& r : changed) view.UpdateRect(r);
    view.viewport()->repaint(
        view.Geometry().BmpToScr(changed.boundingRect()).adjusted(-1, -1, 1, 1));
  }
}
BENCHMARK(BM_Stroke_FastDrag_24MP_Repaint)->Unit(benchmark::kMillisecond);

// A zoom key on a 24 MP pair: the source view steps its zoom around the centre, the target
// follows as the window's views do, and both are repainted. Steps in from the fit and back out
// again, so each level's reduced copy is made once. Companion: two BM_ViewPaint_Full_24MP.
static void BM_ViewZoomStep_24MP(benchmark::State& state)
{
  TImageEnView source, target;
  ShowFitted(source);
  ShowFitted(target);
  TViewSync sync(&source, &target);
  source.viewport()->repaint();
  target.viewport()->repaint();
  int i = 0;
  for (auto _ : state) {
    source.ZoomStep(i++ % 8 < 4 ? 1 : -1);
    source.viewport()->repaint();
    target.viewport()->repaint();
  }
}
BENCHMARK(BM_ViewZoomStep_24MP)->Unit(benchmark::kMillisecond);

// Choosing a 24 MP JPEG until its first picture is on screen: the document starts the decode
// off the GUI thread, shows the decoder's reduced picture at once and the fitted view paints
// it. The full decode is waited for outside the timing. Companion: BM_LoadJpeg_24MP, the whole
// decode of the same photo.
static void BM_FirstPaint_24MP(benchmark::State& state)
{
  QTemporaryDir dir;
  const QString fn = dir.filePath(QStringLiteral("photo.jpg"));
  Photo24MP().save(fn, "JPEG", 90);
  TImageView view;
  ShowFitted(view);
  for (auto _ : state) {
    TDocument doc;
    doc.BeginLoad(TDocument::sdSource, fn);
    view.ShowBitmap(doc.Shown(TDocument::sdSource));
    view.viewport()->repaint();
    state.PauseTiming();
    while (!doc.LoadDone()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    doc.EndLoad();
    view.ShowBitmap(view.IEBitmap()); // the document goes with this round
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstPaint_24MP)->Unit(benchmark::kMillisecond)->Iterations(5);
