#include "app/JournalKeeper.h"
#include "app/JournalFiles.h"
#include "app/Shots.h"
#include "platform/FileLock.h"
#include "platform/History.h"
#include "platform/JournalWriter.h"
#include "platform/PrivateFolder.h"
#include "platform/Signature.h"
#include "support/Types.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace Brightloom {

namespace {

QString Canonical(const QString& fileName)
{
  const QString c = QFileInfo(fileName).canonicalFilePath();
  return c.isEmpty() ? QFileInfo(fileName).absoluteFilePath() : c;
}

// A file as the journal names it: the same file from whatever folder the replay starts in.
QString JournalName(const QString& fileName)
{
  return fileName.isEmpty() ? fileName : Canonical(fileName);
}

// Written whole and synced before the start that names it, as a new file of the journal's
// private folder: never through a link, never over a file that is there.
void WriteSnapshot(const QString& journal, const QString& name, const QByteArray& bytes)
{
  const TPrivateFolder folder(QFileInfo(journal).absolutePath(), false);
  const int fd = folder.Open(name, O_WRONLY | O_CREAT | O_EXCL, 0600);
  bool ok = fd >= 0;
  for (qsizetype at = 0; ok && at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    at += n > 0 ? n : 0;
  }
  int err = ok ? 0 : errno;
  if (ok && ::fdatasync(fd) != 0) {
    ok = false;
    err = errno;
  }
  if (fd >= 0) ::close(fd);
  if (!ok) {
    if (fd >= 0) folder.Remove(name); // only the file made here
    throw EInOutError(
        QCoreApplication::translate("Document", "Cannot write \"%1\": %2")
            .arg(folder.FilePath(name), QString::fromLocal8Bit(std::strerror(err ? err : errno))));
  }
}

// The target and a shot changed places: each takes the other's file, TargetFile now.
void ExchangeOrigins(std::optional<TFileOrigin>& target, std::optional<TFileIdentity>& shot,
                     const QString& targetFile)
{
  std::optional<TFileIdentity> fromTarget;
  if (target) fromTarget = target->Stat;
  target.reset();
  if (shot) target = TFileOrigin{targetFile, *shot};
  shot = fromTarget;
}

} // namespace

TJournalKeeper::TJournalKeeper(TDocument& doc, const QString& folder, QObject* parent)
    : TJournalKeeper(doc, folder, TOptions(), parent)
{
}

TJournalKeeper::TJournalKeeper(TDocument& doc, const QString& folder, TOptions options,
                               QObject* parent)
    : QObject(parent), FDoc(doc), FFolder(folder), FOptions(std::move(options))
{
  FWriter = std::make_unique<TJournalWriter>([this](const QString& reason) {
    // Told on the writer's thread; the keeper hears of it on its own, with the start it
    // belongs to.
    QMetaObject::invokeMethod(
        this, [this, reason, start = FWriting.load()] { WriterFailed(reason, start); },
        Qt::QueuedConnection);
  });
  FDoc.SetEditSink(this);
  // A pair open before has no file to name: its images are kept as they are.
  if (FDoc.HasSource() && FDoc.HasTarget()) Started();
}

TJournalKeeper::~TJournalKeeper()
{
  FDoc.SetEditSink(nullptr);
  Ended();
}

void TJournalKeeper::Tell(const QString& reason)
{
  if (FTold) return;
  FTold = true;
  emit Failed(reason);
}

void TJournalKeeper::WriterFailed(const QString& reason, uint64_t start)
{
  // A start made since holds the pair whole: what failed before it is not needed.
  if (start != FStarts) return;
  const QString changed = FStartChanged ? *FStartChanged : QString();
  if (changed.isEmpty()) {
    Tell(reason);
    return;
  }
  if (FPath.isEmpty()) return; // the journal went meanwhile: nothing to make again
  // A file the start names was replaced while it was read (a save over it, not yet heard of):
  // the image is no longer that file, and the start is made again with its pixels.
  for (auto* origin : {&FSource, &FTarget})
    if (*origin && Canonical((*origin)->File) == changed) origin->reset();
  const TShots& shots = FDoc.Shots();
  for (int n = 2; n <= shots.Count() + 1; ++n)
    if (JournalName(shots.At(n).FileName) == changed) FShotFiles[shots.At(n).Id].reset();
  Started();
}

void TJournalKeeper::Flush() const
{
  FWriter->Flush();
}

void TJournalKeeper::Leave()
{
  FDoc.SetEditSink(nullptr);
  if (FPath.isEmpty()) return;
  FWriter->Close();
  FWriter->Run([lock = std::move(FLock)]() mutable { lock.reset(); });
  FWriter->Flush();
  FPath.clear();
}

void TJournalKeeper::OriginChanged(TDocument::TSide side, bool fromFile)
{
  const QString& name = side == TDocument::sdSource ? FDoc.SourceFileName() : FDoc.TargetFileName();
  auto& origin = side == TDocument::sdSource ? FSource : FTarget;
  origin.reset();
  if (fromFile && !name.isEmpty()) origin = TFileOrigin{JournalName(name), StatFile(name)};
}

void TJournalKeeper::Started()
{
  if (FReplaying || !FDoc.HasSource() || !FDoc.HasTarget()) return;
  if (FPath.isEmpty()) {
    const QString path =
        FOptions.Name.isEmpty() ? NewJournalFile(FFolder) : QDir(FFolder).filePath(FOptions.Name);
    try {
      // One open to others is refused as it is; a missing one is made private from the start.
      CloseJournalFolder(FFolder);
      const QString problem = JournalFolderProblem(FFolder);
      if (!problem.isEmpty()) throw EInOutError(problem);
      if (!FOptions.Name.isEmpty() && !PlainFileName(FOptions.Name))
        throw EInOutError(QCoreApplication::translate("Document", "\"%1\" is no plain file name.")
                              .arg(FOptions.Name));
      TPrivateFolder(FFolder, true);
      std::unique_ptr<TFileLock> lock = TFileLock::TryLock(LockFileOf(path));
      if (!lock)
        throw EInOutError(
            QCoreApplication::translate("Document", "\"%1\" is in use.").arg(LockFileOf(path)));
      FLock = std::move(lock);
    } catch (const std::exception& e) {
      Tell(QString::fromUtf8(e.what()));
      return;
    }
    FPath = path;
    FTold = false;
  }
  // The pair as it is now: each image from its file when it is exactly that file, otherwise
  // from a snapshot written beside the journal.
  const bool modified = FDoc.Modified();
  TJournalRecord r;
  r.Kind = rkStart;
  r.Modified = modified;
  r.Start.SourceEdited = FDoc.SourceEdited();
  r.Start.TargetModified = modified;
  // Which side (0 source, 1 target, 2 aligned, 3 on: the shots) comes from a snapshot or from
  // its file.
  struct TMade
  {
    TJournalRecord Record;
    std::vector<TJournalRecord> Shots;
    std::vector<std::pair<int, QImage>> Snapshots;
    std::vector<std::pair<int, TFileOrigin>> Files;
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
                        const std::optional<TFileOrigin>& origin, const QImage& image) {
    TJournalSide& out = made->Side(i);
    out.FileName = JournalName(name);
    out.FileType = type;
    if (origin) {
      made->Files.emplace_back(i, *origin);
      return;
    }
    out.Snapshot = NewSnapshotName(FPath, FNextSnapshot++);
    made->Snapshots.emplace_back(i, image);
  };
  made->Record = std::move(r);
  side(0, FDoc.SourceFileName(), FDoc.SourceFileType(), FSource, FDoc.Source().Image());
  side(1, FDoc.TargetFileName(), FDoc.TargetFileType(), FTarget, FDoc.Target().Image());
  if (FDoc.HasAlignedSource()) {
    made->Record.Start.HasAligned = true;
    made->Record.Start.UseAligned = FDoc.UsesAlignedSource();
    side(2, QString(), 0, std::nullopt, FDoc.AlignedSourceImage());
  }
  // The shots follow the start: named by their files, or kept as snapshots when they hold edits.
  const TShots& shots = FDoc.Shots();
  for (int n = 2; n <= shots.Count() + 1; ++n) {
    const TShot& shot = shots.At(n);
    TJournalRecord added;
    added.Kind = rkShotAdded;
    added.Modified = modified;
    added.On = shot.Edited;
    made->Shots.push_back(std::move(added));
    const std::optional<TFileIdentity>& file = FShotFiles[shot.Id];
    side(n + 1, shot.FileName, shot.FileType,
         file ? std::optional(TFileOrigin{JournalName(shot.FileName), *file}) : std::nullopt,
         shot.Image);
  }
  std::vector<QString> names;
  FBaseFiles.clear();
  for (const auto& [i, image] : made->Snapshots) names.push_back(made->Side(i).Snapshot);
  for (const auto& [i, origin] : made->Files) FBaseFiles.insert(Canonical(origin.File));
  const QString path = FPath;
  auto changed = std::make_shared<QString>();
  FStartChanged = changed;
  FStrokesSinceHash = 0;
  FWriter->Run([this, start = ++FStarts] { FWriting = start; });
  FWriter->Start(path, [made, path, changed, hold = FOptions.BeforeStartReads] {
    for (auto& [i, image] : made->Snapshots) {
      TJournalSide& s = made->Side(i);
      const QByteArray bytes = EncodeSnapshot(image);
      WriteSnapshot(path, s.Snapshot, bytes);
      s.Identity.Size = bytes.size();
      s.Identity.MTime = 0;
      s.Identity.Hash = Signature::HashData(bytes);
      image = QImage(); // the pixels are on the disk: the copy goes
    }
    if (hold) hold();
    for (const auto& [i, origin] : made->Files) {
      TJournalSide& s = made->Side(i);
      const auto replaced = [&] {
        const TFileIdentity now = StatFile(origin.File);
        return now.Size != origin.Stat.Size || now.MTime != origin.Stat.MTime;
      };
      try {
        // A shot hashed when it was read needs no second reading, only the same size and time.
        s.Identity = origin.Stat.Hash.isEmpty() ? IdentifyFile(origin.File) : StatFile(origin.File);
        if (!origin.Stat.Hash.isEmpty()) s.Identity.Hash = origin.Stat.Hash;
      } catch (const std::exception&) {
        if (replaced()) *changed = Canonical(origin.File);
        throw;
      }
      // Read after the image was: a file written since is not the one in the document.
      if (s.Identity.Size != origin.Stat.Size || s.Identity.MTime != origin.Stat.MTime) {
        *changed = Canonical(origin.File);
        throw EInOutError(QCoreApplication::translate(
                              "Document", "\"%1\" changed on the disk since it was opened.")
                              .arg(origin.File));
      }
    }
    QByteArray head = JournalHeader() + EncodeRecord(made->Record);
    for (const TJournalRecord& shot : made->Shots) head += EncodeRecord(shot);
    return head;
  });
  // The snapshots of the start before go once the new one is in place; while it is not, the
  // journal on the disk is still the old one and needs them.
  std::vector<QString> old;
  for (const QString& n : FSnapshots)
    if (std::find(names.begin(), names.end(), n) == names.end()) old.push_back(n);
  if (!old.empty())
    FWriter->Run([path, old, writer = FWriter.get()] {
      if (writer->Failed()) return;
      for (const QString& n : old) QFile::remove(SnapshotFileOf(path, n));
    });
  FSnapshots = names;
  const THistory& history = FDoc.History();
  FForeign.clear();
  FForeign.insert(history.UndoStates().begin(), history.UndoStates().end());
  FForeign.insert(history.RedoStates().begin(), history.RedoStates().end());
  FAlignBegun = false;
  // The match follows the start as records. The copy is made again from the target as it is
  // now, as a replay makes it: which pixels it keeps as they are depends on the target.
  if (FDoc.MatchingBrightness()) {
    TJournalRecord m;
    m.Kind = rkMatch;
    m.On = true;
    m.Modified = FDoc.Modified();
    FWriter->Append(EncodeRecord(m));
  }
  if (FDoc.BrightnessMatch()) {
    TJournalRecord g;
    g.Kind = rkGainField;
    g.Gain = *FDoc.BrightnessMatch();
    g.Modified = FDoc.Modified();
    FWriter->Append(EncodeRecord(g));
    FDoc.RematchToTarget();
  }
  StartShots();
}

void TJournalKeeper::StartShots()
{
  const TShots& shots = FDoc.Shots();
  if (!shots.Count()) return;
  const auto append = [&](TJournalRecord&& r) {
    r.Modified = FDoc.Modified();
    FWriter->Append(EncodeRecord(r));
  };
  bool aligned = shots.SourceH().has_value();
  for (int n = 2; n <= shots.Count() + 1; ++n) aligned = aligned || shots.At(n).H;
  if (!aligned) return;
  // The aligned copies hold the target's pixels where the shot has none: made again from the
  // target as it is now, as the replay makes them. Work still running is dropped, and the plate
  // is made again from the copies.
  TJournalRecord begin;
  begin.Kind = rkShotsBegin;
  append(std::move(begin));
  const auto appendFit = [&](int n, const THomography& h, TWarpFilter filter,
                             const std::optional<TGainField>& gain) {
    for (TJournalRecord& r : FitRecords(n, h, filter, gain)) append(std::move(r));
  };
  // The source's fit for the plate is numbers alone: nothing to make again.
  if (shots.SourceH())
    appendFit(TShots::SourceShot, *shots.SourceH(), TWarpFilter::Bicubic, shots.SourceGain());
  for (int n = 2; n <= shots.Count() + 1; ++n) {
    const TShot& shot = shots.At(n);
    if (shot.H) appendFit(n, *shot.H, shot.Filter, shot.Gain);
  }
  FDoc.RealignShotsToTarget();
}

void TJournalKeeper::Ended()
{
  if (FPath.isEmpty()) return;
  FWriter->Close();
  FWriter->Run([path = FPath, lock = std::move(FLock)]() mutable {
    RemoveJournal(path);
    lock.reset();
  });
  FLock.reset();
  FPath.clear();
  FSnapshots.clear();
  FBaseFiles.clear();
  FForeign.clear();
  FCalls.clear();
  FAlignBegun = false;
  FTold = false;
}

void TJournalKeeper::Note(TJournalRecord&& record)
{
  if (FReplaying) return;
  switch (record.Kind) {
  case rkUndo:
  case rkRedo:
    // A step back to before the start: the journal starts again from here.
    if (FForeign.count(FDoc.History().State())) {
      Started();
      return;
    }
    break;
  case rkSaved: {
    record.FileName = JournalName(record.FileName);
    const QString saved = record.FileName;
    for (auto* origin : {&FSource, &FTarget})
      if (*origin && Canonical((*origin)->File) == saved) origin->reset();
    // The save replaced a file the start names: the start is made again without it.
    if (FBaseFiles.count(saved)) {
      Started();
      return;
    }
    break;
  }
  case rkAlignTaken:
    // The images it was made from are not in the journal: it keeps the image itself.
    if (!FAlignBegun) {
      Started();
      return;
    }
    break;
  case rkShotAdded:
    record.Side.FileName = JournalName(record.Side.FileName);
    FShotFiles[FDoc.Shots().At(FDoc.Shots().Count() + 1).Id] = record.Side.Identity;
    break;
  default:
    break;
  }
  Record(std::move(record));
}

bool TJournalKeeper::Record(TJournalRecord&& record)
{
  if (record.Kind == rkSwap) std::swap(FSource, FTarget);
  if (record.Kind == rkShotSwap)
    ExchangeOrigins(FTarget, FShotFiles[FDoc.Shots().At(record.Shot).Id],
                    JournalName(FDoc.TargetFileName()));
  if (FPath.isEmpty()) {
    // No journal since the edits were let go: it starts again from the pair as it is now,
    // which already holds what the record would say.
    Started();
    if (FPath.isEmpty() || (record.Kind != rkAlignBegin && record.Kind != rkShotsBegin))
      return false;
  }
  record.Modified = FDoc.Modified();
  FWriter->Append(EncodeRecord(record));
  if (record.Kind == rkAlignBegin) FAlignBegun = true;
  return true;
}

void TJournalKeeper::AppendTargetHash()
{
  TJournalRecord r;
  r.Kind = rkTargetHash;
  r.Modified = FDoc.Modified();
  // A shallow copy: the next stroke copies the pixels only if the writer has not hashed them.
  FWriter->Append(
      TJournalWriter::TMake([r = std::move(r), target = FDoc.Target().Image()]() mutable {
        r.Hash = PixelHash(target);
        target = QImage();
        return EncodeRecord(r);
      }));
}

void TJournalKeeper::Dabbed(const TDab& dab, bool to)
{
  if (FReplaying) return;
  FCalls.push_back({to, dab.Size, dab.Feather, dab.Zoom, dab.X, dab.Y});
}

void TJournalKeeper::StrokeEnded(bool changed)
{
  if (FReplaying) return;
  TJournalRecord r;
  r.Kind = rkStroke;
  r.Calls = std::move(FCalls);
  r.Shot = FDoc.ChosenShot();
  FCalls.clear();
  // A stroke that changed nothing left nothing to rebuild.
  if (!changed || r.Calls.empty()) return;
  FTarget.reset();
  // Hashing a 24 MP target takes the writer thread about a tenth of a second, and the shared
  // copy it holds costs the next stroke a copy of the pixels when that stroke comes first: once
  // in 32 strokes that is little, and a replay that finds a mismatch doubts at most the 32
  // strokes since the last hash that held.
  if (Record(std::move(r)) && ++FStrokesSinceHash >= StrokesPerHash) {
    FStrokesSinceHash = 0;
    AppendTargetHash();
  }
}

TFileIdentity TJournalKeeper::ShotIdentity(const QString& fileName, const TFileIdentity& read)
{
  return !FReplaying && read.Hash.isEmpty() ? IdentifyFile(fileName) : read;
}

TJournal TJournalKeeper::Replay(const QString& journalFile, bool upToDamage)
{
  TJournal journal = ReadJournalFile(journalFile);
  if (journal.Damaged && !upToDamage) throw EJournalDamaged(journal);
  const auto replayed = qScopeGuard([this] { FReplaying = false; });
  const TReplayed r = ReplayJournal(
      FDoc, journal, journalFile,
      [this] {
        Ended();
        FReplaying = true;
      },
      upToDamage);
  FSource = r.Source;
  FTarget = r.Target;
  for (const auto& [id, file] : r.ShotFiles) FShotFiles[id] = file;
  FBaseFiles.clear();
  // The start's files stay what the journal needs even when they no longer hold an image.
  const TJournalStart& st = journal.Records.front().Start;
  for (const TJournalSide* s : {&st.Source, &st.Target})
    if (s->Snapshot.isEmpty()) FBaseFiles.insert(Canonical(s->FileName));
  FForeign.clear();
  FAlignBegun = r.AlignBegun;
  return journal;
}

void TJournalKeeper::Restore(const QString& journalFile)
{
  Replay(journalFile, true);
}

void TJournalKeeper::Restore(const QString& journalFile, std::unique_ptr<TFileLock>&& lock)
{
  // Written on only whole and in this version's format: Adopt cuts the file after the last
  // record read, which would destroy what lies after damage.
  if (ReadJournalFile(journalFile).Version == 1)
    throw EInOutError(QCoreApplication::translate(
                          "Document",
                          "\"%1\" was written by an earlier version: it can be restored only as "
                          "a journal of its own.")
                          .arg(journalFile));
  const TJournal journal = Replay(journalFile, false);
  FPath = journalFile;
  FLock = std::move(lock);
  FSnapshots = journal.Snapshots();
  // New snapshots never take the name of one the journal on the disk still needs.
  for (const QString& n : FSnapshots)
    FNextSnapshot = std::max(FNextSnapshot, n.section(u'.', -2, -2).toInt() + 1);
  FTold = false;
  FWriter->Adopt(journalFile, journal.ValidBytes);
}

} // namespace Brightloom
