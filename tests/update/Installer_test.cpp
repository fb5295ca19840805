#include "update/AutoUpdate.h"
#include "update/Log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Brightloom;

namespace {

void Put(const QString& name, const QByteArray& data)
{
  QDir().mkpath(QFileInfo(name).path());
  QFile f(name);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(data);
}

QByteArray Get(const QString& name)
{
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

} // namespace

TEST(Installer, SwitchRemoval)
{
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral(" /AUTOUPDATE=/dir/Prog"), QStringLiteral(" ")},
      {QStringLiteral(" a /AUTOUPDATE:\"/Program Files/Prog\" b"), QStringLiteral(" a  b")},
      {QStringLiteral(" a /autoupdate=\"/x y/Prog\" /ELEVATED"), QStringLiteral(" a  /ELEVATED")},
      {QStringLiteral(" a /AUTOUPDATE"), QStringLiteral(" a ")},
      {QStringLiteral(" a /AUTOUPDATE=\"/no/end b"), QStringLiteral(" a ")},
      {QStringLiteral(" a b"), QStringLiteral(" a b")},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(RemoveAutoUpdateSwitch(in), out) << in.toStdString();
}

TEST(Installer, OtherFilesGoAboveBuildFolders)
{
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("/w/Proj/Win32/Release/"), QStringLiteral("/w/Proj/")},
      {QStringLiteral("/w/Proj/Win64/Debug/"), QStringLiteral("/w/Proj/")},
      {QStringLiteral("/w/Proj/Debug/"), QStringLiteral("/w/Proj/")},
      {QStringLiteral("/w/Proj/Win64/"), QStringLiteral("/w/Proj/")},
      {QStringLiteral("/w/Proj/Release/Win32/"), QStringLiteral("/w/Proj/Release/")},
      {QStringLiteral("/opt/stampwise/"), QStringLiteral("/opt/stampwise/")},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(OtherFilesDir(in), out) << in.toStdString();
}

TEST(Installer, HandOverKeepsArgumentsAndQuotesPaths)
{
  EXPECT_EQ(
      HandOverParameters(QStringLiteral("/opt/sw/stampwise"), QStringLiteral("/opt/sw/stampwise")),
      QStringLiteral(" /AUTOUPDATE=\"/opt/sw/stampwise\""));
  EXPECT_EQ(HandOverParameters(QStringLiteral("\"/my apps/stampwise\" a.png  \"b c.png\" "),
                               QStringLiteral("/my apps/stampwise")),
            QStringLiteral("a.png  \"b c.png\" /AUTOUPDATE=\"/my apps/stampwise\""));
  const std::pair<QString, QString> args[] = {
      {QStringLiteral("plain"), QStringLiteral("plain")},
      {QStringLiteral("b c"), QStringLiteral("\"b c\"")},
      {QStringLiteral("/home/u/a.png"), QStringLiteral("\"/home/u/a.png\"")},
      {QStringLiteral("/ELEVATED"), QStringLiteral("/ELEVATED")},
      {QStringLiteral("/AUTOUPDATE=/x/y"), QStringLiteral("/AUTOUPDATE=\"/x/y\"")},
      {QStringLiteral("/DEBUGLEVEL:3"), QStringLiteral("/DEBUGLEVEL:3")},
  };
  for (const auto& [in, out] : args) EXPECT_EQ(QuotedArgument(in), out) << in.toStdString();
  EXPECT_EQ(ROT13(QStringLiteral("Hello, World-z!")), QStringLiteral("Uryyb, Jbeyq-m!"));
  EXPECT_EQ(ROT13(ROT13(QStringLiteral("abcXYZ"))), QStringLiteral("abcXYZ"));
}

TEST(Installer, KillTreeKeepsTheLog)
{
  QTemporaryDir dir;
  qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path()));
  const QString base = BaseDir();
  Put(LogFile(), "log");
  Put(base + QStringLiteral("a/b/c.txt"), "c");
  Put(base + QStringLiteral(".hidden"), "h");
  EXPECT_TRUE(KillTree(base, false));
  EXPECT_EQ(QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("AutoUpdate.LOG")});
  EXPECT_TRUE(KillTree(base + QStringLiteral("missing"), true));
}

TEST(Installer, MoveFilesPlacesAndReplaces)
{
  QTemporaryDir dir;
  const QString src = dir.filePath(QStringLiteral("tmp/")),
                inst = dir.filePath(QStringLiteral("Proj/Win64/Debug/"));
  const QString exe = QFileInfo(ExeFile()).fileName();
  Put(src + exe, "new program");
  Put(src + QStringLiteral("data.txt"), "new data");
  Put(src + QStringLiteral("sub/more.txt"), "more");
  Put(inst + exe, "the old program");
  Put(dir.filePath(QStringLiteral("Proj/data.txt")), "old data, differs");
  ASSERT_TRUE(MoveFiles(src, inst));
  EXPECT_EQ(Get(inst + exe), "new program");
  EXPECT_EQ(Get(dir.filePath(QStringLiteral("Proj/data.txt"))), "new data");
  EXPECT_EQ(Get(dir.filePath(QStringLiteral("Proj/sub/more.txt"))), "more");
  EXPECT_FALSE(QFile::exists(src + exe));

  // A folder where nothing can be created is protected, and moving into it fails.
  if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  const QString ro = dir.filePath(QStringLiteral("ro/"));
  QDir().mkpath(ro);
  QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  EXPECT_TRUE(ProtectedDirectory(ro));
  EXPECT_FALSE(ProtectedDirectory(inst));
  Put(src + exe, "newer program");
  EXPECT_FALSE(MoveFiles(src, ro));
  QFile::setPermissions(ro,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
