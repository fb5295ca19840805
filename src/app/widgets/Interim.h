#pragma once
// TEMPORARY: minimal stand-ins for units that have not reached main yet (image view, spin edit,
// dialog answers). Each piece is deleted as soon as the real unit
// lands; nothing outside the main window uses this file.
#include "platform/Bitmap.h"
#include <QDoubleSpinBox>
#include <QWidget>
#include <functional>
#include <memory>

namespace Brightloom::Interim {

// Shows one 24-bit image at a zoom (percent) and scroll position (ViewX, ViewY in zoomed pixels).
class TImageEnView : public QWidget
{
  Q_OBJECT
public:
  explicit TImageEnView(QWidget* parent = nullptr);

  TIEBitmap& IEBitmap() { return FBitmap; }
  const TIEBitmap& IEBitmap() const { return FBitmap; }
  QString FileName;

  double Zoom() const { return FZoom; }
  void SetZoom(double zoom);
  int32_t ViewX() const { return FViewX; }
  void SetViewX(int32_t x);
  int32_t ViewY() const { return FViewY; }
  void SetViewY(int32_t y);

  int32_t XScr2Bmp(int32_t x) const;
  int32_t YScr2Bmp(int32_t y) const;
  int32_t XBmp2Scr(int32_t x) const;
  int32_t YBmp2Scr(int32_t y) const;

  // Repaints now.
  void Update();
  // The blank placeholder.
  void Clear();
  void LoadFile(const QString& fileName);
  void Assign(const QImage& image, const QString& fileName);

  std::function<void(TImageEnView* sender, int change)> OnViewChange;
  std::function<void(TImageEnView* sender, QPainter& canvas)> OnDrawCanvas;
  std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, Qt::MouseButtons, int, int)>
      OnMouseDown, OnMouseMove, OnMouseUp;

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

private:
  void Changed();
  TIEBitmap FBitmap;
  double FZoom = 100;
  int32_t FViewX = 0, FViewY = 0;
};

// Spin edit with a floating value; SetRange and SetValue as the window relies on them.
class TSpinEdit : public QDoubleSpinBox
{
  Q_OBJECT
public:
  explicit TSpinEdit(QWidget* parent = nullptr);
  void SetRange(double min, double max, double value);
  void SetValue(double v, bool fireEvent);
  std::function<void()> OnChange;
};

// Scripted answers for tests; the program shows real dialogs.
struct TDialogs
{
  std::function<QString(QWidget*, const QString& dir)> OpenFile;
  std::function<QString(QWidget*, const QString& dir, const QString& name, const QString& filter)>
      SaveFile;
  // Buttons by caption, default by index from 1; returns the index chosen, 0 for none.
  std::function<int(QWidget*, const QString& caption, const QString& text,
                    const QStringList& buttons, int defaultButton)>
      Ask;
  std::function<void(QWidget*, const QString& text)> Error;
};
TDialogs& Dialogs();

} // namespace Brightloom::Interim
