// The document's edits: strokes and their dabs, undo, redo and the swap of the pair.
#include "app/Document.h"
#include "app/EditSink.h"
#include "app/Journal.h"
#include "imaging/CloneBrush.h"
#include "imaging/StrokePath.h"
#include "platform/History.h"
#include "platform/ImageIO.h"
#include <QRegion>
#include <algorithm>
#include <utility>

namespace Brightloom {

namespace {

// The target's pixels a dab can reach (its square within the image).
QRect ReachOf(const TDab& dab, QSize image)
{
  return DabReach(QPoint(dab.X, dab.Y), DabSize(dab.Size, dab.Feather, dab.Zoom).R, image);
}

} // namespace

TDab TDocument::Clamped(const TDab& dab) const
{
  const QSize size = FTarget.Image().size();
  if (size.isEmpty()) return dab;
  // In 64 bits: a radius of 2^31 - 1 and a pixel still fit, and every bound a clamped int32
  // lands on is one.
  const int64_t r = int64_t(DabSize(dab.Size, dab.Feather, dab.Zoom).R) + 1;
  TDab d = dab;
  d.X = int32_t(std::clamp<int64_t>(dab.X, -r, int64_t(size.width()) - 1 + r));
  d.Y = int32_t(std::clamp<int64_t>(dab.Y, -r, int64_t(size.height()) - 1 + r));
  return d;
}

void TDocument::BeginStroke()
{
  EndStroke();
  FStroking = true;
  FStrokeStep = false;
  FStrokeAt.reset();
}

QRect TDocument::Dab(const TDab& at)
{
  const TDab dab = Clamped(at);
  if (FSink && FStroking) FSink->Dabbed(dab, false);
  const QRect changed = DabQuietly(dab);
  if (!changed.isEmpty()) {
    emit TargetChanged(changed);
    UpdateDifferences(changed);
    Announce();
  }
  return changed;
}

QRect TDocument::StrokeTo(const TDab& at)
{
  if (!FStroking) return QRect();
  const TDab dab = Clamped(at);
  if (FSink) FSink->Dabbed(dab, true);
  const QPoint to(dab.X, dab.Y);
  // Only the dabs that can paint: the path to a far position costs what lies inside.
  const int32_t r = DabSize(dab.Size, dab.Feather, dab.Zoom).R;
  const std::vector<QPoint> path =
      FStrokeAt ? StrokeDabs(*FStrokeAt, to, r, StrokeClip(FTarget.Image().size(), r))
                : std::vector<QPoint>{to};
  // The dabs' squares, not the rectangle around them: a long diagonal move touches a thin band
  // of a large rectangle, and only the band is refreshed. Told also for the part painted
  // before an error.
  QRegion changed;
  const auto announce = [&] {
    if (changed.isEmpty()) return;
    for (const QRect& r : changed) {
      emit TargetChanged(r);
      UpdateDifferences(r);
    }
    Announce();
  };
  TDab d = dab;
  try {
    for (const QPoint& p : path) {
      d.X = p.x();
      d.Y = p.y();
      changed += DabQuietly(d);
    }
  } catch (...) {
    announce();
    throw;
  }
  // The next segment starts where this one was meant to end, whatever its clipped path laid.
  FStrokeAt = to;
  announce();
  return changed.boundingRect();
}

QRect TDocument::DabQuietly(const TDab& dab)
{
  if (!FStroking) return QRect();
  FStrokeAt = QPoint(dab.X, dab.Y);
  // A save in progress has the pair as it was; the brush waits for it.
  if (!CanPaint() || FSave || !BrushReady()) return QRect();
  // Once the stroke has its step nothing is left to decide: the dab goes straight on.
  if (FStrokeStep)
    return TransferBrush(BrushSource(), FTarget, dab.Size, dab.Feather, dab.Zoom, dab.X, dab.Y);
  // The dab is tried on a copy of what it can reach first: one off the image, or over pixels
  // that already match, leaves no history step and no modification behind.
  const QRect reach = ReachOf(dab, FTarget.Image().size());
  if (reach.isEmpty()) return QRect();
  if (DabOnCopy(dab, reach) == FTarget.Image().copy(reach)) return QRect();
  if (!FStrokeStep) {
    // The first change of a stroke: the whole stroke is one step back.
    FStrokeStep = true;
    FHistory->BeginStep();
  }
  return TransferBrush(BrushSource(), FTarget, dab.Size, dab.Feather, dab.Zoom, dab.X, dab.Y);
}

QImage TDocument::DabOnCopy(const TDab& dab, const QRect& reach)
{
  TIEBitmap trialSource(BrushSource().Image().copy(reach)), trial(FTarget.Image().copy(reach));
  TransferBrush(trialSource, trial, dab.Size, dab.Feather, dab.Zoom, dab.X - reach.x(),
                dab.Y - reach.y());
  return trial.Image();
}

TDabPreview TDocument::PreviewDab(const TDab& at)
{
  const TDab dab = Clamped(at);
  // What a dab would do now: none while the pair cannot be painted or a save holds it.
  if (!CanPaint() || FSave || !BrushReady()) return {};
  const QRect reach = ReachOf(dab, FTarget.Image().size());
  if (reach.isEmpty()) return {};
  return {DabOnCopy(dab, reach), reach};
}

void TDocument::EndStroke()
{
  if (FStroking && FSink) FSink->StrokeEnded(FStrokeStep);
  FStroking = false;
}

void TDocument::Undo()
{
  Step(&THistory::Undo);
}

void TDocument::Redo()
{
  Step(&THistory::Redo);
}

void TDocument::Step(QRegion (THistory::*move)())
{
  EndStroke();
  const bool undo = move == &THistory::Undo;
  if (undo ? FHistory->CanUndo() : FHistory->CanRedo()) {
    const QRegion changed = (*FHistory.*move)();
    // Only what the step put back is repainted and compared again.
    for (const QRect& r : changed) {
      emit TargetChanged(r);
      UpdateDifferences(r);
    }
    TJournalRecord r;
    r.Kind = undo ? rkUndo : rkRedo;
    Note(std::move(r));
  }
  Announce();
}

void TDocument::Swap()
{
  if (!CanSwap()) return;
  EndStroke();
  bool edited = Modified();
  const int shot = FShots.Chosen();
  FHistory->Reset(true);
  NewPair();
  if (shot == TShots::SourceShot) {
    const QImage source = FSource.Image();
    FSource.Assign(FTarget.Image());
    FTarget.Assign(source);
    std::swap(FSourceName, FTargetName);
    std::swap(FSourceType, FTargetType);
    std::swap(FSourceAfterPicture, FTargetAfterPicture);
    std::swap(FSourceEdited, edited);
    emit NewImage(sdSource);
  } else {
    QImage image = FTarget.Image();
    FShots.Exchange(shot, image, FTargetName, FTargetType, edited);
    FTarget.Assign(image);
    FTargetAfterPicture = AfterPictureLosses(image);
    // The view shows the old target now, in the place of the shot.
    ShotSourceReplaced();
    emit ShotsChanged();
  }
  if (edited) FHistory->MarkUnsaved();
  emit NewImage(sdTarget);
  RefreshDifferences();
  Announce();
  TJournalRecord swapped;
  swapped.Kind = shot == TShots::SourceShot ? rkSwap : rkShotSwap;
  swapped.Shot = shot;
  Note(std::move(swapped));
}

void TDocument::Retell()
{
  emit NewImage(sdSource);
  emit NewImage(sdTarget);
  emit PaintSourceChanged();
  emit ShotsChanged();
  emit DifferencesChanged(FTarget.Image().rect());
  // What Announce would have told is told whole; the history's record of it is spent.
  FHistory->TakeChanges();
  emit ModifiedChanged(Modified());
  emit CanUndoChanged(CanUndo());
  emit CanRedoChanged(CanRedo());
}

void TDocument::KeepHistoryTiles(bool on)
{
  FHistory->KeepTiles(on);
}

} // namespace Brightloom
