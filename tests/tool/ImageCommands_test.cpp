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
  QTemporaryDir dir;
  QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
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
    const TRun r = Tool(QStringList{QStringLiteral("compare")} + c.args);
    EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, c.out);
  }
  EXPECT_EQ(Tool({QStringLiteral("compare"), Path("red.png")}).Code, 1);
  EXPECT_EQ(Tool({QStringLiteral("compare"), Path("red.png"), Path("red.png"),
                  QStringLiteral("--filter"), QStringLiteral("sharp")})
                .Code,
            1);
  for (const char* bad : {"text.png", "missing.png"}) {
    const TRun r = Tool({QStringLiteral("compare"), Path("red.png"), Path(bad)});
    EXPECT_EQ(r.Code, 2);
    EXPECT_TRUE(r.Err.contains(Path(bad))) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.isEmpty());
  }
}

TEST_F(ImageCommands, ProbePrintsSizeAndType)
{
  TRun r = Tool({QStringLiteral("probe"), Path("red.png"), Path("black.bmp")});
  EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
  EXPECT_EQ(r.Out, Path("red.png") + QStringLiteral("\t20x10\t8\n") + Path("black.bmp") +
                       QStringLiteral("\t20x10\t5\n"));
  r = Tool({QStringLiteral("probe"), Path("text.png"), Path("missing.png"), Path("small.png")});
  EXPECT_EQ(r.Code, 2);
  EXPECT_TRUE(r.Err.contains(Path("text.png")));
  EXPECT_TRUE(r.Err.contains(Path("missing.png")));
  EXPECT_TRUE(r.Out.contains(Path("small.png") + QStringLiteral("\t10x5\t8\n")));
  EXPECT_EQ(Tool({QStringLiteral("probe")}).Code, 1);
}
