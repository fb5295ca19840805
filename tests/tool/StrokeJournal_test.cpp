// stampwise-tool stroke --journal: the journal of the stroke, kept as the window keeps it,
// replays to the very pixels the stroke wrote.
#include "ToolRun.h"
#include "common/TestImages.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class StrokeJournal : public ::testing::Test
{
protected:
  QTemporaryDir dir; // private (0700), as a journal's folder must be
  QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  void SetUp() override
  {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(Noise(60, 40, 1).save(Path("a.png")));
    ASSERT_TRUE(Noise(60, 40, 2).save(Path("b.png")));
  }
  static QImage Pixels(const QString& file)
  {
    return QImage(file).convertToFormat(QImage::Format_RGBA8888);
  }
};

const QStringList Dabs{"--size", "12.5",  "--feather", "3.5",  "--zoom",
                       "200",    "10,10", "30,20",     "-3,5", "31,21"};

TEST_F(StrokeJournal, ReplaysToTheStrokesOwnOutput)
{
  const TRun plain = Tool(QStringList{"stroke", "--source", Path("a.png"), "--target",
                                      Path("b.png"), "--out", Path("plain.png")} +
                          Dabs);
  ASSERT_EQ(plain.Code, 0) << plain.Err.toStdString();
  const TRun kept = Tool(QStringList{"stroke", "--source", Path("a.png"), "--target", Path("b.png"),
                                     "--out", Path("c.png"), "--journal", Path("j.journal")} +
                         Dabs);
  ASSERT_EQ(kept.Code, 0) << kept.Err.toStdString();
  // Painted through the window's document, the stroke is the command's own.
  EXPECT_EQ(Pixels(Path("c.png")), Pixels(Path("plain.png")));
  const TRun replay = Tool({"replay", Path("j.journal"), "--out", Path("r.png")});
  ASSERT_EQ(replay.Code, 0) << replay.Err.toStdString();
  EXPECT_EQ(Pixels(Path("r.png")), Pixels(Path("c.png")));
  EXPECT_NE(Pixels(Path("r.png")), Pixels(Path("b.png")));
  // The save was journalled: the replayed target is the output's file, and nothing is lost.
  EXPECT_TRUE(replay.Out.contains(Path("c.png") + QStringLiteral(": 1 undo, 0 redo, not modified")))
      << replay.Out.toStdString();
}

// A folder open to others keeps no journal: nothing is painted, saved or written there.
TEST_F(StrokeJournal, RefusesAFolderThatIsNotPrivate)
{
  const QString open = Path("open");
  ASSERT_TRUE(QDir().mkdir(open));
  ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0775), 0);
  const TRun r = Tool(QStringList{"stroke", "--source", Path("a.png"), "--target", Path("b.png"),
                                  "--out", Path("c.png"), "--journal", open + "/j.journal"} +
                      Dabs);
  EXPECT_EQ(r.Code, 2);
  EXPECT_TRUE(r.Err.contains(QLatin1String("0775"))) << r.Err.toStdString();
  EXPECT_FALSE(QFile::exists(Path("c.png")));
  EXPECT_TRUE(QDir(open).isEmpty());
}

} // namespace
