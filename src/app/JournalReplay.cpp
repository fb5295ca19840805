#include "app/JournalReplay.h"
#include "app/Document.h"
#include "app/JournalFiles.h"
#include "imaging/Align.h"
#include "imaging/CleanPlate.h"
#include "platform/History.h"
#include "platform/Signature.h"
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <future>
#include <utility>

namespace Brightloom {

namespace {

QString BareName(const QString& fileName)
{
  return QFileInfo(fileName).fileName();
}

bool StrokeInBounds(const TJournalRecord& r, QSize imageSize)
{
  return r.Kind != rkStroke ||
         std::all_of(r.Calls.begin(), r.Calls.end(),
                     [&](const TStrokeCall& c) { return StrokeCallInBounds(c, imageSize); });
}

// One pass over the records; Light paints the strokes the history never needs without keeping
// their tiles, raising EHollowSnapshot should one be needed after all.
TReplayed Replay(TDocument& doc, const TJournal& journal, const QString& journalFile,
                 const std::function<void()>& beforeChange, bool light, bool upToDamage)
{
  if (journal.Records.empty())
    throw EInOutError(QCoreApplication::translate("Document", "\"%1\" holds no edits to restore.")
                          .arg(journalFile));
  const TJournalStart& st = journal.Records.front().Start;
  // A document without a pair can be put back as it was: the hashes of the start's files are
  // then checked while the replay runs (on the core it leaves idle), and a file that turns out
  // changed takes the pair away again. Otherwise every check comes before anything changes.
  // (Without a pair there is no journal being written either: it ends with its pair.)
  const bool late = !doc.HasSource() && !doc.HasTarget() && !doc.Loading() && !doc.Saving() &&
                    !doc.AwaitingConfirmation() && !doc.AwaitingShotConfirmation();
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

  const bool matching = doc.MatchingBrightness();
  if (beforeChange) beforeChange();
  const auto replayed = qScopeGuard([&doc] { doc.KeepHistoryTiles(true); });
  // A replay refused late: the document holds no pair again, and matches brightness as it did.
  const auto forget = [&] {
    doc.ClosePair();
    doc.MatchBrightness(matching);
  };
  // The records replayed: all of them, or those before a stroke out of bounds.
  TJournal bounded;
  // Matching, when it was on, follows the start as records.
  doc.MatchBrightness(false);
  // The images as the document's own loads read them, so that they are what the window had;
  // the target is read meanwhile.
  int targetType = st.Target.FileType;
  try {
    auto targetRead = std::async(std::launch::async, [&] {
      return target.isNull() ? TDocument::ReadImageFile(st.Target.FileName, targetType) : target;
    });
    int sourceType = st.Source.FileType;
    if (source.isNull()) source = TDocument::ReadImageFile(st.Source.FileName, sourceType);
    QImage taken = targetRead.get();
    target = QImage();
    // A far jump's path would be walked to its end, and its numbers overflow: every stroke
    // must fit the target before anything changes. A pair keeps its size through every record.
    bounded = BoundedJournal(journal, taken.size());
    if (bounded.Records.size() < journal.Records.size() && !upToDamage)
      throw EJournalDamaged(bounded);
    doc.TakeSourceImage(std::exchange(source, QImage()), st.Source.FileName, sourceType,
                        st.SourceEdited);
    // The target was taken once already: no similarity to ask about again.
    // The document holds the only reference to each image it paints into or from: one held
    // here as well would make the first dab copy the whole image.
    if (!doc.TakeTargetImage(std::exchange(taken, QImage()), st.Target.FileName, targetType,
                             st.TargetModified))
      throw damaged();
  } catch (const Exception&) {
    // A file not checked yet that cannot be read may have been changed: that is the refusal.
    if (late) {
      forget();
      for (const TJournalSide* side : {&st.Source, &st.Target})
        if (side->Snapshot.isEmpty()) identified(*side);
    }
    throw;
  }
  std::future<void> lateCheck;
  if (late)
    lateCheck = std::async(std::launch::async, [&] {
      for (const TJournalSide* side : {&st.Source, &st.Target})
        if (side->Snapshot.isEmpty()) identified(*side);
    });
  if (st.HasAligned) {
    if (!doc.SetAlignedSource(std::exchange(aligned, QImage()), doc.Pair())) throw damaged();
    if (!st.UseAligned) doc.UseAlignedSource(false);
  }
  TReplayed out;
  // Which images are still exactly their files, for the next start.
  if (st.Source.Snapshot.isEmpty())
    out.Source = TFileOrigin{st.Source.FileName, st.Source.Identity};
  if (st.Target.Snapshot.isEmpty())
    out.Target = TFileOrigin{st.Target.FileName, st.Target.Identity};
  QImage alignSource, alignTarget;
  bool begun = false;
  // The target the shots' work began from, and that work.
  QImage shotsTarget;
  uint64_t work = 0;
  const std::vector<TJournalRecord>& records = bounded.Records;
  // Most strokes are never taken back: the light replay paints those without keeping what they
  // painted over, which is most of the history's cost.
  const std::vector<bool> needs = StrokesHistoryNeeds(records, TDocument::UndoLimit);
  int strokes = 0;
  for (size_t i = 1; i < records.size(); ++i) {
    const TJournalRecord& r = records[i];
    switch (r.Kind) {
    case rkTargetHash:
      if (PixelHash(doc.Target().Image()) != r.Hash) {
        if (late) forget();
        throw EJournalRefused(
            QCoreApplication::translate(
                "Document", "The restored picture differs from the edits after stroke %1: this "
                            "version paints them otherwise, so they are not restored.")
                .arg(strokes));
      }
      break;
    case rkStroke:
      ++strokes;
      if (!doc.ChooseShot(r.Shot)) throw damaged();
      doc.KeepHistoryTiles(!light || needs[i]);
      doc.BeginStroke();
      for (const TStrokeCall& c : r.Calls) {
        const TDab d{c.Size, c.Feather, c.Zoom, c.X, c.Y};
        // The window ends a dab's error and the stroke goes on: so does the replay.
        try {
          if (c.To)
            doc.StrokeTo(d);
          else
            doc.Dab(d);
        } catch (const Exception&) {
        }
      }
      doc.EndStroke();
      doc.KeepHistoryTiles(true);
      out.Target.reset();
      break;
    case rkUndo:
      doc.Undo();
      break;
    case rkRedo:
      doc.Redo();
      break;
    case rkSwap:
      doc.Swap();
      std::swap(out.Source, out.Target);
      break;
    case rkSaved:
      doc.MarkSaved(r.FileName, r.FileType);
      break;
    case rkAlignBegin:
      alignSource = doc.Source().Image();
      alignTarget = doc.Target().Image();
      begun = true;
      break;
    case rkAlignTaken: {
      if (!begun) throw damaged();
      QImage warped = WarpToTarget(alignSource, alignTarget, r.H,
                                   r.Filter ? TWarpFilter::Lanczos : TWarpFilter::Bicubic);
      alignSource = alignTarget = QImage();
      if (!doc.SetAlignedSource(std::exchange(warped, QImage()), doc.Pair())) throw damaged();
      begun = false;
      break;
    }
    case rkUseAligned:
      doc.UseAlignedSource(r.On);
      break;
    case rkGainField:
      if (!doc.SetBrightnessMatch(r.Gain, doc.Pair())) throw damaged();
      break;
    case rkMatch:
      doc.MatchBrightness(r.On);
      break;
    case rkShotAdded: {
      // A shot that holds edits comes from its snapshot.
      const QImage kept = pixels(r.Side, true);
      int type = r.Side.FileType;
      const QImage image = kept.isNull() ? TDocument::ReadImageFile(r.Side.FileName, type) : kept;
      if (image.size() != doc.Target().Size()) throw damaged();
      const uint64_t id = doc.AddShotImage(image, r.Side.FileName, type, r.On);
      out.ShotFiles[id] = kept.isNull() ? std::optional(r.Side.Identity) : std::nullopt;
      break;
    }
    case rkShotSwap: {
      if (r.Shot < 2 || r.Shot > doc.Shots().Count() + 1 || !doc.ChooseShot(r.Shot))
        throw damaged();
      const uint64_t id = doc.Shots().At(r.Shot).Id;
      doc.Swap();
      // The origins as the journal's own swap exchanges them.
      std::optional<TFileIdentity>& shot = out.ShotFiles[id];
      std::optional<TFileIdentity> fromTarget;
      if (out.Target) fromTarget = out.Target->Stat;
      out.Target.reset();
      if (shot) out.Target = TFileOrigin{doc.TargetFileName(), *shot};
      shot = fromTarget;
      break;
    }
    case rkShotGain:
      if (!doc.SetShotLight(r.Shot, r.Gain)) throw damaged();
      break;
    case rkShotRemoved:
      if (!doc.RemoveShot(r.Shot)) throw damaged();
      break;
    case rkShotsBegin:
      shotsTarget = doc.Target().Image();
      work = doc.BeginShotWork();
      break;
    case rkShotAligned: {
      if (shotsTarget.isNull() || r.Shot < 1 || r.Shot > doc.Shots().Count() + 1) throw damaged();
      const TWarpFilter filter = r.Filter ? TWarpFilter::Lanczos : TWarpFilter::Bicubic;
      // The source's fit serves the plate alone, which warps the source itself.
      if (r.Shot == TShots::SourceShot) {
        doc.SetSourceFit(r.H, filter);
        break;
      }
      const TShot& shot = doc.Shots().At(r.Shot);
      if (!doc.SetShotAlignment(shot.Id, doc.Pair(), work, r.H, filter,
                                WarpToTarget(shot.Image, shotsTarget, r.H, filter)))
        throw damaged();
      break;
    }
    case rkPlateTaken:
      if (shotsTarget.isNull() || !doc.SetCleanPlate(CleanPlate(shotsTarget, doc.PlateInputs()),
                                                     doc.Shots().Generation(), work))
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
      forget();
      throw;
    }
  }
  if (doc.History().HollowCount()) throw EHollowSnapshot();
  out.AlignBegun = begun;
  return out;
}

} // namespace

EJournalDamaged::EJournalDamaged(const TJournal& cut)
    : EInOutError(QCoreApplication::translate(
                      "Document", "The journal is damaged after record %1 (stroke %2): only the "
                                  "edits before it can be restored.")
                      .arg(cut.DamagedAfter)
                      .arg(cut.Strokes())),
      FStrokes(cut.Strokes()), FAllStrokes(cut.Strokes() + std::max(cut.LaterStrokes, 0))
{
}

TJournal BoundedJournal(const TJournal& journal, QSize imageSize)
{
  const auto bad =
      std::find_if(journal.Records.begin(), journal.Records.end(),
                   [&](const TJournalRecord& r) { return !StrokeInBounds(r, imageSize); });
  if (bad == journal.Records.end()) return journal;
  TJournal cut = journal;
  cut.Records.assign(journal.Records.begin(), bad);
  // ValidBytes stays the reader's: a damaged journal is never written on.
  cut.Torn = false;
  cut.Damaged = true;
  cut.Damage = jdRecordContent;
  cut.DamagedAfter = int(cut.Records.size());
  const auto after = std::next(bad);
  const int laterRecords = int(std::distance(after, journal.Records.end()));
  const int laterStrokes = int(std::count_if(
      after, journal.Records.end(), [](const TJournalRecord& r) { return r.Kind == rkStroke; }));
  // What the reader found after its own damage is found after this one too.
  const bool counted = !journal.Damaged || journal.LaterRecords >= 0;
  cut.LaterRecords = counted ? laterRecords + (journal.Damaged ? journal.LaterRecords : 0) : -1;
  cut.LaterStrokes = counted ? laterStrokes + (journal.Damaged ? journal.LaterStrokes : 0) : -1;
  return cut;
}

TReplayed ReplayJournal(TDocument& doc, const TJournal& journal, const QString& journalFile,
                        const std::function<void()>& beforeChange, bool upToDamage)
{
  // Should the history have needed a step the light replay did not keep, it is made again
  // keeping every one: slower, never different.
  try {
    return Replay(doc, journal, journalFile, beforeChange, true, upToDamage);
  } catch (const EHollowSnapshot&) {
    return Replay(doc, journal, journalFile, beforeChange, false, upToDamage);
  }
}

void RestoreJournal(TDocument& doc, const QString& journalFile)
{
  const TJournal journal = ReadJournalFile(journalFile);
  if (journal.Damaged) throw EJournalDamaged(journal);
  ReplayJournal(doc, journal, journalFile);
}

} // namespace Brightloom
