#include "app/Document.h"
#include "imaging/CloneBrush.h"
#include "imaging/DifferenceMap.h"
#include "imaging/ImageEnFuncs.h"
#include "imaging/StrokePath.h"
#include "platform/ImageIO.h"
#include "platform/UndoStore.h"
#include "support/Types.h"
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegion>
#include <QStringList>
#include <QThread>

namespace Brightloom {

namespace {

// What a side shows before a file is loaded: a small blank image that views draw as empty.
QImage Placeholder()
{
  QImage image(10, 10, QImage::Format_BGR888);
  image.fill(Qt::white);
  return image;
}

QString NameOf(const QString& fileName)
{
  return QStringLiteral("\"%1\"").arg(fileName);
}

// Opens the file, or raises EInOutError with the reason a user can act on: a name that is
// not there, a folder, no right to read, nothing in it.
void OpenImageFile(QFile& file)
{
  const QFileInfo info(file.fileName());
  const QString name = NameOf(file.fileName());
  if (!info.exists())
    throw EInOutError(
        QCoreApplication::translate("Document", "Cannot open %1: the file does not exist")
            .arg(name));
  if (info.isDir())
    throw EInOutError(
        QCoreApplication::translate("Document", "Cannot open %1: it is a folder").arg(name));
  if (!file.open(QIODevice::ReadOnly))
    throw EInOutError(
        QCoreApplication::translate("Document", "Cannot open %1: %2")
            .arg(name, file.error() == QFileDevice::OpenError && !info.isReadable()
                           ? QCoreApplication::translate("Document", "permission denied")
                           : file.errorString()));
  if (file.size() == 0)
    throw EInOutError(
        QCoreApplication::translate("Document", "Cannot open %1: the file is empty").arg(name));
}

void CheckImageFile(const QString& fileName)
{
  QFile file(fileName);
  OpenImageFile(file);
}

// The decoded image, at the depth and with the alpha the file holds, and its file type; a clear
// error naming the file otherwise.
QImage ReadImage(const QString& fileName, int& fileType)
{
  QFile file(fileName);
  OpenImageFile(file);
  try {
    fileType = ImageFormat(&file);
    return LoadFromStream(file, fileType, nullptr, ldKeep);
  } catch (const EImageDamaged& e) {
    throw EInOutError(QCoreApplication::translate("Document", "%1 is damaged: %2")
                          .arg(NameOf(fileName), e.Detail()));
  } catch (const EImageIOError& e) {
    throw EInOutError(QCoreApplication::translate("Document", "Cannot load %1. %2")
                          .arg(NameOf(fileName), e.Message()));
  }
}

} // namespace

struct TDocument::TLoad
{
  TSide Side = sdSource;
  QString FileName;
  TTargetLoad Found;
  bool Decode = true; // false: the header already told the outcome
  bool Done = false;
  TIEBitmap Preview;
  std::unique_ptr<QThread> Worker;
  // Written by the worker.
  QImage Image;
  int FileType = 0;
  QString Error;
};

struct TDocument::TSave
{
  QString FileName;
  int FileType = 0;
  uint64_t State = 0; // the target's state the file holds
  uint64_t Pair = 0;
  bool Done = false;
  std::unique_ptr<QThread> Worker;
  // Written by the worker.
  QString Error;
};

TDocument::TDocument(TWriter writer, QObject* parent)
    : QObject(parent), FWriter(writer ? std::move(writer) : TWriter(SaveToFile))
{
  FSource.Assign(Placeholder());
  FTarget.Assign(Placeholder());
  FHistory = std::make_unique<TUndoStore>(FTarget);
  FHistory->SetUndoLimit(UndoLimit);
  FState = FSavedState = NewState();
}

TDocument::~TDocument()
{
  // The worker writes into the load; it must be done before the load goes.
  if (FLoad && FLoad->Worker) FLoad->Worker->wait();
  if (FSave) FSave->Worker->wait();
}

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
  return FHasSource && FHasTarget && !FLoad && FSource.Size() == FTarget.Size();
}

void TDocument::BeginLoad(TSide side, const QString& fileName)
{
  if (side == sdTarget && !FHasSource)
    throw EInOutError(QCoreApplication::translate("Document", "Load a source image first."));
  // One load at a time: a second one would make the first vanish without a word.
  if (FLoad)
    throw EInOutError(
        QCoreApplication::translate("Document", "%1 is still loading; %2 was not opened.")
            .arg(NameOf(FLoad->FileName), NameOf(fileName)));
  CheckImageFile(fileName);
  EndStroke();
  auto load = std::make_unique<TLoad>();
  load->Side = side;
  load->FileName = fileName;
  if (side == sdTarget) {
    load->Found.SourceSize = TSize(FSource.Width(), FSource.Height());
    load->Found.FileSize = ImageSize(fileName);
    // A header that tells no size is judged by the decoder, which says what is wrong.
    if (!load->Found.FileSize.IsEmpty() && !load->Found.FileSize.EqualTo(load->Found.SourceSize)) {
      load->Found.Kind = TTargetLoad::tlWrongSize;
      load->Decode = false;
      load->Done = true;
      FLoad = std::move(load);
      return;
    }
  }
  {
    // A failing preview is no error: the full decode reports what is wrong with the file.
    QFile file(fileName);
    try {
      if (file.open(QIODevice::ReadOnly)) load->Preview.Assign(LoadPreviewFromStream(file));
    } catch (const EImageIOError&) {
    }
  }
  TLoad* l = load.get();
  load->Worker.reset(QThread::create([l] {
    try {
      l->Image = ReadImage(l->FileName, l->FileType);
    } catch (const Exception& e) {
      l->Error = e.Message();
    } catch (const std::exception& e) {
      l->Error = QCoreApplication::translate("Document", "Cannot load \"%1\". %2")
                     .arg(l->FileName, QString::fromUtf8(e.what()));
    }
  }));
  // Finished is emitted on the worker's thread; the document hears of it on its own.
  const uint64_t number = ++FLoadNumber;
  connect(load->Worker.get(), &QThread::finished, this, [this, number] {
    if (!FLoad || FLoadNumber != number || FLoad->Done) return;
    FLoad->Done = true;
    emit LoadFinished();
  });
  FLoad = std::move(load);
  FLoad->Worker->start();
  if (!FLoad->Preview.IsEmpty()) emit NewImage(side);
}

QString TDocument::LoadingFileName() const
{
  return FLoad ? FLoad->FileName : QString();
}

bool TDocument::LoadDone() const
{
  return FLoad && FLoad->Done;
}

const TIEBitmap& TDocument::Shown(TSide side) const
{
  // A target waiting for the user's word is shown, so the user sees what the question is about.
  if (side == sdTarget && FPending) return FPending->Shown;
  if (ShowsPreview(side)) return FLoad->Preview;
  return side == sdSource ? FSource : FTarget;
}

bool TDocument::ShowsPreview(TSide side) const
{
  return FLoad && FLoad->Side == side && !FLoad->Preview.IsEmpty();
}

TTargetLoad TDocument::EndLoad()
{
  if (!FLoad) return TTargetLoad();
  if (FLoad->Worker) FLoad->Worker->wait();
  const std::unique_ptr<TLoad> load = std::move(FLoad);
  // The views leave the preview before it goes.
  if (!load->Preview.IsEmpty()) emit NewImage(load->Side);
  if (!load->Error.isEmpty()) throw EInOutError(load->Error);
  if (load->Side == sdSource) {
    TakeSource(load->Image, load->FileName, load->FileType);
    return TTargetLoad();
  }
  if (!load->Decode) return load->Found;
  return TakeTarget(load->Image, load->FileName, load->FileType);
}

void TDocument::LoadSource(const QString& fileName)
{
  int type = 0;
  const QImage image = ReadImage(fileName, type);
  TakeSource(image, fileName, type);
}

void TDocument::TakeSource(const QImage& image, const QString& fileName, int type)
{
  EndStroke();
  FPending.reset();
  NewPair();
  FSource.Assign(image);
  FSourceName = fileName;
  FSourceType = type;
  FSourceAfterPicture = AfterPictureLosses(image);
  FHasSource = true;
  FSourceEdited = false;
  emit NewImage(sdSource);
  // The target belonged to the old source: it goes, with its history.
  SetTarget(Placeholder(), QString(), 0, false);
}

TTargetLoad TDocument::LoadTarget(const QString& fileName)
{
  if (!FHasSource)
    throw EInOutError(QCoreApplication::translate("Document", "Load a source image first."));
  TTargetLoad result;
  result.SourceSize = TSize(FSource.Width(), FSource.Height());
  CheckImageFile(fileName);
  result.FileSize = ImageSize(fileName);
  if (!result.FileSize.IsEmpty() && !result.FileSize.EqualTo(result.SourceSize)) {
    result.Kind = TTargetLoad::tlWrongSize;
    return result;
  }
  int type = 0;
  const QImage image = ReadImage(fileName, type);
  return TakeTarget(image, fileName, type);
}

TTargetLoad TDocument::TakeTarget(const QImage& image, const QString& fileName, int type)
{
  TTargetLoad result;
  result.SourceSize = TSize(FSource.Width(), FSource.Height());
  result.FileSize = TSize(image.size());
  // The header may promise another size than the pixels have.
  if (image.size() != FSource.Size()) {
    result.Kind = TTargetLoad::tlWrongSize;
    return result;
  }
  const TIEBitmap candidate(image);
  result.Similarity = CompareImage(&FSource, &candidate, rfBicubic);
  EndStroke();
  FPending = std::make_unique<TPending>(TPending{image, fileName, type, candidate});
  if (result.Similarity < SimilarEnough) {
    result.Kind = TTargetLoad::tlNeedsConfirmation;
    emit NewImage(sdTarget);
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
  NewPair();
  FTarget.Assign(image);
  FTargetName = fileName;
  FTargetType = fileType;
  FTargetAfterPicture = AfterPictureLosses(image);
  FHasTarget = real;
  FState = FSavedState = NewState();
  emit NewImage(sdTarget);
  RefreshDifferences();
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
    UpdateDifferences(changed);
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
  announce();
  return changed.boundingRect();
}

QRect TDocument::DabQuietly(const TDab& dab)
{
  if (!FStroking) return QRect();
  FStrokeAt = QPoint(dab.X, dab.Y);
  // A save in progress has the pair as it was; the brush waits for it.
  if (!CanPaint() || FSave) return QRect();
  // Once the stroke has its step nothing is left to decide: the dab goes straight on.
  if (FStrokeStep)
    return TransferBrush(BrushSource(), FTarget, dab.Size, dab.Feather, dab.Zoom, dab.X, dab.Y);
  // The dab is tried on a copy of what it can reach first: one off the image, or over pixels
  // that already match, leaves no history step and no modification behind.
  const int32_t r = DabSize(dab.Size, dab.Feather, dab.Zoom).R;
  const QRect reach = QRect(QPoint(dab.X, dab.Y), QSize(1, 1))
                          .adjusted(-r, -r, r, r)
                          .intersected(FTarget.Image().rect());
  if (reach.isEmpty()) return QRect();
  const QImage before = FTarget.Image().copy(reach);
  TIEBitmap trialSource(BrushSource().Image().copy(reach)), trial(before);
  TransferBrush(trialSource, trial, dab.Size, dab.Feather, dab.Zoom, dab.X - reach.x(),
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
  return TransferBrush(BrushSource(), FTarget, dab.Size, dab.Feather, dab.Zoom, dab.X, dab.Y);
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

void TDocument::Step(QRegion (TUndoStore::*move)(), std::deque<uint64_t>& from,
                     std::deque<uint64_t>& to)
{
  EndStroke();
  if (!from.empty()) {
    const QRegion changed = (*FHistory.*move)();
    to.push_back(FState);
    FState = from.back();
    from.pop_back();
    // Only what the step put back is repainted and compared again.
    for (const QRect& r : changed) {
      emit TargetChanged(r);
      UpdateDifferences(r);
    }
  }
  Announce();
}

void TDocument::Swap()
{
  if (!FHasSource || !FHasTarget) return;
  EndStroke();
  const bool targetEdited = Modified();
  ClearHistory();
  NewPair();
  const QImage source = FSource.Image();
  FSource.Assign(FTarget.Image());
  FTarget.Assign(source);
  std::swap(FSourceName, FTargetName);
  std::swap(FSourceType, FTargetType);
  std::swap(FSourceAfterPicture, FTargetAfterPicture);
  FState = NewState();
  FSavedState = FSourceEdited ? NeverSaved : FState;
  FSourceEdited = targetEdited;
  emit NewImage(sdSource);
  emit NewImage(sdTarget);
  RefreshDifferences();
  Announce();
}

void TDocument::SaveTarget(const QString& fileName, int fileType)
{
  BeginSave(fileName, fileType);
  EndSave();
}

void TDocument::BeginSave(const QString& fileName, int fileType)
{
  if (!FHasTarget)
    throw EInOutError(QCoreApplication::translate("Document", "There is no target image to save."));
  EndStroke();
  EndSave(); // one file at a time
  auto save = std::make_unique<TSave>();
  save->FileName = fileName;
  save->FileType = fileType;
  save->State = FState;
  save->Pair = FPair;
  TSave* s = save.get();
  // The snapshot shares the target's pixels; a change to the target meanwhile copies them.
  save->Worker.reset(QThread::create([s, image = FTarget.Image(), writer = FWriter] {
    try {
      writer(image, s->FileName, s->FileType);
    } catch (const EImageIOError& e) {
      s->Error = e.Message();
    } catch (const std::exception& e) {
      s->Error = QString::fromUtf8(e.what());
    }
  }));
  const uint64_t number = ++FSaveNumber;
  connect(save->Worker.get(), &QThread::finished, this, [this, number] {
    if (!FSave || FSaveNumber != number || FSave->Done) return;
    FSave->Done = true;
    emit SaveFinished();
  });
  FSave = std::move(save);
  FSave->Worker->start();
}

bool TDocument::SaveDone() const
{
  return FSave && FSave->Done;
}

void TDocument::EndSave()
{
  if (!FSave) return;
  FSave->Worker->wait();
  const std::unique_ptr<TSave> save = std::move(FSave);
  if (!save->Error.isEmpty())
    throw EInOutError(
        QCoreApplication::translate("Document", "The target was not saved to \"%1\". %2")
            .arg(save->FileName, save->Error));
  // A pair replaced meanwhile has nothing to do with the file written.
  if (save->Pair != FPair) return;
  FTargetName = save->FileName;
  FTargetType = save->FileType;
  // The new file holds the picture only: there is nothing more to lose.
  FTargetAfterPicture = slNone;
  FSavedState = save->State;
  Announce();
}

int TDocument::TargetSaveLosses(int fileType) const
{
  return FHasTarget ? SaveLosses(FTarget.Image(), fileType) | FTargetAfterPicture : slNone;
}

QString SaveLossesText(int losses, int fileType)
{
  QStringList lost;
  if (losses & slAlpha) lost << QCoreApplication::translate("Document", "the transparency");
  if (losses & slDepth)
    lost << QCoreApplication::translate("Document", "the 16 bits per channel (it keeps 8)");
  if (losses & slProfile) lost << QCoreApplication::translate("Document", "the colour profile");
  QString text;
  if (!lost.isEmpty()) {
    const QString last = lost.takeLast();
    const QString what = lost.isEmpty()
                             ? last
                             : lost.join(QStringLiteral(", ")) +
                                   QCoreApplication::translate("Document", " and ") + last;
    text = QCoreApplication::translate(
               "Document", "A %1 file cannot hold %2 of this image: saved in it, they are lost. ")
               .arg(QString::fromLatin1(FormatOfFileType(fileType)).toUpper(), what);
  }
  if (losses & slAfterPicture)
    text += QCoreApplication::translate(
                "Document", "%1 after the picture is not kept: the saved file holds the picture "
                            "only. ")
                .arg(losses & slMotion
                         ? QCoreApplication::translate("Document", "The motion part (video)")
                         : QCoreApplication::translate("Document", "The data"));
  if (text.isEmpty()) return QString();
  return text + QCoreApplication::translate("Document", "Save anyway?");
}

bool TDocument::SavedIfEdited(const std::function<TSaveAnswer()>& ask,
                              const std::function<bool()>& save)
{
  EndStroke();
  if (!Modified()) return true;
  if (ask() == TSaveAnswer::No) return true;
  return save() && !Modified();
}

void TDocument::NewPair()
{
  ++FPair;
  const bool used = UsesAlignedSource() || FMatched;
  FAligned.reset();
  FUseAligned = false;
  FGain.reset();
  FMatched.reset();
  if (used) emit PaintSourceChanged();
}

void TDocument::Rematch(const QImage& matched, qint64 matchedFrom)
{
  FMatched.reset(); // the old copy goes before the new one is made
  if (!FMatchBrightness || !FGain) return;
  // At the target's depth, so that the brush copies its pixels without a conversion.
  const QImage& from = UnmatchedSource().Image();
  const QImage::Format format = WorkingFormatOf(FTarget.Image());
  const bool made = !matched.isNull() && matchedFrom == from.cacheKey() &&
                    matched.size() == FTarget.Size() && matched.format() == format;
  FMatched = std::make_unique<TIEBitmap>(
      made ? matched : ApplyGainField(from, *FGain, format, FTarget.Image()));
}

void TDocument::PaintSourceReplaced(const QImage& matched, qint64 matchedFrom)
{
  EndStroke();
  Rematch(matched, matchedFrom);
  emit PaintSourceChanged();
  RefreshDifferences();
}

bool TDocument::SetBrightnessMatch(const TGainField& field, uint64_t pair, const QImage& matched,
                                   qint64 matchedFrom)
{
  if (pair != FPair || !CanPaint()) return false;
  if (FGain == field) return true;
  FGain = field;
  if (FMatchBrightness) PaintSourceReplaced(matched, matchedFrom);
  return true;
}

void TDocument::MatchBrightness(bool on)
{
  if (on == FMatchBrightness) return;
  FMatchBrightness = on;
  if (FGain) PaintSourceReplaced();
}

bool TDocument::SetAlignedSource(const QImage& aligned, uint64_t pair)
{
  if (pair != FPair || !CanPaint() || aligned.size() != FTarget.Size()) return false;
  // At the target's depth, so that the brush copies its pixels without a conversion.
  FAligned = std::make_unique<TIEBitmap>(aligned.format() == FTarget.Image().format()
                                             ? aligned
                                             : aligned.convertToFormat(FTarget.Image().format()));
  FUseAligned = true;
  PaintSourceReplaced();
  return true;
}

void TDocument::UseAlignedSource(bool on)
{
  if (!FAligned || on == FUseAligned) return;
  FUseAligned = on;
  PaintSourceReplaced();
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
  FDifferences = FTrackDifferences && CanPaint()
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

void TDocument::Announce()
{
  const bool modified = Modified(), canUndo = CanUndo(), canRedo = CanRedo();
  if (modified != FShownModified) emit ModifiedChanged(FShownModified = modified);
  if (canUndo != FShownCanUndo) emit CanUndoChanged(FShownCanUndo = canUndo);
  if (canRedo != FShownCanRedo) emit CanRedoChanged(FShownCanRedo = canRedo);
}

} // namespace Brightloom
