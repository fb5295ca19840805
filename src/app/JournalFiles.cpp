#include "app/JournalFiles.h"
#include "platform/PrivateFolder.h"
#include "support/FileFuncs.h"
#include "support/Types.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace Brightloom {

namespace {

const QString JournalExt = QStringLiteral(".journal");
const QString LockExt = QStringLiteral(".lock");
const QString NewExt = QStringLiteral(".journal.new");
const QString SnapshotExt = QStringLiteral(".snapshot");
const QString AsideExt = QStringLiteral(".damaged");

// "<folder>/<id>" of a journal file.
QString Stem(const QString& journal)
{
  return journal.endsWith(JournalExt) ? journal.chopped(JournalExt.size()) : journal;
}

// Whether Rest is "<n>.snapshot": a snapshot's name after "<id>.".
bool SnapshotNumber(QStringView rest)
{
  if (!rest.endsWith(SnapshotExt)) return false;
  rest.chop(SnapshotExt.size());
  return !rest.isEmpty() &&
         std::all_of(rest.begin(), rest.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Whether Name is one of the files of the journal with id Id (the journal itself included),
// by its literal name: no pattern, so no name can stand for others.
bool FileOf(const QString& name, const QString& id)
{
  if (name == id + JournalExt || name == id + LockExt || name == id + NewExt) return true;
  return name.startsWith(id + u'.') && SnapshotNumber(QStringView(name).mid(id.size() + 1));
}

// The id a leftover file (a lock, a half-written journal, a snapshot) belongs to.
std::optional<QString> LeftoverId(const QString& name)
{
  for (const QString& ext : {LockExt, NewExt})
    if (name.endsWith(ext) && name.size() > ext.size()) return name.chopped(ext.size());
  if (!name.endsWith(SnapshotExt)) return std::nullopt;
  const QString stem = name.chopped(SnapshotExt.size());
  const qsizetype dot = stem.lastIndexOf(u'.');
  if (dot <= 0 || !SnapshotNumber(QStringView(name).mid(dot + 1))) return std::nullopt;
  return stem.left(dot);
}

std::unique_ptr<TPrivateFolder> OpenFolder(const QString& folder)
{
  try {
    return std::make_unique<TPrivateFolder>(folder, false);
  } catch (const std::exception&) {
    return nullptr; // missing, or not ours to touch
  }
}

// The names in Folder that end in Ext, oldest first.
QStringList ByAge(const TPrivateFolder& folder, const QString& ext)
{
  QStringList names;
  for (const QString& n : folder.Files())
    if (n.endsWith(ext) && n.size() > ext.size()) names << n;
  std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
    const int64_t ta = folder.FileTime(a), tb = folder.FileTime(b);
    return ta != tb ? ta < tb : a < b;
  });
  return names;
}

// Removes the files of Id in Folder; the lock last, so that no one else sweeps meanwhile.
void RemoveFilesOf(const TPrivateFolder& folder, const QString& id, const QString& ext)
{
  const QString lock = id + LockExt + ext;
  for (const QString& n : folder.Files())
    if (n != lock && n.endsWith(ext) && FileOf(n.chopped(ext.size()), id)) folder.Remove(n);
  folder.Remove(lock);
}

} // namespace

QString JournalFolder()
{
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  if (!QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/state");
  return QDir::cleanPath(base + QStringLiteral("/Brightloom/") + ProgName());
}

void CloseJournalFolder(const QString& folder)
{
  const int fd = ::open(QFile::encodeName(folder).constData(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  // Earlier versions made the folder with the usual mode (0755): the user's own folder that no
  // one else could write to holds nothing planted, and only the others' reading is taken away,
  // so that its journals are still offered and kept.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 022) == 0 && (st.st_mode & 07777) != 0700)
    ::fchmod(fd, 0700);
  ::close(fd);
}

QString JournalFolderProblem(const QString& folder)
{
  return PrivateFolderProblem(folder);
}

QString NewJournalFile(const QString& folder)
{
  static std::atomic<int> counter{0};
  return QDir(folder).filePath(QStringLiteral("%1-%2-%3%4")
                                   .arg(QDateTime::currentMSecsSinceEpoch())
                                   .arg(::getpid())
                                   .arg(++counter)
                                   .arg(JournalExt));
}

QString LockFileOf(const QString& journal)
{
  return Stem(journal) + LockExt;
}

QString SnapshotFileOf(const QString& journal, const QString& name)
{
  // A journal set aside has its snapshots aside with it.
  return QFileInfo(journal).dir().filePath(journal.endsWith(AsideExt) ? name + AsideExt : name);
}

QString NewSnapshotName(const QString& journal, int number)
{
  return QFileInfo(Stem(journal)).fileName() + QStringLiteral(".%1.snapshot").arg(number);
}

void SweepJournalLeftovers(const QString& folder)
{
  const std::unique_ptr<TPrivateFolder> dir = OpenFolder(folder);
  if (!dir) return;
  const QStringList files = dir->Files();
  std::set<QString> ids;
  for (const QString& n : files)
    if (const std::optional<QString> id = LeftoverId(n)) ids.insert(*id);
  for (const QString& id : ids) {
    if (files.contains(id + JournalExt)) continue; // offered, or written by a live instance
    std::unique_ptr<TFileLock> lock;
    try {
      lock = TFileLock::TryLock(*dir, id + LockExt);
    } catch (const std::exception&) {
      continue;
    }
    // Held: a live instance is making that journal.
    if (lock) RemoveFilesOf(*dir, id, QString());
  }
}

std::vector<TOrphanJournal> FindOrphanJournals(const QString& folder)
{
  std::vector<TOrphanJournal> found;
  CloseJournalFolder(folder);
  SweepJournalLeftovers(folder);
  const std::unique_ptr<TPrivateFolder> dir = OpenFolder(folder);
  if (!dir) return found;
  const QDir at(dir->Path());
  for (const QString& name : ByAge(*dir, JournalExt)) {
    const QString id = name.chopped(JournalExt.size());
    std::unique_ptr<TFileLock> lock;
    try {
      lock = TFileLock::TryLock(*dir, id + LockExt);
    } catch (const std::exception&) {
      continue; // a lock that cannot even be opened is not ours to judge
    }
    if (!lock) continue; // a running instance writes it
    // Its owner may have finished with it between the listing and the lock.
    if (dir->FileTime(name) < 0) {
      dir->Remove(id + LockExt);
      continue;
    }
    found.push_back({at.absoluteFilePath(name), std::move(lock)});
  }
  return found;
}

void RemoveJournal(const QString& journal)
{
  const QFileInfo info(Stem(journal));
  if (const std::unique_ptr<TPrivateFolder> dir = OpenFolder(info.absolutePath()))
    RemoveFilesOf(*dir, info.fileName(), QString());
}

QString SetJournalAside(const QString& journal)
{
  const QFileInfo info(Stem(journal));
  const QString id = info.fileName();
  std::unique_ptr<TPrivateFolder> dir;
  try {
    dir = std::make_unique<TPrivateFolder>(info.absolutePath(), false);
  } catch (const std::exception& e) {
    throw EInOutError(QString::fromUtf8(e.what()));
  }
  // The journal goes last: until it is aside, the rest still belongs to it.
  QStringList names;
  for (const QString& n : dir->Files())
    if (FileOf(n, id) && n != id + JournalExt) names << n;
  names << id + JournalExt;
  for (const QString& n : names)
    if (!dir->Rename(n, n + AsideExt, false))
      throw EInOutError(QCoreApplication::translate("Journal", "Cannot rename \"%1\": %2")
                            .arg(dir->FilePath(n), QString::fromLocal8Bit(std::strerror(errno))));
  dir->Sync();
  return dir->FilePath(id + JournalExt + AsideExt);
}

std::vector<QString> JournalsAside(const QString& folder)
{
  std::vector<QString> found;
  const std::unique_ptr<TPrivateFolder> dir = OpenFolder(folder);
  if (!dir) return found;
  const QDir at(dir->Path());
  for (const QString& name : ByAge(*dir, JournalExt + AsideExt))
    found.push_back(at.absoluteFilePath(name));
  return found;
}

void DeleteJournalAside(const QString& aside)
{
  const QString ext = JournalExt + AsideExt;
  if (!aside.endsWith(ext)) return;
  const QFileInfo info(aside.chopped(ext.size()));
  if (const std::unique_ptr<TPrivateFolder> dir = OpenFolder(info.absolutePath()))
    RemoveFilesOf(*dir, info.fileName(), AsideExt);
}

} // namespace Brightloom
