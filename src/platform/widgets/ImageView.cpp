#include "platform/widgets/ImageView.h"
#include "platform/ImageProc.h"
#include <QApplication>
#include <QGestureEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Brightloom {

namespace {
// How many views are inside their paint event (views live on the main thread only).
int GPainting = 0;
} // namespace

TImageView::TImageView(QWidget* parent) : QAbstractScrollArea(parent)
{
  FIO.AttachBitmap(&FBitmap);
  setFrameShape(QFrame::NoFrame);
  viewport()->setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->grabGesture(Qt::PinchGesture);
  // Space held anywhere in the program turns a left drag over the view into a pan.
  qApp->installEventFilter(this);
  SyncClientSize();
}

TImageView::~TImageView() = default;

void TImageView::LoadFromStream(QIODevice& stream, int fileType)
{
  DoIONotify(ieftBeforeLoad);
  FIO.AttachBitmap(&FBitmap);
  FIO.LoadFromStream(stream, fileType);
  FShown = &FBitmap;
  FInvisible = FIO.Params.Invisible;
  DropReduced();
  FFitPending = true;
  DoIONotify(ieftAfterLoad);
  Update();
}

void TImageView::LoadFromStreamPNG(QIODevice& stream)
{
  LoadFromStream(stream, ioPNG);
}

void TImageView::AssignImage(const QImage& image)
{
  // Drawing and the reduced copy read 3 bytes a pixel.
  FBitmap.Assign(image.isNull() || image.format() == QImage::Format_BGR888
                     ? image
                     : image.convertToFormat(QImage::Format_BGR888));
  FShown = &FBitmap;
  FInvisible = false;
  DropReduced();
  FFitPending = true;
  Update();
}

void TImageView::ShowBitmap(const TIEBitmap& bitmap, bool invisible)
{
  FShown = &bitmap;
  FInvisible = invisible;
  DropReduced();
  FFitPending = true;
  Update();
}

void TImageView::DoIONotify(TIOEventKind /*kind*/)
{
}

void TImageView::SetZoom(double zoom)
{
  TViewGeometry g = FGeo;
  g.ZoomAt(zoom, g.ClientW / 2, g.ClientH / 2);
  ApplyGeometry(g);
}

void TImageView::SetViewXY(int x, int y)
{
  TViewGeometry g = FGeo;
  g.ViewX = x;
  g.ViewY = y;
  ApplyGeometry(g);
}

void TImageView::ZoomStep(int direction)
{
  SetZoom(KeyZoom(FGeo.Zoom, direction));
}

void TImageView::Fit()
{
  Refit(true);
}

void TImageView::ZoomAround(double zoom, QPoint at)
{
  if (FShown->IsEmpty()) return;
  TViewGeometry g = FGeo;
  g.ZoomAt(zoom, at.x(), at.y());
  ApplyGeometry(g);
}

void TImageView::SetAutoFit(bool on)
{
  if (on == FAutoFit) return;
  FAutoFit = on;
  if (on) Refit();
}

void TImageView::SetAutoShrink(bool on)
{
  if (on != FAutoShrink) FFitPending = true;
  FAutoShrink = on;
}

void TImageView::SetAutoStretch(bool on)
{
  if (on != FAutoStretch) FFitPending = true;
  FAutoStretch = on;
}

void TImageView::SetFitCropping(double fraction)
{
  fraction = std::clamp(fraction, 0.0, 1.0);
  if (fraction != FFitCropping) FFitPending = true;
  FFitCropping = fraction;
}

void TImageView::SetScrollBars(bool on)
{
  FScrollBars = on;
  const auto policy = on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  setHorizontalScrollBarPolicy(policy);
  setVerticalScrollBarPolicy(policy);
}

int TImageView::XScr2Bmp(int x, bool) const
{
  return FGeo.XScr2Bmp(x);
}
int TImageView::YScr2Bmp(int y, bool) const
{
  return FGeo.YScr2Bmp(y);
}
int TImageView::XBmp2Scr(int x, bool) const
{
  return FGeo.XBmp2Scr(x);
}
int TImageView::YBmp2Scr(int y, bool) const
{
  return FGeo.YBmp2Scr(y);
}

void TImageView::Invalidate()
{
  // A view asked to repaint from another view's paint hook, while both are being painted,
  // was left stale on screen: ask once that paint is over.
  if (GPainting > 0) {
    QWidget* vp = viewport();
    QMetaObject::invokeMethod(
        vp, [vp] { vp->update(); }, Qt::QueuedConnection);
    return;
  }
  viewport()->update();
}

void TImageView::Update()
{
  DropReduced();
  SyncClientSize();
  if (QSize(FShown->Width(), FShown->Height()) != FFittedImage) FFitPending = true;
  if (FFitPending && (FAutoFit || FAutoShrink || FAutoStretch))
    Refit();
  else
    ApplyGeometry(FGeo); // the image may have another size: keep the position valid
  viewport()->update();
}

void TImageView::UpdateRect(const QRect& bmpRect)
{
  const QRect r = bmpRect.intersected(QRect(0, 0, FShown->Width(), FShown->Height()));
  if (r.isEmpty()) return;
  for (int k = 1; k <= MaxReduceLevel; ++k)
    if (!FReduced[k].isNull()) ReduceInto(k, r);
  viewport()->update(FGeo.BmpToScr(r).adjusted(-1, -1, 1, 1));
}

void TImageView::Refit(bool shrink)
{
  SyncClientSize();
  TViewGeometry g = FGeo;
  // Fitted whole, the image needs no scroll bars, so it may use the room they take now.
  const QSize room =
      FScrollBars && FFitCropping == 0.0 ? maximumViewportSize() : QSize(g.ClientW, g.ClientH);
  g.Zoom = AutoFitZoom(FShown->Width(), FShown->Height(), room.width(), room.height(), FFitCropping,
                       shrink || FAutoFit || FAutoShrink, FAutoStretch);
  // A cropping fit shows the middle of the image.
  g.ViewX = g.MaxViewX() / 2;
  g.ViewY = g.MaxViewY() / 2;
  FFitPending = false;
  FFittedImage = QSize(FShown->Width(), FShown->Height());
  ApplyGeometry(g);
}

void TImageView::ApplyGeometry(const TViewGeometry& geo)
{
  TViewGeometry g = geo;
  g.ImageW = FShown->Width();
  g.ImageH = FShown->Height();
  if (FScrollBars) {
    // The client area is the one the scroll bars about to be shown will leave, so the ranges
    // set below bring up exactly those bars.
    const QSize c = ClientWithBars(g.ExtentX(), g.ExtentY(), maximumViewportSize(),
                                   FBarW >= 0 ? FBarW : verticalScrollBar()->sizeHint().width(),
                                   FBarH >= 0 ? FBarH : horizontalScrollBar()->sizeHint().height());
    g.ClientW = c.width();
    g.ClientH = c.height();
  }
  g.ClampView();
  const bool zoomChanged = g.Zoom != FGeo.Zoom;
  const bool viewChanged = g.ViewX != FGeo.ViewX || g.ViewY != FGeo.ViewY;
  const bool layoutChanged = zoomChanged || g.ImageW != FGeo.ImageW || g.ImageH != FGeo.ImageH ||
                             g.ClientW != FGeo.ClientW || g.ClientH != FGeo.ClientH;
  FGeo = g;
  if (layoutChanged || viewChanged) {
    SyncScrollBars();
    viewport()->update();
  }
  // A view that shows nothing (the blank placeholder) has no view for others to follow.
  if (OnViewChange && !FInvisible) {
    if (zoomChanged)
      OnViewChange(this, vcZoom);
    else if (viewChanged)
      OnViewChange(this, vcScroll);
  }
}

void TImageView::SyncScrollBars()
{
  FSyncing = true;
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  h->setRange(0, FGeo.MaxViewX());
  h->setPageStep(std::max(1, FGeo.ClientW));
  h->setSingleStep(std::max(1, FGeo.ClientW / 20));
  h->setValue(FGeo.ViewX);
  v->setRange(0, FGeo.MaxViewY());
  v->setPageStep(std::max(1, FGeo.ClientH));
  v->setSingleStep(std::max(1, FGeo.ClientH / 20));
  v->setValue(FGeo.ViewY);
  FSyncing = false;
}

void TImageView::SyncClientSize()
{
  FGeo.ClientW = viewport()->width();
  FGeo.ClientH = viewport()->height();
}

void TImageView::scrollContentsBy(int, int)
{
  if (FSyncing) return;
  SetViewXY(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void TImageView::Resize()
{
  SyncClientSize();
  if (FAutoFit || FAutoShrink || FAutoStretch)
    Refit();
  else
    ApplyGeometry(FGeo);
}

void TImageView::resizeEvent(QResizeEvent* event)
{
  QAbstractScrollArea::resizeEvent(event);
  const bool areaResized = size() != FAreaSize;
  if (!areaResized) {
    // Scroll bars came or went. What a shown bar really takes depends on the style: measure
    // it for the next time.
    const QSize room = maximumViewportSize();
    if (verticalScrollBar()->isVisibleTo(this) && room.width() > viewport()->width())
      FBarW = room.width() - viewport()->width();
    if (horizontalScrollBar()->isVisibleTo(this) && room.height() > viewport()->height())
      FBarH = room.height() - viewport()->height();
  }
  if (FSyncing) return;
  if (!areaResized) {
    // No reason to refit, which would undo every zoom past the fit.
    SyncClientSize();
    ApplyGeometry(FGeo);
    return;
  }
  FAreaSize = size();
  Resize();
}

void TImageView::wheelEvent(QWheelEvent* event)
{
  // Touchpads and high-resolution wheels turn in fractions of a notch: each counts.
  const double notches = WheelNotches(event->angleDelta(), event->pixelDelta());
  if (notches != 0) ZoomAround(WheelZoom(FGeo.Zoom, notches), event->position().toPoint());
  event->accept();
}

bool TImageView::viewportEvent(QEvent* event)
{
  switch (event->type()) {
  case QEvent::NativeGesture: {
    const auto* g = static_cast<QNativeGestureEvent*>(event);
    if (g->gestureType() != Qt::ZoomNativeGesture) break;
    ZoomAround(FGeo.Zoom * (1.0 + g->value()),
               viewport()->mapFromGlobal(g->globalPosition()).toPoint());
    return true;
  }
  case QEvent::Gesture: {
    auto* ge = static_cast<QGestureEvent*>(event);
    auto* pinch = static_cast<QPinchGesture*>(ge->gesture(Qt::PinchGesture));
    if (!pinch) break;
    if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
      ZoomAround(FGeo.Zoom * pinch->scaleFactor(),
                 viewport()->mapFromGlobal(pinch->centerPoint()).toPoint());
    ge->accept(pinch);
    return true;
  }
  case QEvent::Leave:
    if (OnMouseLeave) OnMouseLeave(this);
    break;
  default:
    break;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

bool TImageView::eventFilter(QObject* watched, QEvent* event)
{
  const QEvent::Type t = event->type();
  if (t == QEvent::KeyPress || t == QEvent::KeyRelease) {
    const auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Space && k->modifiers() == Qt::NoModifier) {
      // Every view of the window learns it here: the view that swallows the key below keeps
      // the filters of the others from seeing it, and a release swallowed so would leave them
      // panning instead of painting.
      if (!k->isAutoRepeat()) {
        SetSpaceHeld(t == QEvent::KeyPress); // a view may be the window itself
        for (TImageView* view : window()->findChildren<TImageView*>())
          view->SetSpaceHeld(t == QEvent::KeyPress);
      }
      // Over the view, Space is the pan key and types or ticks nothing elsewhere.
      if (viewport()->underMouse() || Panning()) return true;
    }
  } else if (t == QEvent::ApplicationDeactivate) {
    // The release may go to another program.
    SetSpaceHeld(false);
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

void TImageView::SetSpaceHeld(bool held)
{
  if (held == FSpaceHeld) return;
  FSpaceHeld = held;
  ShowPanPointer();
}

void TImageView::ShowPanPointer()
{
  if (Panning())
    viewport()->setCursor(Qt::ClosedHandCursor);
  else if (FSpaceHeld)
    viewport()->setCursor(Qt::OpenHandCursor);
  else
    viewport()->unsetCursor();
}

void TImageView::mousePressEvent(QMouseEvent* event)
{
  const Qt::MouseButton b = event->button();
  if (!Panning() && (b == Qt::MiddleButton || (b == Qt::LeftButton && FSpaceHeld))) {
    FPanButton = b;
    FPanFrom = event->position().toPoint();
    ShowPanPointer();
    return;
  }
  if (Panning()) return;
  if (OnMouseDown) {
    const QPoint p = event->position().toPoint();
    OnMouseDown(this, event->button(), event->buttons(), event->modifiers(), p.x(), p.y());
  }
}

void TImageView::mouseMoveEvent(QMouseEvent* event)
{
  if (Panning()) {
    const QPoint p = event->position().toPoint();
    TViewGeometry g = FGeo;
    g.PanBy(p.x() - FPanFrom.x(), p.y() - FPanFrom.y());
    FPanFrom = p;
    ApplyGeometry(g);
    return;
  }
  if (OnMouseMove) {
    const QPoint p = event->position().toPoint();
    OnMouseMove(this, Qt::NoButton, event->buttons(), event->modifiers(), p.x(), p.y());
  }
}

void TImageView::mouseReleaseEvent(QMouseEvent* event)
{
  if (Panning()) {
    if (event->button() == FPanButton) {
      FPanButton = Qt::NoButton;
      ShowPanPointer();
    }
    return;
  }
  if (OnMouseUp) {
    const QPoint p = event->position().toPoint();
    OnMouseUp(this, event->button(), event->buttons(), event->modifiers(), p.x(), p.y());
  }
}

int TImageView::ReduceLevel() const
{
  int k = 0;
  while (k < MaxReduceLevel && double(2 << k) * FGeo.Scale() <= 1.0 + 1e-9) ++k;
  return k;
}

void TImageView::DropReduced()
{
  for (QImage& r : FReduced) r = QImage();
}

const QImage& TImageView::EnsureReduced(int level)
{
  QImage& r = FReduced[level];
  if (!r.isNull()) return r;
  const int f = 1 << level;
  r = QImage((FShown->Width() + f - 1) / f, (FShown->Height() + f - 1) / f,
             FShown->Image().hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                               : QImage::Format_RGB32);
  if (!r.isNull()) ReduceInto(level, QRect(0, 0, FShown->Width(), FShown->Height()));
  return r;
}

namespace {

// Averages blocks of F x F pixels of Rect, a part of Src whose top left corner starts a block,
// into Out's pixels from OutAt on; a block cut by Rect's right or bottom edge averages the
// pixels it has. Averages are taken of premultiplied pixels, so a transparent pixel's hidden
// colour does not bleed into its neighbours.
void ReduceBlocks(const QImage& src, const QRect& rect, int f, QImage& out, QPoint outAt)
{
  const bool alpha = out.format() == QImage::Format_ARGB32_Premultiplied;
  const int n = alpha ? 4 : 3;
  const int cols = (rect.width() + f - 1) / f, rows = (rect.height() + f - 1) / f;
  const int x0 = rect.left(), x1 = rect.right() + 1;
  std::vector<uint32_t> sum(size_t(cols) * n);
  for (int by = 0; by < rows; ++by) {
    std::fill(sum.begin(), sum.end(), 0u);
    const int y0 = rect.top() + by * f, y1 = std::min(rect.bottom() + 1, y0 + f);
    // A deep image (16 bits, alpha) is reduced to 8 bits band by band, for the changed
    // columns only, so a dab's repaint converts no more than its own rows.
    QImage band;
    const QImage::Format want =
        alpha ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_BGR888;
    if (src.format() != want) band = PartInFormat(src, QRect(x0, y0, x1 - x0, y1 - y0), want);
    for (int y = y0; y < y1; ++y) {
      const uint8_t* s = band.isNull() ? src.constScanLine(y) + n * x0 : band.constScanLine(y - y0);
      for (int x = 0; x < x1 - x0; ++x) {
        uint32_t* a = &sum[size_t(x / f) * n];
        for (int c = 0; c < n; ++c) a[c] += s[x * n + c];
      }
    }
    auto* o = reinterpret_cast<QRgb*>(out.scanLine(outAt.y() + by)) + outAt.x();
    for (int bx = 0; bx < cols; ++bx) {
      const int bw = std::min(x1, x0 + (bx + 1) * f) - (x0 + bx * f);
      const uint32_t count = uint32_t(bw * (y1 - y0));
      const uint32_t* a = &sum[size_t(bx) * n];
      const auto avg = [count](uint32_t v) { return int((v + count / 2) / count); };
      o[bx] = alpha ? qRgba(avg(a[0]), avg(a[1]), avg(a[2]), avg(a[3]))
                    : qRgb(avg(a[2]), avg(a[1]), avg(a[0]));
    }
  }
}

} // namespace

void TImageView::ReduceInto(int level, const QRect& bmpRect)
{
  QImage& reduced = FReduced[level];
  const int f = 1 << level;
  const QRect rr = QRect(QPoint(bmpRect.left() / f, bmpRect.top() / f),
                         QPoint(bmpRect.right() / f, bmpRect.bottom() / f))
                       .intersected(reduced.rect());
  if (rr.isEmpty()) return;
  const QRect blocks = QRect(QPoint(rr.left() * f, rr.top() * f),
                             QPoint((rr.right() + 1) * f - 1, (rr.bottom() + 1) * f - 1))
                           .intersected(QRect(0, 0, FShown->Width(), FShown->Height()));
  ReduceBlocks(FShown->Image(), blocks, f, reduced, rr.topLeft());
}

void TImageView::DrawPatch(QPainter& canvas, const QImage& patch, QPoint at)
{
  const QRect imageR(0, 0, FShown->Width(), FShown->Height());
  const QRect bmpR = QRect(at, patch.size()).intersected(imageR);
  if (bmpR.isEmpty() || FInvisible) return;
  const bool alpha = FShown->Image().hasAlphaChannel();
  const QImage::Format drawn = alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
  const int k = ReduceLevel();
  QRect covered = bmpR;
  QImage shown;
  if (k == 0) {
    shown = PartInFormat(patch, bmpR.translated(-at), drawn);
  } else {
    // The whole blocks of the reduced copy the patch touches, made of the image's pixels with
    // the patch's in place, so that each block averages what it would after the change.
    const int f = 1 << k;
    covered = QRect(QPoint(bmpR.left() / f * f, bmpR.top() / f * f),
                    QPoint((bmpR.right() / f + 1) * f - 1, (bmpR.bottom() / f + 1) * f - 1))
                  .intersected(imageR);
    QImage region = FShown->Image().copy(covered);
    const QImage same =
        patch.format() == region.format() ? patch : patch.convertToFormat(region.format());
    const size_t bpp = size_t(region.depth() / 8);
    const QPoint off = bmpR.topLeft() - covered.topLeft();
    for (int y = 0; y < bmpR.height(); ++y)
      std::memcpy(region.scanLine(off.y() + y) + bpp * size_t(off.x()),
                  same.constScanLine(bmpR.top() - at.y() + y) + bpp * size_t(bmpR.left() - at.x()),
                  bpp * size_t(bmpR.width()));
    shown = QImage((covered.width() + f - 1) / f, (covered.height() + f - 1) / f, drawn);
    ReduceBlocks(region, region.rect(), f, shown, QPoint(0, 0));
  }
  const double s = FGeo.Scale();
  const double ox = FGeo.OffsetX() - FGeo.ViewX, oy = FGeo.OffsetY() - FGeo.ViewY;
  const QRectF target(ox + covered.x() * s, oy + covered.y() * s, covered.width() * s,
                      covered.height() * s);
  canvas.save();
  if (alpha) {
    // What the patch leaves transparent shows the checkerboard, not the old pixels.
    canvas.setBrushOrigin(0, 0);
    canvas.fillRect(target, CheckerBrush());
  }
  canvas.drawImage(target, shown);
  canvas.restore();
}

const QBrush& TImageView::CheckerBrush()
{
  static const QBrush brush = [] {
    // Light and mid grey squares of 8 pixels.
    QImage tile(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        tile.setPixel(x, y, ((x / 8) ^ (y / 8)) ? CheckerDark : CheckerLight);
    return QBrush(tile);
  }();
  return brush;
}

void TImageView::paintEvent(QPaintEvent* event)
{
  ++GPainting;
  const auto done = qScopeGuard([] { --GPainting; });
  QPainter p(viewport());
  const QRect exposed = event->rect();
  p.fillRect(exposed, palette().color(QPalette::Dark));
  // A fully transparent image (the blank placeholder) shows the background only.
  const QRect bmpR = FShown->IsEmpty() || FInvisible ? QRect() : FGeo.ScrToBmp(exposed);
  if (!bmpR.isEmpty()) {
    const double s = FGeo.Scale();
    const double ox = FGeo.OffsetX() - FGeo.ViewX, oy = FGeo.OffsetY() - FGeo.ViewY;
    const int k = ReduceLevel();
    const bool alpha = FShown->Image().hasAlphaChannel();
    if (alpha) {
      // Transparent pixels show the usual checkerboard, fixed to the screen's pixels so that
      // it reads as "nothing here" at any zoom.
      const QRectF shown(ox + bmpR.x() * s, oy + bmpR.y() * s, bmpR.width() * s, bmpR.height() * s);
      p.save();
      p.setBrushOrigin(0, 0);
      p.fillRect(shown.intersected(QRectF(exposed)), CheckerBrush());
      p.restore();
    }
    if (k == 0) {
      // Only the exposed pixels are converted for drawing.
      const QImage sub =
          PartInFormat(FShown->Image(), bmpR,
                       alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
      p.drawImage(QRectF(ox + bmpR.x() * s, oy + bmpR.y() * s, bmpR.width() * s, bmpR.height() * s),
                  sub);
    } else {
      const QImage& reduced = EnsureReduced(k);
      const int f = 1 << k;
      const QRect rr = QRect(QPoint(bmpR.left() / f, bmpR.top() / f),
                             QPoint(bmpR.right() / f, bmpR.bottom() / f))
                           .intersected(reduced.rect());
      const int x0 = rr.left() * f, y0 = rr.top() * f;
      const int x1 = std::min(FShown->Width(), (rr.right() + 1) * f);
      const int y1 = std::min(FShown->Height(), (rr.bottom() + 1) * f);
      p.drawImage(QRectF(ox + x0 * s, oy + y0 * s, (x1 - x0) * s, (y1 - y0) * s), reduced,
                  QRectF(rr));
    }
  }
  if (OnDrawCanvas) {
    p.setClipRect(exposed);
    OnDrawCanvas(this, p);
  }
}

} // namespace Brightloom
