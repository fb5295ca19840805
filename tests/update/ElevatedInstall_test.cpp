/*
 * Runs ElevatedInstall as root against a temporary installation folder (inst) and a user's update
 * folder (user), and judges each outcome by comparing snapshots of the installation tree. SetUp
 * builds an old installation of three files with distinct modes and an empty user folder. Publish
 * then writes a package and its signed statement into the user folder as the user's files. Install
 * fills a request with the test key, installed version 1.10 and the current time, lets a test
 * adjust it, and returns the status: 0 for an install, 1 for a refusal or failure. Most tests
 * require the tree after a refusal to equal the one before it, so anything done halfway must be
 * undone.
 */
#include "update/ElevatedInstall.h"

#include "common/AsUser.h"
#include "common/MakeZip.h"
#include "platform/Signature.h"
#include "update/AutoUpdate.h"
#include "update/SignedRelease.h"
#include "update/StagingRules.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Brightloom;
using TestSupport::MakeZip;

namespace {

const QUuid Guid(QStringLiteral("{5B0C1E77-3F4A-4C1B-9D2E-6A7B8C9D0E1F}"));
const uid_t User = TestSupport::OrdinaryUid;
const gid_t Group = TestSupport::OrdinaryGid;

// Parent folders are made first, and owner and mode are set after writing, so the given mode holds
// whatever the umask. A failed ASSERT ends only this helper, not the calling test.
void Put(const QString& name, const QByteArray& data, mode_t mode = 0644, uid_t owner = 0,
         gid_t group = 0)
{
  QDir().mkpath(QFileInfo(name).path());
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name.toStdString();
  f.write(data);
  f.close();
  ASSERT_EQ(::chown(QFile::encodeName(name).constData(), owner, group), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), mode), 0);
}

// A literal with the NULs inside it, without the one that ends it.
template <size_t N> QByteArray Bytes(const char (&text)[N])
{
  // N counts the terminating NUL, so Bytes("a\0b") has N = 4 and gives three bytes.
  return QByteArray(text, N - 1);
}

QByteArray Get(const QString& name)
{
  QFile f(name);
  // A missing file reads as "(missing)" rather than as empty, so it never matches an expected
  // empty content.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Every entry below a folder, hidden ones too: its bytes, mode and owner.
using TTree = std::map<QString, std::tuple<QByteArray, mode_t, uid_t>>;
// Keys are paths relative to the folder. Regular files carry their bytes and anything else an
// empty array. The full st_mode keeps the file type, so a link or FIFO cannot pass for a file.
TTree Tree(const QString& folder)
{
  TTree tree;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    struct stat st;
    ::lstat(QFile::encodeName(path).constData(), &st);
    // lstat records a link as itself rather than its target; mid drops the folder and the slash
    // after it.
    tree[path.mid(folder.size() + 1)] = {S_ISREG(st.st_mode) ? Get(path) : QByteArray(), st.st_mode,
                                         st.st_uid};
  }
  return tree;
}

class ElevatedInstallTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (geteuid() != 0) GTEST_SKIP() << "the elevated install runs as root";
    // As under pkexec, root is in root's group: the user's read must not keep it.
    FGroups.resize(size_t(::getgroups(0, nullptr)));
    ::getgroups(int(FGroups.size()), FGroups.data());
    // The groups held before are saved for TearDown, which puts them back only while still root.
    const gid_t rootGroup = 0;
    ASSERT_EQ(::setgroups(1, &rootGroup), 0);
    ::chmod(QFile::encodeName(FDir.path()).constData(), 0755);
    // Mode 0755 leaves the temporary folder writable by root alone, which a folder above the
    // installation needs; RootFolderNeedsEveryFolderOnTheWayClosed shows FInst accepted with it.
    FInst = FDir.filePath(QStringLiteral("inst"));
    FUser = FDir.filePath(QStringLiteral("user"));
    QDir().mkpath(FInst);
    // A fixed seed gives the same key pair on every run. FPublic goes into each request and
    // FSecret signs the statements.
    Signature::KeyPairFromSeed(QByteArray(32, 3), FPublic, FSecret);
    Put(FInst + QStringLiteral("/prog"), "old program", 0750);
    Put(FInst + QStringLiteral("/data.txt"), "old data", 0640);
    Put(FInst + QStringLiteral("/sub/old.txt"), "old nested", 0600);
    ResetUser();
  }
  void TearDown() override
  {
    if (geteuid() == 0) ::setgroups(FGroups.size(), FGroups.data());
  }
  // The user's update folder: the user's own, closed to others.
  void ResetUser()
  {
    // Removing and recreating the folder gives each case an empty folder owned by User with mode
    // 0700, whatever an earlier case left there.
    QDir(FUser).removeRecursively();
    QDir().mkpath(FUser);
    ASSERT_EQ(::chown(QFile::encodeName(FUser).constData(), User, Group), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(FUser).constData(), 0700), 0);
  }
  TSignedRelease Statement(const QByteArray& package, const QString& version, int64_t expires,
                           const QUuid& guid = Guid)
  {
    // The statement names the product, version, package size and hash, and carries a signature
    // over Message() made with FSecret. Any later change to package or statement must make the
    // install refuse, as the refusal cases check.
    TSignedRelease s;
    s.Guid = GUIDText(guid);
    s.Version = version;
    s.Size = uint64_t(package.size());
    s.Hash = Signature::HashData(package);
    s.Released = QStringLiteral("2030-01-01T00:00:00Z");
    s.Expires = expires;
    s.Signature = Signature::Sign(s.Message(), FSecret);
    return s;
  }
  // Writes the package and its statement into the user's folder, as the user's files.
  void Publish(const QByteArray& package, const QString& version = QStringLiteral("1.20"),
               int64_t expires = QDateTime::currentSecsSinceEpoch() + 3600,
               const QUuid& guid = Guid)
  {
    // The defaults publish version 1.20, newer than the 1.10 that Install reports as installed,
    // valid for an hour from now.
    Put(PackageFile(), package, 0600, User, Group);
    Put(StatementFile(), Statement(package, version, expires, guid).ToJson(), 0600, User, Group);
  }
  QString PackageFile() const { return FUser + u'/' + PackageFileName(QStringLiteral("prog")); }
  QString StatementFile() const { return FUser + u'/' + StatementFileName(QStringLiteral("prog")); }
  QString LockFile() const { return FInst + u'/' + QString::fromLatin1(Staging::LockName("prog")); }
  // Whether an install holds the lock: another open description of the file cannot take it.
  bool LockHeld() const
  {
    // A fresh open makes a new open file description, so flock fails with EWOULDBLOCK exactly when
    // another description holds the lock. A missing lock file, or a link refused by O_NOFOLLOW,
    // counts as not held.
    const int fd = ::open(QFile::encodeName(LockFile()).constData(), O_RDWR | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
  }
  int Install(const std::function<void(TElevatedRequest&)>& adjust = {})
  {
    // The InstalledVersion callback counts its calls and records whether the lock was held at that
    // moment. Tests use this to check that the version is read only under the lock, and not at all
    // when the lock is not taken. Owner is the running uid, which is root here.
    TElevatedRequest r;
    r.Guid = Guid;
    r.ExeFile = FInst + QStringLiteral("/prog");
    r.PackageDir = FUser;
    r.User = User;
    r.Group = Group;
    FVersionReads = 0;
    r.InstalledVersion = [this] {
      ++FVersionReads;
      FVersionReadLocked = LockHeld();
      return VersionVal(QStringLiteral("1.10"));
    };
    r.Key = FPublic;
    r.NowUtc = QDateTime::currentSecsSinceEpoch();
    r.Owner = ::geteuid();
    // adjust runs last, so a test's change overrides any default set above.
    if (adjust) adjust(r);
    return ElevatedInstall(r);
  }

  // FVersionReads is reset by each Install call; FVersionReadLocked keeps the value from the last
  // version read.
  std::vector<gid_t> FGroups;
  QTemporaryDir FDir;
  QString FInst, FUser;
  QByteArray FPublic, FSecret;
  int FVersionReads = 0;
  bool FVersionReadLocked = false;
};

} // namespace

TEST_F(ElevatedInstallTest, InstallsEverythingWithItsModes)
{
  // ZIP modes are not copied. prog is given 0644 but keeps its installed 0750, new.txt is given
  // 0600 but ends as 0644, and tool stays 0755.
  Publish(MakeZip({{"prog", "new program", AE_IFREG, nullptr, 0644},
                   {"data.txt", "new data"},
                   {"sub/old.txt", "new nested"},
                   {"sub/deeper/new.txt", "new file", AE_IFREG, nullptr, 0600},
                   {"tool", "new helper", AE_IFREG, nullptr, 0755}}));
  // What an install cut short left behind (nothing changed yet) goes too.
  QDir().mkpath(FInst + QStringLiteral("/.prog-update-dead/files"));
  // The leftover staging folder is root's and closed, so it is cleared. It is absent from the
  // expected tree, as is the lock file.
  ASSERT_EQ(
      ::chmod(QFile::encodeName(FInst + QStringLiteral("/.prog-update-dead")).constData(), 0700),
      0);
  Put(FInst + QStringLiteral("/.prog-update-dead/files/prog"), "half", 0700);
  // New folders and files get their modes whatever the umask.
  const mode_t umaskBefore = ::umask(077);
  // The umask is restored before the status is checked, so a failed ASSERT cannot leave 077 in
  // force for later tests.
  const int status = Install();
  ::umask(umaskBefore);
  ASSERT_EQ(status, 0);
  // Existing files keep their modes (none of them the mode a new file gets); new ones are 0755
  // for a folder or a program, else 0644; all belong to root.
  const TTree expected = {
      {QStringLiteral("prog"), {"new program", S_IFREG | 0750, 0}},
      {QStringLiteral("data.txt"), {"new data", S_IFREG | 0640, 0}},
      {QStringLiteral("sub"), {"", S_IFDIR | 0755, 0}},
      {QStringLiteral("sub/old.txt"), {"new nested", S_IFREG | 0600, 0}},
      {QStringLiteral("sub/deeper"), {"", S_IFDIR | 0755, 0}},
      {QStringLiteral("sub/deeper/new.txt"), {"new file", S_IFREG | 0644, 0}},
      {QStringLiteral("tool"), {"new helper", S_IFREG | 0755, 0}},
  };
  EXPECT_EQ(Tree(FInst), expected);
}

TEST_F(ElevatedInstallTest, RefusalsAndFailuresLeaveTheInstallationAsItWas)
{
  const int64_t now = QDateTime::currentSecsSinceEpoch();
  const QByteArray zip = MakeZip({{"a.txt", "new a"}, {"b.txt", "new b"}, {"prog", "new"}});
  const struct
  {
    const char* name;
    std::function<void()> prepare;
  } cases[] = {
      {"nothing published", [] {}},
      {"older version", [&] { Publish("new program", QStringLiteral("1.05")); }},
      {"the installed version", [&] { Publish("new program", QStringLiteral("1.10")); }},
      {"expired", [&] { Publish("new program", QStringLiteral("1.20"), now - 1); }},
      {"signed for another product",
       [&] {
         // Only the GUID differs from r.Guid; the version and expiry are valid.
         Publish("new program", QStringLiteral("1.20"), now + 3600,
                 QUuid(QStringLiteral("{00000000-1111-2222-3333-444444444444}")));
       }},
      {"package changed",
       [&] {
         Publish("new program");
         // The changed package is the same eleven bytes long as the signed one, so only the hash
         // can reveal the change.
         Put(PackageFile(), "new progran", 0600, User, Group);
       }},
      {"statement changed",
       [&] {
         Publish("new program");
         QByteArray s = Get(StatementFile());
         // Rewriting the version after signing leaves a well-formed statement whose signature no
         // longer matches.
         Put(StatementFile(), s.replace("1.20", "1.30"), 0600, User, Group);
       }},
      {"statement over 64 KiB",
       [&] {
         Publish("new program");
         // Trailing blanks keep the JSON valid, so only the size pushes it past the limit.
         Put(StatementFile(), Get(StatementFile()) + QByteArray(64 * 1024, ' '), 0600, User, Group);
       }},
      {"package larger than signed",
       [&] {
         Publish("new program");
         // The package is now 20 bytes against the signed 11.
         Put(PackageFile(), "new program and more", 0600, User, Group);
       }},
      {"package is a link",
       [&] {
         Publish("new program");
         QFile::rename(PackageFile(), FUser + QStringLiteral("/real"));
         // The link lies in the user's folder and points at a valid package there; it is refused
         // for being a link.
         QFile::link(FUser + QStringLiteral("/real"), PackageFile());
       }},
      {"package is a FIFO",
       [&] {
         Publish("new program");
         // Opening a FIFO for reading blocks until a writer appears, so a result here also shows
         // the install does not wait on it.
         QFile::remove(PackageFile());
         ASSERT_EQ(::mkfifo(QFile::encodeName(PackageFile()).constData(), 0600), 0);
         ASSERT_EQ(::chown(QFile::encodeName(PackageFile()).constData(), User, Group), 0);
       }},
      {"package only root can read",
       [&] {
         Publish("new program");
         // Root could read it, but with root as owner and mode 0600, User cannot.
         ASSERT_EQ(::chown(QFile::encodeName(PackageFile()).constData(), 0, 0), 0);
       }},
      {"package only root's group can read",
       [&] {
         Publish("new program");
         ASSERT_EQ(::chown(QFile::encodeName(PackageFile()).constData(), 0, 0), 0);
         // Group 0 may read it and the process is in group 0 since SetUp, yet the package still
         // does not count.
         ASSERT_EQ(::chmod(QFile::encodeName(PackageFile()).constData(), 0640), 0);
       }},
      {"a ZIP without the program",
       [&] {
         // The package has no entry named after ExeFile, prog.
         Publish(MakeZip({{"data.txt", "new data"}}));
       }},
      {"the second file cannot be placed",
       [&] {
         // a.txt is replaced first; a folder stands where b.txt goes.
         Put(FInst + QStringLiteral("/a.txt"), "old a", 0604);
         Put(FInst + QStringLiteral("/b.txt/in.txt"), "in the way", 0644);
         Publish(zip);
       }},
      {"new folders and files are placed, then one cannot be",
       [&] {
         Put(FInst + QStringLiteral("/a.txt"), "old a", 0604);
         Put(FInst + QStringLiteral("/z.txt/in.txt"), "in the way", 0644);
         // The new folders come before z.txt in the ZIP, including sub/deeper under the existing
         // sub. Undoing must remove them and keep sub.
         Publish(MakeZip({{"a.txt", "new a"},
                          {"b.txt", "new b"},
                          {"new/deeper/n.txt", "new nested"},
                          {"new/m.txt", "new m"},
                          {"sub/deeper/n.txt", "new in an old folder"},
                          {"z.txt", "new z"},
                          {"prog", "new"}}));
       }},
      {"a name kept for the staging folders",
       [&] {
         // An entry inside a name of the .prog-update- form is refused, even with prog present.
         Publish(MakeZip({{".prog-update-0/journal", "Ddata.txt"}, {"prog", "new"}}));
       }},
      {"the name of the lock",
       [&] {
         Publish(MakeZip({{".prog-update-lock", "mine"}, {"prog", "new"}}));
       }},
      {"installation folder open to others",
       [&] {
         // Mode 0777 lets any user write the installation folder; the loop sets it back to 0755
         // after each case.
         Publish("new program");
         ::chmod(QFile::encodeName(FInst).constData(), 0777);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty user folder and without a.txt, b.txt or z.txt, so earlier
    // cases cannot leak into it.
    ResetUser();
    for (const char* n : {"/b.txt", "/z.txt"}) QDir(FInst + QLatin1String(n)).removeRecursively();
    QFile::remove(FInst + QStringLiteral("/a.txt"));
    c.prepare();
    // The snapshot is taken after prepare, so the blocking entries and the old a.txt are part of
    // what must survive.
    const TTree before = Tree(FInst);
    // Whether the install refuses before touching anything or fails midway, the tree must match
    // the snapshot exactly, modes and owners included.
    EXPECT_EQ(Install(), 1);
    EXPECT_EQ(Tree(FInst), before);
    ::chmod(QFile::encodeName(FInst).constData(), 0755);
  }
}

TEST_F(ElevatedInstallTest, RootFolderNeedsEveryFolderOnTheWayClosed)
{
  // These are three folders, each with an inner folder of root's: one open to all, one open to all
  // but sticky, and one owned by User.
  const QString open = FDir.filePath(QStringLiteral("open"));
  QDir().mkpath(open + QStringLiteral("/inner"));
  ::chmod(QFile::encodeName(open).constData(), 0777);
  const QString sticky = FDir.filePath(QStringLiteral("sticky"));
  QDir().mkpath(sticky + QStringLiteral("/inner"));
  ::chmod(QFile::encodeName(sticky).constData(), 01777);
  const QString owned = FDir.filePath(QStringLiteral("owned"));
  QDir().mkpath(owned + QStringLiteral("/inner"));
  ASSERT_EQ(::chown(QFile::encodeName(owned).constData(), User, Group), 0);
  const QString link = FDir.filePath(QStringLiteral("link"));
  // A link naming FInst is refused, although its target is accepted.
  QFile::link(FInst, link);
  // A relative name is refused even where it names a closed folder of root's.
  const QString cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(FDir.path()));
  // The sticky folder's inner folder passes, since in a sticky folder only an entry's owner or
  // root may rename or remove it. The sticky folder itself, writable by all, does not pass. A
  // parent owned by User or open to all fails its inner folder, and a .. component is refused even
  // where it leads back to FInst.
  const std::pair<QString, bool> cases[] = {
      {FInst, true},
      {open + QStringLiteral("/inner"), false},
      {sticky + QStringLiteral("/inner"), true},
      {sticky, false},
      {owned + QStringLiteral("/inner"), false},
      {link, false},
      {QStringLiteral("inst"), false},
      {FInst + QStringLiteral("/../inst"), false},
  };
  for (const auto& [folder, ok] : cases) {
    const int fd = OpenRootFolder(folder);
    EXPECT_EQ(fd >= 0, ok) << folder.toStdString();
    if (fd >= 0) ::close(fd);
  }
  // EXPECT failures do not return early, so the old working folder is always restored.
  QDir::setCurrent(cwd);
}

namespace {

// A staging folder as an install cut short leaves it: root's alone, with the journal Records.
void Leftover(const QString& folder, const QByteArray& records)
{
  // Made by root, the folder and its subfolders belong to root; the journal is 0600 and the folder
  // is closed to 0700.
  for (const char* sub : {"/backup", "/files"}) ASSERT_TRUE(QDir().mkpath(folder + sub));
  Put(folder + QStringLiteral("/journal"), records, 0600);
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
}

} // namespace

TEST_F(ElevatedInstallTest, LeftoversAreRecoveredOnlyFromAnInstallsOwnStagingFolder)
{
  // The name follows the .prog-update- form of staging folders; elsewhere lies outside the
  // installation.
  const QString left = FInst + QStringLiteral("/.prog-update-left");
  const QString elsewhere = FDir.filePath(QStringLiteral("elsewhere"));
  // The journal says data.txt was placed new: recovering removes it.
  const QByteArray placed = Bytes("Ndata.txt\0");
  const struct
  {
    const char* name;
    std::function<void()> prepare;
    bool recovered;
  } cases[] = {
      {"an install's own", [&] { Leftover(left, placed); }, true},
      {"another user's",
       [&] {
         Leftover(left, placed);
         // Owned by User, the staging folder is not taken for an install's own.
         ASSERT_EQ(::chown(QFile::encodeName(left).constData(), User, Group), 0);
       },
       false},
      {"open to others",
       [&] {
         Leftover(left, placed);
         ASSERT_EQ(::chmod(QFile::encodeName(left).constData(), 0755), 0);
       },
       false},
      {"holding a link",
       [&] {
         Leftover(left, placed);
         // A link inside files that points at the installation folder makes the whole leftover
         // refused.
         ASSERT_TRUE(QFile::link(FInst, left + QStringLiteral("/files/up")));
       },
       false},
      {"holding a foreign entry",
       [&] {
         Leftover(left, placed);
         // Any entry besides backup, files and journal makes it refused.
         Put(left + QStringLiteral("/notes"), "mine", 0600);
       },
       false},
      {"a link to a staging folder elsewhere",
       [&] {
         Leftover(elsewhere, placed);
         // The staging name is a link to a well-formed leftover outside the installation; it is
         // neither followed nor removed.
         ASSERT_TRUE(QFile::link(elsewhere, left));
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // data.txt is recreated each round, since a recovered case removes it.
    Put(FInst + QStringLiteral("/data.txt"), "old data", 0640);
    c.prepare();
    // Nothing is published: only the recovery acts.
    EXPECT_EQ(Install(), 1);
    EXPECT_EQ(QFile::exists(FInst + QStringLiteral("/data.txt")), !c.recovered);
    // exists() follows links, so isSymLink is also needed to see a link whose target is gone.
    // Either way, the entry must be gone only when recovered.
    EXPECT_EQ(QFileInfo(left).exists() || QFileInfo(left).isSymLink(), !c.recovered);
    // Both removals run, since the case decides whether a link or a real folder stands there.
    QFile::remove(left);
    QDir(left).removeRecursively();
    QDir(elsewhere).removeRecursively();
  }
}

TEST_F(ElevatedInstallTest, RollBackNeverLeavesTheInstallation)
{
  const QString left = FInst + QStringLiteral("/.prog-update-left");
  const QString victim = FDir.filePath(QStringLiteral("victim"));
  // Each journal first names a file of the installation, then a path that is not one.
  const QByteArray journals[] = {
      Bytes("Ndata.txt\0N../victim\0"),
      Bytes("Ndata.txt\0Nsub/../../victim\0"),
      Bytes("Ndata.txt\0R../victim\0"),
      Bytes("Ndata.txt\0N") + QFile::encodeName(victim) + '\0',
      Bytes("Ndata.txt\0N./sub/old.txt\0"),
      Bytes("Ndata.txt\0Nsub//old.txt\0"),
      Bytes("Ndata.txt\0N\0"),
      Bytes("Ndata.txt\0D..\0"),
  };
  for (const QByteArray& journal : journals) {
    // NULs are shown as | so the trace prints the whole journal.
    SCOPED_TRACE(QString::fromLatin1(QByteArray(journal).replace('\0', '|')).toStdString());
    Put(FInst + QStringLiteral("/data.txt"), "old data", 0640);
    Put(FInst + QStringLiteral("/sub/old.txt"), "old nested", 0600);
    Put(victim, "outside", 0644);
    Leftover(left, journal);
    // The copy a replacing record would put back.
    Put(left + QStringLiteral("/backup/1"), "kept", 0600);
    // The snapshot includes the staging folder, so a refused journal must leave that folder in
    // place. data.txt, named by the valid first record, must not be removed either: no record acts
    // once any record fails.
    const TTree before = Tree(FInst);
    EXPECT_EQ(Install(), 1);
    // victim lies next to inst, where each escape through .. or an absolute name would land.
    EXPECT_EQ(Get(victim), "outside");
    EXPECT_EQ(Tree(FInst), before);
    QDir(left).removeRecursively();
  }
}

TEST_F(ElevatedInstallTest, TheLockIsRootsAloneAndItsWaitIsBounded)
{
  Publish(MakeZip({{"prog", "new program"}}));
  const QByteArray lock = QFile::encodeName(LockFile());
  const QString elsewhere = FDir.filePath(QStringLiteral("elsewhere"));
  // Another install holds it: this one gives up after its time-out, having read nothing.
  {
    // The lock file is root's with mode 0600, so it is a valid lock; a second description holds it
    // for this whole block.
    Put(LockFile(), {}, 0600);
    const int held = ::open(lock.constData(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const TTree before = Tree(FInst);
    // A 100 ms time-out keeps the wait short. Status 1 with no version read shows the install gave
    // up before reading anything.
    EXPECT_EQ(Install([](TElevatedRequest& r) { r.LockTimeoutMs = 100; }), 1);
    EXPECT_EQ(FVersionReads, 0);
    EXPECT_EQ(Tree(FInst), before);
    ::close(held);
    QFile::remove(LockFile());
  }
  // A lock file that is not root's alone is nobody's lock: the install stops.
  const struct
  {
    const char* name;
    std::function<void()> make;
  } untrusted[] = {
      {"a link to a file of root's alone",
       [&] {
         Put(elsewhere, {}, 0600);
         // The target would pass as root's alone with mode 0600, but the link itself is refused.
         ASSERT_TRUE(QFile::link(elsewhere, LockFile()));
       }},
      {"open to others", [&] { Put(LockFile(), {}, 0644); }},
      {"the user's", [&] { Put(LockFile(), {}, 0600, User, Group); }},
      {"a second name of another file",
       [&] {
         Put(elsewhere, {}, 0600);
         // A hard link gives the lock file a link count of two, shared with elsewhere.
         ASSERT_EQ(::link(QFile::encodeName(elsewhere).constData(), lock.constData()), 0);
       }},
      {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(LockFile())); }},
  };
  for (const auto& c : untrusted) {
    SCOPED_TRACE(c.name);
    c.make();
    // The snapshot includes the lock entry, so even a refused lock file must be left as found.
    const TTree before = Tree(FInst);
    EXPECT_EQ(Install([](TElevatedRequest& r) { r.LockTimeoutMs = 1000; }), 1);
    EXPECT_EQ(FVersionReads, 0);
    EXPECT_EQ(Tree(FInst), before);
    // Cleanup covers each kind of entry the cases leave: a file or link, a folder, and the outside
    // file.
    QFile::remove(LockFile());
    QDir().rmdir(LockFile());
    QFile::remove(elsewhere);
  }
  // Free: taken, the installed version read while it is held, and gone afterwards.
  EXPECT_EQ(Install(), 0);
  EXPECT_EQ(FVersionReads, 1);
  EXPECT_TRUE(FVersionReadLocked);
  EXPECT_FALSE(QFileInfo(LockFile()).exists());
  EXPECT_EQ(Get(FInst + QStringLiteral("/prog")), "new program");
}
