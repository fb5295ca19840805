/*
 * Computes an image view's layout from TViewGeometry's fields alone: extent, centring offset and
 * scroll limits are derived again on each call, so after changing Zoom or a size only ClampView is
 * needed to bring the scroll position back in range. A client coordinate maps to an image pixel by
 * flooring (c - offset + view) / scale and back by ceiling, each nudged by Eps. The free functions
 * choose zooms for fitting, wheel and keys; all but KeyZoom clamp to MinViewZoom..MaxViewZoom.
 */
#include "platform/ViewGeometry.h"
#include <algorithm>
#include <cmath>
#include <iterator>

namespace Brightloom {

namespace {
// Products of a pixel position and a zoom are exact in decimal but not in binary; this keeps
// 10 x 0.1 from landing just below 1.
constexpr double Eps = 1e-9;

int Extent(int len, double scale)
{
  // Eps keeps a product meant to be a whole number from ceiling one past it; a length below 1
  // gives 0.
  return len < 1 ? 0 : int(std::ceil(len * scale - Eps));
}
int Offset(int extent, int client)
{
  // Integer halving: an extent of 101 in a client of 200 starts at 49.
  return extent < client ? (client - extent) / 2 : 0;
}
int ToBmp(int p, int offset, int view, double scale)
{
  // Example: at 200%, offset 0, view 10, client x 5 gives floor(15 / 2) = 7.
  return int(std::floor((p - offset + view) / scale + Eps));
}
int ToScr(int b, int offset, int view, double scale)
{
  // Pixel 7 at 200% with view 10 gives 14 - 10 = 4, the first client pixel mapping back to 7.
  return int(std::ceil(b * scale - Eps)) - view + offset;
}
} // namespace

int TViewGeometry::ExtentX() const
{
  return Extent(ImageW, Scale());
}
int TViewGeometry::ExtentY() const
{
  return Extent(ImageH, Scale());
}
int TViewGeometry::OffsetX() const
{
  return Offset(ExtentX(), ClientW);
}
int TViewGeometry::OffsetY() const
{
  return Offset(ExtentY(), ClientH);
}
int TViewGeometry::MaxViewX() const
{
  // Zero when the image fits, so ClampView pins the view at 0 and the offset centres it.
  return std::max(0, ExtentX() - ClientW);
}
int TViewGeometry::MaxViewY() const
{
  return std::max(0, ExtentY() - ClientH);
}

void TViewGeometry::ClampView()
{
  ViewX = std::clamp(ViewX, 0, MaxViewX());
  ViewY = std::clamp(ViewY, 0, MaxViewY());
}

int TViewGeometry::XScr2Bmp(int x) const
{
  return ToBmp(x, OffsetX(), ViewX, Scale());
}
int TViewGeometry::YScr2Bmp(int y) const
{
  return ToBmp(y, OffsetY(), ViewY, Scale());
}
int TViewGeometry::XBmp2Scr(int x) const
{
  return ToScr(x, OffsetX(), ViewX, Scale());
}
int TViewGeometry::YBmp2Scr(int y) const
{
  return ToScr(y, OffsetY(), ViewY, Scale());
}

QRect TViewGeometry::BmpToScr(const QRect& bmp) const
{
  if (bmp.isEmpty()) return {};
  const int l = XBmp2Scr(bmp.left()), t = YBmp2Scr(bmp.top());
  // Far edges are the start of the pixel past the rectangle, so neighbouring rectangles meet
  // without a gap; the max with 1 keeps a pixel below 100% at least one screen pixel wide.
  const int r = XBmp2Scr(bmp.left() + bmp.width()), b = YBmp2Scr(bmp.top() + bmp.height());
  return QRect(l, t, std::max(1, r - l), std::max(1, b - t));
}

QRect TViewGeometry::ScrToBmp(const QRect& scr) const
{
  if (scr.isEmpty()) return {};
  // Every pixel that is at least partly shown: the far edges round up.
  const double s = Scale();
  const int l = XScr2Bmp(scr.left()), t = YScr2Bmp(scr.top());
  // Example: at 50%, client span 0 to 3 with view 0 gives 3 / 0.5 = 6, so pixels 0 to 5.
  const int r = int(std::ceil((scr.left() + scr.width() - OffsetX() + ViewX) / s - Eps));
  const int b = int(std::ceil((scr.top() + scr.height() - OffsetY() + ViewY) / s - Eps));
  // Clipped because the client area can reach past the image into the centring margins.
  return QRect(l, t, r - l, b - t).intersected(QRect(0, 0, ImageW, ImageH));
}

void TViewGeometry::ZoomAt(double newZoom, int px, int py)
{
  newZoom = std::clamp(newZoom, MinViewZoom, MaxViewZoom);
  // The image point (in fractional pixels) under the pointer before the change.
  const double bx = (px - OffsetX() + ViewX) / Scale();
  const double by = (py - OffsetY() + ViewY) / Scale();
  Zoom = newZoom;
  ViewX = 0;
  ViewY = 0;
  // Offsets are taken at the new zoom, since the extent changes with it.
  const int ox = OffsetX(), oy = OffsetY();
  // Solves (px - ox + ViewX) / newScale = bx: pointer at 100 over pixel 100 at 100%, then 200%,
  // gives ViewX 100, keeping pixel 100 under it. Clamping may shift it near an edge.
  ViewX = int(std::lround(bx * Scale() - px + ox));
  ViewY = int(std::lround(by * Scale() - py + oy));
  ClampView();
}

void TViewGeometry::PanBy(int dx, int dy)
{
  // Dragging right by 10 moves the image right, so the scroll position falls by 10.
  ViewX -= dx;
  ViewY -= dy;
  ClampView();
}

double FitZoom(int imageW, int imageH, int clientW, int clientH, double cropFraction)
{
  // Empty sizes give 100% rather than dividing by zero.
  if (imageW < 1 || imageH < 1 || clientW < 1 || clientH < 1) return 100.0;
  const double sx = double(clientW) / imageW, sy = double(clientH) / imageH;
  // Example: 2000 x 1000 in 1000 x 1000 has fit 0.5 and crop 1, so a fraction of 0.5 gives 75%.
  const double fit = std::min(sx, sy), crop = std::max(sx, sy);
  const double f = std::clamp(cropFraction, 0.0, 1.0);
  return std::clamp((fit + (crop - fit) * f) * 100.0, MinViewZoom, MaxViewZoom);
}

double AutoFitZoom(int imageW, int imageH, int clientW, int clientH, double cropFraction,
                   bool shrink, bool stretch)
{
  const double z = FitZoom(imageW, imageH, clientW, clientH, cropFraction);
  if ((z < 100.0 && shrink) || (z > 100.0 && stretch)) return z;
  return 100.0;
}

QSize ClientWithBars(int extentW, int extentH, QSize room, int barW, int barH)
{
  bool h = extentW > room.width(), v = extentH > room.height();
  // One bar can take the room the other axis needed. Example: room 500 x 400, extent 510 x 395,
  // bar 15: the horizontal bar leaves 385, so a vertical bar is needed as well.
  if (h && !v) v = extentH > room.height() - barH;
  if (v && !h) h = extentW > room.width() - barW;
  return QSize(std::max(0, room.width() - (v ? barW : 0)),
               std::max(0, room.height() - (h ? barH : 0)));
}

double WheelZoom(double zoom, double notches)
{
  return std::clamp(zoom * std::pow(1.25, notches), MinViewZoom, MaxViewZoom);
}

double WheelNotches(QPoint angleDelta, QPoint pixelDelta)
{
  // A wheel reporting 240 turns two notches, zooming by 1.25 squared = 1.5625.
  if (angleDelta.y() != 0) return angleDelta.y() / 120.0;
  return double(pixelDelta.y()) / PixelsPerNotch;
}

double KeyZoom(double zoom, int direction)
{
  // The usual levels: whole fractions below 100%, then halves, doubles and their means.
  static constexpr double Levels[] = {1,     2,   3,     4,   5,     6.25, 8.33, 12.5,
                                      16.67, 25,  33.33, 50,  66.67, 100,  150,  200,
                                      300,   400, 600,   800, 1200,  1600, 2400, 3200};
  constexpr double Near = 0.01; // a level shown as the same percentage counts as reached
  if (direction > 0) {
    for (double l : Levels)
      if (l > zoom + Near) return l;
  } else if (direction < 0) {
    for (auto it = std::rbegin(Levels); it != std::rend(Levels); ++it)
      if (*it < zoom - Near) return *it;
  }
  // At or past 3200 going up, at or below 1 going down, or with direction 0, the zoom comes back
  // unchanged.
  return zoom;
}

} // namespace Brightloom
