// Where journals live: only in the user's own folder, each file reached by its literal name.
#include "app/JournalFiles.h"
#include "support/Types.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Brightloom;

namespace {

class JournalFilesTest : public testing::Test
{
protected:
  QTemporaryDir Dir; // made 0700
  QString F = Dir.path();

  void Touch(const QString& name)
  {
    QFile f(Path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
    f.write("x");
  }
  void Touch(const QStringList& names)
  {
    for (const QString& n : names) Touch(n);
  }
  QString Path(const QString& name) const { return QDir(F).filePath(name); }
  QStringList Files() const
  {
    return QDir(F).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  }
  QStringList OrphanNames()
  {
    QStringList names;
    for (const TOrphanJournal& o : FindOrphanJournals(F)) names << QDir(F).relativeFilePath(o.Path);
    return names;
  }
};

// Removing a journal removes its own files by their literal names: a name that would be a
// pattern stands for nothing else.
TEST_F(JournalFilesTest, RemovalTakesOnlyTheJournalsOwnFiles)
{
  const QStringList others = {QStringLiteral("a.journal"),    QStringLiteral("a.lock"),
                              QStringLiteral("a.0.snapshot"), QStringLiteral("ab.journal"),
                              QStringLiteral("x.notes"),      QStringLiteral("a.journal.damaged"),
                              QStringLiteral("ab.0.snapshot")};
  for (const char* id : {"*", "?", "[ab]", "a*", "*.*"}) {
    const QString i = QString::fromLatin1(id);
    Touch(others);
    const QStringList own = {i + QStringLiteral(".journal"), i + QStringLiteral(".lock"),
                             i + QStringLiteral(".3.snapshot"), i + QStringLiteral(".journal.new")};
    Touch(own);
    RemoveJournal(Path(i + QStringLiteral(".journal")));
    QStringList expected = others;
    expected.sort();
    EXPECT_EQ(Files(), expected) << id;
  }
  // Of "a": its files, not "ab"'s nor what is set aside.
  RemoveJournal(Path(QStringLiteral("a.journal")));
  EXPECT_EQ(Files(),
            (QStringList{QStringLiteral("a.journal.damaged"), QStringLiteral("ab.0.snapshot"),
                         QStringLiteral("ab.journal"), QStringLiteral("x.notes")}));
}

// A symbolic link named like a journal is not offered, nor is anything in a folder that is not
// the user's own.
TEST_F(JournalFilesTest, OnlyRealJournalsInAPrivateFolderAreOrphans)
{
  QTemporaryDir elsewhere;
  const QString outside = elsewhere.filePath(QStringLiteral("planted.journal"));
  QFile(outside).open(QIODevice::WriteOnly);
  ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                      QFile::encodeName(Path(QStringLiteral("link.journal"))).constData()),
            0);
  Touch(QStringLiteral("real.journal"));
  EXPECT_EQ(OrphanNames(), QStringList{QStringLiteral("real.journal")});
  EXPECT_TRUE(JournalFolderProblem(F).isEmpty());
  // One others may write to is refused; one an earlier version made readable to others is
  // closed to them and its journals offered.
  ASSERT_EQ(::chmod(QFile::encodeName(F).constData(), 0775), 0);
  EXPECT_TRUE(JournalFolderProblem(F).contains(QStringLiteral("0775")));
  EXPECT_TRUE(OrphanNames().isEmpty());
  ASSERT_EQ(::chmod(QFile::encodeName(F).constData(), 0755), 0);
  EXPECT_TRUE(JournalFolderProblem(F).contains(QStringLiteral("0755")));
  EXPECT_EQ(OrphanNames(), QStringList{QStringLiteral("real.journal")});
  EXPECT_TRUE(JournalFolderProblem(F).isEmpty());
  ::chmod(QFile::encodeName(F).constData(), 0700);
  // Taken by another instance: not offered.
  auto held = TFileLock::TryLock(Path(QStringLiteral("real.lock")));
  EXPECT_TRUE(OrphanNames().isEmpty());
}

// What a journal that is gone left behind goes at the next start; what belongs to a journal,
// to a live instance or to one set aside stays.
TEST_F(JournalFilesTest, LeftoversOfGoneJournalsAreSwept)
{
  Touch({QStringLiteral("gone.0.snapshot"), QStringLiteral("gone.1.snapshot"),
         QStringLiteral("gone.lock"), QStringLiteral("half.journal.new"),
         QStringLiteral("lockonly.lock"), QStringLiteral("kept.journal"),
         QStringLiteral("kept.0.snapshot"), QStringLiteral("live.0.snapshot"),
         QStringLiteral("aside.journal.damaged"), QStringLiteral("aside.0.snapshot.damaged"),
         QStringLiteral("notes.txt"), QStringLiteral("x.snapshot")});
  const auto live = TFileLock::TryLock(Path(QStringLiteral("live.lock")));
  ASSERT_TRUE(live);
  SweepJournalLeftovers(F);
  EXPECT_EQ(Files(), (QStringList{QStringLiteral("aside.0.snapshot.damaged"),
                                  QStringLiteral("aside.journal.damaged"),
                                  QStringLiteral("kept.0.snapshot"), QStringLiteral("kept.journal"),
                                  QStringLiteral("live.0.snapshot"), QStringLiteral("live.lock"),
                                  QStringLiteral("notes.txt"), QStringLiteral("x.snapshot")}));
}

// A damaged journal set aside keeps its files under names of their own: never offered, never
// swept, listed until the user deletes it.
TEST_F(JournalFilesTest, DamagedJournalIsSetAsideUntilDeleted)
{
  Touch({QStringLiteral("d.journal"), QStringLiteral("d.0.snapshot"),
         QStringLiteral("d.1.snapshot"), QStringLiteral("e.journal"),
         QStringLiteral("e.0.snapshot")});
  std::vector<TOrphanJournal> orphans = FindOrphanJournals(F);
  ASSERT_EQ(orphans.size(), 2u);
  const QString aside = SetJournalAside(Path(QStringLiteral("d.journal")));
  orphans.clear();
  EXPECT_EQ(aside, Path(QStringLiteral("d.journal.damaged")));
  EXPECT_EQ(Files(), (QStringList{QStringLiteral("d.0.snapshot.damaged"),
                                  QStringLiteral("d.1.snapshot.damaged"),
                                  QStringLiteral("d.journal.damaged"),
                                  QStringLiteral("d.lock.damaged"), QStringLiteral("e.0.snapshot"),
                                  QStringLiteral("e.journal"), QStringLiteral("e.lock")}));
  EXPECT_EQ(OrphanNames(), QStringList{QStringLiteral("e.journal")});
  EXPECT_EQ(JournalsAside(F), std::vector<QString>{aside});
  // A second journal of the same name set aside does not take the first one's place.
  Touch(QStringLiteral("d.journal"));
  EXPECT_THROW(SetJournalAside(Path(QStringLiteral("d.journal"))), EInOutError);
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("d.journal"))));
  QFile::remove(Path(QStringLiteral("d.journal")));
  DeleteJournalAside(aside);
  EXPECT_TRUE(JournalsAside(F).empty());
  EXPECT_EQ(Files(), (QStringList{QStringLiteral("e.0.snapshot"), QStringLiteral("e.journal"),
                                  QStringLiteral("e.lock")}));
}

} // namespace
