#include "app/Document.h"
#include "imaging/CloneBrush.h"
#include "imaging/ImageEnFuncs.h"
#include "imaging/StrokePath.h"
#include "platform/ImageIO.h"
#include "platform/UndoStore.h"
#include "support/Types.h"
#include <QFile>
#include <QRegion>

namespace Brightloom {

namespace {

// What a side shows before a file is loaded: a small blank image that views draw as empty.
QImage Placeholder()
{
  QImage image(10, 10, QImage::Format_BGR888);
  image.fill(Qt::white);
  return image;
}

// The decoded image and its file type; a clear error naming the file otherwise.
QImage ReadImage(const QString& fileName, int& fileType)
{
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EInOutError(
        QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
  try {
    fileType = ImageFormat(&file);
    return LoadFromStream(file, fileType);
  } catch (const EImageIOError& e) {
    throw EInOutError(QStringLiteral("Cannot load \"%1\". %2").arg(fileName, e.Message()));
  }
}

} // namespace

TDocument::TDocument(TWriter writer, QObject* parent)
    : QObject(parent), FWriter(writer ? std::move(writer) : TWriter(SaveToFile))
{
  FSource.Assign(Placeholder());
  FTarget.Assign(Placeholder());
  FHistory = std::make_unique<TUndoStore>(FTarget);
  FHistory->SetUndoLimit(UndoLimit);
  FState = FSavedState = NewState();
}

TDocument::~TDocument() = default;

bool TDocument::Modified() const
{
  return FHasTarget && FState != FSavedState;
}

bool TDocument::CanUndo() const
{
  return FHistory->CanUndo();
}

bool TDocument::CanRedo() const
{
  return FHistory->CanRedo();
}

int TDocument::UndoCount() const
{
  return FHistory->UndoCount();
}

int TDocument::RedoCount() const
{
  return FHistory->RedoCount();
}

bool TDocument::CanPaint() const
{
  return FHasSource && FHasTarget && FSource.Size() == FTarget.Size();
}

void TDocument::LoadSource(const QString& fileName)
{
  int type = 0;
  QImage image = ReadImage(fileName, type);
  EndStroke();
  FPending.reset();
  FSource.Assign(image);
  FSourceName = fileName;
  FSourceType = type;
  FHasSource = true;
  FSourceEdited = false;
  emit NewImage(sdSource);
  // The target belonged to the old source: it goes, with its history.
  SetTarget(Placeholder(), QString(), 0, false);
}

TTargetLoad TDocument::LoadTarget(const QString& fileName)
{
  if (!FHasSource) throw EInOutError(QStringLiteral("Load a source image first."));
  TTargetLoad result;
  result.SourceSize = TSize(FSource.Width(), FSource.Height());
  result.FileSize = ImageSize(fileName);
  if (!result.FileSize.EqualTo(result.SourceSize)) {
    result.Kind = TTargetLoad::tlWrongSize;
    return result;
  }
  int type = 0;
  QImage image = ReadImage(fileName, type);
  // The header may promise another size than the pixels have.
  if (image.size() != FSource.Size()) {
    result.FileSize = TSize(image.size());
    result.Kind = TTargetLoad::tlWrongSize;
    return result;
  }
  const TIEBitmap candidate(image);
  result.Similarity = CompareImage(&FSource, &candidate, rfBicubic);
  EndStroke();
  FPending = std::make_unique<TPending>(TPending{std::move(image), fileName, type});
  if (result.Similarity < SimilarEnough) {
    result.Kind = TTargetLoad::tlNeedsConfirmation;
    return result;
  }
  ConfirmTarget(true);
  return result;
}

void TDocument::ConfirmTarget(bool accepted)
{
  if (!FPending) return;
  const std::unique_ptr<TPending> pending = std::move(FPending);
  if (accepted)
    SetTarget(pending->Image, pending->FileName, pending->FileType, true);
  else
    SetTarget(Placeholder(), QString(), 0, false);
}

void TDocument::SetTarget(const QImage& image, const QString& fileName, int fileType, bool real)
{
  ClearHistory();
  FTarget.Assign(image);
  FTargetName = fileName;
  FTargetType = fileType;
  FHasTarget = real;
  FState = FSavedState = NewState();
  emit NewImage(sdTarget);
  Announce();
}

void TDocument::ClearHistory()
{
  FHistory->ClearAllUndo();
  FHistory->ClearAllRedo();
  FHistory->SetUndoLimit(UndoLimit);
  FUndoStates.clear();
  FRedoStates.clear();
}

void TDocument::BeginStroke()
{
  EndStroke();
  FStroking = true;
  FStrokeStep = false;
  FStrokeAt.reset();
}

QRect TDocument::Dab(const TDab& dab)
{
  const QRect changed = DabQuietly(dab);
  if (!changed.isEmpty()) {
    emit TargetChanged(changed);
    Announce();
  }
  return changed;
}

QRect TDocument::StrokeTo(const TDab& dab)
{
  if (!FStroking) return QRect();
  const QPoint to(dab.X, dab.Y);
  const std::vector<QPoint> path =
      FStrokeAt ? StrokeDabs(*FStrokeAt, to, DabSize(dab.Size, dab.Feather, dab.Zoom).R)
                : std::vector<QPoint>{to};
  // The dabs' squares, not the rectangle around them: a long diagonal move touches a thin band
  // of a large rectangle, and only the band is refreshed. Told also for the part painted
  // before an error.
  QRegion changed;
  const auto announce = [&] {
    if (changed.isEmpty()) return;
    for (const QRect& r : changed) emit TargetChanged(r);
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
  announce();
  return changed.boundingRect();
}

QRect TDocument::DabQuietly(const TDab& dab)
{
  if (!FStroking) return QRect();
  FStrokeAt = QPoint(dab.X, dab.Y);
  if (!CanPaint()) return QRect();
  // Once the stroke has its step nothing is left to decide: the dab goes straight on.
  if (FStrokeStep)
    return TransferBrushAt24(PaintSource(), FTarget, dab.Size, dab.Feather, dab.Zoom, dab.X, dab.Y);
  // The dab is tried on a copy of what it can reach first: one off the image, or over pixels
  // that already match, leaves no history step and no modification behind.
  const int32_t r = DabSize(dab.Size, dab.Feather, dab.Zoom).R;
  const QRect reach = QRect(QPoint(dab.X, dab.Y), QSize(1, 1))
                          .adjusted(-r, -r, r, r)
                          .intersected(FTarget.Image().rect());
  if (reach.isEmpty()) return QRect();
  const QImage before = FTarget.Image().copy(reach);
  TIEBitmap trialSource(PaintSource().Image().copy(reach)), trial(before);
  TransferBrushAt24(trialSource, trial, dab.Size, dab.Feather, dab.Zoom, dab.X - reach.x(),
                    dab.Y - reach.y());
  if (trial.Image() == before) return QRect();
  if (!FStrokeStep) {
    // The first change of a stroke: the whole stroke is one step back.
    FStrokeStep = true;
    FHistory->SaveUndo();
    FHistory->ClearAllRedo();
    FUndoStates.push_back(FState);
    // The store drops its oldest snapshots at the limit; their numbers go with them.
    while (FUndoStates.size() > size_t(FHistory->UndoCount())) FUndoStates.pop_front();
    FRedoStates.clear();
    FState = NewState();
  }
  return TransferBrushAt24(PaintSource(), FTarget, dab.Size, dab.Feather, dab.Zoom, dab.X, dab.Y);
}

void TDocument::EndStroke()
{
  FStroking = false;
}

void TDocument::Undo()
{
  Step(&TUndoStore::Undo, FUndoStates, FRedoStates);
}

void TDocument::Redo()
{
  Step(&TUndoStore::Redo, FRedoStates, FUndoStates);
}

void TDocument::Step(void (TUndoStore::*move)(), std::deque<uint64_t>& from,
                     std::deque<uint64_t>& to)
{
  EndStroke();
  if (!from.empty()) {
    (*FHistory.*move)();
    to.push_back(FState);
    FState = from.back();
    from.pop_back();
    emit TargetChanged(FTarget.Image().rect());
  }
  Announce();
}

void TDocument::Swap()
{
  if (!FHasSource || !FHasTarget) return;
  EndStroke();
  const bool targetEdited = Modified();
  ClearHistory();
  const QImage source = FSource.Image();
  FSource.Assign(FTarget.Image());
  FTarget.Assign(source);
  std::swap(FSourceName, FTargetName);
  std::swap(FSourceType, FTargetType);
  FState = NewState();
  FSavedState = FSourceEdited ? NeverSaved : FState;
  FSourceEdited = targetEdited;
  emit NewImage(sdSource);
  emit NewImage(sdTarget);
  Announce();
}

void TDocument::SaveTarget(const QString& fileName, int fileType)
{
  if (!FHasTarget) throw EInOutError(QStringLiteral("There is no target image to save."));
  EndStroke();
  try {
    FWriter(FTarget.Image(), fileName, fileType);
  } catch (const EImageIOError& e) {
    throw EInOutError(
        QStringLiteral("The target was not saved to \"%1\". %2").arg(fileName, e.Message()));
  }
  FTargetName = fileName;
  FTargetType = fileType;
  FSavedState = FState;
  Announce();
}

bool TDocument::SavedIfEdited(const std::function<TSaveAnswer()>& ask,
                              const std::function<bool()>& save)
{
  EndStroke();
  if (!Modified()) return true;
  if (ask() == TSaveAnswer::No) return true;
  return save() && !Modified();
}

void TDocument::Announce()
{
  const bool modified = Modified(), canUndo = CanUndo(), canRedo = CanRedo();
  if (modified != FShownModified) emit ModifiedChanged(FShownModified = modified);
  if (canUndo != FShownCanUndo) emit CanUndoChanged(FShownCanUndo = canUndo);
  if (canRedo != FShownCanRedo) emit CanRedoChanged(FShownCanRedo = canRedo);
}

} // namespace Brightloom
