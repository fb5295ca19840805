/*
 * Callers queue closures under FLock, and one writer thread takes the whole queue at once, runs
 * each closure without the lock, then calls fdatasync once if anything was appended. FQueued and
 * FDone count tasks so that Flush can wait for everything queued before it. The descriptor, path
 * and dirty flag are used only by those closures, and by the destructor after the thread has
 * joined. Start and Adopt close the previous file, open a new one and clear the failure flag, so
 * Fail reports only the first error for each file.
 */
#include "platform/JournalWriter.h"
#include "platform/PrivateFolder.h"
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdexcept>
#include <unistd.h>

namespace Brightloom {

namespace {

QString SystemError(int err)
{
  return QString::fromLocal8Bit(std::strerror(err));
}

// Format holds the path as %1 and the system's reason as %2.
[[noreturn]] void Raise(const QString& format, const QString& path, int err)
{
  throw std::runtime_error(format.arg(path, SystemError(err)).toStdString());
}

QString Tr(const char* text)
{
  return QCoreApplication::translate("JournalWriter", text);
}

} // namespace

TJournalWriter::TJournalWriter(TFailed failed) : FOnFailed(std::move(failed))
{
  FThread = std::thread([this] { Loop(); });
}

// FStop is set under the lock so the wait's predicate cannot miss it. Loop returns only once the
// queue is empty, so every queued task still runs before join returns.
TJournalWriter::~TJournalWriter()
{
  {
    std::lock_guard<std::mutex> g(FLock);
    FStop = true;
  }
  FWake.notify_all();
  FThread.join();
  CloseFile();
}

void TJournalWriter::Queue(std::function<void()> task)
{
  {
    std::lock_guard<std::mutex> g(FLock);
    FTasks.push_back(std::move(task));
    // Each task counts once, e.g. three Queue calls make FQueued 3, and Flush then waits for FDone
    // to reach 3.
    ++FQueued;
  }
  FWake.notify_one();
}

void TJournalWriter::Loop()
{
  // Woken at every stroke's end, the writer must not take the processor from the thread that
  // woke it: a batch thread gets its fair share, but never preempts on waking.
  sched_param batch{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
  std::unique_lock<std::mutex> g(FLock);
  for (;;) {
    FWake.wait(g, [this] { return FStop || !FTasks.empty(); });
    // FStop alone does not end the loop while tasks remain.
    if (FTasks.empty()) return; // stopping, and everything is written
    // Everything queued meanwhile goes out with one sync.
    std::deque<std::function<void()>> batch;
    // The swap under the lock lets callers keep queueing while this batch is written.
    batch.swap(FTasks);
    g.unlock();
    for (auto& task : batch) {
      try {
        task();
      } catch (const std::exception& e) {
        // A throwing task does not skip the rest of the batch; later appends return early because
        // FFailed is set.
        Fail(QString::fromUtf8(e.what()));
      }
    }
    if (FDirty && FFd >= 0 && !FFailed) {
      if (::fdatasync(FFd) != 0)
        Fail(Tr(QT_TRANSLATE_NOOP("JournalWriter", "Cannot write \"%1\": %2"))
                 .arg(FPath, SystemError(errno)));
    }
    // Cleared even when the sync failed or was skipped, so the next batch syncs only its own
    // appends.
    FDirty = false;
    g.lock();
    // FDone is advanced after the sync, so Flush returns only once the data is on disk or has
    // failed.
    FDone += batch.size();
    FIdle.notify_all();
  }
}

void TJournalWriter::Fail(const QString& reason)
{
  // exchange lets only the first failure reach the callback until Start or Adopt resets the flag.
  if (FFailed.exchange(true)) return;
  if (FOnFailed) FOnFailed(reason);
}

void TJournalWriter::WriteAll(int fd, const QByteArray& bytes, const QString& path)
{
  const char* p = bytes.constData();
  size_t left = size_t(bytes.size());
  while (left > 0) {
    // A short write advances past the bytes taken and loops; EINTR retries the same call.
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      Raise(Tr(QT_TRANSLATE_NOOP("JournalWriter", "Cannot write \"%1\": %2")), path, errno);
    }
    p += n;
    left -= size_t(n);
  }
}

void TJournalWriter::CloseFile()
{
  // What was appended is synced before the file goes, as at the end of every batch.
  if (FFd >= 0 && FDirty && !FFailed && ::fdatasync(FFd) != 0)
    Fail(Tr(QT_TRANSLATE_NOOP("JournalWriter", "Cannot write \"%1\": %2"))
             .arg(FPath, SystemError(errno)));
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  FDirty = false;
}

void TJournalWriter::Start(const QString& path, TMake head)
{
  Queue([this, path, head = std::move(head)] {
    CloseFile();
    FFailed = false;
    FPath = path;
    const QFileInfo info(path);
    // Made private by its owner: one found open to others is refused, never tightened here.
    const TPrivateFolder folder(info.absolutePath(), false);
    const QByteArray bytes = head ? head() : QByteArray();
    const QString name = info.fileName();
    const QString beside = name + QStringLiteral(".new");
    // A leftover file would make the O_EXCL open fail.
    folder.Remove(beside); // half written when a process ended
    const int fd = folder.Open(beside, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
      Raise(Tr(QT_TRANSLATE_NOOP("JournalWriter", "Cannot make \"%1\": %2")),
            folder.FilePath(beside), errno);
    try {
      WriteAll(fd, bytes, folder.FilePath(beside));
      if (::fdatasync(fd) != 0)
        Raise(Tr(QT_TRANSLATE_NOOP("JournalWriter", "Cannot write \"%1\": %2")),
              folder.FilePath(beside), errno);
      if (!folder.Rename(beside, name, true))
        Raise(Tr(QT_TRANSLATE_NOOP("JournalWriter", "Cannot replace \"%1\": %2")), path, errno);
      // Syncing the folder makes the rename itself durable.
      if (!folder.Sync())
        Raise(Tr(QT_TRANSLATE_NOOP("JournalWriter", "Cannot sync the folder \"%1\": %2")),
              folder.Path(), errno);
    } catch (...) {
      ::close(fd);
      folder.Remove(beside);
      // Loop catches the rethrow and calls Fail; FFd stays -1, so appends are dropped until the
      // next Start or Adopt.
      throw;
    }
    // The descriptor is kept only after the head is synced and the rename is durable.
    FFd = fd;
  });
}

void TJournalWriter::Adopt(const QString& path, int64_t validBytes)
{
  Queue([this, path, validBytes] {
    CloseFile();
    FFailed = false;
    FPath = path;
    const QFileInfo info(path);
    const TPrivateFolder folder(info.absolutePath(), false);
    const int fd = folder.Open(info.fileName(), O_WRONLY);
    if (fd < 0)
      Raise(Tr(QT_TRANSLATE_NOOP("JournalWriter", "Cannot open \"%1\": %2")), path, errno);
    // With 1000 bytes on disk and validBytes 960, the last 40 bytes go, and the seek puts appends
    // at byte 960.
    if (::ftruncate(fd, off_t(validBytes)) != 0 || ::lseek(fd, 0, SEEK_END) < 0 ||
        ::fdatasync(fd) != 0) {
      const int err = errno;
      ::close(fd);
      Raise(Tr(QT_TRANSLATE_NOOP("JournalWriter", "Cannot write \"%1\": %2")), path, err);
    }
    FFd = fd;
  });
}

void TJournalWriter::Append(QByteArray bytes)
{
  Append(TMake([bytes = std::move(bytes)] { return bytes; }));
}

void TJournalWriter::Append(TMake make)
{
  Queue([this, make = std::move(make)] {
    // After a failure, or with no file open, Make is never called.
    if (FFailed || FFd < 0) return;
    WriteAll(FFd, make(), FPath);
    FDirty = true;
  });
}

void TJournalWriter::Run(std::function<void()> task)
{
  // Unlike appends, Run tasks do not check FFailed.
  Queue(std::move(task));
}

void TJournalWriter::Close()
{
  Queue([this] { CloseFile(); });
}

void TJournalWriter::Flush()
{
  std::unique_lock<std::mutex> g(FLock);
  // Tasks queued after this snapshot are not waited for.
  const uint64_t target = FQueued;
  FIdle.wait(g, [&] { return FDone >= target; });
}

} // namespace Brightloom
