/*
 * Tests the helpers the updater uses when handing over to an installer. These cover removing the
 * /AUTOUPDATE switch, building and splitting a handed-over command line, quoting single arguments
 * and ROT13. They also cover startup with an unusable target, clearing the updater's folder, and
 * moving staged files into an installation. Tests that touch disk point XDG_CACHE_HOME or their
 * paths at a temporary folder.
 */
#include "common/AsUser.h"
#include "support/Types.h"
#include "update/AutoUpdate.h"
#include "update/CommandLine.h"
#include "update/Log.h"
#include "update/Spawn.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Brightloom;

namespace {

// Failures are not checked here; the file is closed when f leaves scope.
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

TEST(Installer, SwitchRemovalKeepsEveryOtherArgument)
{
  // The switch is matched in any case, with = or : and a quoted or bare value. What remains comes
  // back with one blank between arguments and none around them, but a line without the switch
  // comes back untouched, leading blank included. An unclosed quote takes the rest of the line as
  // the value.
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral(" /AUTOUPDATE=/dir/Prog"), QString()},
      {QStringLiteral(" a /AUTOUPDATE:\"/Program Files/Prog\" b"), QStringLiteral("a b")},
      {QStringLiteral(" a /autoupdate=\"/x y/Prog\" /ELEVATED"), QStringLiteral("a /ELEVATED")},
      {QStringLiteral(" a /AUTOUPDATE"), QStringLiteral("a")},
      {QStringLiteral(" a /AUTOUPDATE=\"/no/end b"), QStringLiteral("a")},
      {QStringLiteral(" a b"), QStringLiteral(" a b")},
      // A file argument that holds the word is an argument, not the switch.
      {QStringLiteral("\"/home/u/AutoUpdate/a.png\" /AUTOUPDATE=/x"),
       QStringLiteral("\"/home/u/AutoUpdate/a.png\"")},
      {QStringLiteral("\"say \"\"hi\"\"\" \"\" /AUTOUPDATE=/x"),
       QStringLiteral("\"say \"\"hi\"\"\" \"\"")},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(RemoveAutoUpdateSwitch(in), out) << in.toStdString();
}

TEST(Installer, HandOverRoundTripsEveryArgument)
{
  // The program path holds a blank and a non-ASCII letter, so its quoting is exercised too.
  const QString exe = QStringLiteral("/opt/my apps/stämpwise");
  const QStringList cases[] = {
      {},
      {QStringLiteral("plain"), QStringLiteral("b c"), QStringLiteral("  two  blanks  ")},
      {QStringLiteral("say \"hi\""), QStringLiteral("\""), QStringLiteral("\"\""), QString()},
      {QString(), QString()},
      {QStringLiteral("ünï cödé"), QStringLiteral("日本語.png"), QStringLiteral("tab\there")},
      {QStringLiteral("/home/u/a.png"), QStringLiteral("/DEBUGLEVEL:3"), QStringLiteral("/X=a b"),
       QStringLiteral("/ELEVATED"), QStringLiteral("/x/y")},
      {QStringLiteral("/home/u/AutoUpdate/x"), QStringLiteral("-/AUTOUPDATE")},
  };
  for (const QStringList& args : cases) {
    SCOPED_TRACE(args.join(u'|').toStdString());
    // The handed-over line is the arguments followed by /AUTOUPDATE=exe. Splitting it must give
    // each argument back unchanged, empty ones and quotes included.
    const QString params = HandOverParameters(RawCommandLine(exe, args), exe);
    const QStringList split = SplitParameters(params);
    ASSERT_FALSE(split.isEmpty());
    EXPECT_EQ(split.mid(0, split.size() - 1), args);
    EXPECT_EQ(split.back(), QStringLiteral("/AUTOUPDATE=") + exe);
    // The installer reads its target with the parser and passes the rest on unchanged.
    EXPECT_EQ(TCommandLineParser(params).ParamStr(QStringLiteral("AUTOUPDATE")), exe);
    EXPECT_EQ(SplitParameters(RemoveAutoUpdateSwitch(params)), args);
  }
  // Quotes are added where a blank, a quote or an empty text needs them, with inner quotes
  // doubled. A slash text stays bare when it reads as a switch such as /ELEVATED, but a path is
  // quoted, as is the value after a switch's =.
  const std::pair<QString, QString> quoted[] = {
      {QStringLiteral("plain"), QStringLiteral("plain")},
      {QStringLiteral("b c"), QStringLiteral("\"b c\"")},
      {QString(), QStringLiteral("\"\"")},
      {QStringLiteral("say \"hi\""), QStringLiteral("\"say \"\"hi\"\"\"")},
      {QStringLiteral("/home/u/a.png"), QStringLiteral("\"/home/u/a.png\"")},
      {QStringLiteral("/ELEVATED"), QStringLiteral("/ELEVATED")},
      {QStringLiteral("/AUTOUPDATE=/x/y"), QStringLiteral("/AUTOUPDATE=\"/x/y\"")},
      {QStringLiteral("/DEBUGLEVEL:3"), QStringLiteral("/DEBUGLEVEL:3")},
  };
  for (const auto& [in, out] : quoted) EXPECT_EQ(QuotedArgument(in), out) << in.toStdString();
  // ROT13 shifts letters by 13 within their case and leaves other characters alone, so applying it
  // twice gives the text back.
  EXPECT_EQ(ROT13(QStringLiteral("Hello, World-z!")), QStringLiteral("Uryyb, Jbeyq-m!"));
  EXPECT_EQ(ROT13(ROT13(QStringLiteral("abcXYZ"))), QStringLiteral("abcXYZ"));
}

TEST(Installer, BareOrEmptyTargetStartsNormally)
{
  QTemporaryDir dir;
  qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path()));
  int halted = -1;
  // Halt records the code and throws EAbort, so any halt would end the call at once. halted
  // staying -1 shows that AutoUpdateStartup returned normally for a bare, empty or relative
  // target.
  UpdateHooks().Halt = [&halted](int code) {
    halted = code;
    throw EAbort();
  };
  for (const QString& line :
       {QStringLiteral("prog /AUTOUPDATE"), QStringLiteral("prog /AUTOUPDATE="),
        QStringLiteral("prog /AUTOUPDATE=\"\""), QStringLiteral("prog /AUTOUPDATE:relative/x")}) {
    AutoUpdateStartup(line, QUuid());
    EXPECT_EQ(halted, -1) << line.toStdString();
  }
  // The hooks are reset so that later tests get the defaults.
  UpdateHooks() = TUpdateHooks();
}

TEST(Installer, KillTreeKeepsTheLog)
{
  QTemporaryDir dir;
  qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path()));
  // Names are appended to BaseDir directly, so it ends with a separator.
  const QString base = BaseDir();
  Put(LogFile(), "log");
  Put(base + QStringLiteral("a/b/c.txt"), "c");
  Put(base + QStringLiteral(".hidden"), "h");
  // Everything below the base goes, hidden entries included, except the log AutoUpdate.LOG.
  EXPECT_TRUE(KillTree(base, false));
  EXPECT_EQ(QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("AutoUpdate.LOG")});
  // A folder that does not exist counts as cleared when the second argument is true.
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
  Put(inst + QStringLiteral("data.txt"), "old data, differs");
  // The temporary files are private; what is placed gets the installed file's mode, or 0644.
  for (const char* n : {"data.txt", "sub/more.txt"})
    QFile::setPermissions(src + QLatin1String(n), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // rw names the owner's read and write twice, as owner and as user, because Qt reports both for
  // the running user's own files.
  const auto rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser;
  QFile::setPermissions(inst + QStringLiteral("data.txt"), rw | QFileDevice::ReadGroup);
  // data.txt keeps the installed file's read and write for the owner plus read for the group.
  // sub/more.txt is new and gets 0644, though its staged copy was 0600.
  ASSERT_TRUE(MoveFiles(src, inst));
  EXPECT_EQ(QFile::permissions(inst + QStringLiteral("data.txt")), rw | QFileDevice::ReadGroup);
  EXPECT_EQ(QFile::permissions(inst + QStringLiteral("sub/more.txt")),
            rw | QFileDevice::ReadGroup | QFileDevice::ReadOther);
  // Every file goes into the installation folder as it is, whatever its name (a build folder
  // such as Debug included).
  EXPECT_EQ(Get(inst + exe), "new program");
  EXPECT_EQ(Get(inst + QStringLiteral("data.txt")), "new data");
  EXPECT_EQ(Get(inst + QStringLiteral("sub/more.txt")), "more");
  // Nothing lands beside the build folder; inst is used as given.
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Proj/data.txt"))));
  // The staged program is moved, not copied.
  EXPECT_FALSE(QFile::exists(src + exe));

  // A folder where nothing can be created is protected, and moving into it fails; root may write
  // anywhere, so this part runs as an ordinary user.
  if (TestSupport::RanAsOrdinaryUser()) return;
  const QString ro = dir.filePath(QStringLiteral("ro/"));
  QDir().mkpath(ro);
  QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  // ro is r-x for its owner, so nothing can be created in it.
  EXPECT_TRUE(ProtectedDirectory(ro));
  EXPECT_FALSE(ProtectedDirectory(inst));
  Put(src + exe, "newer program");
  EXPECT_FALSE(MoveFiles(src, ro));
  QFile::setPermissions(ro,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // A staged folder that cannot be read fails the move; it is not taken for an empty one.
  Put(src + QStringLiteral("locked/x.txt"), "x");
  // Write-only, the staged folder cannot be listed.
  QFile::setPermissions(src + QStringLiteral("locked"), QFileDevice::WriteOwner);
  EXPECT_FALSE(MoveFiles(src + QStringLiteral("locked"), inst));
  QFile::setPermissions(src + QStringLiteral("locked"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // Once readable, the folder's contents land in inst, not the folder itself.
  EXPECT_TRUE(MoveFiles(src + QStringLiteral("locked"), inst));
  EXPECT_EQ(Get(inst + QStringLiteral("x.txt")), "x");
}
