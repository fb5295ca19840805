/*
 * Checks how the command line is read: which arguments are files and which are switches, how names
 * become absolute paths and which missing files are reported, when --help or --version asks for a
 * print instead of a run, and in what order the window opens the files. One test runs the built
 * program itself in an empty home folder.
 */
#include "app/Arguments.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Brightloom;

TEST(Arguments, ExistingFilesAreNeverSwitches)
{
  // Two files exist, one whose name starts with a dash; gone.jpg and rel.jpg are never made.
  QTemporaryDir dir;
  const QString a = dir.filePath(QStringLiteral("a.jpg"));
  const QString dash = dir.filePath(QStringLiteral("-b.png"));
  for (const QString& f : {a, dash}) {
    QFile file(f);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // Of the seven arguments only a, gone and rel.jpg are files: "/DEBUG", "-x",
  // "/AUTOUPDATE=/opt/x/y" and "/LEVEL:3" are dropped as switches, and the last two files are also
  // reported missing.
  QStringList missing;
  const QString gone = dir.filePath(QStringLiteral("gone.jpg"));
  // An absolute path starts with "/" like a switch; it still names a file, existing or not.
  EXPECT_EQ(FileArguments({QStringLiteral("/DEBUG"), a, QStringLiteral("-x"), gone,
                           QStringLiteral("/AUTOUPDATE=/opt/x/y"), QStringLiteral("/LEVEL:3"),
                           QStringLiteral("rel.jpg")},
                          &missing),
            QStringList({a, gone, QDir::current().absoluteFilePath(QStringLiteral("rel.jpg"))}));
  EXPECT_EQ(missing,
            QStringList({gone, QDir::current().absoluteFilePath(QStringLiteral("rel.jpg"))}));
  missing.clear();
  // After "--" a dash makes no switch: "-nofile" becomes a missing file in the current folder.
  EXPECT_EQ(FileArguments({QStringLiteral("--"), QStringLiteral("-nofile"), dash}, &missing),
            QStringList({QDir::current().absoluteFilePath(QStringLiteral("-nofile")), dash}));
  EXPECT_EQ(missing, QStringList({QDir::current().absoluteFilePath(QStringLiteral("-nofile"))}));
  // The root folder is no file and no switch name either.
  EXPECT_EQ(FileArguments({QStringLiteral("/")}), QStringList({QStringLiteral("/")}));
}

// Names typed relative to the folder the program started in still find their files once the
// program works from another folder (the journal and the recent pairs keep them).
TEST(Arguments, NamesAreAbsoluteSoAnotherFolderStillFindsThem)
{
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
  QFile file(dir.filePath(QStringLiteral("a.jpg")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  const QString before = QDir::currentPath();
  // Works from "sub", so "../a.jpg" must resolve to the file one level up.
  ASSERT_TRUE(QDir::setCurrent(dir.filePath(QStringLiteral("sub"))));
  QStringList missing;
  const QStringList files = FileArguments(
      {QStringLiteral("../a.jpg"), QStringLiteral("./gone.jpg"), QStringLiteral("--")}, &missing);
  // The folder is put back before any expectation can end the test, so later tests do not run from
  // a temporary folder.
  ASSERT_TRUE(QDir::setCurrent(before));
  const QString root = QFileInfo(dir.path()).absoluteFilePath();
  // The names come back absolute without "." or "..", and the trailing "--" adds nothing.
  EXPECT_EQ(files,
            QStringList({root + QStringLiteral("/a.jpg"), root + QStringLiteral("/sub/gone.jpg")}));
  EXPECT_EQ(missing, QStringList({root + QStringLiteral("/sub/gone.jpg")}));
  EXPECT_TRUE(QFileInfo(files.first()).isFile());
}

TEST(Arguments, HelpAndVersionAreRequestsUnlessTheyNameFiles)
{
  QTemporaryDir dir;
  const QString helpFile = dir.filePath(QStringLiteral("--help"));
  QFile file(helpFile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The first of --help/-h and --version/-v decides ("-v --help" is Version); after "--", or as an
  // existing file's full path, "--help" just runs, and "--helpx" is no request.
  const struct
  {
    QStringList args;
    TCommandRequest expected;
  } cases[] = {
      {{}, TCommandRequest::Run},
      {{QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}, TCommandRequest::Run},
      {{QStringLiteral("--help")}, TCommandRequest::Help},
      {{QStringLiteral("a.jpg"), QStringLiteral("-h")}, TCommandRequest::Help},
      {{QStringLiteral("--version")}, TCommandRequest::Version},
      {{QStringLiteral("-v"), QStringLiteral("--help")}, TCommandRequest::Version},
      {{QStringLiteral("--"), QStringLiteral("--help")}, TCommandRequest::Run},
      {{helpFile}, TCommandRequest::Run},
      {{QStringLiteral("--helpx")}, TCommandRequest::Run},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CommandRequest(c.args), c.expected) << qPrintable(c.args.join(u' '));
}

#ifdef STAMPWISE_PROGRAM
// Run as a program with no display: a window or a settings file would make it fail or leave a
// trace.
TEST(Arguments, HelpAndVersionPrintAndEndWithoutWindowOrSettings)
{
  // Each request runs the built program with HOME and the XDG folders inside an empty temporary
  // folder, so any settings or cache file it wrote would show in the final check.
  for (const QString& option : {QStringLiteral("--help"), QStringLiteral("--version")}) {
    QTemporaryDir home;
    QProcess p;
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    // Only PATH and the leak-sanitizer options pass through; no display variable is set.
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("LSAN_OPTIONS"), qEnvironmentVariable("LSAN_OPTIONS"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(STAMPWISE_PROGRAM), {option});
    ASSERT_TRUE(p.waitForFinished(60000)) << qPrintable(option);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    if (option == QLatin1String("--help")) {
      EXPECT_TRUE(out.startsWith(QStringLiteral("Usage: stampwise [SOURCE [TARGET]]\n")))
          << qPrintable(out);
      EXPECT_TRUE(out.contains(QStringLiteral("--version"))) << qPrintable(out);
    } else {
      // Exactly one line: the name and a two-part version number.
      EXPECT_TRUE(
          QRegularExpression(QStringLiteral("^Stampwise \\d+\\.\\d+\\n$")).match(out).hasMatch())
          << qPrintable(out);
    }
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << qPrintable(option);
  }
}
#endif

// The files in the order the window opens them: with --shots the last is the target.
TEST(Arguments, ShotsNameTheSourceFirstAndTheTargetLast)
{
  // Reduces the opening order to bare file names, since FileArguments makes them absolute.
  const auto order = [](const QStringList& args) {
    QStringList names;
    for (const QString& f : OpeningOrder(args, FileArguments(args)))
      names << QFileInfo(f).fileName();
    return names.join(u' ').toStdString();
  };
  const QString shots = QStringLiteral("--shots");
  EXPECT_EQ(order({QStringLiteral("a"), QStringLiteral("t")}), "a t");
  EXPECT_EQ(order({QStringLiteral("a"), QStringLiteral("t"), QStringLiteral("x")}), "a t");
  // With --shots the last file, t, opens second as the target and the others follow in their
  // order.
  EXPECT_EQ(order({shots, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                   QStringLiteral("t")}),
            "a t b c");
  EXPECT_EQ(order({QStringLiteral("a"), shots, QStringLiteral("t")}), "a t");
  EXPECT_EQ(order({shots, QStringLiteral("a")}), "a");
  // After "--" it is a file name like any other.
  EXPECT_EQ(order({QStringLiteral("a"), QStringLiteral("--"), shots, QStringLiteral("t")}),
            "a --shots");
}
