#include "ToolRun.h"
#include "common/DabRule.h"
#include "common/TestImages.h"
#include "imaging/CloneBrush.h"
#include "imaging/GainField.h"
#include "platform/Bitmap.h"
#include "platform/ImageIO.h"
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

using namespace Brightloom;

namespace {
// The stroke command with its arguments.
TRun Stroke(const QStringList& args)
{
  return Tool(QStringList{QStringLiteral("stroke")} + args);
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
  const TRun r = Stroke({"--source", Path("a.png"), "--target", Path("b.png"), "--out",
                         Path("c.png"), "--zoom", "200", "--size", "12.5", "--feather", "3.5",
                         "10,10", "30,20", "-3,5", "31,21"});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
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
  const TRun r =
      Stroke({"--source", Path("a.png"), "--target", Path("b.png"), "--out", Path("c.bmp"), "5,5"});
  ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
  QImageReader reader(Path("c.bmp"));
  EXPECT_EQ(reader.format(), "bmp");
  EXPECT_EQ(reader.read().size(), QSize(60, 40));
}

// Images of different sizes cannot be painted: a failure, and no output that looks finished.
TEST_F(StrokeCommand, RefusesImagesOfDifferentSizes)
{
  const TRun r = Stroke(
      {"--source", Path("tall.png"), "--target", Path("b.png"), "--out", Path("c.png"), "5,5"});
  EXPECT_EQ(r.Code, 2);
  EXPECT_TRUE(r.Err.contains(QLatin1String("nothing painted"))) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains(QLatin1String("60x41"))) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains(QLatin1String("60x40"))) << r.Err.toStdString();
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
    const TRun r = Stroke(k.args);
    EXPECT_EQ(r.Code, k.code) << k.args.join(' ').toStdString() << "\n" << r.Err.toStdString();
    EXPECT_FALSE(r.Err.isEmpty()) << k.args.join(' ').toStdString();
  }
  EXPECT_FALSE(QFile::exists(c));
}

// Load, one stroke, save, reload, at every depth a file can hold: outside the stroke the
// pixels are those of the target at full depth, inside they follow the dab's rule at that
// depth, and the colour profile comes back byte for byte.
TEST_F(StrokeCommand, KeepsDepthAlphaAndProfileThroughAStroke)
{
  const QByteArray icc = TestIccProfile();
  ASSERT_FALSE(icc.isEmpty());
  const struct
  {
    const char* ext;
    QImage::Format made, kept;
    bool exact;
  } cases[] = {
      {"png", QImage::Format_RGB888, QImage::Format_BGR888, true},
      {"png", QImage::Format_ARGB32, QImage::Format_ARGB32, true},
      {"png", QImage::Format_RGBX64, QImage::Format_RGBX64, true},
      {"png", QImage::Format_RGBA64, QImage::Format_RGBA64, true},
      {"tif", QImage::Format_RGB888, QImage::Format_BGR888, true},
      {"tif", QImage::Format_ARGB32, QImage::Format_ARGB32, true},
      {"tif", QImage::Format_RGBX64, QImage::Format_RGBX64, true},
      {"tif", QImage::Format_RGBA64, QImage::Format_RGBA64, true},
      {"jpg", QImage::Format_RGB888, QImage::Format_BGR888, false},
  };
  const QPoint dabs[] = {{20, 15}, {27, 18}, {58, 2}};
  const TDabSize ds = DabSize(9, 4, 100);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.made << " " << c.ext);
    const QString a = Path("src.") + c.ext, b = Path("dst.") + c.ext, out = Path("out.") + c.ext;
    QImage target = Smooth(c.made, 60, 40, 2);
    target.setColorSpace(QColorSpace::fromIccProfile(icc));
    ASSERT_TRUE(QImageWriter(a, c.ext).write(Smooth(c.made, 60, 40, 1)));
    QImageWriter w(b, c.ext);
    w.setQuality(100);
    ASSERT_TRUE(w.write(target));
    QStringList args{"--source", a, "--target", b, "--out", out, "--size", "9", "--feather", "4"};
    for (const QPoint p : dabs) args << QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
    const TRun r = Stroke(args);
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    // What was loaded, painted by the rule written out, dab after dab.
    const QImage src = Reload(a), before = Reload(b), got = Reload(out);
    ASSERT_EQ(before.format(), c.kept);
    ASSERT_EQ(got.format(), c.kept);
    EXPECT_EQ(got.colorSpace().iccProfile(), icc);
    const int channels = got.hasAlphaChannel() ? 4 : 3;
    double off = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x)
        for (int ch = 0; ch < channels; ++ch) {
          int want = Channel(before, x, y, ch);
          for (const QPoint p : dabs) {
            const long d2 = long(x - p.x()) * (x - p.x()) + long(y - p.y()) * (y - p.y());
            want = DabRule(ds, d2, want, Channel(src, x, y, ch));
          }
          if (c.exact) {
            ASSERT_EQ(Channel(got, x, y, ch), want) << x << "," << y << " channel " << ch;
          }
          off += std::abs(Channel(got, x, y, ch) - want);
        }
    EXPECT_LT(off / (40 * 60 * channels), c.exact ? 1e-9 : 1.5); // a JPEG is encoded again
  }
}

// Two shots of the demo scene, the second shifted, in brighter warmer light that grows from left
// to right, with a post in it that the first does not have: painted out from the first shot
// aligned, the patch is only as far from the scene without the post as the light allows.
TEST_F(StrokeCommand, PaintsFromTheSourceAlignedAndMatchedToTheTargetsLight)
{
  QFile f(QStringLiteral(STAMPWISE_DEMO_DIR "/target.jpg"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QImage demo = LoadFromBytes(f.readAll(), ioJPEG);
  TGainField light;
  light.C[0] = {std::log(1.12), 0.04};
  light.C[1] = {std::log(1.10), 0.04};
  light.C[2] = {std::log(1.05), 0.04};
  const QImage clean = ApplyGainField(demo.copy(500, 400, 560, 360), light, QImage::Format_BGR888);
  const QRect post(260, 140, 24, 70);
  QImage withPost = clean.copy();
  for (int y = post.top(); y <= post.bottom(); ++y)
    for (int x = post.left(); x <= post.right(); ++x) withPost.setPixel(x, y, qRgb(90, 60, 40));
  SaveToFile(demo.copy(507, 396, 560, 360), Path("shot1.png"), ioPNG);
  SaveToFile(withPost, Path("shot2.png"), ioPNG);
  QStringList dabs;
  for (int y = post.top() - 4; y <= post.bottom() + 4; y += 6)
    for (int x = post.left() - 4; x <= post.right() + 4; x += 6)
      dabs << QStringLiteral("%1,%2").arg(x).arg(y);
  const auto paintedOut = [&](const QStringList& options) {
    const TRun r = Stroke(QStringList{"--source", Path("shot1.png"), "--target", Path("shot2.png"),
                                      "--out", Path("out.png"), "--size", "12"} +
                          options + dabs);
    EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
    return MeanDifference(QImage(Path("out.png")), clean, post);
  };
  const double matched = paintedOut({"--align", "--match-brightness"});
  const double unmatched = paintedOut({"--align"});
  EXPECT_LT(matched, 2.0);
  EXPECT_GT(unmatched, 4 * matched);

  // What cannot be aligned or matched is refused with the reason, and nothing is written.
  QFile::remove(Path("out.png"));
  for (const char* option : {"--align", "--match-brightness"}) {
    const TRun r = Stroke({"--source", Path("a.png"), "--target", Path("b.png"), "--out",
                           Path("out.png"), QString::fromLatin1(option), "5,5"});
    EXPECT_EQ(r.Code, 3) << option;
    EXPECT_TRUE(r.Err.contains(QStringLiteral("cannot"))) << r.Err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("out.png")));
  }
}
