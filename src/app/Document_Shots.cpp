// The document's burst: shots added, removed, chosen and aligned, and the clean plate.
#include "app/Document.h"
#include "app/Document_File.h"
#include "app/EditSink.h"
#include "app/Journal.h"
#include "imaging/ImageEnFuncs.h"
#include "platform/ImageIO.h"
#include "support/Types.h"
#include <QCoreApplication>
#include <utility>

namespace Brightloom {

using namespace DocumentFile;

TTargetLoad TDocument::AddShot(const QString& fileName)
{
  if (!FHasSource || !FHasTarget)
    throw EInOutError(QCoreApplication::translate("Document", "Load a target image first."));
  return TakeShot(ReadShot(fileName, FTarget.Image()));
}

TShotRead TDocument::ReadShot(const QString& fileName, const QImage& target)
{
  TShotRead read;
  read.FileName = fileName;
  TTargetLoad& result = read.Found;
  const TFileIdentity before = StatFile(fileName);
  read.Image = ReadOfSize(fileName, TSize(target.width(), target.height()), result, read.FileType);
  if (read.Image.isNull()) return read;
  result.FileSize = TSize(read.Image.size());
  if (read.Image.size() != target.size()) {
    result.Kind = TTargetLoad::tlWrongSize;
    read.Image = QImage();
    return read;
  }
  // The journal names the shot by its file as it was read: one written meanwhile is not it.
  // Debt: the hash is the journal's need, made here because this is the read off the GUI
  // thread; a document without a keeper hashes it all the same.
  read.Identity = IdentifyFile(fileName);
  if (read.Identity.Size != before.Size || read.Identity.MTime != before.MTime)
    throw EInOutError(
        QCoreApplication::translate("Journal", "\"%1\" changed while it was read.").arg(fileName));
  // Compared with the target: a shot is of the scene the target is.
  const TIEBitmap kept(target), candidate(read.Image);
  result.Similarity = CompareImage(&kept, &candidate, rfBicubic);
  if (result.Similarity < SimilarEnough) result.Kind = TTargetLoad::tlNeedsConfirmation;
  return read;
}

TTargetLoad TDocument::TakeShot(TShotRead&& read)
{
  if (!FHasSource || !FHasTarget)
    throw EInOutError(QCoreApplication::translate("Document", "Load a target image first."));
  TTargetLoad result = read.Found;
  result.SourceSize = TSize(FTarget.Width(), FTarget.Height());
  if (read.Image.isNull()) return result;
  if (read.Image.size() != FTarget.Size()) {
    result.Kind = TTargetLoad::tlWrongSize;
    return result;
  }
  FPendingShot =
      TPending{read.Image, read.FileName, read.FileType, TIEBitmap(), false, read.Identity};
  if (result.Kind != TTargetLoad::tlNeedsConfirmation) ConfirmShot(true);
  return result;
}

bool TDocument::RemoveShot(int number)
{
  if (!FShots.Remove(number)) return false;
  ShotSourceReplaced();
  TJournalRecord r;
  r.Kind = rkShotRemoved;
  r.Shot = number;
  Note(std::move(r));
  emit ShotsChanged();
  return true;
}

bool TDocument::ChooseShot(int number)
{
  if (!ShotCount() || number == FShots.Chosen()) return number == FShots.Chosen();
  if (!FShots.Choose(number)) return false;
  ShotSourceReplaced();
  return true;
}

void TDocument::ShotSourceReplaced()
{
  const int chosen = FShots.Chosen();
  QImage image;
  std::optional<TGainField> gain;
  if (chosen == TShots::Plate)
    image = FShots.PlateImage(); // made from matched shots already
  else if (chosen != TShots::SourceShot) {
    const TShot& shot = FShots.At(chosen);
    image = shot.Aligned.isNull() ? shot.Image : shot.Aligned;
    if (FMatchBrightness && !shot.Aligned.isNull()) gain = shot.Gain;
  }
  // Shared, never copied: the brush only reads it. A stroke goes on while its source stays.
  if (image.cacheKey() == FShotSourceFrom && gain == FShotSourceGain) return;
  EndStroke();
  FShotSourceFrom = image.cacheKey();
  FShotSourceGain = gain;
  // Made against the target the shot was aligned to, not the one painted since: the copy
  // depends only on the shot, so a replay makes the very same one whenever it makes it.
  FShotSource.Assign(
      gain ? ApplyGainField(image, *gain, WorkingFormatOf(FTarget.Image()), FShotsTarget) : image);
  emit PaintSourceChanged();
  RefreshDifferences();
}

uint64_t TDocument::BeginShotWork()
{
  TJournalRecord r;
  r.Kind = rkShotsBegin;
  Note(std::move(r));
  FShotsTarget = FTarget.Image();
  return ++FShotWork;
}

bool TDocument::SetShotAlignment(uint64_t id, uint64_t pair, uint64_t work, const THomography& h,
                                 TWarpFilter filter, const QImage& aligned,
                                 const std::optional<TGainField>& gain)
{
  if (pair != FPair || work != FShotWork || aligned.size() != FTarget.Size()) return false;
  if (!FShots.SetAligned(id, h, filter, aligned, gain)) return false;
  for (TJournalRecord& r : FitRecords(FShots.NumberOf(id), h, filter, gain)) Note(std::move(r));
  ShotSourceReplaced();
  emit ShotsChanged();
  return true;
}

bool TDocument::SetShotRefused(uint64_t id, uint64_t pair, const QString& reason)
{
  if (pair != FPair || !FShots.SetRefused(id, reason)) return false;
  emit ShotsChanged();
  return true;
}

std::vector<TPlateShot> TDocument::PlateInputs() const
{
  std::vector<TPlateShot> inputs;
  if (!ShotCount() || !FShots.PlatePossible()) return inputs;
  // The source resampled by the plate itself when its transform is known; an aligned copy
  // made elsewhere is already in the target's frame, and so is the field found on it.
  const std::optional<TGainField> sourceGain = FMatchBrightness && FAligned ? FGain : std::nullopt;
  if (FAligned && FAlignedH)
    inputs.push_back({FSource.Image(), FAlignedH, sourceGain});
  else if (FAligned)
    inputs.push_back({FAligned->Image(), IdentityHomography, sourceGain});
  else // aligned for the plate alone, or not yet
    inputs.push_back(
        {FSource.Image(), FShots.SourceH(), FMatchBrightness ? FShots.SourceGain() : std::nullopt});
  for (int n = 2; n <= FShots.Count() + 1; ++n) {
    const TShot& shot = FShots.At(n);
    inputs.push_back({shot.Image, shot.H, FMatchBrightness ? shot.Gain : std::nullopt});
  }
  return inputs;
}

bool TDocument::PlateMatched() const
{
  if ((FAligned && FGain) || FShots.SourceGain()) return true;
  for (int n = 2; n <= FShots.Count() + 1; ++n)
    if (FShots.At(n).Gain) return true;
  return false;
}

void TDocument::PlateFieldsChanged()
{
  FShots.InputsChanged();
  ShotSourceReplaced();
  emit ShotsChanged();
}

bool TDocument::SetCleanPlate(const QImage& plate, uint64_t generation, uint64_t work)
{
  if (work != FShotWork || plate.size() != FTarget.Size() || !FShots.SetPlate(plate, generation))
    return false;
  TJournalRecord r;
  r.Kind = rkPlateTaken;
  Note(std::move(r));
  ShotSourceReplaced();
  emit ShotsChanged();
  return true;
}

void TDocument::ConfirmShot(bool accepted)
{
  TPending pending = std::exchange(FPendingShot, TPending());
  if (!accepted || pending.Image.isNull()) return;
  // The sink names the shot by its file as it was read; a file changed since is refused before
  // the shot is taken.
  const TFileIdentity identity =
      FSink ? FSink->ShotIdentity(pending.FileName, pending.Identity) : pending.Identity;
  FShots.Add(pending.Image, pending.FileName, pending.FileType, pending.Edited);
  if (FSink) {
    TJournalRecord r;
    r.Kind = rkShotAdded;
    r.Side = {pending.FileName, pending.FileType, QString(), identity};
    FSink->Note(std::move(r));
  }
  emit ShotsChanged();
}

uint64_t TDocument::AddShotImage(const QImage& image, const QString& fileName, int fileType,
                                 bool edited)
{
  FPendingShot = TPending{image, fileName, fileType, TIEBitmap(), edited, TFileIdentity()};
  ConfirmShot(true);
  return FShots.At(FShots.Count() + 1).Id;
}

void TDocument::SetSourceFit(const THomography& h, TWarpFilter filter)
{
  FShots.SetAligned(TShots::SourceId, h, filter, QImage());
  for (TJournalRecord& r : FitRecords(TShots::SourceShot, h, filter, std::nullopt))
    Note(std::move(r));
}

bool TDocument::SetShotLight(int number, const TGainField& gain)
{
  if (number < TShots::SourceShot || number > FShots.Count() + 1) return false;
  const uint64_t id = number == TShots::SourceShot ? TShots::SourceId : FShots.At(number).Id;
  if (!FShots.SetGain(id, gain)) return false;
  ShotSourceReplaced();
  TJournalRecord r;
  r.Kind = rkShotGain;
  r.Shot = number;
  r.Gain = gain;
  Note(std::move(r));
  return true;
}

void TDocument::RealignShotsToTarget()
{
  ++FShotWork;
  FShotsTarget = FTarget.Image();
  for (int n = 2; n <= FShots.Count() + 1; ++n) {
    const TShot& shot = FShots.At(n);
    if (!shot.H) continue;
    const THomography h = *shot.H;
    const TWarpFilter filter = shot.Filter;
    const std::optional<TGainField> gain = shot.Gain;
    FShots.SetAligned(shot.Id, h, filter, WarpToTarget(shot.Image, FTarget.Image(), h, filter),
                      gain);
  }
  ShotSourceReplaced();
  emit ShotsChanged();
}

} // namespace Brightloom
