#pragma once
// An advisory lock on a file for as long as the object lives: how a running instance tells
// the others that a file is its own. The system lets go of it when the process ends, however it
// ends, so a lock that can be taken belongs to no live process.
#include <QString>
#include <memory>

namespace Brightloom {

class TPrivateFolder;

class TFileLock
{
public:
  // Takes the lock on Path (making the file when there is none) without waiting; null when
  // another holder has it. Raises std::runtime_error when the file cannot be opened or made,
  // and when Path is a symbolic link.
  static std::unique_ptr<TFileLock> TryLock(const QString& path);
  // The same for the file Name in Folder.
  static std::unique_ptr<TFileLock> TryLock(const TPrivateFolder& folder, const QString& name);
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;
  const QString& Path() const { return FPath; }

private:
  TFileLock(int fd, const QString& path) : FFd(fd), FPath(path) {}
  static std::unique_ptr<TFileLock> Take(int fd, const QString& path);
  int FFd;
  QString FPath;
};

} // namespace Brightloom
