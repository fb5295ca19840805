#include "platform/JournalWriter.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace Brightloom;

namespace {

QByteArray Read(const QString& path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Collects what the writer tells of failures, from its thread.
struct TFailures
{
  std::mutex Lock;
  QStringList Reasons;
  TJournalWriter::TFailed Hook()
  {
    return [this](const QString& r) {
      std::lock_guard<std::mutex> g(Lock);
      Reasons << r;
    };
  }
};

TEST(JournalWriter, StartsAppendsAndReplacesWholeFiles)
{
  QTemporaryDir dir;
  ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("deep/er"))));
  ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("deep/er"))).constData(), 0700),
            0);
  const QString path = dir.filePath(QStringLiteral("deep/er/j.journal"));
  TFailures failures;
  TJournalWriter w(failures.Hook());
  w.Start(path, [] { return QByteArray("head;"); });
  w.Append("one;");
  // Made on the writer thread, in its place among the appends.
  w.Append(TJournalWriter::TMake([] { return QByteArray("made;"); }));
  w.Append("two;");
  w.Flush();
  EXPECT_EQ(Read(path), QByteArray("head;one;made;two;"));
  // A new start replaces the file whole; nothing is left beside it.
  w.Start(path, [] { return QByteArray("new;"); });
  w.Append("three;");
  w.Flush();
  EXPECT_EQ(Read(path), QByteArray("new;three;"));
  EXPECT_EQ(QDir(dir.filePath(QStringLiteral("deep/er"))).entryList(QDir::Files),
            QStringList{QStringLiteral("j.journal")});
  EXPECT_FALSE(w.Failed());
  EXPECT_TRUE(failures.Reasons.isEmpty());
}

TEST(JournalWriter, AdoptCutsTheTornTailAndGoesOn)
{
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("j"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("good;tor");
  }
  TJournalWriter w;
  w.Adopt(path, 5);
  w.Append("more;");
  w.Close();
  w.Flush();
  EXPECT_EQ(Read(path), QByteArray("good;more;"));
}

// A folder that cannot be made (a file stands in its way): the failure is told once, nothing
// is written, and the next start tries again.
TEST(JournalWriter, FailureIsToldOnceAndStopsTheWriting)
{
  QTemporaryDir dir;
  const QString blocker = dir.filePath(QStringLiteral("file"));
  QFile(blocker).open(QIODevice::WriteOnly);
  TFailures failures;
  TJournalWriter w(failures.Hook());
  bool made = false;
  w.Start(blocker + QStringLiteral("/sub/j"), [&made] {
    made = true;
    return QByteArray("x");
  });
  w.Append("a");
  w.Append(TJournalWriter::TMake([&made] {
    made = true;
    return QByteArray("b");
  }));
  w.Flush();
  EXPECT_TRUE(w.Failed());
  EXPECT_FALSE(made);
  ASSERT_EQ(failures.Reasons.size(), 1);
  EXPECT_TRUE(failures.Reasons[0].contains(blocker)) << failures.Reasons[0].toStdString();
  // Bytes that cannot be made fail the start too, with the maker's reason.
  const QString path = dir.filePath(QStringLiteral("j"));
  w.Start(path, []() -> QByteArray { throw std::runtime_error("no hash"); });
  w.Append("c");
  w.Flush();
  EXPECT_FALSE(QFile::exists(path));
  ASSERT_EQ(failures.Reasons.size(), 2);
  EXPECT_EQ(failures.Reasons[1], QStringLiteral("no hash"));
  w.Start(path, [] { return QByteArray("ok;"); });
  w.Append("d;");
  w.Flush();
  EXPECT_FALSE(w.Failed());
  EXPECT_EQ(Read(path), QByteArray("ok;d;"));
}

// Only the user's own folder holds a journal, and no symbolic link in it is followed: not a
// half-written file left as a link, not a journal replaced by one.
TEST(JournalWriter, WritesOnlyIntoAPrivateFolderWithoutFollowingLinks)
{
  QTemporaryDir dir, elsewhere;
  const QString victim = elsewhere.filePath(QStringLiteral("victim"));
  {
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep");
  }
  const QByteArray victimName = QFile::encodeName(victim);
  const QString path = dir.filePath(QStringLiteral("j.journal"));
  ASSERT_EQ(::symlink(victimName.constData(),
                      QFile::encodeName(path + QStringLiteral(".new")).constData()),
            0);
  TFailures failures;
  TJournalWriter w(failures.Hook());
  w.Start(path, [] { return QByteArray("head;"); });
  w.Append("one;");
  w.Flush();
  EXPECT_EQ(Read(path), QByteArray("head;one;"));
  EXPECT_EQ(Read(victim), QByteArray("keep"));
  // A journal that became a link is not adopted.
  w.Close();
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_EQ(::symlink(victimName.constData(), QFile::encodeName(path).constData()), 0);
  w.Adopt(path, 0);
  w.Append("two;");
  w.Flush();
  EXPECT_TRUE(w.Failed());
  EXPECT_EQ(Read(victim), QByteArray("keep"));
  // A folder others can reach is refused with the reason, and left as it is; so is one that
  // is missing (its owner makes it private).
  for (const auto& [name, mode] : {std::pair("open", 0777), std::pair("readable", 0755)}) {
    const QString open = dir.filePath(QString::fromLatin1(name));
    ASSERT_TRUE(QDir().mkdir(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), mode_t(mode)), 0);
    w.Start(open + QStringLiteral("/j.journal"), [] { return QByteArray("h"); });
    w.Flush();
    EXPECT_TRUE(w.Failed());
    EXPECT_TRUE(failures.Reasons.last().contains(QString::number(mode, 8)))
        << failures.Reasons.last().toStdString();
    EXPECT_TRUE(QDir(open).isEmpty());
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(open).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(mode)) << name;
  }
  const QString missing = dir.filePath(QStringLiteral("missing"));
  w.Start(missing + QStringLiteral("/j.journal"), [] { return QByteArray("h"); });
  w.Flush();
  EXPECT_TRUE(w.Failed());
  EXPECT_FALSE(QFile::exists(missing));
}

// The writer's end writes what is queued; Run comes after everything before it.
TEST(JournalWriter, EndWritesEverythingQueued)
{
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("j"));
  QByteArray seenByRun;
  {
    TJournalWriter w;
    w.Start(path, [] { return QByteArray("h"); });
    for (int i = 0; i < 1000; ++i) w.Append(QByteArray::number(i % 10));
    w.Close();
    w.Run([&] { seenByRun = Read(path); });
  }
  EXPECT_EQ(Read(path).size(), 1001);
  EXPECT_EQ(seenByRun.size(), 1001);
}

} // namespace
