/*
 * Provides widgets and dialogs in the style of form components. An image view maps between screen
 * and bitmap coordinates using a zoom in percent and a scroll offset, and hands painting and mouse
 * events to callback members. A spin edit reports changes through OnChange. A single set of file
 * and message dialogs is exposed as lambdas.
 */
#include "app/widgets/Interim.h"
#include "platform/ImageIO.h"
#include "support/Types.h"
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <cmath>

namespace Brightloom::Interim {

TImageEnView::TImageEnView(QWidget* parent) : QWidget(parent)
{
  setMouseTracking(true);
  // Opaque painting is declared, so paintEvent must fill every pixel itself, which it does with
  // the window colour.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImageEnView::Changed()
{
  // Every zoom or scroll change notifies OnViewChange before the repaint is scheduled. The setters
  // return early on an unchanged value, so no notification fires then.
  if (OnViewChange) OnViewChange(this, 0);
  update();
}

void TImageEnView::SetZoom(double zoom)
{
  if (zoom == FZoom) return;
  FZoom = zoom;
  Changed();
}

void TImageEnView::SetViewX(int32_t x)
{
  if (x == FViewX) return;
  FViewX = x;
  Changed();
}

void TImageEnView::SetViewY(int32_t y)
{
  if (y == FViewY) return;
  FViewY = y;
  Changed();
}

int32_t TImageEnView::XScr2Bmp(int32_t x) const
{
  // Zoom is a percentage. At zoom 200 with FViewX 10, screen x 5 gives floor(15 * 100 / 200) = 7.
  // Flooring keeps negative positions left of the bitmap.
  return static_cast<int32_t>(std::floor((x + FViewX) * 100.0 / FZoom));
}
int32_t TImageEnView::YScr2Bmp(int32_t y) const
{
  return static_cast<int32_t>(std::floor((y + FViewY) * 100.0 / FZoom));
}
int32_t TImageEnView::XBmp2Scr(int32_t x) const
{
  // The inverse of XScr2Bmp: bitmap 7 at zoom 200 with FViewX 10 gives 14 - 10 = 4.
  return static_cast<int32_t>(std::lround(x * FZoom / 100.0)) - FViewX;
}
int32_t TImageEnView::YBmp2Scr(int32_t y) const
{
  return static_cast<int32_t>(std::lround(y * FZoom / 100.0)) - FViewY;
}

void TImageEnView::Update()
{
  // Repaints immediately, unlike the other methods here, which only schedule a repaint with
  // update().
  repaint();
}

void TImageEnView::Clear()
{
  // Clearing leaves a transparent 10x10 image, not a null one, so paintEvent still draws
  // something.
  QImage blank(10, 10, QImage::Format_ARGB32);
  blank.fill(Qt::transparent);
  FBitmap.Assign(blank);
  FileName.clear();
  update();
}

void TImageEnView::LoadFile(const QString& fileName)
{
  QFile f(fileName);
  // A file that cannot be opened throws EInOutError. Decoding errors are rethrown as Exception. In
  // both cases the bitmap and FileName stay unchanged.
  if (!f.open(QIODevice::ReadOnly)) throw EInOutError(QStringLiteral("Cannot open ") + fileName);
  try {
    FBitmap.Assign(LoadFromStream(f));
  } catch (const std::exception& e) {
    throw Exception(QString::fromUtf8(e.what()));
  }
  FileName = fileName;
  update();
}

void TImageEnView::Assign(const QImage& image, const QString& fileName)
{
  FBitmap.Assign(image);
  FileName = fileName;
  update();
}

void TImageEnView::paintEvent(QPaintEvent*)
{
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  const QImage& img = FBitmap.Image();
  if (!img.isNull()) {
    // Both corners go through XBmp2Scr/YBmp2Scr, so the drawn image lines up with the coordinate
    // mapping even after rounding.
    const QRect target(XBmp2Scr(0), YBmp2Scr(0), XBmp2Scr(img.width()) - XBmp2Scr(0),
                       YBmp2Scr(img.height()) - YBmp2Scr(0));
    p.drawImage(target, img);
  }
  if (OnDrawCanvas) OnDrawCanvas(this, p);
}

void TImageEnView::mousePressEvent(QMouseEvent* e)
{
  const QPoint pos = e->position().toPoint();
  if (OnMouseDown) OnMouseDown(e->button(), e->modifiers(), e->buttons(), pos.x(), pos.y());
}

void TImageEnView::mouseMoveEvent(QMouseEvent* e)
{
  const QPoint pos = e->position().toPoint();
  if (OnMouseMove) OnMouseMove(e->button(), e->modifiers(), e->buttons(), pos.x(), pos.y());
}

void TImageEnView::mouseReleaseEvent(QMouseEvent* e)
{
  const QPoint pos = e->position().toPoint();
  if (OnMouseUp) OnMouseUp(e->button(), e->modifiers(), e->buttons(), pos.x(), pos.y());
}

void TImageEnView::wheelEvent(QWheelEvent* e)
{
  // One wheel notch is 120 units. Smaller deltas, such as those from touchpads, give 0 steps,
  // which changes nothing because the setters ignore an unchanged value.
  const int steps = e->angleDelta().y() / 120;
  // With Ctrl each notch zooms by a factor of 1.25. Without it each notch scrolls by 40 pixels.
  if (e->modifiers() & Qt::ControlModifier)
    SetZoom(FZoom * std::pow(1.25, steps));
  else
    SetViewY(FViewY - steps * 40);
}

TSpinEdit::TSpinEdit(QWidget* parent) : QDoubleSpinBox(parent)
{
  // Whole numbers by default; SetRange may switch to one decimal.
  setDecimals(0);
  connect(this, &QDoubleSpinBox::valueChanged, this, [this] {
    if (OnChange) OnChange();
  });
}

void TSpinEdit::SetRange(double min, double max, double value)
{
  const QSignalBlocker block(this);
  // The value is clamped before setRange is called, and with signals blocked, so OnChange does not
  // fire during setup.
  if (value < min) value = min;
  if (value > max) value = max;
  // One decimal is shown only when the maximum itself is fractional.
  setDecimals(max != std::floor(max) ? 1 : 0);
  setRange(min, max);
  setValue(value);
}

void TSpinEdit::SetValue(double v, bool fireEvent)
{
  {
    const QSignalBlocker block(this);
    // The value is rounded with RoundEvenF under a signal blocker. OnChange fires only when
    // fireEvent asks for it, and then exactly once.
    setValue(RoundEvenF(v));
  }
  if (fireEvent && OnChange) OnChange();
}

TDialogs& Dialogs()
{
  // The instance is built on first use and shared for the life of the process.
  static TDialogs d{
      [](QWidget* parent, const QString& dir) {
        return QFileDialog::getOpenFileName(
            parent, QString(), dir,
            QStringLiteral("Images (*.jpg *.jpeg *.png *.bmp *.gif *.tif *.tiff *.webp)"));
      },
      [](QWidget* parent, const QString& dir, const QString& name, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, QString(), dir + QLatin1Char('/') + name,
                                            filter);
      },
      [](QWidget* parent, const QString& caption, const QString& text, const QStringList& buttons,
         int defaultButton) {
        QMessageBox box(parent);
        box.setWindowTitle(caption);
        box.setText(text);
        QList<QAbstractButton*> made;
        for (const QString& b : buttons) made << box.addButton(b, QMessageBox::AcceptRole);
        // defaultButton is 1-based, and values outside the range set no default.
        if (defaultButton >= 1 && defaultButton <= made.size())
          box.setDefaultButton(static_cast<QPushButton*>(made[defaultButton - 1]));
        box.exec();
        // Returns the 1-based index of the clicked button, or 0 when the box closed without one,
        // since indexOf gives -1.
        return static_cast<int>(made.indexOf(box.clickedButton()) + 1);
      },
      [](QWidget* parent, const QString& text) {
        QMessageBox::critical(parent, QStringLiteral("Error"), text, QMessageBox::Abort);
      }};
  return d;
}

} // namespace Brightloom::Interim
