/*
 * Runs the tool's clean command on three offset crops of the demo photo, each with its own
 * coloured square, plus a noise picture, and checks the report and the plate written. The cases
 * expect one tab-separated line for each shot after the target: its path, aligned or unaligned,
 * and a residual, then an MS line. The plate must match the clean crop wherever any square was.
 * Refusals use code 1 for bad arguments, 2 for unreadable input or an unknown output type, and 3
 * when too few shots align.
 */
#include "ToolRun.h"
#include "common/TestImages.h"
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {

// Three crops of the demo photo 560 x 360 in size, a few pixels apart, each with a square of
// its own colour at its own place in the scene; and a picture of noise that shares nothing
// with them.
class CleanCommand : public ::testing::Test
{
protected:
  QTemporaryDir dir;
  QImage clean;
  QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  void SetUp() override
  {
    QFile f(QStringLiteral(STAMPWISE_DEMO_DIR "/target.jpg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QImage demo = LoadFromBytes(f.readAll(), ioJPEG);
    // The target's crop without any square, the reference the plate is compared against.
    clean = demo.copy(500, 400, 560, 360);
    const struct
    {
      const char* name;
      QPoint at;
      QRect square; // in the target's frame
      QColor colour;
    } shots[] = {{"target.png", {500, 400}, {60, 50, 60, 60}, Qt::magenta},
                 {"a.png", {507, 396}, {250, 200, 70, 50}, Qt::cyan},
                 {"b.png", {491, 397}, {420, 90, 50, 70}, Qt::yellow}};
    for (const auto& s : shots) {
      QImage scene = demo.copy();
      // Squares are given in the target's frame and moved by its crop origin (500, 400) into the
      // scene before each shot is cut out.
      QPainter(&scene).fillRect(s.square.translated(500, 400), s.colour);
      SaveToFile(scene.copy(QRect(s.at, QSize(560, 360))), Path(s.name), ioPNG);
    }
    SaveToFile(Noise(560, 360, 5), Path("noise.png"), ioPNG);
  }
};

} // namespace

TEST_F(CleanCommand, WritesThePlateAndTellsWhichShotsWereAligned)
{
  const TRun r =
      Tool({QStringLiteral("clean"), Path("target.png"), Path("a.png"), Path("noise.png"),
            Path("b.png"), QStringLiteral("--out"), Path("plate.png")});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  const QStringList lines = r.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 4) << r.Out.toStdString();
  // The target gets no line, and the others follow the order of the arguments.
  const char* const expect[][2] = {
      {"a.png", "aligned"}, {"noise.png", "unaligned"}, {"b.png", "aligned"}};
  for (int i = 0; i < 3; ++i) {
    const QStringList fields = lines[i].split(QLatin1Char('\t'));
    ASSERT_EQ(fields.size(), 3) << lines[i].toStdString();
    EXPECT_EQ(fields[0], Path(expect[i][0]));
    EXPECT_EQ(fields[1], QLatin1String(expect[i][1]));
    bool number = false;
    const double residual = fields[2].toDouble(&number);
    EXPECT_TRUE(number) << lines[i].toStdString();
    // The noise shot only has to give a number, with no bound on its residual.
    if (i != 1) {
      EXPECT_LT(residual, 2.0);
    }
  }
  EXPECT_TRUE(lines[3].startsWith(QStringLiteral("MS "))) << lines[3].toStdString();
  // The unaligned shot is reported on stderr while the run still succeeds.
  EXPECT_TRUE(r.Err.contains(QStringLiteral("cannot align"))) << r.Err.toStdString();

  // None of the three squares is left.
  const QImage plate = QImage(Path("plate.png")).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(plate.size(), QSize(560, 360));
  int off = 0;
  // Each square is checked against the clean crop, allowing up to 16 per channel.
  for (const QRect& square :
       {QRect(60, 50, 60, 60), QRect(250, 200, 70, 50), QRect(420, 90, 50, 70)})
    for (int y = square.top(); y <= square.bottom(); ++y)
      for (int x = square.left(); x <= square.right(); ++x) {
        const QRgb p = plate.pixel(x, y), c = clean.pixel(x, y);
        off += std::max({std::abs(qRed(p) - qRed(c)), std::abs(qGreen(p) - qGreen(c)),
                         std::abs(qBlue(p) - qBlue(c))}) > 16;
      }
  EXPECT_EQ(off, 0);
}

TEST_F(CleanCommand, RefusesWhatMakesNoPlate)
{
  // One shot of two aligned: no plate.
  const TRun r = Tool({QStringLiteral("clean"), Path("target.png"), Path("a.png"),
                       Path("noise.png"), QStringLiteral("--out"), Path("plate.png")});
  // Only one of the other two shots aligns, so the run fails with code 3; it still prints the
  // status lines, but no MS line and no file.
  EXPECT_EQ(r.Code, 3);
  EXPECT_TRUE(r.Out.contains(QStringLiteral("\tunaligned\t"))) << r.Out.toStdString();
  EXPECT_FALSE(r.Out.contains(QStringLiteral("MS "))) << r.Out.toStdString();
  EXPECT_FALSE(QFile::exists(Path("plate.png")));

  const struct
  {
    QStringList args;
    int code;
  } cases[] = {
      {{Path("target.png"), Path("a.png"), Path("b.png")}, 1},
      {{Path("target.png"), QStringLiteral("--out"), Path("p.png")}, 1},
      {{Path("target.png"), Path("a.png"), Path("b.png"), QStringLiteral("--out"), Path("p.png"),
        QStringLiteral("--filter")},
       1},
      {{Path("target.png"), Path("missing.png"), Path("b.png"), QStringLiteral("--out"),
        Path("p.png")},
       2},
      {{Path("target.png"), Path("a.png"), Path("b.png"), QStringLiteral("--out"),
        Path("p.unknown")},
       2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Tool(QStringList{QStringLiteral("clean")} + c.args).Code, c.code)
        << c.args.join(QLatin1Char(' ')).toStdString();
}
