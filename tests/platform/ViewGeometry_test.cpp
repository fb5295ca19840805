#include "platform/ViewGeometry.h"
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {
TViewGeometry Geo(int iw, int ih, int cw, int ch, double zoom, int vx = 0, int vy = 0)
{
  TViewGeometry g;
  g.ImageW = iw;
  g.ImageH = ih;
  g.ClientW = cw;
  g.ClientH = ch;
  g.Zoom = zoom;
  g.ViewX = vx;
  g.ViewY = vy;
  return g;
}
} // namespace

TEST(ViewGeometry, ConversionsRoundTripAtEveryZoom)
{
  for (double zoom : {10.0, 12.5, 25.0, 33.3, 50.0, 66.7, 100.0, 150.0, 200.0, 333.0, 1000.0}) {
    SCOPED_TRACE(zoom);
    // Larger than the client (scrolled) and smaller (centred).
    for (TViewGeometry g :
         {Geo(6000, 4000, 1200, 800, zoom, 0, 0), Geo(300, 200, 1200, 800, zoom)}) {
      g.ViewX = g.MaxViewX() / 3;
      g.ViewY = g.MaxViewY() / 2;
      for (int v = 0; v < 700; v += 7) {
        if (zoom >= 100.0) {
          EXPECT_EQ(g.XScr2Bmp(g.XBmp2Scr(v)), v);
          EXPECT_EQ(g.YScr2Bmp(g.YBmp2Scr(v)), v);
        }
        if (zoom <= 100.0) {
          EXPECT_EQ(g.XBmp2Scr(g.XScr2Bmp(v)), v);
          EXPECT_EQ(g.YBmp2Scr(g.YScr2Bmp(v)), v);
        }
        // Either way the pixel found covers the point.
        const int b = g.XScr2Bmp(v);
        EXPECT_LE(g.XBmp2Scr(b), v);
        EXPECT_GT(g.XBmp2Scr(b + 1), v);
      }
    }
  }
}

TEST(ViewGeometry, KnownPositions)
{
  const struct
  {
    TViewGeometry g;
    int scr, bmp;
  } cases[] = {
      {Geo(100, 100, 400, 400, 100), 150, 0},      // centred: image starts at 150
      {Geo(100, 100, 400, 400, 100), 149, -1},     // left of the image
      {Geo(100, 100, 400, 400, 200), 150, 25},     // 200 wide, starts at 100
      {Geo(1000, 1000, 400, 400, 100, 30), 0, 30}, // scrolled by 30
      {Geo(1000, 1000, 400, 400, 50, 10), 5, 30},  // 500 wide: (5 + 10) / 0.5
      {Geo(1000, 1000, 400, 400, 10), 160, 100},   // 100 wide, starts at 150: 10 / 0.1
  };
  for (const auto& c : cases) EXPECT_EQ(c.g.XScr2Bmp(c.scr), c.bmp) << c.g.Zoom << " " << c.scr;
  EXPECT_EQ(Geo(1000, 1000, 400, 400, 10).XScr2Bmp(150), 0);
  EXPECT_EQ(Geo(1000, 1000, 400, 400, 10).XBmp2Scr(1000), 250);
  EXPECT_EQ(Geo(6000, 4000, 1200, 800, 20).BmpToScr(QRect(100, 100, 50, 50)),
            QRect(20, 20, 10, 10));
  EXPECT_EQ(Geo(6000, 4000, 1200, 800, 20).ScrToBmp(QRect(0, 0, 1200, 800)),
            QRect(0, 0, 6000, 4000));
  EXPECT_EQ(Geo(60, 40, 1200, 800, 100).ScrToBmp(QRect(0, 0, 1200, 800)), QRect(0, 0, 60, 40));
}

TEST(ViewGeometry, FittingAndZooming)
{
  EXPECT_DOUBLE_EQ(FitZoom(6000, 4000, 1200, 800, 0), 20.0);
  EXPECT_DOUBLE_EQ(FitZoom(6000, 3000, 1200, 800, 0), 20.0);
  EXPECT_NEAR(FitZoom(6000, 3000, 1200, 800, 1), 26.6667, 1e-4);
  EXPECT_DOUBLE_EQ(FitZoom(100, 50, 400, 400, 0), 400.0);
  EXPECT_DOUBLE_EQ(FitZoom(0, 50, 400, 400, 0), 100.0);
  const struct
  {
    int iw, ih;
    bool shrink, stretch;
    double zoom;
  } cases[] = {{2000, 1000, true, false, 20.0},
               {2000, 1000, false, true, 100.0},
               {100, 50, true, false, 100.0},
               {100, 50, false, true, 400.0},
               {400, 300, true, true, 100.0}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(AutoFitZoom(c.iw, c.ih, 400, 300, 0, c.shrink, c.stretch), c.zoom) << c.iw;

  EXPECT_DOUBLE_EQ(WheelZoom(100, 1), 125.0);
  EXPECT_DOUBLE_EQ(WheelZoom(100, -1), 80.0);
  EXPECT_DOUBLE_EQ(WheelZoom(2000, 10), MaxViewZoom);
  EXPECT_DOUBLE_EQ(WheelZoom(2, -10), MinViewZoom);

  // Zooming around a point keeps the image pixel under it.
  TViewGeometry g = Geo(6000, 4000, 1200, 800, 20);
  const int bx = g.XScr2Bmp(700), by = g.YScr2Bmp(300);
  for (double z : {50.0, 100.0, 400.0, 25.0}) {
    g.ZoomAt(z, 700, 300);
    EXPECT_NEAR(g.XScr2Bmp(700), bx, 1) << z;
    EXPECT_NEAR(g.YScr2Bmp(300), by, 1) << z;
    EXPECT_GE(g.ViewX, 0);
    EXPECT_LE(g.ViewX, g.MaxViewX());
  }
  g.ZoomAt(10, 0, 0); // image smaller than the client again: no scrolling
  EXPECT_EQ(g.ViewX, 0);
  EXPECT_EQ(g.ViewY, 0);
}

TEST(ViewGeometry, WheelNotchesAndFractions)
{
  const struct
  {
    QPoint angle, pixels;
    double notches;
  } cases[] = {
      {QPoint(0, 120), QPoint(), 1.0},     {QPoint(0, -240), QPoint(), -2.0},
      {QPoint(0, 15), QPoint(), 0.125},    {QPoint(0, 15), QPoint(0, 99), 0.125},
      {QPoint(), QPoint(0, 30), 0.25},     {QPoint(), QPoint(0, -6), -0.05},
      {QPoint(120, 0), QPoint(9, 0), 0.0}, // sideways: no zoom
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(WheelNotches(c.angle, c.pixels), c.notches) << c.angle.y() << c.pixels.y();

  // Fractions of a notch add up to the whole notch, whatever the pieces.
  for (const std::vector<int>& pieces : {std::vector<int>{15, 15, 15, 15, 15, 15, 15, 15},
                                         {30, 30, 30, 30},
                                         {1, 119},
                                         {7, 50, 63}}) {
    double zoom = 100.0;
    for (int a : pieces) zoom = WheelZoom(zoom, WheelNotches(QPoint(0, a), QPoint()));
    EXPECT_NEAR(zoom, 125.0, 1e-9) << pieces.size();
    for (int a : pieces) zoom = WheelZoom(zoom, WheelNotches(QPoint(0, -a), QPoint()));
    EXPECT_NEAR(zoom, 100.0, 1e-9) << pieces.size();
  }
}

TEST(ViewGeometry, KeyZoomLevelsAndPanning)
{
  const struct
  {
    double zoom;
    int direction;
    double next;
  } cases[] = {
      {100, 1, 150},   {100, -1, 66.67}, {18.8, 1, 25},    {18.8, -1, 16.67},
      {66.67, 1, 100}, {66.666, 1, 100}, {66.666, -1, 50}, {3200, 1, 3200},
      {1, -1, 1},      {1.5, -1, 1},     {2999, 1, 3200},  {40, 0, 40},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(KeyZoom(c.zoom, c.direction), c.next) << c.zoom << " " << c.direction;
  // In and out again comes back to a level.
  EXPECT_DOUBLE_EQ(KeyZoom(KeyZoom(100, 1), -1), 100);

  // Dragging the image right by 30 shows what lay 30 pixels further left; the view stays
  // within the image.
  const struct
  {
    int dx, dy, viewX, viewY;
  } pans[] = {{30, 10, 470, 290},
              {-30, -10, 530, 310},
              {1000, 1000, 0, 0},
              {-9000, -9000, 6000 - 1200, 4000 - 800},
              {0, 0, 500, 300}};
  for (const auto& p : pans) {
    TViewGeometry g = Geo(6000, 4000, 1200, 800, 100, 500, 300);
    g.PanBy(p.dx, p.dy);
    EXPECT_EQ(QPoint(g.ViewX, g.ViewY), QPoint(p.viewX, p.viewY)) << p.dx << "," << p.dy;
  }
}

TEST(ViewGeometry, ClientWithBars)
{
  const QSize room(400, 300);
  const struct
  {
    int w, h;
    QSize client;
  } cases[] = {
      {400, 300, QSize(400, 300)}, // fits exactly: no bars
      {500, 286, QSize(400, 286)}, // too wide; still fits above the bar
      {500, 287, QSize(386, 286)}, // too wide, and the bar makes it too tall
      {386, 400, QSize(386, 300)}, // too tall; still fits beside the bar
      {387, 400, QSize(386, 286)}, // too tall, and the bar makes it too wide
      {900, 900, QSize(386, 286)}, {0, 0, QSize(400, 300)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ClientWithBars(c.w, c.h, room, 14, 14), c.client) << c.w << "x" << c.h;
  EXPECT_EQ(ClientWithBars(900, 900, QSize(10, 10), 14, 14), QSize(0, 0));
}
