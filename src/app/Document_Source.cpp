// What the brush paints from: the aligned source, the brightness match, and the mask of where
// it differs from the target.
#include "app/Document.h"
#include "app/EditSink.h"
#include "app/Journal.h"
#include "imaging/DifferenceMap.h"
#include "imaging/ImageEnFuncs.h"
#include "platform/ImageIO.h"
#include <utility>

namespace Brightloom {

void TDocument::Rematch(const QImage& matched, qint64 matchedFrom, qint64 keptFrom)
{
  FMatched.reset(); // the old copy goes before the new one is made
  if (!FMatchBrightness || !FGain) return;
  // At the target's depth, so that the brush copies its pixels without a conversion.
  const QImage& from = UnmatchedSource().Image();
  const QImage::Format format = WorkingFormatOf(FTarget.Image());
  // The copy keeps the pixels the target shares with the source: made against another target
  // than this one, it would differ from the copy a replay of the journal makes here.
  const bool made = !matched.isNull() && matchedFrom == from.cacheKey() &&
                    keptFrom == FTarget.Image().cacheKey() && matched.size() == FTarget.Size() &&
                    matched.format() == format;
  FMatched = std::make_unique<TIEBitmap>(
      made ? matched : ApplyGainField(from, *FGain, format, FTarget.Image()));
}

void TDocument::PaintSourceReplaced(const QImage& matched, qint64 matchedFrom, qint64 keptFrom)
{
  EndStroke();
  Rematch(matched, matchedFrom, keptFrom);
  emit PaintSourceChanged();
  RefreshDifferences();
}

bool TDocument::SetBrightnessMatch(const TGainField& field, uint64_t pair, const QImage& matched,
                                   qint64 matchedFrom, qint64 keptFrom)
{
  if (pair != FPair || !CanPaint()) return false;
  if (FGain == field) return true;
  FGain = field;
  if (FMatchBrightness) {
    PaintSourceReplaced(matched, matchedFrom, keptFrom);
    // The aligned source takes part in the plate with its field.
    if (FAligned && FShots.Count()) PlateFieldsChanged();
  }
  TJournalRecord r;
  r.Kind = rkGainField;
  r.Gain = field;
  Note(std::move(r));
  return true;
}

void TDocument::MatchBrightness(bool on)
{
  if (on == FMatchBrightness) return;
  FMatchBrightness = on;
  if (FGain) PaintSourceReplaced();
  if (FShots.Count()) {
    // The shot painted from is matched or no longer, and the plate made from matched shots.
    if (PlateMatched()) PlateFieldsChanged();
    ShotSourceReplaced();
  }
  // Only a pair's journal records it; a journal's start is followed by the match as it is then.
  if (!FHasSource || !FHasTarget) return;
  TJournalRecord r;
  r.Kind = rkMatch;
  r.On = on;
  Note(std::move(r));
}

bool TDocument::SetAlignedSource(const QImage& aligned, uint64_t pair)
{
  if (!TakeAligned(aligned, pair)) return false;
  // Without the numbers it was made with, only the image itself can be kept.
  if (FSink) FSink->Started();
  return true;
}

bool TDocument::TakeAligned(const QImage& aligned, uint64_t pair,
                            const std::optional<THomography>& h)
{
  if (pair != FPair || !CanPaint() || aligned.size() != FTarget.Size()) return false;
  FAlignedH = h;
  // At the target's depth, so that the brush copies its pixels without a conversion.
  FAligned = std::make_unique<TIEBitmap>(aligned.format() == FTarget.Image().format()
                                             ? aligned
                                             : aligned.convertToFormat(FTarget.Image().format()));
  FUseAligned = true;
  PaintSourceReplaced();
  // The source is shot 1 of the plate: it now takes part, or in its new place.
  if (FShots.Count()) {
    FShots.InputsChanged();
    ShotSourceReplaced();
    emit ShotsChanged();
  }
  return true;
}

void TDocument::UseAlignedSource(bool on)
{
  if (!FAligned || on == FUseAligned) return;
  FUseAligned = on;
  PaintSourceReplaced();
  TJournalRecord use;
  use.Kind = rkUseAligned;
  use.On = on;
  Note(std::move(use));
}

void TDocument::TrackDifferences(bool on)
{
  if (on == FTrackDifferences) return;
  FTrackDifferences = on;
  RefreshDifferences();
}

void TDocument::RefreshDifferences()
{
  const bool had = !FDifferences.isNull();
  FDifferences = FTrackDifferences && CanPaint() && BrushReady()
                     ? DifferenceMap(PaintSource().Image(), FTarget.Image())
                     : QImage();
  if (had || !FDifferences.isNull()) emit DifferencesChanged(FTarget.Image().rect());
}

void TDocument::UpdateDifferences(const QRect& changed)
{
  if (FDifferences.isNull()) return;
  const QRect r =
      UpdateDifferenceMap(FDifferences, PaintSource().Image(), FTarget.Image(), changed);
  if (!r.isEmpty()) emit DifferencesChanged(r);
}

void TDocument::BeginAlignment()
{
  TJournalRecord r;
  r.Kind = rkAlignBegin;
  Note(std::move(r));
}

bool TDocument::SetAlignedSource(const QImage& aligned, uint64_t pair, const THomography& h,
                                 TWarpFilter filter)
{
  if (!TakeAligned(aligned, pair, h)) return false;
  // Without a BeginAlignment noted since the start the sink starts again from the images.
  TJournalRecord r;
  r.Kind = rkAlignTaken;
  r.H = h;
  r.Filter = filter == TWarpFilter::Lanczos ? 1 : 0;
  Note(std::move(r));
  return true;
}

void TDocument::RematchToTarget()
{
  if (!FMatched) return;
  Rematch(QImage(), 0, 0);
  emit PaintSourceChanged();
  RefreshDifferences();
}

} // namespace Brightloom
