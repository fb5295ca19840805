#include "update/ElevatedInstall.h"

#include "platform/Signature.h"
#include "update/AutoUpdate.h"
#include "update/SignedRelease.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Brightloom;

namespace {

const QUuid Guid(QStringLiteral("{5B0C1E77-3F4A-4C1B-9D2E-6A7B8C9D0E1F}"));

void Put(const QString& name, const QByteArray& data, mode_t mode = 0644)
{
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name.toStdString();
  f.write(data);
  f.close();
  ::chmod(QFile::encodeName(name).constData(), mode);
}

QByteArray Get(const QString& name)
{
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

mode_t Mode(const QString& name)
{
  struct stat st;
  return ::lstat(QFile::encodeName(name).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class ElevatedInstallTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (geteuid() != 0) GTEST_SKIP() << "the elevated install runs as root";
    ::chmod(QFile::encodeName(FDir.path()).constData(), 0755);
    FInst = FDir.filePath(QStringLiteral("inst"));
    FUser = FDir.filePath(QStringLiteral("user"));
    QDir().mkpath(FInst);
    QDir().mkpath(FUser);
    Signature::KeyPairFromSeed(QByteArray(32, 3), FPublic, FSecret);
    Put(FInst + QStringLiteral("/prog"), "old program", 0755);
    Put(FInst + QStringLiteral("/data.txt"), "old data", 0640);
  }
  // Writes the package and its statement into the user's folder.
  void Publish(const QByteArray& package, const QString& version = QStringLiteral("1.20"),
               int64_t expires = QDateTime::currentSecsSinceEpoch() + 3600)
  {
    TSignedRelease s;
    s.Guid = GUIDText(Guid);
    s.Version = version;
    s.Size = uint64_t(package.size());
    s.Hash = Signature::HashData(package);
    s.Released = QStringLiteral("2030-01-01T00:00:00Z");
    s.Expires = expires;
    s.Signature = Signature::Sign(s.Message(), FSecret);
    Put(FUser + u'/' + PackageFileName(QStringLiteral("prog")), package, 0600);
    Put(FUser + u'/' + StatementFileName(QStringLiteral("prog")), s.ToJson(), 0600);
  }
  int Install()
  {
    TElevatedRequest r;
    r.Guid = Guid;
    r.ExeFile = FInst + QStringLiteral("/prog");
    r.PackageDir = FUser;
    r.OwnVersion = 1.10L;
    r.Key = FPublic;
    r.NowUtc = QDateTime::currentSecsSinceEpoch();
    return ElevatedInstall(r);
  }
  QStringList InstEntries()
  {
    return QDir(FInst).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }

  QTemporaryDir FDir;
  QString FInst, FUser;
  QByteArray FPublic, FSecret;
};

} // namespace

TEST_F(ElevatedInstallTest, InstallsTheSignedProgramWithItsModes)
{
  Publish("new program");
  // What an install cut short left behind goes too.
  QDir().mkpath(FInst + QStringLiteral("/.prog-update-dead/files"));
  Put(FInst + QStringLiteral("/.prog-update-dead/files/prog"), "half", 0700);
  ASSERT_EQ(Install(), 0);
  EXPECT_EQ(Get(FInst + QStringLiteral("/prog")), "new program");
  EXPECT_EQ(Mode(FInst + QStringLiteral("/prog")), 0755u);
  EXPECT_EQ(Get(FInst + QStringLiteral("/data.txt")), "old data");
  // No staging folder is left behind.
  EXPECT_EQ(InstEntries(), (QStringList{QStringLiteral("data.txt"), QStringLiteral("prog")}));
}

TEST_F(ElevatedInstallTest, RefusalsLeaveTheInstallationAlone)
{
  const int64_t now = QDateTime::currentSecsSinceEpoch();
  const struct
  {
    const char* name;
    std::function<void()> prepare;
  } cases[] = {
      {"nothing published", [] {}},
      {"older version", [&] { Publish("new program", QStringLiteral("1.05")); }},
      {"expired", [&] { Publish("new program", QStringLiteral("1.20"), now - 1); }},
      {"package changed",
       [&] {
         Publish("new program");
         Put(FUser + QStringLiteral("/prog.package"), "new progran");
       }},
      {"statement changed",
       [&] {
         Publish("new program");
         QByteArray s = Get(FUser + QStringLiteral("/prog.release"));
         Put(FUser + QStringLiteral("/prog.release"), s.replace("1.20", "1.30"));
       }},
      {"package is a link",
       [&] {
         Publish("new program");
         QFile::rename(FUser + QStringLiteral("/prog.package"), FUser + QStringLiteral("/real"));
         QFile::link(FUser + QStringLiteral("/real"), FUser + QStringLiteral("/prog.package"));
       }},
      {"installation folder open to others",
       [&] {
         Publish("new program");
         ::chmod(QFile::encodeName(FInst).constData(), 0777);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(FUser).removeRecursively();
    QDir().mkpath(FUser);
    c.prepare();
    EXPECT_EQ(Install(), 1);
    EXPECT_EQ(Get(FInst + QStringLiteral("/prog")), "old program");
    EXPECT_EQ(Mode(FInst + QStringLiteral("/prog")), 0755u);
    EXPECT_EQ(InstEntries(), (QStringList{QStringLiteral("data.txt"), QStringLiteral("prog")}));
    ::chmod(QFile::encodeName(FInst).constData(), 0755);
  }
}

TEST_F(ElevatedInstallTest, RootFolderNeedsEveryFolderOnTheWayClosed)
{
  const QString open = FDir.filePath(QStringLiteral("open"));
  QDir().mkpath(open + QStringLiteral("/inner"));
  ::chmod(QFile::encodeName(open).constData(), 0777);
  const QString sticky = FDir.filePath(QStringLiteral("sticky"));
  QDir().mkpath(sticky + QStringLiteral("/inner"));
  ::chmod(QFile::encodeName(sticky).constData(), 01777);
  const QString owned = FDir.filePath(QStringLiteral("owned"));
  QDir().mkpath(owned + QStringLiteral("/inner"));
  ASSERT_EQ(::chown(QFile::encodeName(owned).constData(), 65534, 65534), 0);
  const QString link = FDir.filePath(QStringLiteral("link"));
  QFile::link(FInst, link);
  const std::pair<QString, bool> cases[] = {
      {FInst, true},
      {open + QStringLiteral("/inner"), false},
      {sticky + QStringLiteral("/inner"), true},
      {sticky, false},
      {owned + QStringLiteral("/inner"), false},
      {link, false},
      {QStringLiteral("relative"), false},
  };
  for (const auto& [folder, ok] : cases) {
    const int fd = OpenRootFolder(folder);
    EXPECT_EQ(fd >= 0, ok) << folder.toStdString();
    if (fd >= 0) ::close(fd);
  }
}
