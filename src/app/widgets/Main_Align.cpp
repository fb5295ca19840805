// The alignment of the source to the target, the brightness match and the difference marks.
#include "app/DifferenceMarks.h"
#include "app/widgets/Main.h"
#include "app/widgets/Main_Shared.h"
#include "imaging/Align.h"
#include "settings/IniFiles.h"
#include "support/widgets/Prompts.h"
#include <QAction>
#include <QApplication>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QStatusBar>

namespace Brightloom {

using MainParts::Config;
using MainParts::Named;

void TMainForm::BindAlignment()
{
  eDITmENU->addSeparator();
  AlignItem = Named(eDITmENU->addAction(tr("Align Source to Target")), "AlignItem");
  AlignItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  AlignItem->setCheckable(true);
  DifferencesItem = Named(eDITmENU->addAction(tr("Show Differences")), "DifferencesItem");
  DifferencesItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  DifferencesItem->setCheckable(true);
  // Esc stops an alignment; the action takes the key only while one runs.
  FCancelAlign = new QAction(this);
  FCancelAlign->setShortcut(QKeySequence(Qt::Key_Escape));
  FCancelAlign->setEnabled(false);
  MatchBrightnessItem = Named(eDITmENU->addAction(tr("Match Brightness")), "MatchBrightnessItem");
  MatchBrightnessItem->setCheckable(true);
  MatchBrightnessItem->setChecked(true);
  for (QAction* a : {AlignItem, DifferencesItem, MatchBrightnessItem, FCancelAlign}) addAction(a);
  FAlignJob = std::make_unique<TAlignJob>();
  FGainJob = std::make_unique<TGainJob>();
  FDoc->MatchBrightness(true);
  connect(MatchBrightnessItem, &QAction::triggered, this, &TMainForm::MatchBrightnessItemClick);
  connect(FGainJob.get(), &TGainJob::Finished, this,
          [this](const TGainJob::TResult& r) { Handled([&] { MatchFinished(r); }); });
  connect(AlignItem, &QAction::triggered, this, &TMainForm::AlignItemClick);
  connect(DifferencesItem, &QAction::triggered, this, &TMainForm::DifferencesItemClick);
  connect(FCancelAlign, &QAction::triggered, this, &TMainForm::CancelAlign);
  connect(FAlignJob.get(), &TAlignJob::Finished, this,
          [this](const TAlignJob::TResult& r) { Handled([&] { AlignFinished(r); }); });
  statusBar(); // there from the start, so that the first message does not move the views
  TDocument* d = FDoc.get();
  connect(d, &TDocument::PaintSourceChanged, this, [this] {
    Handled([this] {
      // The view stays where it was: the aligned source shares the target's frame.
      const double zoom = Source->Zoom();
      const int x = Source->ViewX(), y = Source->ViewY();
      Source->ShowBitmap(FDoc->PaintSource(), !FDoc->HasSource());
      Source->SetZoom(zoom);
      Source->SetViewXY(x, y);
      ShowAlignment();
      // The preview paints from the other image now.
      RepaintMark();
    });
  });
  connect(d, &TDocument::DifferencesChanged, this,
          [this](const QRect& r) { Target->UpdateRect(r); });
  connect(d, &TDocument::NewImage, this, [this](TDocument::TSide side) {
    Handled([&] {
      ShowAlignment();
      // What the status line said of the old pair no longer holds.
      if (side == TDocument::sdTarget) statusBar()->clearMessage();
      // How far apart a new pair is, told in the status line when it is worth aligning.
      if (side == TDocument::sdTarget && FDoc->CanPaint()) {
        // Replaces an alignment of the old pair, whose result then never comes.
        SetBusy(false);
        FAlignJob->Start(TAlignJob::akEstimate, FDoc->Source().Image(), FDoc->Target().Image(),
                         FDoc->Pair());
        StartMatching();
      } else if (!FDoc->CanPaint()) {
        FAlignJob->Cancel();
        FGainJob->Cancel();
      }
    });
  });
  ShowAlignment();
}

void TMainForm::ShowAlignment()
{
  AlignItem->setEnabled(FDoc->CanPaint());
  AlignItem->setChecked(FDoc->UsesAlignedSource());
  DifferencesItem->setEnabled(FDoc->CanPaint());
  MatchBrightnessItem->setEnabled(FDoc->CanPaint());
  ShowEditMenu();
}

void TMainForm::ShowEditMenu()
{
  eDITmENU->menuAction()->setEnabled(AlignItem->isEnabled() || UndoItem->isEnabled() ||
                                     RedoItem->isEnabled());
}

bool TMainForm::Aligning() const
{
  return FAlignJob->Running() && FAlignJob->Kind() == TAlignJob::akAlign;
}

void TMainForm::SetBusy(bool busy)
{
  if (busy == FBusy) return;
  FBusy = busy;
  FCancelAlign->setEnabled(busy);
  if (busy)
    QApplication::setOverrideCursor(Qt::BusyCursor);
  else
    QApplication::restoreOverrideCursor();
}

void TMainForm::AlignItemClick()
{
  Handled([this] {
    // The tick follows the document: it shows only once the aligned source is there.
    const auto shown = qScopeGuard([this] { ShowAlignment(); });
    if (Aligning()) {
      CancelAlign();
    } else if (FDoc->UsesAlignedSource()) {
      FDoc->UseAlignedSource(false);
      statusBar()->showMessage(tr("Painting from the source as loaded."));
    } else if (FDoc->HasAlignedSource()) {
      // Made for this pair already: back at once.
      FDoc->UseAlignedSource(true);
      statusBar()->showMessage(tr("Painting from the aligned source."));
    } else if (FDoc->CanPaint()) {
      FDoc->BeginAlignment();
      FAlignJob->Start(TAlignJob::akAlign, FDoc->Source().Image(), FDoc->Target().Image(),
                       FDoc->Pair());
      SetBusy(true);
      statusBar()->showMessage(tr("Aligning the source to the target... (Esc stops)"));
    }
  });
}

void TMainForm::CancelAlign()
{
  if (Aligning()) FAlignJob->Cancel();
}

void TMainForm::AlignFinished(const TAlignJob::TResult& r)
{
  if (r.Kind == TAlignJob::akEstimate) {
    // Only a reliable estimate of the pair still shown is worth a word.
    const TAlignment& a = r.Alignment;
    if (r.Pair != FDoc->Pair() || !a.Valid || FDoc->HasAlignedSource()) return;
    const double shift = CornerShift(a.H, FDoc->Target().Size());
    if (shift > 1.0)
      statusBar()->showMessage(
          tr("The photos are %1 px apart: Edit > Align Source to Target (Ctrl+L) lines them up.")
              .arg(QLocale().toString(shift, 'f', 1)));
    return;
  }
  SetBusy(false);
  statusBar()->clearMessage();
  if (r.Pair != FDoc->Pair()) return; // the images were replaced meanwhile
  if (r.Alignment.Cancelled) {
    statusBar()->showMessage(tr("Alignment stopped; nothing changed."));
    return;
  }
  if (!r.Error.isEmpty()) throw EInOutError(tr("The source could not be aligned. %1").arg(r.Error));
  if (!r.Alignment.Valid) {
    Information(tr("The source cannot be aligned to the target; nothing was changed.\n\n%1")
                    .arg(r.Alignment.Reason));
    return;
  }
  // The light is measured again where the photos now lie over each other.
  if (FDoc->SetAlignedSource(r.Aligned, r.Pair, r.Alignment.H, TWarpFilter::Bicubic))
    StartMatching();
  statusBar()->showMessage(
      tr("Source aligned to the target (it was %1 px off).")
          .arg(QLocale().toString(CornerShift(r.Alignment.H, FDoc->Target().Size()), 'f', 1)));
}

void TMainForm::DifferencesItemClick()
{
  Handled([this] {
    const auto shown =
        qScopeGuard([this] { DifferencesItem->setChecked(FDoc->TrackingDifferences()); });
    FDoc->TrackDifferences(DifferencesItem->isChecked());
  });
}

void TMainForm::MatchBrightnessItemClick()
{
  Handled([this] {
    const bool on = MatchBrightnessItem->isChecked();
    FIni->WriteBool(Config, QStringLiteral("MatchBrightness"), on);
    FDoc->MatchBrightness(on);
    if (on && !FDoc->BrightnessMatch()) StartMatching();
  });
}

void TMainForm::StartMatching()
{
  if (!FDoc->MatchingBrightness() || !FDoc->CanPaint()) return;
  FGainJob->Start(FDoc->UnmatchedSource().Image(), FDoc->Target().Image(), FDoc->Pair());
}

void TMainForm::MatchFinished(const TGainJob::TResult& r)
{
  if (r.Pair != FDoc->Pair()) return; // the images were replaced meanwhile
  // Painting goes on from the source as it is: a word in the status line is enough.
  if (!r.Error.isEmpty())
    statusBar()->showMessage(tr("Brightness not matched: %1").arg(r.Error));
  else if (!r.Estimate.Valid)
    statusBar()->showMessage(tr("Brightness not matched: %1").arg(r.Estimate.Reason));
  else
    FDoc->SetBrightnessMatch(r.Estimate.Field, r.Pair, r.Matched, r.MatchedFrom, r.KeptFrom);
}

void TMainForm::DrawDifferences(QPainter& canvas)
{
  const QImage& mask = FDoc->Differences();
  if (mask.isNull()) return;
  const QRect onScreen(
      QPoint(Target->XBmp2Scr(0), Target->YBmp2Scr(0)),
      QPoint(Target->XBmp2Scr(mask.width()) - 1, Target->YBmp2Scr(mask.height()) - 1));
  const QRect exposed =
      canvas.hasClipping() ? canvas.clipBoundingRect().toAlignedRect() : Target->viewport()->rect();
  const QImage marks = DifferenceMarks(mask, onScreen, exposed, BrushColor->Color());
  if (marks.isNull()) return;
  canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
  canvas.drawImage((exposed & onScreen).topLeft(), marks);
}

} // namespace Brightloom
