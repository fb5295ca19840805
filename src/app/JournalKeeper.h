#pragma once
// The stroke journal of a document's pair: listening at the document's edit sink, it writes the
// pair's starting point (the files, or snapshots of the images), then a record for every
// finished stroke, undo, redo, swap, save and alignment, appended and synced by a writer thread,
// so that a crash loses at most the stroke being painted. Each real pair gets a file of its own
// in the folder, locked while it is written; it goes with its pair (a new source or target, the
// placeholder, "No" to the save question, the keeper's end). It reads the pair through the
// document's public getters only, and restores a journal through the replay (JournalReplay).
#include "app/EditSink.h"
#include "app/JournalReplay.h"
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Brightloom {

class TFileLock;
class TJournalWriter;

class TJournalKeeper : public QObject, public TEditSink
{
  Q_OBJECT

public:
  struct TOptions
  {
    // The journal's plain file name in the folder; empty: a new one for every pair.
    QString Name;
    // Runs on the writer thread before a start reads the files it names (a test holds it
    // there to replace a file meanwhile).
    std::function<void()> BeforeStartReads;
  };
  // A stroke record of the target's pixel hash follows every this many strokes.
  static constexpr int StrokesPerHash = 32;

  // Keeps Doc's journals in Folder from now on, starting with the pair it holds (whose images
  // have no file to name: they are kept as they are). Doc must outlive the keeper. The folder
  // is made private (0700) when missing; an existing one that is not (JournalFolderProblem)
  // keeps nothing, and Failed tells why.
  TJournalKeeper(TDocument& doc, const QString& folder, QObject* parent = nullptr);
  TJournalKeeper(TDocument& doc, const QString& folder, TOptions options,
                 QObject* parent = nullptr);
  // An orderly end: the pair's edits were saved or let go, and the journal goes.
  ~TJournalKeeper() override;

  // The journal of the pair; empty without one.
  QString File() const { return FPath; }
  // Waits until everything journalled so far is on the disk or has failed.
  void Flush() const;
  // Stops listening and leaves the journal on the disk, written whole, closed and its lock let
  // go, for a later replay: a command's journal outlives the command.
  void Leave();
  // Rebuilds the pair a journal holds in the document (ReplayJournal), up to damage should it
  // have any; the journal is only read, and the pair's next edit starts a journal of its own.
  void Restore(const QString& journalFile);
  // The same for a whole journal of this version (damage raises EJournalDamaged), and the
  // keeper goes on writing that journal, holding Lock (taken over only when the restore
  // succeeds).
  void Restore(const QString& journalFile, std::unique_ptr<TFileLock>&& lock);

  void Started() override;
  void Ended() override;
  void OriginChanged(TDocument::TSide side, bool fromFile) override;
  void Dabbed(const TDab& dab, bool to) override;
  void StrokeEnded(bool changed) override;
  void Note(TJournalRecord&& record) override;
  TFileIdentity ShotIdentity(const QString& fileName, const TFileIdentity& read) override;

signals:
  // The journal cannot be written (folder not writable, disk full): why. Told once a pair.
  void Failed(const QString& reason);

private:
  TJournal Replay(const QString& journalFile, bool upToDamage);
  // Appends the record with the target's modification as it is now; a journal let go starts
  // again from the pair as it is. Whether the record was appended.
  bool Record(TJournalRecord&& record);
  // The target's pixel hash as it is now, hashed on the writer thread.
  void AppendTargetHash();
  // The writer failed while writing what start Start began.
  void WriterFailed(const QString& reason, uint64_t start);
  // The shots follow a start as records, their alignments made again from the target as it is.
  void StartShots();
  void Tell(const QString& reason);

  TDocument& FDoc;
  QString FFolder;
  TOptions FOptions;
  uint64_t FStarts = 0; // the starts queued
  // Writer thread: the start whose file is being written. Goes after the writer.
  std::atomic<uint64_t> FWriting{0};
  // The file the last start found replaced on the disk since it was read; set on the writer
  // thread before the failure is told.
  std::shared_ptr<QString> FStartChanged;
  int FStrokesSinceHash = 0;
  std::unique_ptr<TJournalWriter> FWriter;
  QString FPath; // the journal being written; empty while there is none
  // Shared with the writer's clean-up, which lets it go only after the files are gone.
  std::shared_ptr<TFileLock> FLock;
  int FNextSnapshot = 0;
  std::vector<QString> FSnapshots; // named by the start being written
  std::set<QString> FBaseFiles;    // the files the start names, canonical
  // Steps of the history from before the start: the journal cannot go back to them.
  std::set<uint64_t> FForeign;
  // An alignment began since the start, so its result can be journalled as numbers.
  bool FAlignBegun = false;
  bool FReplaying = false;
  bool FTold = false;
  std::vector<TStrokeCall> FCalls; // of the stroke in progress
  // The files the sides' pixels are exactly.
  std::optional<TFileOrigin> FSource, FTarget;
  // The shots' files as they were read, by shot id; none for a shot that is not exactly its
  // file (an edited target swapped in), and no hash for one not yet hashed.
  std::map<uint64_t, std::optional<TFileIdentity>> FShotFiles;
};

} // namespace Brightloom
