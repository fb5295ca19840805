#include "platform/FileLock.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Brightloom;

namespace {

// Another process's view: whether it could take the lock now.
bool OtherProcessCanLock(const QString& path)
{
  const pid_t pid = fork();
  if (pid == 0) {
    bool got = false;
    try {
      got = TFileLock::TryLock(path) != nullptr;
    } catch (...) {
    }
    _exit(got ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FileLock, HeldUntilItGoes)
{
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("x.lock"));
  std::unique_ptr<TFileLock> lock = TFileLock::TryLock(path);
  ASSERT_TRUE(lock);
  EXPECT_TRUE(QFile::exists(path));
  EXPECT_FALSE(TFileLock::TryLock(path)); // a second holder in the same process
  EXPECT_FALSE(OtherProcessCanLock(path));
  lock.reset();
  EXPECT_TRUE(OtherProcessCanLock(path));
  EXPECT_TRUE(TFileLock::TryLock(path));
}

TEST(FileLock, AFileThatCannotBeMadeIsAnError)
{
  QTemporaryDir dir;
  EXPECT_THROW(TFileLock::TryLock(dir.filePath(QStringLiteral("no/such/folder/x.lock"))),
               std::runtime_error);
}

// A lock file that is a symbolic link is not followed: nothing is made or locked elsewhere.
TEST(FileLock, ALinkIsNotFollowed)
{
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("elsewhere.lock"));
  const QString link = dir.filePath(QStringLiteral("x.lock"));
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
            0);
  EXPECT_THROW(TFileLock::TryLock(link), std::runtime_error);
  EXPECT_FALSE(QFile::exists(target));
}

} // namespace
