#pragma once
// Durable appends to one file from a thread of its own: the caller only queues bytes and goes
// on; the writer writes them and syncs them to the disk (fdatasync) before it reports them
// written, so whatever was written survives a killed process or a power cut. A write that
// fails stops the writing until the next Start, and the failure is told once.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Brightloom {

class TJournalWriter
{
public:
  // Makes bytes on the writer thread (slow work: hashing files, writing side files); an
  // exception it raises (std::exception, its what() in UTF-8) fails the writing.
  using TMake = std::function<QByteArray()>;
  // Told on the writer thread, once for each failed file: why nothing is written any more.
  using TFailed = std::function<void(const QString& reason)>;

  explicit TJournalWriter(TFailed failed = nullptr);
  // Writes what is queued, then stops.
  ~TJournalWriter();
  TJournalWriter(const TJournalWriter&) = delete;
  TJournalWriter& operator=(const TJournalWriter&) = delete;

  // From now on the file is Path, holding what Head makes: written beside it, synced and
  // renamed over it, so that a crash leaves either the old file or the new one whole. Its
  // folder must be there and the user's own (TPrivateFolder): the writer neither makes it nor
  // changes its mode, and any other fails the start with the reason. Clears an earlier failure.
  void Start(const QString& path, TMake head);
  // Goes on at the end of the existing file Path, cut to its first ValidBytes bytes (a torn
  // last record goes); Path is in a private folder and no symbolic link. Clears an earlier
  // failure.
  void Adopt(const QString& path, int64_t validBytes);
  // Appends the bytes to the file; nothing happens after a failure.
  void Append(QByteArray bytes);
  // Appends what Make makes on the writer thread, in order with the other appends: slow work
  // (hashing an image) kept off the caller. Not made after a failure; its exception fails the
  // writing.
  void Append(TMake make);
  // Runs Task after everything queued before, failure or not (clean-up: removing files).
  void Run(std::function<void()> task);
  // Closes the file after everything queued before.
  void Close();
  // Waits until everything queued so far has been written and synced, or has failed.
  void Flush();
  bool Failed() const { return FFailed; }

private:
  void Loop();
  void Queue(std::function<void()> task);
  void Fail(const QString& reason);
  void WriteAll(int fd, const QByteArray& bytes, const QString& path);
  void CloseFile();

  TFailed FOnFailed;
  std::mutex FLock;
  std::condition_variable FWake, FIdle;
  std::deque<std::function<void()>> FTasks;
  uint64_t FQueued = 0, FDone = 0;
  bool FStop = false;
  std::atomic<bool> FFailed{false};
  // Writer thread only.
  int FFd = -1;
  QString FPath;
  bool FDirty = false;
  std::thread FThread;
};

} // namespace Brightloom
