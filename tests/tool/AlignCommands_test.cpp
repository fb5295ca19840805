/*
 * Runs the command-line tool's align and diff commands on crops of the demo photo written to a
 * temporary directory, and checks exit codes, printed lines and written images. SetUp writes a
 * target crop, a source crop shifted by (7, -4), and a noise picture unlike the photo. The cases
 * expect exit code 0 for success, 1 for bad arguments, 2 for an unreadable input or unknown output
 * type, and 3 when the pictures cannot be aligned.
 */
#include "ToolRun.h"
#include "platform/ImageIO.h"
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {

// Two crops of the demo photo 560 x 360 in size: the source starts 7 pixels further right and 4
// pixels higher, so source pixel (x, y) shows what target pixel (x + 7, y - 4) shows.
class AlignCommands : public ::testing::Test
{
protected:
  QTemporaryDir dir;
  QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  void SetUp() override
  {
    QFile f(QStringLiteral(STAMPWISE_DEMO_DIR "/target.jpg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QImage demo = LoadFromBytes(f.readAll(), ioJPEG);
    SaveToFile(demo.copy(500, 400, 560, 360), Path("target.png"), ioPNG);
    // Cropped 7 to the right and 4 higher than the target, which gives the expected translation of
    // 7 and -4.
    SaveToFile(demo.copy(507, 396, 560, 360), Path("source.png"), ioPNG);
    QImage noise(560, 360, QImage::Format_BGR888);
    // BGR888 stores three bytes per pixel, so each row is filled byte by byte over three times the
    // width.
    for (int y = 0; y < noise.height(); ++y)
      for (int x = 0; x < 3 * noise.width(); ++x)
        noise.scanLine(y)[x] = uint8_t((x * 7919 + y * 104729) % 251);
    SaveToFile(noise, Path("noise.png"), ioPNG);
  }
};

} // namespace

TEST_F(AlignCommands, AlignPrintsTheTransformAndWritesTheAlignedSource)
{
  for (const char* filter : {"bicubic", "lanczos"}) {
    const TRun r = Tool({QStringLiteral("align"), Path("source.png"), Path("target.png"),
                         QStringLiteral("--out"), Path("aligned.png"), QStringLiteral("--filter"),
                         QString::fromLatin1(filter)});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    const QStringList lines = r.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Three lines: H with nine numbers, RESIDUAL, and MS.
    ASSERT_EQ(lines.size(), 3) << r.Out.toStdString();
    const QStringList h = lines[0].split(QLatin1Char(' '));
    ASSERT_EQ(h.size(), 10);
    EXPECT_EQ(h[0], QStringLiteral("H"));
    // The nine values are read row by row: identity plus a translation of 7, -4. The translation
    // terms get the loosest tolerance and the last entry the tightest.
    const double want[9] = {1, 0, 7, 0, 1, -4, 0, 0, 1};
    const double tolerance[9] = {1e-3, 1e-3, 0.3, 1e-3, 1e-3, 0.3, 1e-5, 1e-5, 1e-9};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(h[i + 1].toDouble(), want[i], tolerance[i]) << i;
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("RESIDUAL "))) << lines[1].toStdString();
    // mid(9) skips "RESIDUAL " to reach the number.
    EXPECT_LT(lines[1].mid(9).toDouble(), 2.0);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("MS "))) << lines[2].toStdString();
    const QImage aligned = LoadFromBytes([&] {
      QFile f(Path("aligned.png"));
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    ASSERT_EQ(aligned.size(), QSize(560, 360));
    // The left edge has no source pixels and keeps the target's; inside, the source lands
    // where the target shows the same.
    const QImage target = LoadFromBytes([&] {
      QFile f(Path("target.png"));
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    // Target pixels with x below 7 have no source pixel mapped onto them, so x = 2 keeps the
    // target's value.
    EXPECT_EQ(aligned.pixel(2, 100), target.pixel(2, 100));
    double sum = 0;
    // A 20-pixel border is left out to keep away from the uncovered and resampled edges.
    for (int y = 20; y < 320; ++y)
      for (int x = 20; x < 520; ++x)
        sum += std::abs(qGreen(aligned.pixel(x, y)) - qGreen(target.pixel(x, y)));
    EXPECT_LT(sum / (300 * 500), 2.0);
  }
}

TEST_F(AlignCommands, AlignRefusesWhatCannotBeAligned)
{
  const TRun r = Tool({QStringLiteral("align"), Path("noise.png"), Path("target.png"),
                       QStringLiteral("--out"), Path("aligned.png")});
  // Noise cannot be aligned: code 3, a message on stderr, nothing on stdout and no file written.
  EXPECT_EQ(r.Code, 3);
  EXPECT_TRUE(r.Err.contains(QStringLiteral("cannot align"))) << r.Err.toStdString();
  EXPECT_TRUE(r.Out.isEmpty());
  EXPECT_FALSE(QFile::exists(Path("aligned.png")));

  const struct
  {
    QStringList args;
    int code;
  } cases[] = {
      {{Path("source.png"), Path("target.png")}, 1},
      {{Path("source.png"), QStringLiteral("--out"), Path("a.png")}, 1},
      {{Path("source.png"), Path("target.png"), QStringLiteral("--out"), Path("a.png"),
        QStringLiteral("--filter"), QStringLiteral("nearest")},
       1},
      {{Path("missing.png"), Path("target.png"), QStringLiteral("--out"), Path("a.png")}, 2},
      {{Path("source.png"), Path("target.png"), QStringLiteral("--out"), Path("a.unknown")}, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Tool(QStringList{QStringLiteral("align")} + c.args).Code, c.code)
        << c.args.join(QLatin1Char(' ')).toStdString();
}

TEST_F(AlignCommands, DiffWritesWhereThePhotosDiffer)
{
  QImage changed(Path("target.png"));
  // A 50 x 40 magenta square at (100, 80) is the only change.
  QPainter(&changed).fillRect(QRect(100, 80, 50, 40), Qt::magenta);
  changed.save(Path("changed.png"));
  const TRun r = Tool({QStringLiteral("diff"), Path("target.png"), Path("changed.png"),
                       QStringLiteral("--out"), Path("map.png")});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  const QImage map = QImage(Path("map.png")).convertToFormat(QImage::Format_Grayscale8);
  ASSERT_EQ(map.size(), QSize(560, 360));
  // Set over the square (but for the averaging's reach at its edges) and nowhere beyond it.
  int inside = 0, outside = 0;
  for (int y = 0; y < map.height(); ++y)
    for (int x = 0; x < map.width(); ++x) {
      const bool set = map.constScanLine(y)[x] != 0;
      // The inner rectangle is the square shrunk by 2 on each side, which must be fully set; the
      // outer one grows it by 2, and nothing may be set beyond it.
      inside += set && QRect(102, 82, 46, 36).contains(x, y);
      outside += set && !QRect(98, 78, 54, 44).contains(x, y);
    }
  EXPECT_EQ(inside, 46 * 36);
  EXPECT_EQ(outside, 0);
  // A single image is an argument error.
  EXPECT_EQ(Tool({QStringLiteral("diff"), Path("target.png")}).Code, 1);
}
