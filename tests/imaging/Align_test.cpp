#include "imaging/Align.h"
#include "imaging/CloneBrush.h"
#include "platform/ImageIO.h"
#include <QBuffer>
#include <QFile>
#include <cmath>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <stop_token>

using namespace Brightloom;

namespace {

cv::Mat Wrap(QImage& img)
{
  return cv::Mat(img.height(), img.width(), CV_8UC3, img.bits(), size_t(img.bytesPerLine()));
}

QImage Demo()
{
  QFile f(QStringLiteral(STAMPWISE_DEMO_DIR "/source.jpg"));
  return LoadFromBytes(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), ioJPEG)
      .convertToFormat(QImage::Format_BGR888);
}

// The demo photo at half size (800 x 533): the scene the hand-held pairs are cut from.
const QImage& Scene()
{
  static const QImage scene = [] {
    const QImage full = Demo();
    return full.scaled(full.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }();
  return scene;
}

QImage Jpeg90(const QImage& img)
{
  QByteArray bytes;
  QBuffer b(&bytes);
  b.open(QIODevice::WriteOnly);
  img.save(&b, "JPEG", 90);
  return LoadFromBytes(bytes, ioJPEG);
}

constexpr int W = 560, H = 360;
const QPoint Crop((800 - W) / 2, (533 - H) / 2);
const QRect Frame(Crop, QSize(W, H));

// Turned and scaled about the centre of a photo of Size, then shifted.
cv::Matx33d Truth(double dx, double dy, double degrees, double scale, QSize size = {W, H})
{
  const double a = degrees * M_PI / 180, c = std::cos(a) * scale, s = std::sin(a) * scale;
  const double cx = (size.width() - 1) / 2.0, cy = (size.height() - 1) / 2.0;
  return cv::Matx33d(1, 0, cx + dx, 0, 1, cy + dy, 0, 0, 1) *
         cv::Matx33d(c, -s, 0, s, c, 0, 0, 0, 1) * cv::Matx33d(1, 0, -cx, 0, 1, -cy, 0, 0, 1);
}

struct TPair
{
  QImage Source, Target;
};

// A hand-held pair: the target is the part Frame of the scene, the source the scene seen
// through the inverse of Truth, so that Truth maps source pixels onto the target. Gain changes
// the source's brightness; Object puts a patch into the target only. Both go through JPEG at
// quality 90.
TPair MakePair(const cv::Matx33d& truth, double gain, double objectShare,
               const QImage& scene = Scene(), const QRect& frame = Frame)
{
  QImage target = scene.copy(frame);
  QImage source(frame.size(), QImage::Format_BGR888);
  const cv::Matx33d toScene = cv::Matx33d(1, 0, frame.x(), 0, 1, frame.y(), 0, 0, 1) * truth;
  cv::Mat src = Wrap(source);
  cv::warpPerspective(cv::Mat(scene.height(), scene.width(), CV_8UC3,
                              const_cast<uchar*>(scene.constBits()), size_t(scene.bytesPerLine())),
                      src, cv::Mat(toScene), src.size(), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                      cv::BORDER_REFLECT);
  src.convertTo(src, -1, gain);
  if (objectShare > 0) {
    const int w = frame.width(), h = frame.height();
    const int side = int(std::sqrt(objectShare * w * h));
    cv::Mat t = Wrap(target);
    const cv::Rect box(w / 2 - side / 2 + w / 14, h / 2 - side / 2 - h / 12, side, side);
    cv::rectangle(t, box, cv::Scalar(40, 40, 200), cv::FILLED);
    cv::circle(t, (box.tl() + box.br()) / 2, side / 3, cv::Scalar(230, 230, 230), cv::FILLED);
  }
  return {Jpeg90(source), Jpeg90(target)};
}

double CornerRms(const THomography& found, const cv::Matx33d& truth, QSize size = {W, H})
{
  double sum = 0;
  const double w = size.width() - 1, h = size.height() - 1;
  for (const QPointF c : {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h)}) {
    const cv::Vec3d t = truth * cv::Vec3d(c.x(), c.y(), 1);
    const QPointF d = MapPoint(found, c) - QPointF(t[0] / t[2], t[1] / t[2]);
    sum += d.x() * d.x() + d.y() * d.y();
  }
  return std::sqrt(sum / 4);
}

// Blurred random grey values: fine detail full of features, the same for the same seed.
cv::Mat Detail(int side, int seed)
{
  cv::Mat m(side, side, CV_8UC3);
  cv::RNG(uint64(seed)).fill(m, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(m, m, cv::Size(0, 0), 1.2);
  cv::cvtColor(m, m, cv::COLOR_BGR2GRAY);
  cv::cvtColor(m, m, cv::COLOR_GRAY2BGR);
  return m;
}

// Large soft waves moved right by Dx (turned negative when Inverted), with faint patches of
// fine detail near the corners that stay where they are: the features see only the patches,
// the intensities mostly the waves.
QImage Waves(double dx, bool inverted = false)
{
  constexpr int w = 320, h = 240, side = 50, edge = 15;
  QImage img(w, h, QImage::Format_BGR888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double v = 90 * std::sin((x - dx) / 45.0) * std::cos(y / 38.0);
      std::fill_n(img.scanLine(y) + 3 * x, 3, uchar(std::lround(128 + (inverted ? -v : v))));
    }
  cv::Mat m = Wrap(img);
  for (const cv::Point at :
       {cv::Point(edge, edge), cv::Point(w - edge - side, edge), cv::Point(edge, h - edge - side),
        cv::Point(w - edge - side, h - edge - side)})
    Detail(side, at.x + at.y).convertTo(m(cv::Rect(at, cv::Size(side, side))), -1, 0.3, 90);
  return img;
}

// Twelve patches of detail on grey, each moved its own way in the target (30 px in twelve
// directions, neighbours far apart): any group of matches that agrees is about a twelfth of
// them.
TPair Scattered()
{
  QImage source(W, H, QImage::Format_BGR888), target(W, H, QImage::Format_BGR888);
  source.fill(QColor(128, 128, 128));
  target.fill(QColor(128, 128, 128));
  cv::Mat s = Wrap(source), t = Wrap(target);
  const int directions[] = {0, 6, 3, 9, 7, 1, 10, 4, 2, 8, 5, 11};
  for (int i = 0; i < 12; ++i) {
    const double a = directions[i] * M_PI / 6;
    const cv::Point at(50 + (i % 4) * 130, 45 + (i / 4) * 105),
        move(int(std::lround(30 * std::cos(a))), int(std::lround(30 * std::sin(a))));
    Detail(60, 100 + i).copyTo(s(cv::Rect(at, cv::Size(60, 60))));
    Detail(60, 100 + i).copyTo(t(cv::Rect(at + move, cv::Size(60, 60))));
  }
  return {source, target};
}

} // namespace

TEST(Align, HandHeldPairsAreFoundWithinHalfAPixelAtTheCorners)
{
  const struct
  {
    double dx, dy, degrees, scale, gain, object;
  } cases[] = {
      {0, 0, 0, 1, 1, 0},           {12.3, -7.6, 0, 1, 1, 0},
      {-60, 25.5, 0.4, 1, 1, 0},    {33.7, 58.2, -2, 1, 1, 0},
      {4.5, -3.2, 1.2, 0.98, 1, 0}, {-18, -41, -0.7, 1.02, 1, 0},
      {25, 10, 0.5, 1.01, 1.1, 0},  {-7.5, 15, -1.5, 0.99, 0.9, 0},
      {45, -20, 2, 1, 1, 0.05},     {-30, 30, -1, 1.015, 1.1, 0.05},
  };
  for (const auto& c : cases) {
    const cv::Matx33d truth = Truth(c.dx, c.dy, c.degrees, c.scale);
    const TPair pair = MakePair(truth, c.gain, c.object);
    const TAlignment a = EstimateAlignment(pair.Source, pair.Target);
    const std::string what = "shift " + std::to_string(c.dx) + "," + std::to_string(c.dy) +
                             " turn " + std::to_string(c.degrees) + " scale " +
                             std::to_string(c.scale) + " gain " + std::to_string(c.gain) +
                             " object " + std::to_string(c.object);
    ASSERT_TRUE(a.Valid) << what << ": " << a.Reason.toStdString();
    EXPECT_TRUE(a.Reason.isEmpty());
    EXPECT_LT(CornerRms(a.H, truth), 0.5) << what;
    EXPECT_GT(a.Inliers, 25) << what;
    EXPECT_LT(a.Residual, 2.0) << what;
  }
}

// A photo several times the size of the copies the features and the coefficient work on: a
// hundredth of a pixel there is several hundredths here, so the fit must be made exact at the
// largest copy.
TEST(Align, LargePhotosAreFoundWithinHalfAPixelAtTheCorners)
{
  const QImage scene = [] {
    const QImage demo = Demo();
    return demo.scaled(demo.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }();
  const QRect frame(100, 66, 3000, 2000);
  const struct
  {
    double dx, dy, degrees, scale, gain, object;
  } cases[] = {
      {31.4, -17.8, 0.6, 1, 1, 0},
      {-52, 40.5, -1.8, 1.015, 0.9, 0.05},
  };
  for (const auto& c : cases) {
    const cv::Matx33d truth = Truth(c.dx, c.dy, c.degrees, c.scale, frame.size());
    const TPair pair = MakePair(truth, c.gain, c.object, scene, frame);
    const TAlignment a = EstimateAlignment(pair.Source, pair.Target);
    ASSERT_TRUE(a.Valid) << c.dx << "," << c.dy << ": " << a.Reason.toStdString();
    EXPECT_LT(CornerRms(a.H, truth, frame.size()), 0.5) << c.dx << "," << c.dy;
  }
}

// Each stage refuses what it cannot vouch for, with its own reason and never a transform.
TEST(Align, EachRefusalSaysWhyAndGivesNoTransform)
{
  const QImage& scene = Scene();
  QImage noise(W, H, QImage::Format_BGR888);
  cv::Mat n = Wrap(noise);
  cv::randu(n, 0, 256);
  cv::GaussianBlur(n, n, cv::Size(0, 0), 1.5);
  const QImage flat = [] {
    QImage img(W, H, QImage::Format_BGR888);
    img.fill(QColor(120, 130, 140));
    return img;
  }();
  const QImage left = scene.copy(0, 0, W / 2, H),
               right = scene.copy(800 - W / 2, 533 - H, W / 2, H);
  const TPair scattered = Scattered();
  const QString tooSmall = QStringLiteral("The photos are too small to align."),
                fewMatches = QStringLiteral("The photos have too few features in common"),
                disagree = QStringLiteral("The matching features do not agree on one transform"),
                implausible = QStringLiteral("The transform found is not one between two shots "
                                             "of one scene taken by hand."),
                noMatch = QStringLiteral("The photos could not be matched pixel by pixel."),
                strays = QStringLiteral("The features and the pixels disagree on the alignment."),
                loose = QStringLiteral("The alignment does not fit the photos closely enough");
  const struct
  {
    const char* what;
    QImage source, target;
    QString says; // how the reason begins
  } cases[] = {
      {"none", QImage(), scene, tooSmall},
      {"too small", scene.copy(0, 0, 20, 20), scene.copy(0, 0, 20, 20), tooSmall},
      {"no features", flat, scene.copy(Frame), fewMatches},
      {"noise", noise, scene.copy(Frame), fewMatches},
      {"other part of the scene", left, right, fewMatches},
      {"patches moved every way", scattered.Source, scattered.Target, disagree},
      {"turned upside down", scene.copy(Frame).mirrored(true, true), scene.copy(Frame),
       implausible},
      {"turned a quarter",
       scene.copy(QRect(Crop, QSize(H, H))).transformed(QTransform().rotate(90)),
       scene.copy(QRect(Crop, QSize(H, H))), implausible},
      {"half the size", scene.scaled(scene.size() / 2), scene, implausible},
      // The scene shared, but the frame moved by far more than a hand moves between shots.
      {"a crop moved by more than a third", scene.copy(0, Crop.y(), W, H),
       scene.copy(800 - W, Crop.y(), W, H), implausible},
      {"brightness turned over", Waves(0, true), Waves(0), noMatch},
      {"the pixels far from the features", Waves(20), Waves(0), strays},
      {"the pixels a little off the features", Waves(5), Waves(0), loose},
  };
  for (const auto& c : cases) {
    const TAlignment a = EstimateAlignment(c.source, c.target);
    EXPECT_FALSE(a.Valid) << c.what;
    EXPECT_FALSE(a.Cancelled) << c.what;
    EXPECT_TRUE(a.Reason.startsWith(c.says)) << c.what << ": " << a.Reason.toStdString();
    EXPECT_EQ(a.H, IdentityHomography) << c.what;
  }
}

// Photos of different sizes: the transform maps the source's own pixels onto the target's.
TEST(Align, APairOfDifferentSizesIsAligned)
{
  const QRect wider(Crop - QPoint(30, 20), QSize(W + 70, H + 45));
  const TAlignment a = EstimateAlignment(Scene().copy(wider), Scene().copy(Frame));
  ASSERT_TRUE(a.Valid) << a.Reason.toStdString();
  // Source pixel (x, y) shows what target pixel (x - 30, y - 20) shows.
  EXPECT_LT(CornerRms(a.H, cv::Matx33d(1, 0, -30, 0, 1, -20, 0, 0, 1), wider.size()), 0.5);
}

TEST(Align, CornerShiftIsTheLargestMoveOfACorner)
{
  const struct
  {
    const char* what;
    THomography h;
    QSize size;
    double shift;
  } cases[] = {
      {"none", IdentityHomography, {640, 480}, 0},
      {"a shift", {1, 0, 3, 0, 1, -4, 0, 0, 1}, {640, 480}, 5},
      // Corner (100, 50) goes to (-50, 100).
      {"a quarter turn about the origin",
       {0, -1, 0, 1, 0, 0, 0, 0, 1},
       {101, 51},
       std::sqrt(25000.0)},
      // Corner (10, 10) goes to (20, 20).
      {"twice the size", {2, 0, 0, 0, 2, 0, 0, 0, 1}, {11, 11}, std::sqrt(200.0)},
      // Corner (10, 10) is divided by 1.1: it moves 10 / 11 along each axis.
      {"a tilt", {1, 0, 0, 0, 1, 0, 0.01, 0, 1}, {11, 11}, std::sqrt(2.0) * 10 / 11},
      {"no image", {1, 0, 3, 0, 1, -4, 0, 0, 1}, {0, 0}, 0},
  };
  for (const auto& c : cases) EXPECT_NEAR(CornerShift(c.h, c.size), c.shift, 1e-9) << c.what;
}

TEST(Align, AStopRequestEndsEstimateAndWarp)
{
  const TPair pair = MakePair(Truth(10, 5, 0.5, 1), 1, 0);
  std::stop_source stop;
  stop.request_stop();
  const TAlignment a = EstimateAlignment(pair.Source, pair.Target, stop.get_token());
  EXPECT_TRUE(a.Cancelled);
  EXPECT_FALSE(a.Valid);
  EXPECT_TRUE(WarpToTarget(pair.Source, pair.Target, IdentityHomography, TWarpFilter::Bicubic,
                           stop.get_token())
                  .isNull());
}

TEST(Align, TheWarpKeepsTargetPixelsWhereTheSourceHasNone)
{
  const QImage source = Scene().copy(Frame);
  QImage target(W, H, QImage::Format_BGR888);
  target.fill(QColor(10, 200, 30));
  // Source pixel (x, y) lands on target pixel (x + 20, y + 12): no source left of column 20 or
  // above row 12.
  const THomography shift = {1, 0, 20, 0, 1, 12, 0, 0, 1};
  for (const TWarpFilter filter : {TWarpFilter::Bicubic, TWarpFilter::Lanczos}) {
    const QImage warped = WarpToTarget(source, target, shift, filter);
    ASSERT_EQ(warped.size(), target.size());
    ASSERT_EQ(warped.format(), QImage::Format_BGR888);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const QRgb want = x < 20 || y < 12 ? target.pixel(x, y) : source.pixel(x - 20, y - 12);
        ASSERT_EQ(warped.pixel(x, y), want) << x << "," << y << " filter " << int(filter);
      }
    // Painting from the aligned source in the uncovered border leaves the target as it was.
    TIEBitmap src(warped), dst(target);
    TransferBrushAt24(src, dst, 8, 3, 100, 9, 150);
    TransferBrushAt24(src, dst, 8, 3, 100, 300, 3);
    EXPECT_EQ(dst.Image(), target);
  }
  // A turn leaves uncovered corners; inside, the source is resampled.
  const THomography turn = {
      std::cos(0.02), -std::sin(0.02), 8, std::sin(0.02), std::cos(0.02), -3, 0, 0, 1};
  const QImage turned = WarpToTarget(source, target, turn);
  for (const QPoint corner : {QPoint(0, 0), QPoint(W - 1, 0), QPoint(0, H - 1)})
    EXPECT_EQ(turned.pixel(corner), target.pixel(corner)) << corner.x() << "," << corner.y();
  for (const QPoint inside : {QPoint(W - 1, H - 1), QPoint(W / 2, H / 2)})
    EXPECT_NE(turned.pixel(inside), target.pixel(inside)) << inside.x() << "," << inside.y();
}
