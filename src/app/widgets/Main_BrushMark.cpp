// The brush mark on both views, the preview in it, and the strokes of the mouse.
#include "app/BrushMark.h"
#include "app/widgets/Main.h"
#include "imaging/CloneBrush.h"
#include "support/Types.h"
#include <QAction>
#include <QCheckBox>
#include <QPainter>
#include <QRegion>
#include <QScopeGuard>
#include <cmath>

namespace Brightloom {

int32_t TMainForm::Radius() const
{
  return Brightloom::Radius(BrushSize->Value());
}

int32_t TMainForm::Feather() const
{
  return Brightloom::Feather(BrushFeather->Value());
}

bool TMainForm::BuildBrushCache()
{
  QImage disc =
      BuildBrushImage(BrushSize->Value(), BrushTransparency->Value(), BrushColor->Color());
  if (disc.isNull()) return false;
  FBrushBMP = std::move(disc);
  return true;
}

void TMainForm::InvalidateBrushCache()
{
  FBrushBMP = QImage();
  RepaintMark();
}

TDab TMainForm::DabAt(int32_t bx, int32_t by) const
{
  return {BrushSize->Value(), BrushFeather->Value(), Source->Zoom(), bx, by};
}

bool TMainForm::PreviewsSource() const
{
  return PreviewSourceItem->isChecked() && DualBrushCondition();
}

QRect TMainForm::MarkRect() const
{
  if (!FBrushVisible || !FPointerOver) return QRect();
  // The outline is drawn a pixel outside the radius; one more for its rounding. Client
  // points and the control's range keep this far from overflow, so it cannot raise in a
  // mouse handler.
  const int r = int(std::ceil(BrushSize->Value())) + 2;
  return QRect(QPoint(FBrushX, FBrushY), QSize(1, 1)).adjusted(-r, -r, r, r);
}

void TMainForm::RepaintMark()
{
  const QRect now = MarkRect();
  for (TImageEnView* v : {Source, Target}) {
    v->viewport()->update(FMarkRect);
    v->viewport()->update(now);
  }
  FMarkRect = now;
}

void TMainForm::DrawPreview(QPainter& canvas, int32_t r)
{
  const TDabPreview preview =
      FDoc->PreviewDab(DabAt(Source->XScr2Bmp(FBrushX), Source->YScr2Bmp(FBrushY)));
  if (preview.IsEmpty()) return;
  canvas.save();
  const auto restore = qScopeGuard([&] { canvas.restore(); });
  canvas.setClipRegion(
      QRegion(QRect(CheckedSub(FBrushX, r), CheckedSub(FBrushY, r), CheckedAdd(CheckedMul(2, r), 1),
                    CheckedAdd(CheckedMul(2, r), 1)),
              QRegion::Ellipse),
      Qt::IntersectClip);
  Target->DrawPatch(canvas, preview.Image, preview.Rect.topLeft());
}

void TMainForm::DrawBrushCached(QPainter& canvas, int32_t cx, int32_t cy)
{
  if (FBrushBMP.isNull() && !BuildBrushCache()) return;
  const int32_t r = FBrushBMP.width() / 2;
  canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
  canvas.drawImage(QPoint(CheckedSub(cx, r), CheckedSub(cy, r)), FBrushBMP);
}

void TMainForm::DrawBrush(TImageEnView* v, QPainter& canvas)
{
  const TIEBitmap& image = v->Shown();
  // Nothing over a blank placeholder: there is no image to aim at.
  const bool real = v == Source ? FDoc->HasSource() : FDoc->HasTarget();
  if (!FBrushVisible || !FPointerOver || !real || image.IsEmpty()) return;
  const TEdgeRect imgR = TEdgeRect::Normalized(
      v->XBmp2Scr(0), v->YBmp2Scr(0), v->XBmp2Scr(image.Width()), v->YBmp2Scr(image.Height()));
  const int32_t r = Radius();
  const TEdgeRect brushR = BrushRect(FBrushX, FBrushY, r);
  if (imgR.Intersect(brushR).IsEmpty()) return;
  canvas.save();
  const auto restore = qScopeGuard([&] { canvas.restore(); });
  canvas.setClipRect(QRect(QPoint(imgR.Left, imgR.Top), QPoint(imgR.Right - 1, imgR.Bottom - 1)),
                     Qt::IntersectClip);
  // The target's mark shows what a dab here would leave instead of the tinted disc, and with
  // it how much is painted: only the outline is drawn over it.
  const bool preview = v == Target && PreviewSourceItem->isChecked();
  if (preview)
    DrawPreview(canvas, r);
  else
    DrawBrushCached(canvas, FBrushX, FBrushY);
  canvas.setPen(QPen(BrushColor->Color(), 0));
  canvas.setBrush(Qt::NoBrush);
  canvas.drawEllipse(QPoint(FBrushX, FBrushY), r, r);
  // Zoomed out, a dab paints less than the mark covers: show how much.
  const int32_t painted =
      PaintedOutlineRadius(BrushSize->Value(), BrushFeather->Value(), v->Zoom());
  if (painted > 0 && !preview) {
    canvas.setPen(QPen(BrushColor->Color(), 0, Qt::DashLine));
    canvas.drawEllipse(QPoint(FBrushX, FBrushY), painted, painted);
  }
}

bool TMainForm::DualBrushCondition() const
{
  return DualBrushes && !DualBrushes->isHidden() && DualBrushes->isEnabled() &&
         DualBrushes->isChecked();
}

namespace {
// Paint hooks run inside the views' paint cycle, where a message box would only bring the
// next paint: a mark that cannot be drawn is left out and reported to the debug channel.
template <typename F> void Painted(F&& draw)
{
  try {
    draw();
  } catch (const std::exception& e) {
    StdOutputDebugStr(QStringLiteral("Brush mark not drawn: ") + QString::fromUtf8(e.what()));
  }
}
} // namespace

void TMainForm::SourceDrawCanvas(TImageView*, QPainter& canvas)
{
  Painted([&] { DrawBrush(Source, canvas); });
}

void TMainForm::TargetDrawCanvas(TImageView*, QPainter& canvas)
{
  Painted([&] { DrawDifferences(canvas); });
  if (DualBrushCondition()) Painted([&] { DrawBrush(Target, canvas); });
}

void TMainForm::TransferBrushAt24(int32_t bx, int32_t by)
{
  FDoc->Dab(DabAt(bx, by));
}

void TMainForm::SourceMouseDown(Qt::MouseButton button, TShiftState, int32_t x, int32_t y)
{
  if (button != Qt::LeftButton) return;
  Handled([&] {
    SaveUndo();
    FBrushX = x;
    FBrushY = y;
    FBrushVisible = true;
    TransferBrushAt24(Source->XScr2Bmp(x), Source->YScr2Bmp(y));
    RepaintMark();
  });
}

void TMainForm::PointTo(int32_t x, int32_t y)
{
  FBrushX = x;
  FBrushY = y;
  FPointerOver = true;
  FPointerAt = QPoint(Source->XScr2Bmp(x), Source->YScr2Bmp(y));
  ShowStatus();
  if (FBrushVisible) RepaintMark();
}

void TMainForm::SourceMouseMove(Qt::MouseButtons buttons, int32_t x, int32_t y)
{
  PointTo(x, y);
  // The pointer is reported only now and then: the stroke lays its dabs along the way.
  if (FBrushVisible && Painting() && (buttons & Qt::LeftButton))
    Handled([&] { FDoc->StrokeTo(DabAt(FPointerAt->x(), FPointerAt->y())); });
}

void TMainForm::TargetMouseMove(int32_t x, int32_t y)
{
  // The views share zoom and scroll: the same client point is the same image pixel, and the
  // preview follows the pointer over the target as well. The target view paints nothing.
  if (PreviewSourceItem->isChecked()) PointTo(x, y);
}

void TMainForm::SourceMouseLeave()
{
  FPointerOver = false;
  RepaintMark();
  ShowStatus();
}

void TMainForm::SourceMouseUp(Qt::MouseButton button)
{
  if (button == Qt::LeftButton) FDoc->EndStroke();
}

void TMainForm::BrushSizeChange()
{
  TJvSpinEditHelper::SetRange(*BrushFeather, 0, BrushSize->Value() / 2, BrushFeather->Value());
  InvalidateBrushCache();
}

void TMainForm::BrushFeatherChange()
{
  InvalidateBrushCache();
}

void TMainForm::BrushColorChange()
{
  InvalidateBrushCache();
}

void TMainForm::BrushTransparencyChange()
{
  InvalidateBrushCache();
}

void TMainForm::DualBrushesClick()
{
  RepaintMark();
}

} // namespace Brightloom
