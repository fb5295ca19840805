/*
 * Checks the POSIX file-system and system helpers. These cover the private per-user temporary
 * folder below XDG_CACHE_HOME, the recursive removal done by KillTree, the write probe in
 * CreateTmpFileDir, and several system queries. A global gtest environment points XDG_CACHE_HOME
 * at a throwaway folder before any test runs, because the temporary base is fixed on first use.
 * KillTree takes a path, a flag for also removing the folder itself, and a flag for ignoring
 * errors. The steps that depend on permissions sit after a TestSupport::RanAsOrdinaryUser check.
 */
#include "support/SysFuncs.h"

#include "common/AsUser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Brightloom;

namespace {

// The temporary base is fixed at its first use: point it at a folder of this test run first.
class TCacheHome : public ::testing::Environment
{
public:
  // The QTemporaryDir lives as long as the environment object, so the cache folder stays in place
  // for every test.
  QTemporaryDir Dir;
  // gtest calls SetUp before the first test, which is before any call to TempDir can fix the base.
  void SetUp() override { qputenv("XDG_CACHE_HOME", QFile::encodeName(Dir.path())); }
};
// Initialising a namespace-scope constant registers the environment during static initialisation.
// gtest owns the object from then on.
TCacheHome* const CacheHome =
    static_cast<TCacheHome*>(::testing::AddGlobalTestEnvironment(new TCacheHome));

// An ASSERT inside a void helper returns only from the helper, so the calling test carries on
// after a failed open.
void WriteFile(const QString& name, const QByteArray& data)
{
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
  f.write(data);
}

void Link(const QString& target, const QString& link)
{
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
            0);
}

// lstat describes the path itself, not a link's target. If the path does not exist, st stays
// zeroed, so 0 means missing, as the toplink check relies on.
mode_t Mode(const QString& name)
{
  struct stat st
  {
  };
  ::lstat(QFile::encodeName(name).constData(), &st);
  return st.st_mode;
}

TEST(SysFuncsTest, TemporaryFoldersArePrivateAndPerUser)
{
  const QString base = CacheHome->Dir.path() + QStringLiteral("/Brightloom/");
  EXPECT_EQ(TempDir(), base);
  // Only the owner may read, write or enter the base folder.
  EXPECT_EQ(Mode(base) & 0777, 0700u);
  EXPECT_EQ(TmpDir(false, false), base);
  // The program's subfolder is emptied at the first call that asks for it, once.
  const QString sub = base + ProgName() + u'/';
  ASSERT_TRUE(QDir().mkpath(sub + "old"));
  WriteFile(sub + "old/left.txt", "x");
  // With both flags true, TmpDir returns the program's own subfolder below the base.
  EXPECT_EQ(TmpDir(true, true), sub);
  EXPECT_TRUE(QDir(sub).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  WriteFile(sub + "new.txt", "y");
  // The second call must not empty the folder again, so the file written in between survives.
  EXPECT_EQ(TmpDir(true, true), sub);
  EXPECT_TRUE(QFile::exists(sub + "new.txt"));
}

TEST(SysFuncsTest, KillTreeRemovesLinksWithoutEnteringThem)
{
  QTemporaryDir tmp;
  const QString d = tmp.path() + u'/';
  ASSERT_TRUE(QDir().mkpath(d + "target/inner"));
  WriteFile(d + "target/inner/keep.txt", "keep");
  ASSERT_TRUE(QDir().mkpath(d + "tree/a/b"));
  WriteFile(d + "tree/a/b/f.txt", "f");
  WriteFile(d + "tree/.hidden", "h");
  // The tree gets a link to a folder, a link to a file and a dangling link, so each kind of link
  // is exercised.
  Link(d + "target", d + "tree/a/folderlink");
  Link(d + "target/inner/keep.txt", d + "tree/filelink");
  Link(d + "gone", d + "tree/dangling");
  // With the second argument false, only the contents go and the folder itself stays. Every link
  // is removed without its target being entered, as keep.txt shows.
  KillTree(d + "tree/", false, false);
  EXPECT_TRUE(QDir(d + "tree").exists());
  EXPECT_TRUE(QDir(d + "tree")
                  .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
  EXPECT_TRUE(QFile::exists(d + "target/inner/keep.txt"));
  // A link given as the tree itself goes; its target stays.
  Link(d + "target", d + "toplink");
  // Mode returning 0 means lstat found nothing, so the link itself is gone.
  KillTree(d + "toplink", true, false);
  EXPECT_EQ(Mode(d + "toplink"), 0u);
  EXPECT_TRUE(QFile::exists(d + "target/inner/keep.txt"));
  KillTree(d + "tree", true, false);
  EXPECT_FALSE(QDir(d + "tree").exists());
  // A missing folder: nothing to empty, but it cannot be removed either.
  EXPECT_NO_THROW(KillTree(d + "missing", false, false));
  // With the second argument true, a missing folder cannot be removed and raises EOSError. Setting
  // the third argument to true suppresses that error.
  EXPECT_THROW(KillTree(d + "missing", true, false), EOSError);
  EXPECT_NO_THROW(KillTree(d + "missing", true, true));
  // A path of blanks is accepted without error.
  EXPECT_NO_THROW(KillTree(QStringLiteral("  "), true, false));
}

TEST(SysFuncsTest, KillTreeStopsAtTheFirstFailureUnlessIgnored)
{
  // Nobody can remove entries of the process file system.
  const QString proc = QStringLiteral("/proc/self/fdinfo");
  // The first entry that cannot be removed raises EOSError. The ignore flag below turns that into
  // a silent pass.
  EXPECT_THROW(KillTree(proc, false, false), EOSError);
  EXPECT_NO_THROW(KillTree(proc, true, true));
  // Permissions do not bind the superuser: the rest runs as an ordinary user.
  if (TestSupport::RanAsOrdinaryUser()) return;
  QTemporaryDir tmp;
  const QString d = tmp.path() + u'/';
  ASSERT_TRUE(QDir().mkpath(d + "tree/locked"));
  WriteFile(d + "tree/locked/f.txt", "f");
  WriteFile(d + "tree/z.txt", "z");
  // Mode 0500 lets the folder be listed and entered but not have entries removed from it, so f.txt
  // cannot be deleted.
  ASSERT_EQ(::chmod(QFile::encodeName(d + "tree/locked").constData(), 0500), 0);
  EXPECT_THROW(KillTree(d + "tree", true, false), EOSError);
  EXPECT_NO_THROW(KillTree(d + "tree", true, true));
  // With errors ignored, removal goes on past the locked folder: z.txt is gone while f.txt
  // remains.
  EXPECT_FALSE(QFile::exists(d + "tree/z.txt"));
  EXPECT_TRUE(QFile::exists(d + "tree/locked/f.txt"));
  ::chmod(QFile::encodeName(d + "tree/locked").constData(), 0700);
}

TEST(SysFuncsTest, WriteProbeLeavesNoFile)
{
  QTemporaryDir tmp;
  // CreateTmpFileDir returns a writable descriptor for a file that never appears in the folder, as
  // the emptiness check after close shows.
  const int fd = CreateTmpFileDir(tmp.path(), false);
  ASSERT_NE(fd, INVALID_HANDLE_VALUE);
  EXPECT_EQ(::write(fd, "x", 1), 1);
  ::close(fd);
  EXPECT_TRUE(QDir(tmp.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  // For a folder that does not exist, false gives INVALID_HANDLE_VALUE and true raises EOSError
  // instead.
  EXPECT_EQ(CreateTmpFileDir(tmp.path() + "/missing", false), INVALID_HANDLE_VALUE);
  EXPECT_THROW(CreateTmpFileDir(tmp.path() + "/missing", true), EOSError);
  // The superuser writes anywhere: the refusal is an ordinary user's.
  if (TestSupport::RanAsOrdinaryUser()) return;
  // Without write permission on the folder, the probe fails and still leaves nothing behind.
  ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0500), 0);
  EXPECT_EQ(CreateTmpFileDir(tmp.path(), false), INVALID_HANDLE_VALUE);
  EXPECT_TRUE(QDir(tmp.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  ::chmod(QFile::encodeName(tmp.path()).constData(), 0700);
}

TEST(SysFuncsTest, SystemQueries)
{
  // The " (x86)" part of the given path is removed, whereas "/opt (X86)/" comes back unchanged.
  EXPECT_EQ(ProgramFilesDir64(QStringLiteral("C:\\Program Files (x86)\\")),
            QStringLiteral("C:\\Program Files\\"));
  EXPECT_EQ(ProgramFilesDir64(QStringLiteral("/opt (X86)/")), QStringLiteral("/opt (X86)/"));
  // Add-on programs live in /opt here, and there is no separate 32-bit folder.
  const QString opt = QDir(QStringLiteral("/opt")).exists() ? QStringLiteral("/opt/") : QString();
  // Each of the three queries gives "/opt/" when that folder exists, and an empty string
  // otherwise.
  EXPECT_EQ(ProgramFilesDir(), opt);
  EXPECT_EQ(ProgramFilesDir32(), opt);
  EXPECT_EQ(ProgramFilesDir64(), opt);
  EXPECT_EQ(SysFuncs::GetFolderPath(CSIDL_PROFILE), QDir::homePath() + u'/');
  // An unknown folder id yields an empty string rather than an error.
  EXPECT_EQ(SysFuncs::GetFolderPath(-1), QString());
  EXPECT_EQ(ErrorMessage(ENOENT), QStringLiteral("No such file or directory"));
  const uint32_t t1 = GetTickCount();
  ::usleep(20000);
  // The difference is taken as uint32_t so that a wrap of the tick counter still gives a small
  // positive value. The lower bound of 10 ms after a 20 ms sleep allows for a coarse clock.
  EXPECT_GE(uint32_t(GetTickCount() - t1), 10u);
}

} // namespace
