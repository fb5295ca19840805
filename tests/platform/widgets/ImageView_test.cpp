#include "common/TestImages.h"
#include "platform/widgets/ImageView.h"
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QProxyStyle>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace Brightloom;

namespace {

struct TViewFixture : ::testing::Test
{
  TImageView view;
  std::vector<int> changes;
  void SetUp() override
  {
    view.resize(400, 300);
    view.SetScrollBars(false);
    view.show();
    view.AssignImage(Solid(2000, 1000, qRgb(0, 0, 255)));
    view.OnViewChange = [this](TImageView* sender, int code) {
      EXPECT_EQ(sender, &view);
      changes.push_back(code);
    };
  }
  QImage Shot() { return view.viewport()->grab().toImage(); }
};

} // namespace

TEST_F(TViewFixture, ViewChangeEventOnZoomAndScroll)
{
  view.SetZoom(50);
  EXPECT_EQ(changes, std::vector<int>{TImageView::vcZoom});
  changes.clear();
  view.SetViewX(100);
  view.SetViewY(40);
  view.SetViewX(100); // unchanged: no event
  EXPECT_EQ(changes, (std::vector<int>{TImageView::vcScroll, TImageView::vcScroll}));
  EXPECT_EQ(view.ViewX(), 100);
  EXPECT_EQ(view.ViewY(), 40);
  view.SetViewXY(1000000, -5); // kept inside the image
  EXPECT_EQ(view.ViewX(), 1000 - 400);
  EXPECT_EQ(view.ViewY(), 0);
}

TEST_F(TViewFixture, WheelZoomsAroundThePointer)
{
  view.SetZoom(100);
  view.SetViewXY(300, 200);
  changes.clear();
  const QPoint at(120, 80);
  const int bx = view.XScr2Bmp(at.x()), by = view.YScr2Bmp(at.y());
  QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(view.viewport(), &wheel);
  EXPECT_DOUBLE_EQ(view.Zoom(), 125.0);
  EXPECT_EQ(changes, std::vector<int>{TImageView::vcZoom});
  EXPECT_NEAR(view.XScr2Bmp(at.x()), bx, 1);
  EXPECT_NEAR(view.YScr2Bmp(at.y()), by, 1);
}

namespace {
void Wheel(QWidget* w, QPoint at, QPoint angle, QPoint pixels = QPoint())
{
  QWheelEvent wheel(at, w->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(w, &wheel);
}
void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
           Qt::MouseButtons buttons)
{
  QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}
void Key(QWidget* w, QEvent::Type type, int key)
{
  QKeyEvent e(type, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
  QCoreApplication::sendEvent(w, &e);
}
} // namespace

// Touchpads and high-resolution wheels send fractions of a notch; none of them is lost.
TEST_F(TViewFixture, WheelFractionsAddUp)
{
  const struct
  {
    QPoint angle, pixels;
    int count;
    double zoom;
  } cases[] = {
      {QPoint(0, 15), QPoint(), 8, 125.0},
      {QPoint(0, 40), QPoint(), 3, 125.0},
      {QPoint(0, -30), QPoint(), 4, 80.0},
      {QPoint(), QPoint(0, 12), 10, 125.0}, // touchpad pixels only
  };
  for (const auto& c : cases) {
    view.SetZoom(100);
    for (int i = 0; i < c.count; ++i) Wheel(view.viewport(), QPoint(200, 150), c.angle, c.pixels);
    EXPECT_NEAR(view.Zoom(), c.zoom, 1e-9) << c.angle.y() << " " << c.pixels.y();
  }
}

TEST_F(TViewFixture, ZoomKeysAndFit)
{
  view.SetZoom(100);
  view.SetViewXY(300, 200);
  const int bx = view.XScr2Bmp(200), by = view.YScr2Bmp(150);
  view.ZoomStep(1);
  EXPECT_DOUBLE_EQ(view.Zoom(), 150.0);
  // Around the centre of the view.
  EXPECT_NEAR(view.XScr2Bmp(200), bx, 1);
  EXPECT_NEAR(view.YScr2Bmp(150), by, 1);
  view.ZoomStep(-1);
  view.ZoomStep(-1);
  EXPECT_DOUBLE_EQ(view.Zoom(), 66.67);
  view.Fit();
  EXPECT_DOUBLE_EQ(view.Zoom(), 20.0); // 2000 x 1000 into 400 x 300
  view.AssignImage(Solid(100, 50, 0));
  view.SetZoom(300);
  view.Fit(); // a small image is shown whole at 100%, not stretched
  EXPECT_DOUBLE_EQ(view.Zoom(), 100.0);
}

// Dragging with the middle button, or with the left while Space is held, moves the image and
// is no brush stroke; a plain left drag still is.
TEST_F(TViewFixture, DragPansWithMiddleButtonOrSpace)
{
  QStringList seen;
  view.OnMouseDown = [&](TImageView*, Qt::MouseButton b, Qt::MouseButtons, Qt::KeyboardModifiers,
                         int, int) { seen << QStringLiteral("down %1").arg(int(b)); };
  view.OnMouseMove = [&](TImageView*, Qt::MouseButton, Qt::MouseButtons, Qt::KeyboardModifiers, int,
                         int) { seen << QStringLiteral("move"); };
  QWidget* vp = view.viewport();
  const struct
  {
    Qt::MouseButton button;
    bool space;
    bool pans;
  } cases[] = {{Qt::MiddleButton, false, true},
               {Qt::LeftButton, true, true},
               {Qt::LeftButton, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.button) << " space " << c.space);
    view.SetZoom(100);
    view.SetViewXY(500, 300);
    seen.clear();
    if (c.space) Key(vp, QEvent::KeyPress, Qt::Key_Space);
    Mouse(vp, QEvent::MouseButtonPress, QPoint(100, 100), c.button, c.button);
    Mouse(vp, QEvent::MouseMove, QPoint(130, 90), Qt::NoButton, c.button);
    Mouse(vp, QEvent::MouseMove, QPoint(150, 80), Qt::NoButton, c.button);
    Mouse(vp, QEvent::MouseButtonRelease, QPoint(150, 80), c.button, Qt::NoButton);
    if (c.space) Key(vp, QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_FALSE(view.Panning());
    if (c.pans) {
      EXPECT_EQ(QPoint(view.ViewX(), view.ViewY()), QPoint(450, 320));
      EXPECT_TRUE(seen.isEmpty()) << seen.join(QStringLiteral(", ")).toStdString();
    } else {
      EXPECT_EQ(QPoint(view.ViewX(), view.ViewY()), QPoint(500, 300));
      EXPECT_EQ(seen.value(0), QStringLiteral("down 1"));
    }
  }
  // Once Space is released a left drag paints again.
  seen.clear();
  Mouse(vp, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
  Mouse(vp, QEvent::MouseButtonRelease, QPoint(100, 100), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(seen.value(0), QStringLiteral("down 1"));
}

TEST_F(TViewFixture, LeavingTheViewIsReported)
{
  int left = 0;
  view.OnMouseLeave = [&](TImageView* sender) {
    EXPECT_EQ(sender, &view);
    ++left;
  };
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(view.viewport(), &leave);
  EXPECT_EQ(left, 1);
}

TEST_F(TViewFixture, AutoFitFitsOnLoadAndResizeOnly)
{
  view.SetAutoFit(true);
  EXPECT_DOUBLE_EQ(view.Zoom(), 20.0); // 2000 x 1000 into 400 x 300
  view.SetZoom(80);                    // the user zooms in
  view.Update();                       // a refresh after painting keeps the zoom
  EXPECT_DOUBLE_EQ(view.Zoom(), 80.0);
  view.resize(200, 300);
  EXPECT_DOUBLE_EQ(view.Zoom(), 10.0);
  view.AssignImage(Solid(100, 50, 0)); // smaller than the view: shown at 100%
  EXPECT_DOUBLE_EQ(view.Zoom(), 100.0);
}

TEST_F(TViewFixture, PaintsImageThenHookAndRepaintsChangedRectangle)
{
  view.SetAutoFit(true); // 20%: drawn from the reduced copy
  int hooks = 0;
  view.OnDrawCanvas = [&](TImageView*, QPainter& p) {
    ++hooks;
    p.fillRect(QRect(0, 0, 3, 3), Qt::red);
  };
  QImage shot = Shot();
  EXPECT_GE(hooks, 1);
  EXPECT_EQ(shot.pixelColor(1, 1), QColor(Qt::red));
  const QPoint centre(view.XBmp2Scr(1000), view.YBmp2Scr(500));
  EXPECT_EQ(shot.pixelColor(centre), QColor(0, 0, 255));

  // A dab: pixels change in place, only their rectangle is refreshed.
  TIEBitmap& bmp = view.IEBitmap();
  const QRect dab(950, 450, 100, 100);
  bmp.BeforeWrite(dab);
  for (int y = dab.top(); y <= dab.bottom(); ++y) {
    uint8_t* row = bmp.Scanline(y);
    for (int x = dab.left(); x <= dab.right(); ++x) {
      row[x * 3] = 0;
      row[x * 3 + 1] = 255;
      row[x * 3 + 2] = 0;
    }
  }
  view.UpdateRect(dab);
  shot = Shot();
  EXPECT_EQ(shot.pixelColor(centre), QColor(0, 255, 0));
  EXPECT_EQ(shot.pixelColor(view.XBmp2Scr(100), view.YBmp2Scr(100)), QColor(0, 0, 255));

  view.SetZoom(400); // drawn from the full image
  view.SetViewXY(view.XBmp2Scr(1000) + view.ViewX() - 200, view.ViewY());
  shot = Shot();
  EXPECT_EQ(shot.pixelColor(view.XBmp2Scr(1000), view.YBmp2Scr(500)), QColor(0, 255, 0));
}

TEST_F(TViewFixture, ImagesOfOtherFormatsAreShownInTheirColours)
{
  for (QImage::Format format :
       {QImage::Format_ARGB32, QImage::Format_RGB32, QImage::Format_Grayscale8,
        QImage::Format_RGB888, QImage::Format_Indexed8}) {
    QImage img = Solid(2000, 1000, qRgb(200, 100, 50), format);
    if (format == QImage::Format_Grayscale8) img.fill(QColor(77, 77, 77));
    const QColor want = img.pixelColor(0, 0);
    view.AssignImage(img);
    EXPECT_EQ(view.IEBitmap().Image().format(), QImage::Format_BGR888) << format;
    view.SetAutoFit(true); // the reduced copy
    EXPECT_EQ(Shot().pixelColor(view.XBmp2Scr(1000), view.YBmp2Scr(500)), want) << format;
    view.SetAutoFit(false);
    view.SetZoom(100); // the image itself
    EXPECT_EQ(Shot().pixelColor(100, 100), want) << format;
  }
}

// A bitmap with 16 bits per channel or alpha, shown from elsewhere, is drawn reduced to 8 bits
// from the reduced copy and at full size alike; a write into it shows after UpdateRect.
TEST_F(TViewFixture, DeepBitmapsAreShownReducedTo8Bits)
{
  for (QImage::Format format :
       {QImage::Format_RGBX64, QImage::Format_RGBA64, QImage::Format_ARGB32}) {
    TIEBitmap deep(Solid(2000, 1000, qRgb(200, 100, 50), format));
    view.ShowBitmap(deep);
    view.SetAutoFit(true);
    EXPECT_EQ(Shot().pixelColor(view.XBmp2Scr(1000), view.YBmp2Scr(500)), QColor(200, 100, 50))
        << format;
    const QRect r(900, 400, 200, 200);
    const QImage patch = Solid(r.width(), r.height(), qRgb(0, 255, 0), format);
    deep.BeforeWrite(r);
    for (int y = 0; y < r.height(); ++y)
      std::memcpy(deep.Scanline(r.y() + y) + r.x() * deep.BytesPerPixel(), patch.constScanLine(y),
                  size_t(patch.bytesPerLine()));
    view.UpdateRect(r);
    EXPECT_EQ(Shot().pixelColor(view.XBmp2Scr(1000), view.YBmp2Scr(500)), QColor(0, 255, 0))
        << format;
    view.SetAutoFit(false);
    view.SetZoom(100);
    view.SetViewXY(800, 300);
    EXPECT_EQ(Shot().pixelColor(view.XBmp2Scr(1000), view.YBmp2Scr(500)), QColor(0, 255, 0))
        << format;
    EXPECT_EQ(Shot().pixelColor(view.XBmp2Scr(850), view.YBmp2Scr(350)), QColor(200, 100, 50))
        << format;
  }
}

// Transparent pixels lie over light and mid grey squares of 8 screen pixels, whatever the zoom
// (the reduced copy and the image itself); opaque ones show their colour, half ones a blend.
TEST_F(TViewFixture, TransparentPixelsShowACheckerboardFixedToTheScreen)
{
  for (QImage::Format format : {QImage::Format_ARGB32, QImage::Format_RGBA64}) {
    QImage img(2000, 1000, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int y = 0; y < 1000; ++y)
      for (int x = 1000; x < 2000; ++x)
        img.setPixel(x, y, x < 1500 ? qRgba(200, 100, 50, 255) : qRgba(0, 0, 0, 128));
    TIEBitmap bmp(img.convertToFormat(format));
    view.ShowBitmap(bmp);
    for (bool fit : {true, false}) {
      view.SetAutoFit(fit);
      if (!fit) {
        view.SetZoom(100);
        view.SetViewXY(800, 300);
      }
      const QImage shot = Shot();
      const auto checker = [](int x, int y) {
        return QColor(((x / 8) ^ (y / 8)) & 1 ? TImageView::CheckerDark : TImageView::CheckerLight);
      };
      int clear = 0;
      for (int x = 0; x < shot.width(); ++x)
        for (int y = 0; y < shot.height(); y += 3) {
          const int bx = view.XScr2Bmp(x), by = view.YScr2Bmp(y);
          if (bx < 0 || bx >= 2000 || by < 0 || by >= 1000) continue;
          // Away from the edges between the parts, where the reduced copy mixes them.
          if (std::abs(bx - 1000) < 8 || std::abs(bx - 1500) < 8) continue;
          const QColor got = shot.pixelColor(x, y);
          if (bx < 1000) {
            ++clear;
            ASSERT_EQ(got, checker(x, y)) << format << " fit " << fit << " at " << x << "," << y;
          } else if (bx < 1500) {
            ASSERT_EQ(got, QColor(200, 100, 50)) << format << " fit " << fit;
          } else {
            ASSERT_NEAR(got.red(), checker(x, y).red() / 2, 2) << format << " fit " << fit;
          }
        }
      EXPECT_GT(clear, 100) << format << " fit " << fit;
    }
  }
}

TEST_F(TViewFixture, MouseEventsCarryClientCoordinates)
{
  std::vector<QString> seen;
  auto record = [&](const char* what) {
    return [&seen, what](TImageView*, Qt::MouseButton b, Qt::MouseButtons, Qt::KeyboardModifiers,
                         int x, int y) {
      seen.push_back(
          QStringLiteral("%1 %2 %3,%4").arg(QLatin1String(what)).arg(int(b)).arg(x).arg(y));
    };
  };
  view.OnMouseDown = record("down");
  view.OnMouseMove = record("move");
  view.OnMouseUp = record("up");
  QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
  QTest::mouseMove(view.viewport(), QPoint(15, 25));
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(15, 25));
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), QStringLiteral("down 1 10,20"));
  EXPECT_EQ(seen.back(), QStringLiteral("up 1 15,25"));
  EXPECT_NE(std::find(seen.begin(), seen.end(), QStringLiteral("move 0 15,25")), seen.end());
}

namespace {
// Records the rectangles a widget is asked to paint.
struct TPaintLog : QObject
{
  QList<QRect> Rects;
  bool eventFilter(QObject*, QEvent* e) override
  {
    if (e->type() == QEvent::Paint) Rects << static_cast<QPaintEvent*>(e)->rect();
    return false;
  }
};
} // namespace

// The dual brush mark: one view's paint hook asks the other to repaint while that one already
// waits to repaint a dab's rectangle. It must still be painted in full.
TEST(ImageView, ViewInvalidatedFromAnotherViewsPaintIsPaintedInFull)
{
  QWidget window;
  window.resize(800, 300);
  TImageView a(&window), b(&window);
  a.setGeometry(0, 0, 400, 300);
  b.setGeometry(400, 0, 400, 300);
  for (TImageView* v : {&a, &b}) {
    v->SetScrollBars(false);
    v->AssignImage(Solid(400, 300, qRgb(0, 0, 255)));
  }
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QCoreApplication::processEvents();
  a.OnDrawCanvas = [&b](TImageView*, QPainter&) { b.Invalidate(); };
  TPaintLog log;
  b.viewport()->installEventFilter(&log);
  b.UpdateRect(QRect(10, 10, 5, 5));
  a.Invalidate();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(log.Rects.contains(b.viewport()->rect())) << log.Rects.size();
}

// Zooming in past the fit brings up the scroll bars; the smaller client area they leave is not
// a resize of the view, so the zoom stays.
TEST(ImageView, ScrollBarsShowingUpDoNotRefitTheImage)
{
  TImageView view;
  view.resize(400, 300);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.AssignImage(Solid(2000, 1000, qRgb(0, 0, 255)));
  view.SetAutoFit(true);
  ASSERT_DOUBLE_EQ(view.Zoom(), 20.0);
  const QPoint at(200, 150);
  QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(view.viewport(), &wheel);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(view.Zoom(), 20.0 * 1.25 * 1.25);
  EXPECT_TRUE(view.horizontalScrollBar()->isVisible());
  view.resize(300, 300); // a real resize still fits
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(view.Zoom(), 15.0);
  EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
  EXPECT_FALSE(view.verticalScrollBar()->isVisible());
}

namespace {
// A style whose scroll bars keep a gap to the contents, so a bar takes more than its width.
struct TGapStyle : QProxyStyle
{
  int pixelMetric(PixelMetric m, const QStyleOption* o, const QWidget* w) const override
  {
    return m == PM_ScrollView_ScrollBarSpacing ? 7 : QProxyStyle::pixelMetric(m, o, w);
  }
  int styleHint(StyleHint h, const QStyleOption* o, const QWidget* w,
                QStyleHintReturn* r) const override
  {
    return h == SH_ScrollView_FrameOnlyAroundContents ? 1 : QProxyStyle::styleHint(h, o, w, r);
  }
};
} // namespace

// The client area the view computes is the one on screen, whatever room the style gives the
// bars; otherwise the image is drawn and hit a few pixels off.
TEST(ImageView, ClientAreaFollowsTheBarsOfAnyStyle)
{
  TGapStyle style;
  TImageView view;
  view.setStyle(&style);
  view.resize(400, 300);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.AssignImage(Solid(2000, 1000, qRgb(0, 0, 255)));
  view.SetAutoFit(true);
  for (const double zoom : {50.0, 19.0, 15.0, 60.0, 21.0}) {
    view.SetZoom(zoom);
    QCoreApplication::processEvents();
    EXPECT_EQ(QSize(view.Geometry().ClientW, view.Geometry().ClientH), view.viewport()->size())
        << zoom;
  }
}

// Zoomed out the view draws from reduced copies kept per zoom level; a change drawn at one
// level is there when the view comes back to another.
TEST_F(TViewFixture, ChangedPixelsShowAtEveryZoomLevelSeenBefore)
{
  for (double zoom : {25.0, 50.0, 12.5}) {
    view.SetZoom(zoom);
    view.SetViewXY(0, 0);
    (void)Shot(); // builds that level's copy
  }
  const QRect changed(100, 100, 200, 200);
  TIEBitmap& bmp = view.IEBitmap();
  for (int y = changed.top(); y <= changed.bottom(); ++y) {
    uint8_t* row = bmp.Scanline(y);
    for (int x = changed.left(); x <= changed.right(); ++x) {
      row[x * 3] = 0;
      row[x * 3 + 1] = 0;
      row[x * 3 + 2] = 255;
    }
  }
  view.UpdateRect(changed);
  for (double zoom : {25.0, 50.0, 12.5, 100.0}) {
    view.SetZoom(zoom);
    view.SetViewXY(0, 0);
    const QPoint at(view.XBmp2Scr(200), view.YBmp2Scr(200));
    EXPECT_EQ(Shot().pixelColor(at), QColor(255, 0, 0)) << zoom;
    const QPoint outside(view.XBmp2Scr(40), view.YBmp2Scr(40));
    EXPECT_EQ(Shot().pixelColor(outside), QColor(0, 0, 255)) << zoom;
  }
}

// A touchpad pinch zooms around the fingers like the wheel around the pointer.
TEST_F(TViewFixture, PinchZoomsAroundTheFingers)
{
  view.SetZoom(100);
  view.SetViewXY(300, 200);
  changes.clear();
  QWidget* vp = view.viewport();
  const QPointF at(120, 80);
  const int bx = view.XScr2Bmp(120), by = view.YScr2Bmp(80);
  for (double step : {0.25, -0.2}) {
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                              at, at, vp->mapToGlobal(at), step, QPointF());
    QCoreApplication::sendEvent(vp, &pinch);
  }
  EXPECT_NEAR(view.Zoom(), 100.0, 1e-9); // 1.25 x 0.8
  EXPECT_EQ(changes, (std::vector<int>{TImageView::vcZoom, TImageView::vcZoom}));
  EXPECT_NEAR(view.XScr2Bmp(120), bx, 1);
  EXPECT_NEAR(view.YScr2Bmp(80), by, 1);
  QNativeGestureEvent swipe(Qt::SwipeNativeGesture, QPointingDevice::primaryPointingDevice(), 3, at,
                            at, vp->mapToGlobal(at), 0.5, QPointF());
  QCoreApplication::sendEvent(vp, &swipe);
  EXPECT_NEAR(view.Zoom(), 100.0, 1e-9); // only a pinch zooms
}

// A patch drawn over the view looks exactly as the view shows the same pixels once they are
// written into its image: at the image's own pixels and from the reduced copies, for deep
// images and transparent ones, placed off the reduced blocks' grid and cut by the image's edge.
TEST_F(TViewFixture, APatchIsDrawnAsTheViewDrawsThosePixelsOnceWritten)
{
  for (QImage::Format format : {QImage::Format_BGR888, QImage::Format_RGBX64, QImage::Format_RGBA64,
                                QImage::Format_ARGB32}) {
    const QImage base = Smooth(format, 600, 400, 1), patch = Smooth(format, 37, 29, 2);
    for (const QPoint at : {QPoint(301, 203), QPoint(583, 390)}) {
      for (double zoom : {100.0, 300.0, 50.0, 25.0, 12.5}) {
        SCOPED_TRACE(testing::Message()
                     << format << " at " << at.x() << "," << at.y() << " zoom " << zoom);
        TIEBitmap bmp(base.copy());
        view.ShowBitmap(bmp);
        view.SetZoom(zoom);
        view.SetViewXY(view.XBmp2Scr(at.x()) + view.ViewX() - 200,
                       view.YBmp2Scr(at.y()) + view.ViewY() - 150);
        const QImage before = Shot(); // also the level's reduced copy before the change
        view.OnDrawCanvas = [&](TImageView*, QPainter& canvas) {
          view.DrawPatch(canvas, patch, at);
        };
        const QImage previewed = Shot();
        view.OnDrawCanvas = nullptr;
        const QRect r = QRect(at, patch.size()).intersected(QRect(0, 0, 600, 400));
        bmp.BeforeWrite(r);
        for (int y = r.top(); y <= r.bottom(); ++y)
          std::memcpy(bmp.Scanline(y) + r.x() * bmp.BytesPerPixel(),
                      patch.constScanLine(y - at.y()), size_t(r.width() * bmp.BytesPerPixel()));
        view.UpdateRect(r);
        const QImage written = Shot();
        EXPECT_NE(previewed, before);
        EXPECT_EQ(previewed, written);
      }
    }
  }
}
