// The preview in the brush on a 24 MP pair: a pointer move over the target view, with the
// repaint of the changed rectangles of both views it causes (the source's disc, the target's
// preview made from a dab on a copy of its square), beside one dab of the same brush through
// the image pair at the same zoom. Range 0 is the zoom, range 1 the bits per channel.
#include "app/Document.h"
#include "app/widgets/Main.h"
#include "platform/ImageIO.h"
#include "settings/IniFiles.h"
#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <random>

using namespace Brightloom;

namespace {
constexpr int W = 6000, H = 4000;

// A source of noise and a target a little lighter, alike enough to be taken without a question.
struct TPair
{
  QTemporaryDir Dir;
  QString Source, Target;
};

const TPair& Pair(int bits)
{
  static std::map<int, std::unique_ptr<TPair>> pairs;
  auto& pair = pairs[bits];
  if (pair) return *pair;
  pair = std::make_unique<TPair>();
  QImage src(W, H, QImage::Format_BGR888);
  std::mt19937 rng(1);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < 3 * W; ++x) src.scanLine(y)[x] = uint8_t(64 + (rng() >> 25));
  QImage dst = src.copy();
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < 3 * W; ++x) dst.scanLine(y)[x] += 3;
  const int type = bits == 16 ? ioTIFF : ioBMP;
  const QImage::Format format = bits == 16 ? QImage::Format_RGBX64 : QImage::Format_BGR888;
  pair->Source = pair->Dir.filePath(QStringLiteral("s.img"));
  pair->Target = pair->Dir.filePath(QStringLiteral("t.img"));
  SaveToFile(src.convertToFormat(format), pair->Source, type);
  SaveToFile(dst.convertToFormat(format), pair->Target, type);
  return *pair;
}

// Moves 3 pixels per step along a row, as a pointer or a stroke moves over the image.
QPoint Step(int i, int w, int h)
{
  return QPoint(50 + (i * 3) % (w - 100), 50 + (i / 300 * 20) % (h - 100));
}

// Counts the paints of a widget, so that a run that drew nothing is not reported.
struct TPaintCount : QObject
{
  int Count = 0;
  bool eventFilter(QObject*, QEvent* e) override
  {
    if (e->type() == QEvent::Paint) ++Count;
    return false;
  }
};
// The window with the pair open, made once per depth: a load takes seconds.
struct TWindow
{
  QTemporaryDir Home;
  std::unique_ptr<TSettingsIniFile> Ini;
  std::unique_ptr<TMainForm> Form;
};

TMainForm* Window(int bits)
{
  // Never destroyed: a window must not outlive the application object, which ends before
  // statics do, so the process takes them with it.
  static std::map<int, TWindow*> windows;
  TWindow*& w = windows[bits];
  if (w) return w->Form.get();
  const TPair& pair = Pair(bits);
  w = new TWindow;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(w->Home.filePath(QStringLiteral("config"))));
  qputenv("XDG_CACHE_HOME", QFile::encodeName(w->Home.filePath(QStringLiteral("cache"))));
  w->Ini = std::make_unique<TSettingsIniFile>(w->Home.filePath(QStringLiteral("settings.conf")));
  w->Ini->WriteBool(QStringLiteral("CONFIG"), QStringLiteral("AutoUpdate"), false);
  w->Form = std::make_unique<TMainForm>(w->Ini.get());
  TMainForm& form = *w->Form;
  form.resize(1600, 1000);
  form.show();
  form.OpenFiles({pair.Source, pair.Target});
  TJvSpinEditHelper::SetValue(*form.findChild<TJvSpinEdit*>(QStringLiteral("BrushSize")), 30, true);
  TJvSpinEditHelper::SetValue(*form.findChild<TJvSpinEdit*>(QStringLiteral("BrushFeather")), 10,
                              true);
  return &form;
}
// The pair in a document of its own, made once per depth.
TDocument& Document(int bits)
{
  static std::map<int, std::unique_ptr<TDocument>> docs;
  auto& doc = docs[bits];
  if (doc) return *doc;
  const TPair& pair = Pair(bits);
  doc = std::make_unique<TDocument>([](const QImage&, const QString&, int) {});
  doc->LoadSource(pair.Source);
  if (doc->LoadTarget(pair.Target).Kind == TTargetLoad::tlNeedsConfirmation)
    doc->ConfirmTarget(true);
  return *doc;
}
} // namespace

static void BM_PreviewMark_PointerMove_24MP(benchmark::State& state)
{
  TMainForm& form = *Window(int(state.range(1)));
  if (!form.Doc().CanPaint()) return state.SkipWithError("the pair was not loaded");
  // The window's views, found by name as its tests find them.
  form.findChild<TImageEnView*>(QStringLiteral("Source"))->SetZoom(double(state.range(0)));
  QCoreApplication::processEvents();
  QWidget* vp = form.findChild<TImageEnView*>(QStringLiteral("Target"))->viewport();
  TPaintCount paints;
  vp->installEventFilter(&paints);
  int i = 0;
  for (auto _ : state) {
    const QPoint p = Step(i++, vp->width(), vp->height());
    QMouseEvent move(QEvent::MouseMove, p, vp->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QCoreApplication::processEvents(); // the repaint of the old and new mark on both views
  }
  vp->removeEventFilter(&paints);
  if (paints.Count < i) state.SkipWithError("the target view was not repainted on every move");
}
BENCHMARK(BM_PreviewMark_PointerMove_24MP)
    ->ArgsProduct({{100, 25, 400}, {8, 16}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Companion: one dab of the same brush through the image pair, at the same zoom.
static void BM_PreviewMark_OneDab_24MP(benchmark::State& state)
{
  TDocument& doc = Document(int(state.range(1)));
  doc.BeginStroke();
  int i = 0;
  for (auto _ : state) {
    const QPoint p = Step(i++, W, H);
    benchmark::DoNotOptimize(doc.Dab({30, 10, double(state.range(0)), p.x(), p.y()}));
  }
  doc.EndStroke();
}
BENCHMARK(BM_PreviewMark_OneDab_24MP)
    ->ArgsProduct({{100, 25, 400}, {8, 16}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The preview patch alone: the dab on a copy of its square.
static void BM_PreviewMark_Patch_24MP(benchmark::State& state)
{
  TDocument& doc = Document(int(state.range(1)));
  int i = 0;
  for (auto _ : state) {
    const QPoint p = Step(i++, W, H);
    benchmark::DoNotOptimize(doc.PreviewDab({30, 10, double(state.range(0)), p.x(), p.y()}));
  }
}
BENCHMARK(BM_PreviewMark_Patch_24MP)
    ->ArgsProduct({{100, 25, 400}, {8, 16}})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
