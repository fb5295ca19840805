#pragma once
// The maths of an image view: where the image lies in the client area at a zoom and scroll
// position, conversions between client and image coordinates, fitting and zooming.
#include <QPoint>
#include <QRect>
#include <QSize>

namespace Brightloom {

inline constexpr double MinViewZoom = 1.0;    // percent
inline constexpr double MaxViewZoom = 3200.0; // percent

struct TViewGeometry
{
  int ImageW = 0, ImageH = 0;   // image size in pixels
  int ClientW = 0, ClientH = 0; // client area in screen pixels
  double Zoom = 100.0;          // percent
  int ViewX = 0, ViewY = 0;     // scroll position in screen pixels of the zoomed image

  double Scale() const { return Zoom / 100.0; }
  // The zoomed image size in screen pixels.
  int ExtentX() const;
  int ExtentY() const;
  // Where the image starts in the client area when it is smaller (centred) ; 0 otherwise.
  int OffsetX() const;
  int OffsetY() const;
  int MaxViewX() const;
  int MaxViewY() const;
  // Keeps the scroll position inside 0..Max.
  void ClampView();

  // Client point to image pixel (floor), and image pixel to the first client pixel it covers.
  // From 100% up, image -> client -> image gives the pixel back; up to 100%,
  // client -> image -> client gives the point back.
  int XScr2Bmp(int x) const;
  int YScr2Bmp(int y) const;
  int XBmp2Scr(int x) const;
  int YBmp2Scr(int y) const;

  // The client rectangle an image rectangle covers, and the image pixels a client rectangle
  // shows (clipped to the image).
  QRect BmpToScr(const QRect& bmp) const;
  QRect ScrToBmp(const QRect& scr) const;

  // Changes the zoom keeping the image pixel under client point (PX, PY) in place.
  void ZoomAt(double newZoom, int px, int py);
  // Moves the image by (DX, DY) screen pixels, as a drag of the image does; kept in range.
  void PanBy(int dx, int dy);
};

// The zoom (percent) that fits an image into a client area: CropFraction 0 shows the whole
// image, 1 fills the area (cropping), values between blend the two.
double FitZoom(int imageW, int imageH, int clientW, int clientH, double cropFraction);
// The zoom an automatic fit chooses: the fit zoom where shrinking or stretching is allowed,
// otherwise 100%.
double AutoFitZoom(int imageW, int imageH, int clientW, int clientH, double cropFraction,
                   bool shrink, bool stretch);
// The client area left of Room when scroll bars (BarW wide, BarH high) are shown only where
// the zoomed image (ExtentW x ExtentH) does not fit; one bar can make the other needed.
QSize ClientWithBars(int extentW, int extentH, QSize room, int barW, int barH);
// The next zoom for a number of wheel notches (positive: in), kept within the limits. Notches
// may be fractional: fractions multiply up to exactly the whole notches they add up to.
double WheelZoom(double zoom, double notches);
// The notches one wheel event turns: a notch is 120 of the angle delta (eighths of a degree);
// touchpads and high-resolution wheels report fractions of that. Without an angle, the pixel
// delta of a touchpad counts PixelsPerNotch to the notch.
inline constexpr int PixelsPerNotch = 120;
double WheelNotches(QPoint angleDelta, QPoint pixelDelta);
// The next zoom level of the zoom keys above (Direction > 0) or below the zoom; the zoom itself
// when there is none further.
double KeyZoom(double zoom, int direction);

} // namespace Brightloom
