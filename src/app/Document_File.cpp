// The document's files: loading the images (on a worker thread, with a quick preview), the
// question about a dissimilar target, saving (on a writer thread) and what a save would lose.
#include "app/Document_File.h"
#include "app/Document.h"
#include "app/EditSink.h"
#include "app/Journal.h"
#include "imaging/ImageEnFuncs.h"
#include "platform/History.h"
#include "platform/ImageIO.h"
#include "support/Types.h"
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>
#include <utility>

namespace Brightloom {

using namespace DocumentFile;

namespace {

// Opens the file, or raises EInOutError with the reason a user can act on: a name that is
// not there, a folder, no right to read, nothing in it.
void OpenImageFile(QFile& file)
{
  const QFileInfo info(file.fileName());
  const QString name = DocumentFile::NameOf(file.fileName());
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

} // namespace

namespace DocumentFile {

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

void CheckImageFile(const QString& fileName)
{
  QFile file(fileName);
  OpenImageFile(file);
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

} // namespace DocumentFile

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
  if (const int others = OtherPicturesOf(losses))
    text +=
        others == 1
            ? QCoreApplication::translate("Document",
                                          "The file's other picture is not kept: the saved file "
                                          "holds the picture shown only. ")
            : QCoreApplication::translate("Document",
                                          "The file's other %1 pictures are not kept: the saved "
                                          "file holds the picture shown only. ")
                  .arg(others);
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
  // Debt: unlike EndSave this keeps what the old file held after the picture, as the replay
  // always did; a saved file holds the picture only, so the question before the next save may
  // name a loss there is none of.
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

} // namespace Brightloom
