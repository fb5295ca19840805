#include "app/Document.h"
#include "app/EditSink.h"
#include "app/Journal.h"
#include "imaging/CloneBrush.h"
#include "imaging/DifferenceMap.h"
#include "imaging/ImageEnFuncs.h"
#include "imaging/StrokePath.h"
#include "platform/History.h"
#include "platform/ImageIO.h"
#include "support/Types.h"
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegion>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <utility>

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

// Reads a file that must be Size big, the size checked from the header first, so that a file of
// another size is not decoded. Result gets its size and tlWrongSize when it is another; the
// image is null then.
QImage ReadOfSize(const QString& fileName, const TSize& size, TTargetLoad& result, int& fileType)
{
  result.SourceSize = size;
  CheckImageFile(fileName);
  result.FileSize = ImageSize(fileName);
  if (!result.FileSize.IsEmpty() && !result.FileSize.EqualTo(size)) {
    result.Kind = TTargetLoad::tlWrongSize;
    return QImage();
  }
  return ReadImage(fileName, fileType);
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
  FHistory = std::make_unique<THistory>(FTarget, UndoLimit);
}

TDocument::~TDocument()
{
  // The worker writes into the load; it must be done before the load goes.
  if (FLoad && FLoad->Worker) FLoad->Worker->wait();
  if (FSave) FSave->Worker->wait();
  // An orderly end: the pair's edits were saved or let go.
  if (FSink) FSink->Ended();
}

bool TDocument::Modified() const
{
  return FHasTarget && FHistory->Modified();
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
  if (FSink) FSink->Ended();
  FPending.reset();
  NewPair();
  FSource.Assign(image);
  FSourceName = fileName;
  FSourceType = type;
  FSourceAfterPicture = AfterPictureLosses(image);
  FHasSource = true;
  FSourceEdited = false;
  if (FSink) FSink->OriginChanged(sdSource, true);
  emit NewImage(sdSource);
  // The target belonged to the old source: it goes, with its history.
  SetTarget(Placeholder(), QString(), 0, false);
}

TTargetLoad TDocument::LoadTarget(const QString& fileName)
{
  if (!FHasSource)
    throw EInOutError(QCoreApplication::translate("Document", "Load a source image first."));
  TTargetLoad result;
  int type = 0;
  const QImage image = ReadOfSize(fileName, TSize(FSource.Width(), FSource.Height()), result, type);
  return image.isNull() ? result : TakeTarget(image, fileName, type);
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
  // Before the image is replaced: the old steps keep nothing of it.
  FHistory->Reset(true);
  // The shots were of the old target's scene.
  FPendingShot = TPending();
  if (FShots.Count() || PaintsFromShot()) {
    FShots.Clear();
    FShotsTarget = QImage();
    ShotSourceReplaced();
    emit ShotsChanged();
  }
  NewPair();
  FTarget.Assign(image);
  FTargetName = fileName;
  FTargetType = fileType;
  FTargetAfterPicture = AfterPictureLosses(image);
  FHasTarget = real;
  if (FSink) FSink->OriginChanged(sdTarget, real);
  emit NewImage(sdTarget);
  RefreshDifferences();
  Announce();
  if (FSink) real ? FSink->Started() : FSink->Ended();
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
  if (FSink && FStroking) FSink->Dabbed(dab, false);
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
  if (FSink) FSink->Dabbed(dab, true);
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
  if (!CanPaint() || FSave || !BrushReady()) return QRect();
  // Once the stroke has its step nothing is left to decide: the dab goes straight on.
  if (FStrokeStep)
    return TransferBrush(BrushSource(), FTarget, dab.Size, dab.Feather, dab.Zoom, dab.X, dab.Y);
  // The dab is tried on a copy of what it can reach first: one off the image, or over pixels
  // that already match, leaves no history step and no modification behind.
  const QRect reach = DabReach(dab);
  if (reach.isEmpty()) return QRect();
  if (DabOnCopy(dab, reach) == FTarget.Image().copy(reach)) return QRect();
  if (!FStrokeStep) {
    // The first change of a stroke: the whole stroke is one step back.
    FStrokeStep = true;
    FHistory->BeginStep();
  }
  return TransferBrush(BrushSource(), FTarget, dab.Size, dab.Feather, dab.Zoom, dab.X, dab.Y);
}

QRect TDocument::DabReach(const TDab& dab) const
{
  const int32_t r = DabSize(dab.Size, dab.Feather, dab.Zoom).R;
  return QRect(QPoint(dab.X, dab.Y), QSize(1, 1))
      .adjusted(-r, -r, r, r)
      .intersected(FTarget.Image().rect());
}

QImage TDocument::DabOnCopy(const TDab& dab, const QRect& reach)
{
  TIEBitmap trialSource(BrushSource().Image().copy(reach)), trial(FTarget.Image().copy(reach));
  TransferBrush(trialSource, trial, dab.Size, dab.Feather, dab.Zoom, dab.X - reach.x(),
                dab.Y - reach.y());
  return trial.Image();
}

TDabPreview TDocument::PreviewDab(const TDab& dab)
{
  // What a dab would do now: none while the pair cannot be painted or a save holds it.
  if (!CanPaint() || FSave || !BrushReady()) return {};
  const QRect reach = DabReach(dab);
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
  save->State = FHistory->State();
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
  FHistory->MarkSaved(save->State);
  Announce();
  TJournalRecord saved;
  saved.Kind = rkSaved;
  saved.FileName = save->FileName;
  saved.FileType = save->FileType;
  Note(std::move(saved));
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
  if (ask() == TSaveAnswer::No) {
    // The edits are let go: nothing is offered again after a crash.
    if (FSink) FSink->Ended();
    return true;
  }
  return save() && !Modified();
}

void TDocument::NewPair()
{
  ++FPair;
  const bool used = UsesAlignedSource() || FMatched;
  FAligned.reset();
  FAlignedH.reset();
  if (FShots.Count()) {
    FShots.DropAlignments();
    ShotSourceReplaced();
    emit ShotsChanged();
  }
  FUseAligned = false;
  FGain.reset();
  FMatched.reset();
  if (used) emit PaintSourceChanged();
}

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

void TDocument::Announce()
{
  const THistoryChanges c = FHistory->TakeChanges();
  if (c.Modified) emit ModifiedChanged(*c.Modified);
  if (c.CanUndo) emit CanUndoChanged(*c.CanUndo);
  if (c.CanRedo) emit CanRedoChanged(*c.CanRedo);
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

void TDocument::ClosePair()
{
  EndStroke();
  NewPair();
  FSource.Assign(Placeholder());
  FSourceName.clear();
  FSourceType = 0;
  FSourceAfterPicture = 0;
  FHasSource = false;
  FSourceEdited = false;
  if (FSink) FSink->OriginChanged(sdSource, false);
  emit NewImage(sdSource);
  // The target, its history and the shots go with it.
  SetTarget(Placeholder(), QString(), 0, false);
}

QImage TDocument::ReadImageFile(const QString& fileName, int& fileType)
{
  return ReadImage(fileName, fileType);
}

void TDocument::TakeSourceImage(const QImage& image, const QString& fileName, int fileType,
                                bool edited)
{
  TakeSource(image, fileName, fileType);
  FSourceEdited = edited;
}

bool TDocument::TakeTargetImage(const QImage& image, const QString& fileName, int fileType,
                                bool modified)
{
  if (!FHasSource || image.size() != FSource.Size()) return false;
  EndStroke();
  FPending.reset();
  SetTarget(image, fileName, fileType, true);
  if (modified) FHistory->MarkUnsaved();
  Announce();
  return true;
}

void TDocument::MarkSaved(const QString& fileName, int fileType)
{
  EndStroke();
  FTargetName = fileName;
  FTargetType = fileType;
  FHistory->MarkSaved(FHistory->State());
  Announce();
  TJournalRecord r;
  r.Kind = rkSaved;
  r.FileName = fileName;
  r.FileType = fileType;
  Note(std::move(r));
}

void TDocument::KeepHistoryTiles(bool on)
{
  FHistory->KeepTiles(on);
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

void TDocument::RematchToTarget()
{
  if (!FMatched) return;
  Rematch(QImage(), 0, 0);
  emit PaintSourceChanged();
  RefreshDifferences();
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

void TDocument::Note(TJournalRecord&& record)
{
  if (FSink) FSink->Note(std::move(record));
}

} // namespace Brightloom
