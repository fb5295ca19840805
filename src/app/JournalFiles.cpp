#include "app/JournalFiles.h"
#include "support/FileFuncs.h"
#include "support/Types.h"
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <unistd.h>

namespace Brightloom {

namespace {

const QString JournalExt = QStringLiteral(".journal");

// "<folder>/<id>" of a journal file.
QString Stem(const QString& journal)
{
  return journal.endsWith(JournalExt) ? journal.chopped(JournalExt.size()) : journal;
}

} // namespace

QString JournalFolder()
{
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  if (!QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/state");
  return QDir::cleanPath(base + QStringLiteral("/Brightloom/") + ProgName());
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
  return Stem(journal) + QStringLiteral(".lock");
}

QString SnapshotFileOf(const QString& journal, const QString& name)
{
  return QFileInfo(journal).dir().filePath(name);
}

QString NewSnapshotName(const QString& journal, int number)
{
  return QFileInfo(Stem(journal)).fileName() + QStringLiteral(".%1.snapshot").arg(number);
}

std::vector<TOrphanJournal> FindOrphanJournals(const QString& folder)
{
  std::vector<TOrphanJournal> found;
  const QDir dir(folder);
  if (!dir.exists()) return found;
  const QFileInfoList files = dir.entryInfoList({QStringLiteral("*") + JournalExt}, QDir::Files,
                                                QDir::Time | QDir::Reversed);
  for (const QFileInfo& f : files) {
    const QString path = f.absoluteFilePath();
    std::unique_ptr<TFileLock> lock;
    try {
      lock = TFileLock::TryLock(LockFileOf(path));
    } catch (const std::exception&) {
      continue; // a lock that cannot even be opened is not ours to judge
    }
    if (!lock) continue; // a running instance writes it
    // Its owner may have finished with it between the listing and the lock.
    if (!QFileInfo::exists(path)) {
      QFile::remove(LockFileOf(path));
      continue;
    }
    found.push_back({path, std::move(lock)});
  }
  return found;
}

void RemoveJournal(const QString& journal)
{
  const QFileInfo info(Stem(journal));
  const QDir dir = info.dir();
  const QString lock = LockFileOf(journal);
  for (const QString& name :
       dir.entryList({info.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden)) {
    const QString path = dir.filePath(name);
    if (path != lock) QFile::remove(path);
  }
  QFile::remove(lock);
}

} // namespace Brightloom
