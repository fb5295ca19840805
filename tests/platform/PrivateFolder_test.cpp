#include "platform/PrivateFolder.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace Brightloom;

namespace {

QByteArray Name(const QString& path)
{
  return QFile::encodeName(path);
}

void MakeWithMode(const QString& path, mode_t mode)
{
  ASSERT_EQ(::mkdir(Name(path).constData(), 0700), 0);
  ASSERT_EQ(::chmod(Name(path).constData(), mode), 0);
}

void Touch(const QString& path)
{
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write("x");
}

// Whether the folder opens, and why not.
QString OpenProblem(const QString& path, bool make)
{
  try {
    TPrivateFolder f(path, make);
    return QString();
  } catch (const std::runtime_error& e) {
    return QString::fromUtf8(e.what());
  }
}

// A folder is used only when it is the user's own, a real folder, closed to everyone else: the
// reason is the same whether asked or met on opening.
TEST(PrivateFolder, OnlyTheUsersOwnFolderIsUsed)
{
  QTemporaryDir dir;
  const QString own = dir.filePath(QStringLiteral("own"));
  const struct
  {
    const char* what;
    std::function<void(const QString&)> make;
    const char* problem; // a part of the reason; empty: used
    bool made;           // used when it is to be made: only read by others, it is closed to them
  } cases[] = {
      {"0700", [](const QString& p) { MakeWithMode(p, 0700); }, "", true},
      {"0755", [](const QString& p) { MakeWithMode(p, 0755); },
       "open to other users (its mode is 0755", true},
      {"0710", [](const QString& p) { MakeWithMode(p, 0710); }, "its mode is 0710", true},
      {"sticky", [](const QString& p) { MakeWithMode(p, 01700); }, "its mode is 1700", true},
      {"0775", [](const QString& p) { MakeWithMode(p, 0775); }, "its mode is 0775", false},
      {"0703", [](const QString& p) { MakeWithMode(p, 0703); }, "its mode is 0703", false},
      {"a link to a private folder",
       [&](const QString& p) {
         ::mkdir(Name(own).constData(), 0700);
         ::symlink(Name(own).constData(), Name(p).constData());
       },
       "is a symbolic link", false},
      {"a file", [](const QString& p) { Touch(p); }, "is not a folder", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const QString path = dir.filePath(QStringLiteral("f%1").arg(n++));
    c.make(path);
    const QString problem = PrivateFolderProblem(path);
    EXPECT_TRUE(problem.contains(QString::fromUtf8(c.problem)))
        << c.what << ": " << problem.toStdString();
    EXPECT_EQ(problem.isEmpty(), *c.problem == 0) << c.what;
    EXPECT_EQ(OpenProblem(path, false), problem) << c.what;
    EXPECT_EQ(OpenProblem(path, true), c.made ? QString() : problem) << c.what;
    EXPECT_EQ(PrivateFolderProblem(path).isEmpty(), c.made) << c.what;
  }
  // Another user's folder, as root can make it.
  if (::geteuid() == 0) {
    const QString theirs = dir.filePath(QStringLiteral("theirs"));
    ::mkdir(Name(theirs).constData(), 0700);
    ASSERT_EQ(::chown(Name(theirs).constData(), 65534, 65534), 0);
    EXPECT_TRUE(PrivateFolderProblem(theirs).contains(QStringLiteral("belongs to another user")));
    EXPECT_EQ(OpenProblem(theirs, true), PrivateFolderProblem(theirs));
  }
  // A missing folder is no problem: it is made private, parents and all.
  const QString missing = dir.filePath(QStringLiteral("a/b/journals"));
  EXPECT_TRUE(PrivateFolderProblem(missing).isEmpty());
  EXPECT_FALSE(OpenProblem(missing, false).isEmpty());
  EXPECT_TRUE(OpenProblem(missing, true).isEmpty());
  struct stat st;
  ASSERT_EQ(::lstat(Name(missing).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// Files are reached by plain names through the open folder, never through a symbolic link.
TEST(PrivateFolder, FilesAreReachedByPlainNamesOnly)
{
  QTemporaryDir dir, elsewhere;
  const QString outside = elsewhere.filePath(QStringLiteral("victim"));
  Touch(outside);
  TPrivateFolder f(dir.path(), false);
  ASSERT_EQ(
      ::symlink(Name(outside).constData(), Name(dir.filePath(QStringLiteral("link"))).constData()),
      0);
  Touch(dir.filePath(QStringLiteral("plain")));
  EXPECT_EQ(f.Files(), QStringList{QStringLiteral("plain")});
  EXPECT_LT(f.Open(QStringLiteral("link"), O_WRONLY | O_TRUNC), 0);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(f.FileTime(QStringLiteral("link")), -1);
  for (const char* bad : {"../x", "a/b", ".", "..", ""}) {
    EXPECT_LT(f.Open(QString::fromLatin1(bad), O_RDONLY), 0) << bad;
    EXPECT_FALSE(f.Remove(QString::fromLatin1(bad))) << bad;
  }
  QFile victim(outside);
  EXPECT_EQ(victim.size(), 1);
  // Renaming onto an existing name only when asked to replace it.
  Touch(dir.filePath(QStringLiteral("other")));
  EXPECT_FALSE(f.Rename(QStringLiteral("plain"), QStringLiteral("other"), false));
  EXPECT_TRUE(f.Rename(QStringLiteral("plain"), QStringLiteral("other"), true));
  EXPECT_TRUE(f.Remove(QStringLiteral("link"))); // the link goes, not what it points to
  EXPECT_TRUE(QFile::exists(outside));
}

} // namespace
