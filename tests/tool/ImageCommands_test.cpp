/*
 * Runs the command-line tool's compare, probe and load commands on small image files and checks
 * their printed output and exit codes. Before each test the fixture writes the inputs into a fresh
 * temporary folder. Each test starts the tool through Tool and reads back its exit code, standard
 * output and standard error. In these tests, code 0 means success, 1 means bad usage, and 2 means
 * at least one named file could not be read, with that file's path in the error text.
 */
#include "ToolRun.h"
#include "common/TestImages.h"
#include "imaging/ImageEnFuncs.h"
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace {

class ImageCommands : public ::testing::Test
{
protected:
  // Removed with its contents when the fixture is destroyed, so each test gets its own files.
  QTemporaryDir dir;
  QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  // text.png holds plain text under an image extension, so it fails as an image though its name
  // says PNG. small.png is half the size of red.png in each direction.
  void SetUp() override
  {
    SaveToFile(Solid(20, 10, qRgb(255, 0, 0)), Path("red.png"), ioPNG);
    SaveToFile(Solid(20, 10, qRgb(0, 0, 0)), Path("black.bmp"), ioBMP);
    SaveToFile(Solid(10, 5, qRgb(255, 0, 0)), Path("small.png"), ioPNG);
    QFile f(Path("text.png"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an image");
  }
};

} // namespace

TEST_F(ImageCommands, ComparePrintsTheSimilarity)
{
  // Each case is the arguments after compare and the exact standard output: a similarity printed
  // with six decimals.
  const struct
  {
    QStringList args;
    QString out;
  } cases[] = {
      {{Path("red.png"), Path("black.bmp")}, QStringLiteral("0.792157\n")},
      {{Path("red.png"), Path("red.png")}, QStringLiteral("1.000000\n")},
      {{Path("small.png"), Path("red.png"), QStringLiteral("--filter"), QStringLiteral("none")},
       QStringLiteral("1.000000\n")},
      {{QStringLiteral("--filter"), QStringLiteral("bilinear"), Path("small.png"),
        Path("black.bmp")},
       QStringLiteral("0.792157\n")},
  };
  for (const auto& c : cases) {
    // The --filter option is accepted before or after the paths. With none, the 10x5 red image
    // still matches the 20x10 red one fully. With bilinear, the small image against black gives
    // the same 0.792157 as the full-size red does.
    const TRun r = Tool(QStringList{QStringLiteral("compare")} + c.args);
    EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, c.out);
  }
  // One path is bad usage (code 1), as is a filter name the command does not know.
  EXPECT_EQ(Tool({QStringLiteral("compare"), Path("red.png")}).Code, 1);
  EXPECT_EQ(Tool({QStringLiteral("compare"), Path("red.png"), Path("red.png"),
                  QStringLiteral("--filter"), QStringLiteral("sharp")})
                .Code,
            1);
  // A non-image and a missing second file both end with code 2. The error names that file, and
  // nothing is printed as a result.
  for (const char* bad : {"text.png", "missing.png"}) {
    const TRun r = Tool({QStringLiteral("compare"), Path("red.png"), Path(bad)});
    EXPECT_EQ(r.Code, 2);
    EXPECT_TRUE(r.Err.contains(Path(bad))) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.isEmpty());
  }
}

TEST_F(ImageCommands, ProbePrintsSizeAndType)
{
  // Each line is path, width x height and a type number, separated by tabs.
  TRun r = Tool({QStringLiteral("probe"), Path("red.png"), Path("black.bmp")});
  EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(r.Out, Path("red.png") + QStringLiteral("\t20x10\t8\n") + Path("black.bmp") +
                       QStringLiteral("\t20x10\t5\n"));
  // Unreadable files do not stop the others: small.png is still reported, but the run ends with
  // code 2 and names both failures.
  r = Tool({QStringLiteral("probe"), Path("text.png"), Path("missing.png"), Path("small.png")});
  EXPECT_EQ(r.Code, 2);
  EXPECT_TRUE(r.Err.contains(Path("text.png")));
  EXPECT_TRUE(r.Err.contains(Path("missing.png")));
  EXPECT_TRUE(r.Out.contains(Path("small.png") + QStringLiteral("\t10x5\t8\n")));
  EXPECT_EQ(Tool({QStringLiteral("probe")}).Code, 1);
}

TEST_F(ImageCommands, LoadPrintsSizeBitsAndTheBestTime)
{
  // A 16-bit-per-channel image, so load must report 16 bits for it.
  QImage deep(12, 7, QImage::Format_RGBA64);
  deep.fill(QColor::fromRgba64(1, 2, 3, 4));
  SaveToFile(deep, Path("deep.png"), ioPNG);
  SaveToFile(Solid(20, 10, qRgb(9, 9, 9)), Path("photo.jpg"), ioJPEG);
  // Two loadable and two failing files, each loaded with --repeat 3. Only the loadable ones
  // produce lines, in argument order.
  const TRun r = Tool({"load", Path("deep.png"), Path("missing.png"), Path("photo.jpg"),
                       Path("text.png"), "--repeat", "3"});
  EXPECT_EQ(r.Code, 2);
  const QStringList lines = r.Out.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << r.Out.toStdString();
  const QString expected[][3] = {{Path("deep.png"), "12x7", "16"},
                                 {Path("photo.jpg"), "20x10", "8"}};
  for (int i = 0; i < 2; ++i) {
    const QStringList f = lines[i].split(u'\t');
    ASSERT_EQ(f.size(), 4) << lines[i].toStdString();
    EXPECT_EQ(f[0], expected[i][0]);
    EXPECT_EQ(f[1], expected[i][1]);
    EXPECT_EQ(f[2], expected[i][2]);
    bool ok = false;
    // The fourth field is a time that varies from run to run, so the test only requires a number
    // of at least zero.
    EXPECT_GE(f[3].toDouble(&ok), 0.0);
    EXPECT_TRUE(ok) << f[3].toStdString();
  }
  EXPECT_TRUE(r.Err.contains(QLatin1String("missing.png"))) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains(QLatin1String("text.png"))) << r.Err.toStdString();
  // No file, a repeat count of zero, and --repeat without a count are all bad usage.
  for (const QStringList& bad :
       {QStringList{"load"}, QStringList{"load", Path("deep.png"), "--repeat", "0"},
        QStringList{"load", Path("deep.png"), "--repeat"}})
    EXPECT_EQ(Tool(bad).Code, 1) << bad.join(' ').toStdString();
}

// Phone photos are probed and loaded like any other type; a damaged file is refused with the
// reason, never loaded with grey rows.
TEST_F(ImageCommands, HeicIsProbedAndLoadedAndDamageIsRefused)
{
  SaveToFile(Smooth(QImage::Format_BGR888, 40, 30, 1), Path("phone.heic"), ioHEIF);
  SaveToFile(Smooth(QImage::Format_BGR888, 64, 256, 2), Path("whole.jpg"), ioJPEG);
  QFile whole(Path("whole.jpg"));
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray jpeg = whole.readAll();
  QFile cut(Path("cut.jpg"));
  ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
  // Keeps the first two thirds of the JPEG's bytes and appends two fixed bytes, so the file's
  // picture data is cut short.
  cut.write(jpeg.left(jpeg.size() * 2 / 3) + QByteArray("\xFF\xD9", 2));
  cut.close();

  TRun r = Tool({QStringLiteral("probe"), Path("phone.heic")});
  EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
  // For HEIF the type field is the value of ioHEIF.
  EXPECT_EQ(r.Out, Path("phone.heic") + QStringLiteral("\t40x30\t%1\n").arg(ioHEIF));
  r = Tool({"load", Path("phone.heic"), Path("cut.jpg"), "--repeat", "1"});
  EXPECT_EQ(r.Code, 2);
  // Loading prints 8 bits for the HEIF file. The cut JPEG gives no output line, and its error says
  // where the data ends.
  EXPECT_TRUE(r.Out.startsWith(Path("phone.heic") + QStringLiteral("\t40x30\t8\t")))
      << r.Out.toStdString();
  EXPECT_FALSE(r.Out.contains(QLatin1String("cut.jpg")));
  EXPECT_TRUE(r.Err.contains(QLatin1String("cut.jpg: The image is damaged: the picture data ends "
                                           "early (rows ")))
      << r.Err.toStdString();
}
