#include "common/ReferenceDab.h"
#include "common/TestImages.h"
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

namespace {
struct ToolRun
{
  int code = -1;
  QString err;
};

ToolRun Tool(const QStringList& args)
{
  QProcess p;
  p.start(QStringLiteral(STAMPWISE_TOOL), QStringList{QStringLiteral("stroke")} + args);
  p.waitForFinished(60000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromLocal8Bit(p.readAllStandardError())};
}

class StrokeCommand : public ::testing::Test
{
protected:
  QTemporaryDir dir;
  QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  void SetUp() override
  {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(Noise(60, 40, 1).save(Path("a.png")));
    ASSERT_TRUE(Noise(60, 40, 2).save(Path("b.png")));
    ASSERT_TRUE(Noise(60, 41, 3).save(Path("tall.png")));
  }
};
} // namespace

TEST_F(StrokeCommand, AppliesTheDabsInOrderAsTheBrushDoes)
{
  const ToolRun r =
      Tool({"--source", Path("a.png"), "--target", Path("b.png"), "--out", Path("c.png"), "--zoom",
            "200", "--size", "12.5", "--feather", "3.5", "10,10", "30,20", "-3,5", "31,21"});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  // Size 12.5 and feather 3.5 are 12 and 4 screen pixels (ties to even), 6 and 2 image pixels
  // at 200 %.
  const QImage src = Noise(60, 40, 1);
  QImage dst = Noise(60, 40, 2);
  for (QPoint p : {QPoint(10, 10), QPoint(30, 20), QPoint(-3, 5), QPoint(31, 21)})
    ReferenceDab(src, dst, 6, 2, p.x(), p.y());
  const QImage out = QImage(Path("c.png")).convertToFormat(QImage::Format_BGR888);
  EXPECT_EQ(out, dst);
  EXPECT_NE(out, QImage(Path("b.png")).convertToFormat(QImage::Format_BGR888));
}

TEST_F(StrokeCommand, WritesTheTypeTheExtensionNames)
{
  const ToolRun r =
      Tool({"--source", Path("a.png"), "--target", Path("b.png"), "--out", Path("c.bmp"), "5,5"});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  QImageReader reader(Path("c.bmp"));
  EXPECT_EQ(reader.format(), "bmp");
  EXPECT_EQ(reader.read().size(), QSize(60, 40));
}

// Images of different sizes cannot be painted: a failure, and no output that looks finished.
TEST_F(StrokeCommand, RefusesImagesOfDifferentSizes)
{
  const ToolRun r = Tool(
      {"--source", Path("tall.png"), "--target", Path("b.png"), "--out", Path("c.png"), "5,5"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.err.contains(QLatin1String("nothing painted"))) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QLatin1String("60x41"))) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QLatin1String("60x40"))) << r.err.toStdString();
  EXPECT_FALSE(QFile::exists(Path("c.png")));
}

TEST_F(StrokeCommand, BadUsageAndUnusableFiles)
{
  const QString a = Path("a.png"), b = Path("b.png"), c = Path("c.png");
  struct Case
  {
    QStringList args;
    int code;
  } cases[] = {
      {{"--source", a, "--target", b, "--out", c}, 1},                         // no position
      {{"--source", a, "--target", b, "5,5"}, 1},                              // no output
      {{"--source", a, "--target", b, "--out", c, "--size", "big", "5,5"}, 1}, // not a number
      {{"--source", a, "--target", b, "--out", c, "--zoom", "0", "5,5"}, 1},
      {{"--source", a, "--target", b, "--out", c, "5;5"}, 1},
      {{"--source", a, "--target", b, "--out", c, "--colour", "red", "5,5"}, 1},
      {{"--source", a, "--target", b, "--out", c, "-2147483647,5"}, 1}, // overflows the dab
      {{"--source", Path("missing.png"), "--target", b, "--out", c, "5,5"}, 2},
      {{"--source", a, "--target", Path("tall.png") + "x", "--out", c, "5,5"}, 2},
      {{"--source", a, "--target", b, "--out", Path("no/such/dir/c.png"), "5,5"}, 2},
      {{"--source", a, "--target", b, "--out", Path("c.unknown"), "5,5"}, 2},
  };
  for (const Case& k : cases) {
    const ToolRun r = Tool(k.args);
    EXPECT_EQ(r.code, k.code) << k.args.join(' ').toStdString() << "\n" << r.err.toStdString();
    EXPECT_FALSE(r.err.isEmpty()) << k.args.join(' ').toStdString();
  }
  EXPECT_FALSE(QFile::exists(c));
}
