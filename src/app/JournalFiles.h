#pragma once
// Where the stroke journals live and which of them belong to no running instance. Each journal
// is a set of files named after its id in one folder: "<id>.journal", the lock "<id>.lock" that
// the instance writing it holds, and the snapshots "<id>.<n>.snapshot" its start may name.
#include "platform/FileLock.h"
#include <QString>
#include <memory>
#include <vector>

namespace Brightloom {

// $XDG_STATE_HOME/Brightloom/<program name>/, with ~/.local/state when the variable is unset
// or not an absolute path.
QString JournalFolder();
// A new journal file's name in Folder, unique to this process and moment.
QString NewJournalFile(const QString& folder);
QString LockFileOf(const QString& journal);
// The snapshot Name of a journal (a plain name from its start record).
QString SnapshotFileOf(const QString& journal, const QString& name);
// A snapshot name not used before by this journal.
QString NewSnapshotName(const QString& journal, int number);

struct TOrphanJournal
{
  QString Path;
  std::unique_ptr<TFileLock> Lock; // held: no other instance offers it meanwhile
};

// The journals in Folder whose lock no live process holds, oldest first, each with its lock
// now held. A missing folder has none.
std::vector<TOrphanJournal> FindOrphanJournals(const QString& folder);
// Removes a journal with its snapshots and, last, its lock file.
void RemoveJournal(const QString& journal);

} // namespace Brightloom
