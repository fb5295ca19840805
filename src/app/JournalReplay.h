#pragma once
// Restoring a stroke journal: the pair it holds rebuilt through the document's own public
// operations, as the window called them (loads, strokes, undo, redo, swaps, saves, alignments,
// shots), so that it is exactly what the window had. The journal is only read.
#include "app/Journal.h"
#include "support/Types.h"
#include <QString>
#include <functional>
#include <map>
#include <optional>

namespace Brightloom {

class TDocument;

// A journal cannot be restored: a file it names is missing or changed. The message names it.
class EJournalRefused : public EInOutError
{
public:
  using EInOutError::EInOutError;
};

// A journal is damaged after its first records (Journal): only those can be restored. The
// message names the record and the stroke after which it stopped.
class EJournalDamaged : public EInOutError
{
public:
  // Of a journal cut at its damage, by the reader or by BoundedJournal.
  explicit EJournalDamaged(const TJournal& cut);
  // The strokes before the damage, and those with the strokes found intact after it.
  int Strokes() const { return FStrokes; }
  int AllStrokes() const { return FAllStrokes; }

private:
  int FStrokes = 0, FAllStrokes = 0;
};

// The file an image's pixels are exactly, with its size and time when they were read.
struct TFileOrigin
{
  QString File;
  TFileIdentity Stat;
  bool operator==(const TFileOrigin&) const = default;
};

// What a journal that goes on from a replay needs to know of the pair it left.
struct TReplayed
{
  // Which images are still exactly their files.
  std::optional<TFileOrigin> Source, Target;
  // The shots' files as the records named them, by shot id (none: a snapshot).
  std::map<uint64_t, std::optional<TFileIdentity>> ShotFiles;
  // An alignment began after the last record that took one.
  bool AlignBegun = false;
};

// Journal as far as it can be replayed onto a target of ImageSize: a stroke with a call out of
// bounds (StrokeCallInBounds) is damage, and cuts it there as the reader cuts one at damage,
// the intact records after it counted as found later. Unchanged when every stroke fits.
TJournal BoundedJournal(const TJournal& journal, QSize imageSize);

// Replays Journal's records (read from JournalFile, whose snapshots lie beside it) into Doc: the
// same files (refused with EJournalRefused when one is missing or changed), alignment, strokes
// and history. A stroke out of bounds raises EJournalDamaged before the document changes, or
// with UpToDamage ends the replay before it. A target that differs from a hash the journal
// recorded is refused (EJournalRefused): this version would paint other pixels. Other errors
// raise EInOutError. BeforeChange, when given, is called once the files are checked, before the
// document changes (and again should the replay have to start over). A document without a pair
// is left without one when the restore fails; otherwise every check but the hashes' comes
// before anything changes.
TReplayed ReplayJournal(TDocument& doc, const TJournal& journal, const QString& journalFile,
                        const std::function<void()>& beforeChange = nullptr,
                        bool upToDamage = false);
// Reads the journal file and replays it into a document that keeps no journal (a kept one
// restores through its TJournalKeeper); a damaged journal raises EJournalDamaged, a torn tail
// is left out.
void RestoreJournal(TDocument& doc, const QString& journalFile);

} // namespace Brightloom
