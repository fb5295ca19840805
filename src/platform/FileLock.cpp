/*
 * Takes an exclusive, non-blocking flock on a file opened by path or inside a private folder. Both
 * TryLock forms lead into Take, which raises when the open failed and returns null when another
 * holder has the lock. Otherwise the descriptor goes to the lock object, whose destructor closes
 * it and so lets go of the lock.
 */
#include "platform/FileLock.h"
#include "platform/PrivateFolder.h"
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace Brightloom {

std::unique_ptr<TFileLock> TFileLock::TryLock(const QString& path)
{
  // Not inherited by programs started later, which would otherwise keep the lock alive; never
  // a file a symbolic link points to.
  return Take(
      ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600),
      path);
}

std::unique_ptr<TFileLock> TFileLock::TryLock(const TPrivateFolder& folder, const QString& name)
{
  // The file is opened through the folder; the path from FilePath only serves the messages and
  // Path().
  return Take(folder.Open(name, O_RDWR | O_CREAT, 0600), folder.FilePath(name));
}

std::unique_ptr<TFileLock> TFileLock::Take(int fd, const QString& path)
{
  // errno is read here, right after the open that failed, before another call can change it.
  if (fd < 0)
    throw std::runtime_error(QStringLiteral("Cannot open \"%1\". %2")
                                 .arg(path, QString::fromLocal8Bit(std::strerror(errno)))
                                 .toStdString());
  int r;
  // A signal that interrupts flock makes it retry. LOCK_NB makes it return at once when the lock
  // is held.
  do r = ::flock(fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    // errno is saved before close, which may overwrite it.
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return nullptr;
    throw std::runtime_error(QStringLiteral("Cannot lock \"%1\". %2")
                                 .arg(path, QString::fromLocal8Bit(std::strerror(err)))
                                 .toStdString());
  }
  return std::unique_ptr<TFileLock>(new TFileLock(fd, path));
}

TFileLock::~TFileLock()
{
  ::close(FFd);
}

} // namespace Brightloom
