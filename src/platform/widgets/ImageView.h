#pragma once
// The image view: shows a 24-bit bitmap at a zoom and scroll position, fits it automatically,
// zooms with the wheel (fractions of a notch too) and a pinch around the pointer, pans with
// the middle button or with the left button while Space is held, converts between client and image
// coordinates, and tells about view changes, mouse activity and the finished paint. Large photos
// stay smooth: only the exposed part is drawn, from a cached reduced copy when zoomed out, and a
// changed rectangle of the image repaints only its own part of the view.
#include "platform/Bitmap.h"
#include "platform/ImageIO.h"
#include "platform/ViewGeometry.h"
#include <QAbstractScrollArea>
#include <QBrush>
#include <QImage>
#include <array>
#include <functional>

class QPainter;

namespace Brightloom {

enum TIOEventKind { ieftBeforeLoad, ieftAfterLoad };

class TImageView : public QAbstractScrollArea
{
  Q_OBJECT

public:
  // The squares drawn behind transparent pixels.
  static constexpr QRgb CheckerLight = 0xFFCCCCCC;
  static constexpr QRgb CheckerDark = 0xFF999999;

  // Change codes of OnViewChange.
  enum : int { vcScroll = 0, vcZoom = 1 };
  using TViewChangeEvent = std::function<void(TImageView* sender, int change)>;
  // Called after the image is drawn; the painter works in client coordinates.
  using TDrawCanvasEvent = std::function<void(TImageView* sender, QPainter& canvas)>;
  using TMouseEvent =
      std::function<void(TImageView* sender, Qt::MouseButton button, Qt::MouseButtons buttons,
                         Qt::KeyboardModifiers keys, int x, int y)>;

  TViewChangeEvent OnViewChange;
  TDrawCanvasEvent OnDrawCanvas;
  TMouseEvent OnMouseDown, OnMouseMove, OnMouseUp;
  // The pointer left the view.
  std::function<void(TImageView* sender)> OnMouseLeave;

  explicit TImageView(QWidget* parent = nullptr);
  ~TImageView() override;

  QString Name() const { return objectName(); }

  // The image. After writing pixels call UpdateRect for the area, or Update for everything.
  TIEBitmap& IEBitmap() { return FBitmap; }
  const TIEBitmap& IEBitmap() const { return FBitmap; }
  // The view's own reader and writer, attached to its bitmap.
  TImageEnIO& IO() { return FIO; }
  // Loads into the bitmap with the view's reader, then refreshes. Errors reach the caller.
  void LoadFromStream(QIODevice& stream, int fileType);
  void LoadFromStreamPNG(QIODevice& stream);
  // Replaces the image by a copy of Image (shared until either side writes; converted to 24
  // bits first when it has another format), then refreshes.
  void AssignImage(const QImage& image);
  // Shows a bitmap that belongs to someone else (the edited document), re-fitted; the view only
  // reads it, and it must outlive the showing. Invisible: nothing of it is drawn (a blank
  // placeholder). Loading or assigning an image goes back to the view's own bitmap.
  void ShowBitmap(const TIEBitmap& bitmap, bool invisible = false);
  // The image on screen: the view's own bitmap, or the one given to ShowBitmap.
  const TIEBitmap& Shown() const { return *FShown; }

  double Zoom() const { return FGeo.Zoom; }
  void SetZoom(double zoom);
  int ViewX() const { return FGeo.ViewX; }
  int ViewY() const { return FGeo.ViewY; }
  void SetViewX(int x) { SetViewXY(x, FGeo.ViewY); }
  void SetViewY(int y) { SetViewXY(FGeo.ViewX, y); }
  void SetViewXY(int x, int y);
  // The next zoom level of the zoom keys (Direction > 0: in), around the view's centre.
  void ZoomStep(int direction);
  // Fits the image now as the automatic fit does, whatever the user zoomed since.
  void Fit();
  // A pan by dragging is in progress.
  bool Panning() const { return FPanButton != Qt::NoButton; }

  bool AutoFit() const { return FAutoFit; }
  void SetAutoFit(bool on);
  bool AutoShrink() const { return FAutoShrink; }
  void SetAutoShrink(bool on);
  bool AutoStretch() const { return FAutoStretch; }
  void SetAutoStretch(bool on);
  double FitCropping() const { return FFitCropping; }
  void SetFitCropping(double fraction);
  bool ScrollBars() const { return FScrollBars; }
  void SetScrollBars(bool on);

  int XScr2Bmp(int x, bool relativeToLayer = false) const;
  int YScr2Bmp(int y, bool relativeToLayer = false) const;
  int XBmp2Scr(int x, bool relativeToLayer = false) const;
  int YBmp2Scr(int y, bool relativeToLayer = false) const;
  TViewGeometry Geometry() const { return FGeo; }

  // Repaint later; the image is unchanged.
  void Invalidate();
  // The image may have changed anywhere: drop cached copies, re-fit when due, repaint.
  virtual void Update();
  // Pixels inside BmpRect changed: refresh the cached copy there and repaint just that part.
  void UpdateRect(const QRect& bmpRect);
  // Draws Patch, pixels of the shown image's format standing at image position At, the way
  // the view draws its own pixels there (the same reduction to 8 bits and to the zoom), so that
  // a change shown before it is made looks as it will once made. Canvas is the one
  // OnDrawCanvas gets; its clip is kept.
  void DrawPatch(QPainter& canvas, const QImage& patch, QPoint at);

protected:
  // Told before and after every load.
  virtual void DoIONotify(TIOEventKind kind);
  // The component's resize handling.
  virtual void Resize();

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

private:
  void Refit(bool shrink = false);
  void ZoomAround(double zoom, QPoint at);
  void ShowPanPointer();
  void SetSpaceHeld(bool held);
  void ApplyGeometry(const TViewGeometry& geo);
  void SyncScrollBars();
  void SyncClientSize();
  int ReduceLevel() const;
  const QImage& EnsureReduced(int level);
  static const QBrush& CheckerBrush();
  void ReduceInto(int level, const QRect& bmpRect);
  void DropReduced();

  TIEBitmap FBitmap;
  const TIEBitmap* FShown = &FBitmap;
  TImageEnIO FIO;
  TViewGeometry FGeo;
  bool FAutoFit = false, FAutoShrink = false, FAutoStretch = false, FScrollBars = true;
  double FFitCropping = 0.0;
  bool FFitPending = true;
  QSize FFittedImage;
  QSize FAreaSize;            // outer size at the last real resize
  int FBarW = -1, FBarH = -1; // room a shown scroll bar takes, once measured
  bool FSyncing = false;
  bool FInvisible = false; // loaded fully transparent: nothing of it is drawn
  // Panning: the button that drags, and the last pointer position.
  Qt::MouseButton FPanButton = Qt::NoButton;
  QPoint FPanFrom;
  bool FSpaceHeld = false;
  // Reduced copies by 2^k in each direction (index k), ready to draw. Each is made when a
  // zoom first needs it and kept until the image changes, so zooming back and forth does not
  // reduce the whole photo again.
  static constexpr int MaxReduceLevel = 12;
  std::array<QImage, MaxReduceLevel + 1> FReduced;
};

} // namespace Brightloom
