#pragma once
// Where the stroke journals live and which of them belong to no running instance. Each journal
// is a set of files named after its id in one folder: "<id>.journal", the lock "<id>.lock" that
// the instance writing it holds, and the snapshots "<id>.<n>.snapshot" its start may name. The
// folder is used only while it is the user's own (TPrivateFolder); its files are reached by
// their literal names through it, never through a symbolic link or a name pattern.
#include "platform/FileLock.h"
#include <QString>
#include <memory>
#include <vector>

namespace Brightloom {

// $XDG_STATE_HOME/Brightloom/<program name>/, with ~/.local/state when the variable is unset
// or not an absolute path.
QString JournalFolder();
// Why Folder cannot keep journals, for "Edits are not being kept safe: <reason>"; empty when it
// can, or when it is yet to be made (it is made private).
QString JournalFolderProblem(const QString& folder);
// Closes the user's own journal folder that only the user can write to (as earlier versions
// made it) to the others' reading, so that it passes JournalFolderProblem; any other folder is
// left as it is.
void CloseJournalFolder(const QString& folder);
// A new journal file's name in Folder, unique to this process and moment.
QString NewJournalFile(const QString& folder);
QString LockFileOf(const QString& journal);
// The snapshot Name of a journal (a plain name from its start record), also of one set aside.
QString SnapshotFileOf(const QString& journal, const QString& name);
// A snapshot name not used before by this journal.
QString NewSnapshotName(const QString& journal, int number);

struct TOrphanJournal
{
  QString Path;
  std::unique_ptr<TFileLock> Lock; // held: no other instance offers it meanwhile
};

// The journals in Folder whose lock no live process holds, oldest first, each with its lock
// now held; symbolic links are none. Leftovers are swept first (SweepJournalLeftovers). A
// missing folder, or one that is not the user's own, has none.
std::vector<TOrphanJournal> FindOrphanJournals(const QString& folder);
// Removes what journals that are gone left behind: the snapshots, half-written journals and
// lock files of ids without a journal, whose lock no one holds. What is set aside stays.
void SweepJournalLeftovers(const QString& folder);
// Removes a journal with its snapshots and, last, its lock file.
void RemoveJournal(const QString& journal);

// Sets a damaged journal aside, with its snapshots and lock: ".damaged" is added to each name,
// so it is kept, never offered as an orphan nor swept, until DeleteJournalAside. Returns the
// journal's new path; raises EInOutError when it cannot be moved.
QString SetJournalAside(const QString& journal);
// The journals set aside in Folder, oldest first.
std::vector<QString> JournalsAside(const QString& folder);
// Removes a journal set aside (a path JournalsAside or SetJournalAside gave) with its files.
void DeleteJournalAside(const QString& aside);

} // namespace Brightloom
