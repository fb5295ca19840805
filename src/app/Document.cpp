#include "app/Document.h"
#include "app/Journal.h"
#include "app/JournalFiles.h"
#include "imaging/CloneBrush.h"
#include "imaging/DifferenceMap.h"
#include "imaging/ImageEnFuncs.h"
#include "imaging/StrokePath.h"
#include "platform/FileLock.h"
#include "platform/History.h"
#include "platform/ImageIO.h"
#include "platform/JournalWriter.h"
#include "platform/Signature.h"
#include "support/Types.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegion>
#include <QScopeGuard>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <map>
#include <set>
#include <unistd.h>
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
// The records of a shot's fit: its transform, and its light match when there is one.
std::vector<TJournalRecord> FitRecords(int shot, const THomography& h, TWarpFilter filter,
                                       const std::optional<TGainField>& gain)
{
  std::vector<TJournalRecord> records(gain ? 2 : 1);
  records[0].Kind = rkShotAligned;
  records[0].Shot = shot;
  records[0].H = h;
  records[0].Filter = filter == TWarpFilter::Lanczos ? 1 : 0;
  if (gain) {
    records[1].Kind = rkShotGain;
    records[1].Shot = shot;
    records[1].Gain = *gain;
  }
  return records;
}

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
  JournalEnd();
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
  JournalEnd();
  FPending.reset();
  NewPair();
  FSource.Assign(image);
  FSourceName = fileName;
  FSourceType = type;
  FSourceAfterPicture = AfterPictureLosses(image);
  FHasSource = true;
  FSourceEdited = false;
  NoteOrigin(sdSource, true);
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
  NoteOrigin(sdTarget, real);
  emit NewImage(sdTarget);
  RefreshDifferences();
  Announce();
  if (real)
    JournalStart();
  else
    JournalEnd();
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
  JournalCall(dab, false);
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
  JournalCall(dab, true);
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
  if (FStroking) JournalStroke();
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
    JournalStep(undo);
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
  JournalRecord(std::move(swapped));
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
  JournalSaved(save->FileName, save->FileType);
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
    JournalEnd();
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
  JournalRecord(std::move(r));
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
  JournalRecord(std::move(r));
}

bool TDocument::SetAlignedSource(const QImage& aligned, uint64_t pair)
{
  if (!TakeAligned(aligned, pair)) return false;
  // Without the numbers it was made with, the journal keeps the image itself.
  JournalStart();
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
  JournalRecord(std::move(use));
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
  JournalRecord(std::move(r));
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
  JournalRecord(std::move(r));
  FShotsTarget = FTarget.Image();
  return ++FShotWork;
}

bool TDocument::SetShotAlignment(uint64_t id, uint64_t pair, uint64_t work, const THomography& h,
                                 TWarpFilter filter, const QImage& aligned,
                                 const std::optional<TGainField>& gain)
{
  if (pair != FPair || work != FShotWork || aligned.size() != FTarget.Size()) return false;
  if (!FShots.SetAligned(id, h, filter, aligned, gain)) return false;
  for (TJournalRecord& r : FitRecords(FShots.NumberOf(id), h, filter, gain))
    JournalRecord(std::move(r));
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
  JournalRecord(std::move(r));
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

// ---------------------------------------------------------------------------------------------
// The stroke journal

namespace {

QString BareName(const QString& fileName)
{
  return QFileInfo(fileName).fileName();
}

QString Canonical(const QString& fileName)
{
  const QString c = QFileInfo(fileName).canonicalFilePath();
  return c.isEmpty() ? QFileInfo(fileName).absoluteFilePath() : c;
}

// Written whole and synced before the start that names it.
void WriteSnapshot(const QString& path, const QByteArray& bytes)
{
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  for (qsizetype at = 0; ok && at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    at += n > 0 ? n : 0;
  }
  const int err = ok ? 0 : errno;
  if (ok && ::fdatasync(fd) != 0) ok = false;
  if (fd >= 0) ::close(fd);
  if (!ok) {
    ::unlink(name.constData());
    throw EInOutError(QCoreApplication::translate("Document", "Cannot write \"%1\": %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(err ? err : errno))));
  }
}

} // namespace

struct TDocument::TJournalState
{
  // The file a side's pixels are exactly, with its size and time when they were read.
  struct TOrigin
  {
    QString File;
    TFileIdentity Stat;
  };

  QString Folder;
  std::unique_ptr<TJournalWriter> Writer;
  QString Path; // the journal being written; empty while there is none
  // Shared with the writer's clean-up, which lets it go only after the files are gone.
  std::shared_ptr<TFileLock> Lock;
  int NextSnapshot = 0;
  std::vector<QString> Snapshots; // named by the start being written
  std::set<QString> BaseFiles;    // the files the start names, canonical
  // Steps of the history from before the start: the journal cannot go back to them.
  std::set<uint64_t> Foreign;
  // An alignment began since the start, so its result can be journalled as numbers.
  bool AlignBegun = false;
  bool Replaying = false;
  bool Told = false;
  std::vector<TStrokeCall> Calls; // of the stroke in progress
  std::optional<TOrigin> Source, Target;
  // The shots' files as they were read, by shot id; none for a shot that is not exactly its
  // file (an edited target swapped in), and no hash for one not yet hashed.
  std::map<uint64_t, std::optional<TFileIdentity>> ShotFiles;

  // The target and a shot changed places: each takes the other's file, TargetFile now.
  static void ExchangeOrigins(std::optional<TOrigin>& target, std::optional<TFileIdentity>& shot,
                              const QString& targetFile)
  {
    std::optional<TFileIdentity> fromTarget;
    if (target) fromTarget = target->Stat;
    target.reset();
    if (shot) target = TOrigin{targetFile, *shot};
    shot = fromTarget;
  }
};

void TDocument::KeepJournal(const QString& folder)
{
  FJournal = std::make_unique<TJournalState>();
  FJournal->Folder = folder;
  FJournal->Writer = std::make_unique<TJournalWriter>([this](const QString& reason) {
    // Told on the writer's thread; the document hears of it on its own.
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
          if (!FJournal || FJournal->Told) return;
          FJournal->Told = true;
          emit JournalFailed(reason);
        },
        Qt::QueuedConnection);
  });
  // A pair open before has no file to name: its images are kept as they are.
  if (FHasSource && FHasTarget) JournalStart();
}

QString TDocument::JournalFile() const
{
  return FJournal ? FJournal->Path : QString();
}

void TDocument::FlushJournal() const
{
  if (FJournal) FJournal->Writer->Flush();
}

void TDocument::NoteOrigin(TSide side, bool fromFile)
{
  if (!FJournal) return;
  const QString& name = side == sdSource ? FSourceName : FTargetName;
  auto& origin = side == sdSource ? FJournal->Source : FJournal->Target;
  origin.reset();
  if (fromFile && !name.isEmpty()) origin = TJournalState::TOrigin{name, StatFile(name)};
}

void TDocument::JournalStart()
{
  if (!FJournal || FJournal->Replaying || !FHasSource || !FHasTarget) return;
  TJournalState& j = *FJournal;
  if (j.Path.isEmpty()) {
    const QString path = NewJournalFile(j.Folder);
    try {
      if (!QDir().mkpath(j.Folder))
        throw EInOutError(QCoreApplication::translate("Document", "Cannot make the folder \"%1\".")
                              .arg(j.Folder));
      std::unique_ptr<TFileLock> lock = TFileLock::TryLock(LockFileOf(path));
      if (!lock)
        throw EInOutError(
            QCoreApplication::translate("Document", "\"%1\" is in use.").arg(LockFileOf(path)));
      j.Lock = std::move(lock);
    } catch (const std::exception& e) {
      if (!j.Told) {
        j.Told = true;
        emit JournalFailed(QString::fromUtf8(e.what()));
      }
      return;
    }
    j.Path = path;
    j.Told = false;
  }
  // The pair as it is now: each image from its file when it is exactly that file, otherwise
  // from a snapshot written beside the journal.
  TJournalRecord r;
  r.Kind = rkStart;
  r.Modified = Modified();
  r.Start.SourceEdited = FSourceEdited;
  r.Start.TargetModified = Modified();
  // Which side (0 source, 1 target, 2 aligned, 3 on: the shots) comes from a snapshot or from
  // its file.
  struct TMade
  {
    TJournalRecord Record;
    std::vector<TJournalRecord> Shots;
    std::vector<std::pair<int, QImage>> Snapshots;
    std::vector<std::pair<int, TJournalState::TOrigin>> Files;
    TJournalSide& Side(int i)
    {
      return i == 0   ? Record.Start.Source
             : i == 1 ? Record.Start.Target
             : i == 2 ? Record.Start.Aligned
                      : Shots[size_t(i - 3)].Side;
    }
  };
  auto made = std::make_shared<TMade>();
  const auto side = [&](int i, const QString& name, int type,
                        const std::optional<TJournalState::TOrigin>& origin, const QImage& image) {
    TJournalSide& out = made->Side(i);
    out.FileName = name;
    out.FileType = type;
    if (origin) {
      made->Files.emplace_back(i, *origin);
      return;
    }
    out.Snapshot = NewSnapshotName(j.Path, j.NextSnapshot++);
    made->Snapshots.emplace_back(i, image);
  };
  made->Record = std::move(r);
  side(0, FSourceName, FSourceType, j.Source, FSource.Image());
  side(1, FTargetName, FTargetType, j.Target, FTarget.Image());
  if (FAligned) {
    made->Record.Start.HasAligned = true;
    made->Record.Start.UseAligned = FUseAligned;
    side(2, QString(), 0, std::nullopt, FAligned->Image());
  }
  // The shots follow the start: named by their files, or kept as snapshots when they hold edits.
  for (int n = 2; n <= FShots.Count() + 1; ++n) {
    const TShot& shot = FShots.At(n);
    TJournalRecord added;
    added.Kind = rkShotAdded;
    added.Modified = Modified();
    added.On = shot.Edited;
    made->Shots.push_back(std::move(added));
    const std::optional<TFileIdentity>& file = j.ShotFiles[shot.Id];
    side(n + 1, shot.FileName, shot.FileType,
         file ? std::optional(TJournalState::TOrigin{shot.FileName, *file}) : std::nullopt,
         shot.Image);
  }
  std::vector<QString> names;
  j.BaseFiles.clear();
  for (const auto& [i, image] : made->Snapshots) names.push_back(made->Side(i).Snapshot);
  for (const auto& [i, origin] : made->Files) j.BaseFiles.insert(Canonical(origin.File));
  const QString path = j.Path;
  j.Writer->Start(path, [made, path] {
    for (auto& [i, image] : made->Snapshots) {
      TJournalSide& s = made->Side(i);
      const QByteArray bytes = EncodeSnapshot(image);
      WriteSnapshot(SnapshotFileOf(path, s.Snapshot), bytes);
      s.Identity.Size = bytes.size();
      s.Identity.MTime = 0;
      s.Identity.Hash = Signature::HashData(bytes);
      image = QImage(); // the pixels are on the disk: the copy goes
    }
    for (const auto& [i, origin] : made->Files) {
      TJournalSide& s = made->Side(i);
      // A shot hashed when it was read needs no second reading, only the same size and time.
      s.Identity = origin.Stat.Hash.isEmpty() ? IdentifyFile(origin.File) : StatFile(origin.File);
      if (!origin.Stat.Hash.isEmpty()) s.Identity.Hash = origin.Stat.Hash;
      // Read after the image was: a file written since is not the one in the document.
      if (s.Identity.Size != origin.Stat.Size || s.Identity.MTime != origin.Stat.MTime)
        throw EInOutError(QCoreApplication::translate(
                              "Document", "\"%1\" changed on the disk since it was opened.")
                              .arg(origin.File));
    }
    QByteArray head = JournalHeader() + EncodeRecord(made->Record);
    for (const TJournalRecord& shot : made->Shots) head += EncodeRecord(shot);
    return head;
  });
  // The snapshots of the start before go once the new one is in place; while it is not, the
  // journal on the disk is still the old one and needs them.
  std::vector<QString> old;
  for (const QString& n : j.Snapshots)
    if (std::find(names.begin(), names.end(), n) == names.end()) old.push_back(n);
  if (!old.empty())
    j.Writer->Run([path, old, writer = j.Writer.get()] {
      if (writer->Failed()) return;
      for (const QString& n : old) QFile::remove(SnapshotFileOf(path, n));
    });
  j.Snapshots = names;
  j.Foreign.clear();
  j.Foreign.insert(FHistory->UndoStates().begin(), FHistory->UndoStates().end());
  j.Foreign.insert(FHistory->RedoStates().begin(), FHistory->RedoStates().end());
  j.AlignBegun = false;
  // The match follows the start as records. The copy is made again from the target as it is
  // now, as a replay makes it: which pixels it keeps as they are depends on the target.
  if (FMatchBrightness) {
    TJournalRecord m;
    m.Kind = rkMatch;
    m.On = true;
    m.Modified = Modified();
    j.Writer->Append(EncodeRecord(m));
  }
  if (FGain) {
    TJournalRecord g;
    g.Kind = rkGainField;
    g.Gain = *FGain;
    g.Modified = Modified();
    j.Writer->Append(EncodeRecord(g));
    if (FMatched) {
      Rematch(QImage(), 0, 0);
      emit PaintSourceChanged();
      RefreshDifferences();
    }
  }
  JournalShots();
}

void TDocument::ConfirmShot(bool accepted)
{
  TPending pending = std::exchange(FPendingShot, TPending());
  if (!accepted || pending.Image.isNull()) return;
  // The journal names the shot by its file as it was read; a file changed since is refused
  // before the shot is taken.
  TFileIdentity identity = pending.Identity;
  if (FJournal && !FJournal->Replaying && identity.Hash.isEmpty())
    identity = IdentifyFile(pending.FileName);
  const uint64_t id = FShots.Add(pending.Image, pending.FileName, pending.FileType, pending.Edited);
  if (FJournal) {
    FJournal->ShotFiles[id] = identity;
    TJournalRecord r;
    r.Kind = rkShotAdded;
    r.Side = {pending.FileName, pending.FileType, QString(), identity};
    JournalRecord(std::move(r));
  }
  emit ShotsChanged();
}

void TDocument::JournalShots()
{
  if (!FShots.Count()) return;
  TJournalState& j = *FJournal;
  const auto append = [&](TJournalRecord&& r) {
    r.Modified = Modified();
    j.Writer->Append(EncodeRecord(r));
  };
  bool aligned = FShots.SourceH().has_value();
  for (int n = 2; n <= FShots.Count() + 1; ++n) aligned = aligned || FShots.At(n).H;
  if (!aligned) return;
  // The aligned copies hold the target's pixels where the shot has none: made again from the
  // target as it is now, as the replay makes them. Work still running is dropped, and the plate
  // is made again from the copies.
  TJournalRecord begin;
  begin.Kind = rkShotsBegin;
  append(std::move(begin));
  ++FShotWork;
  FShotsTarget = FTarget.Image();
  const auto appendFit = [&](int n, const THomography& h, TWarpFilter filter,
                             const std::optional<TGainField>& gain) {
    for (TJournalRecord& r : FitRecords(n, h, filter, gain)) append(std::move(r));
  };
  // The source's fit for the plate is numbers alone: nothing to make again.
  if (FShots.SourceH())
    appendFit(TShots::SourceShot, *FShots.SourceH(), TWarpFilter::Bicubic, FShots.SourceGain());
  for (int n = 2; n <= FShots.Count() + 1; ++n) {
    const TShot& shot = FShots.At(n);
    if (!shot.H) continue;
    const THomography h = *shot.H;
    const TWarpFilter filter = shot.Filter;
    const uint64_t id = shot.Id;
    const std::optional<TGainField> gain = shot.Gain;
    FShots.SetAligned(id, h, filter, WarpToTarget(shot.Image, FTarget.Image(), h, filter), gain);
    appendFit(n, h, filter, gain);
  }
  ShotSourceReplaced();
  emit ShotsChanged();
}

void TDocument::JournalEnd()
{
  if (!FJournal || FJournal->Path.isEmpty()) return;
  TJournalState& j = *FJournal;
  j.Writer->Close();
  j.Writer->Run([path = j.Path, lock = std::move(j.Lock)]() mutable {
    RemoveJournal(path);
    lock.reset();
  });
  j.Lock.reset();
  j.Path.clear();
  j.Snapshots.clear();
  j.BaseFiles.clear();
  j.Foreign.clear();
  j.Calls.clear();
  j.AlignBegun = false;
  j.Told = false;
}

void TDocument::JournalRecord(TJournalRecord&& record)
{
  if (!FJournal || FJournal->Replaying) return;
  TJournalState& j = *FJournal;
  if (record.Kind == rkSwap) std::swap(j.Source, j.Target);
  if (record.Kind == rkShotSwap)
    j.ExchangeOrigins(j.Target, j.ShotFiles[FShots.At(record.Shot).Id], FTargetName);
  if (j.Path.isEmpty()) {
    // No journal since the edits were let go: it starts again from the pair as it is now,
    // which already holds what the record would say.
    JournalStart();
    if (j.Path.isEmpty() || (record.Kind != rkAlignBegin && record.Kind != rkShotsBegin)) return;
  }
  record.Modified = Modified();
  j.Writer->Append(EncodeRecord(record));
  if (record.Kind == rkAlignBegin) j.AlignBegun = true;
}

void TDocument::JournalCall(const TDab& dab, bool to)
{
  if (!FJournal || FJournal->Replaying || !FStroking) return;
  FJournal->Calls.push_back({to, dab.Size, dab.Feather, dab.Zoom, dab.X, dab.Y});
}

void TDocument::JournalStroke()
{
  if (!FJournal || FJournal->Replaying) return;
  TJournalRecord r;
  r.Kind = rkStroke;
  r.Calls = std::move(FJournal->Calls);
  r.Shot = FShots.Chosen();
  FJournal->Calls.clear();
  // A stroke that changed nothing left nothing to rebuild.
  if (!FStrokeStep || r.Calls.empty()) return;
  FJournal->Target.reset();
  JournalRecord(std::move(r));
}

void TDocument::JournalStep(bool undo)
{
  if (!FJournal || FJournal->Replaying) return;
  // A step back to before the start: the journal starts again from here.
  if (FJournal->Foreign.count(FHistory->State())) {
    JournalStart();
    return;
  }
  TJournalRecord r;
  r.Kind = undo ? rkUndo : rkRedo;
  JournalRecord(std::move(r));
}

void TDocument::JournalSaved(const QString& fileName, int fileType)
{
  if (!FJournal || FJournal->Replaying) return;
  TJournalState& j = *FJournal;
  const QString saved = Canonical(fileName);
  for (auto* origin : {&j.Source, &j.Target})
    if (*origin && Canonical((*origin)->File) == saved) origin->reset();
  // The save replaced a file the start names: the start is made again without it.
  if (j.BaseFiles.count(saved)) {
    JournalStart();
    return;
  }
  TJournalRecord r;
  r.Kind = rkSaved;
  r.FileName = fileName;
  r.FileType = fileType;
  JournalRecord(std::move(r));
}

void TDocument::BeginAlignment()
{
  TJournalRecord r;
  r.Kind = rkAlignBegin;
  JournalRecord(std::move(r));
}

bool TDocument::SetAlignedSource(const QImage& aligned, uint64_t pair, const THomography& h,
                                 TWarpFilter filter)
{
  if (!TakeAligned(aligned, pair, h)) return false;
  if (!FJournal || !FJournal->AlignBegun) {
    // The images it was made from are not in the journal: it keeps the image itself.
    JournalStart();
    return true;
  }
  TJournalRecord r;
  r.Kind = rkAlignTaken;
  r.H = h;
  r.Filter = filter == TWarpFilter::Lanczos ? 1 : 0;
  JournalRecord(std::move(r));
  return true;
}

void TDocument::Restore(const QString& journalFile)
{
  ReplayExactly(ReadJournalFile(journalFile), journalFile);
}

void TDocument::Restore(const QString& journalFile, std::unique_ptr<TFileLock>&& lock)
{
  const TJournal journal = ReadJournalFile(journalFile);
  ReplayExactly(journal, journalFile);
  if (!FJournal) return;
  TJournalState& j = *FJournal;
  j.Path = journalFile;
  j.Lock = std::move(lock);
  j.Snapshots = journal.Snapshots();
  // New snapshots never take the name of one the journal on the disk still needs.
  for (const QString& n : j.Snapshots)
    j.NextSnapshot = std::max(j.NextSnapshot, n.section(u'.', -2, -2).toInt() + 1);
  j.Told = false;
  j.Writer->Adopt(journalFile, journal.ValidBytes);
}

void TDocument::ForgetReplay(bool matching)
{
  EndStroke();
  NewPair();
  FSource.Assign(Placeholder());
  FSourceName.clear();
  FSourceType = 0;
  FSourceAfterPicture = 0;
  FHasSource = false;
  FSourceEdited = false;
  NoteOrigin(sdSource, false);
  emit NewImage(sdSource);
  // The target, its history and the shots go with it.
  SetTarget(Placeholder(), QString(), 0, false);
  MatchBrightness(matching);
}

void TDocument::ReplayExactly(const TJournal& journal, const QString& journalFile)
{
  // Should the history have needed a step the light replay did not keep, it is made again
  // keeping every one: slower, never different.
  try {
    Replay(journal, journalFile, true);
  } catch (const EHollowSnapshot&) {
    Replay(journal, journalFile, false);
  }
}

void TDocument::Replay(const TJournal& journal, const QString& journalFile, bool light)
{
  if (journal.Records.empty())
    throw EInOutError(QCoreApplication::translate("Document", "\"%1\" holds no edits to restore.")
                          .arg(journalFile));
  const TJournalStart& st = journal.Records.front().Start;
  // A document without a pair can be put back as it was: the hashes of the start's files are
  // then checked while the replay runs (on the core it leaves idle), and a file that turns out
  // changed takes the pair away again. Otherwise every check comes before anything changes.
  const bool late = !FHasSource && !FHasTarget && !FLoad && !FSave && !FPending &&
                    !AwaitingShotConfirmation() && (!FJournal || FJournal->Path.isEmpty());
  const auto changed = [](const TJournalSide& side) {
    return EJournalRefused(
        QCoreApplication::translate(
            "Document", "%1 has changed since the edits were made: they cannot be restored.")
            .arg(BareName(side.FileName)));
  };
  const auto identified = [&](const TJournalSide& side) {
    TFileIdentity now;
    try {
      now = IdentifyFile(side.FileName);
    } catch (const EInOutError&) {
    }
    if (now != side.Identity) throw changed(side);
  };
  // A null image: load the file itself. Whole: the file's hash too, not only its size and time.
  const auto pixels = [&](const TJournalSide& side, bool whole) -> QImage {
    if (side.Snapshot.isEmpty()) {
      const TFileIdentity now = StatFile(side.FileName);
      if (now.Size < 0)
        throw EJournalRefused(QCoreApplication::translate(
                                  "Document", "%1 cannot be found: the edits cannot be restored.")
                                  .arg(side.FileName));
      if (now.Size != side.Identity.Size || now.MTime != side.Identity.MTime) throw changed(side);
      if (whole) identified(side);
      return QImage();
    }
    QFile f(SnapshotFileOf(journalFile, side.Snapshot));
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    if (bytes.isEmpty() || Signature::HashData(bytes) != side.Identity.Hash)
      throw EJournalRefused(
          QCoreApplication::translate("Document", "The copy of %1 kept with the edits is "
                                                  "missing or damaged: they cannot be restored.")
              .arg(side.FileName.isEmpty()
                       ? QCoreApplication::translate("Document", "the aligned source")
                       : BareName(side.FileName)));
    return DecodeSnapshot(bytes);
  };
  // Each check reads a whole file: the sides are checked at once, and told in their order.
  auto sourceCheck = std::async(std::launch::async, pixels, std::cref(st.Source), !late);
  auto targetCheck = std::async(std::launch::async, pixels, std::cref(st.Target), !late);
  auto alignedCheck = std::async(
      std::launch::async, [&] { return st.HasAligned ? pixels(st.Aligned, true) : QImage(); });
  QImage source = sourceCheck.get(), target = targetCheck.get(), aligned = alignedCheck.get();
  const auto damaged = [&] {
    return EInOutError(
        QCoreApplication::translate("Document", "\"%1\" is damaged: the edits cannot be restored.")
            .arg(journalFile));
  };

  const bool matching = FMatchBrightness;
  JournalEnd();
  if (FJournal) FJournal->Replaying = true;
  const auto replayed = qScopeGuard([this] {
    if (FJournal) FJournal->Replaying = false;
    FHistory->KeepTiles(true);
  });
  // Most strokes are never taken back: the light replay paints those without keeping what they
  // painted over, which is most of the history's cost.
  const std::vector<bool> needs = StrokesHistoryNeeds(journal.Records, UndoLimit);
  // Matching, when it was on, follows the start as records.
  MatchBrightness(false);
  // The images through the document's own loads, so that they are what the window had; the
  // target is read meanwhile.
  int targetType = st.Target.FileType;
  try {
    auto targetRead = std::async(std::launch::async, [&] {
      return target.isNull() ? ReadImage(st.Target.FileName, targetType) : target;
    });
    if (source.isNull())
      LoadSource(st.Source.FileName);
    else
      TakeSource(std::exchange(source, QImage()), st.Source.FileName, st.Source.FileType);
    FSourceEdited = st.SourceEdited;
    // The target was taken once already: no similarity to ask about again.
    QImage taken = targetRead.get();
    target = QImage();
    if (taken.size() != FSource.Size()) throw damaged();
    // The document holds the only reference to each image it paints into or from: one held
    // here as well would make the first dab copy the whole image.
    SetTarget(std::exchange(taken, QImage()), st.Target.FileName, targetType, true);
  } catch (const Exception&) {
    // A file not checked yet that cannot be read may have been changed: that is the refusal.
    if (late) {
      ForgetReplay(matching);
      for (const TJournalSide* side : {&st.Source, &st.Target})
        if (side->Snapshot.isEmpty()) identified(*side);
    }
    throw;
  }
  if (st.TargetModified) FHistory->MarkUnsaved();
  std::future<void> lateCheck;
  if (late)
    lateCheck = std::async(std::launch::async, [&] {
      for (const TJournalSide* side : {&st.Source, &st.Target})
        if (side->Snapshot.isEmpty()) identified(*side);
    });
  if (st.HasAligned) {
    if (!TakeAligned(std::exchange(aligned, QImage()), FPair)) throw damaged();
    if (!st.UseAligned) UseAlignedSource(false);
  }
  Announce();
  // Which images are still exactly their files, for the next start.
  std::optional<TJournalState::TOrigin> origins[2];
  if (st.Source.Snapshot.isEmpty())
    origins[0] = TJournalState::TOrigin{st.Source.FileName, st.Source.Identity};
  if (st.Target.Snapshot.isEmpty())
    origins[1] = TJournalState::TOrigin{st.Target.FileName, st.Target.Identity};
  QImage alignSource, alignTarget;
  bool begun = false;
  // The target the shots' work began from.
  QImage shotsTarget;
  for (size_t i = 1; i < journal.Records.size(); ++i) {
    const TJournalRecord& r = journal.Records[i];
    switch (r.Kind) {
    case rkStroke:
      if (!ChooseShot(r.Shot)) throw damaged();
      FHistory->KeepTiles(!light || needs[i]);
      BeginStroke();
      for (const TStrokeCall& c : r.Calls) {
        const TDab d{c.Size, c.Feather, c.Zoom, c.X, c.Y};
        // The window ends a dab's error and the stroke goes on: so does the replay.
        try {
          if (c.To)
            StrokeTo(d);
          else
            Dab(d);
        } catch (const Exception&) {
        }
      }
      EndStroke();
      FHistory->KeepTiles(true);
      origins[1].reset();
      break;
    case rkUndo:
      Undo();
      break;
    case rkRedo:
      Redo();
      break;
    case rkSwap:
      Swap();
      std::swap(origins[0], origins[1]);
      break;
    case rkSaved:
      EndStroke();
      FTargetName = r.FileName;
      FTargetType = r.FileType;
      FHistory->MarkSaved(FHistory->State());
      Announce();
      break;
    case rkAlignBegin:
      alignSource = FSource.Image();
      alignTarget = FTarget.Image();
      begun = true;
      break;
    case rkAlignTaken: {
      if (!begun) throw damaged();
      QImage warped = WarpToTarget(alignSource, alignTarget, r.H,
                                   r.Filter ? TWarpFilter::Lanczos : TWarpFilter::Bicubic);
      alignSource = alignTarget = QImage();
      if (!TakeAligned(std::exchange(warped, QImage()), FPair)) throw damaged();
      begun = false;
      break;
    }
    case rkUseAligned:
      UseAlignedSource(r.On);
      break;
    case rkGainField:
      if (!SetBrightnessMatch(r.Gain, FPair)) throw damaged();
      break;
    case rkMatch:
      MatchBrightness(r.On);
      break;
    case rkShotAdded: {
      // A shot that holds edits comes from its snapshot.
      const QImage kept = pixels(r.Side, true);
      int type = r.Side.FileType;
      const QImage image = kept.isNull() ? ReadImage(r.Side.FileName, type) : kept;
      if (image.size() != FTarget.Size()) throw damaged();
      FPendingShot = TPending{image, r.Side.FileName, type, TIEBitmap(), r.On};
      ConfirmShot(true);
      if (FJournal)
        FJournal->ShotFiles[FShots.At(FShots.Count() + 1).Id] =
            kept.isNull() ? std::optional(r.Side.Identity) : std::nullopt;
      break;
    }
    case rkShotSwap: {
      if (r.Shot < 2 || r.Shot > FShots.Count() + 1 || !ChooseShot(r.Shot)) throw damaged();
      const uint64_t id = FShots.At(r.Shot).Id;
      Swap();
      // The origins as the journal's own swap exchanges them.
      if (FJournal)
        TJournalState::ExchangeOrigins(origins[1], FJournal->ShotFiles[id], FTargetName);
      break;
    }
    case rkShotGain: {
      if (r.Shot < 1 || r.Shot > FShots.Count() + 1) throw damaged();
      const uint64_t id = r.Shot == TShots::SourceShot ? TShots::SourceId : FShots.At(r.Shot).Id;
      if (!FShots.SetGain(id, r.Gain)) throw damaged();
      ShotSourceReplaced();
      break;
    }
    case rkShotRemoved:
      if (!RemoveShot(r.Shot)) throw damaged();
      break;
    case rkShotsBegin:
      shotsTarget = FTarget.Image();
      BeginShotWork();
      break;
    case rkShotAligned: {
      if (shotsTarget.isNull() || r.Shot < 1 || r.Shot > FShots.Count() + 1) throw damaged();
      const TWarpFilter filter = r.Filter ? TWarpFilter::Lanczos : TWarpFilter::Bicubic;
      // The source's fit serves the plate alone, which warps the source itself.
      if (r.Shot == TShots::SourceShot) {
        FShots.SetAligned(TShots::SourceId, r.H, filter, QImage());
        break;
      }
      const TShot& shot = FShots.At(r.Shot);
      if (!SetShotAlignment(shot.Id, FPair, FShotWork, r.H, filter,
                            WarpToTarget(shot.Image, shotsTarget, r.H, filter)))
        throw damaged();
      break;
    }
    case rkPlateTaken:
      if (shotsTarget.isNull() ||
          !SetCleanPlate(CleanPlate(shotsTarget, PlateInputs()), FShots.Generation(), FShotWork))
        throw damaged();
      break;
    case rkStart:
      throw damaged();
    }
  }
  if (lateCheck.valid()) {
    try {
      lateCheck.get();
    } catch (const EJournalRefused&) {
      ForgetReplay(matching);
      throw;
    }
  }
  if (FHistory->HollowCount()) throw EHollowSnapshot();
  if (!FJournal) return;
  TJournalState& j = *FJournal;
  j.Source = origins[0];
  j.Target = origins[1];
  j.BaseFiles.clear();
  // The start's files stay what the journal needs even when they no longer hold an image.
  for (const TJournalSide* s : {&st.Source, &st.Target})
    if (s->Snapshot.isEmpty()) j.BaseFiles.insert(Canonical(s->FileName));
  j.Foreign.clear();
  j.AlignBegun = begun;
}

} // namespace Brightloom
