#include "common/TestImages.h"
#include "imaging/CleanPlate.h"
#include <QRgba64>
#include <cmath>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <stop_token>

using namespace Brightloom;

namespace {

THomography Moved(double dx, double dy)
{
  return {1, 0, dx, 0, 1, dy, 0, 0, 1};
}

// Turned by Degrees about the centre of a photo of Size, then moved.
THomography Turned(double dx, double dy, double degrees, QSize size)
{
  const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
  const double cx = (size.width() - 1) / 2.0, cy = (size.height() - 1) / 2.0;
  return {c, -s, cx + dx - c * cx + s * cy, s, c, cy + dy - s * cx - c * cy, 0, 0, 1};
}

QImage Flat(int value)
{
  return Solid(40, 30, qRgb(value, value, value));
}

cv::Mat Wrap(const QImage& img)
{
  return cv::Mat(img.height(), img.width(), CV_8UC3, const_cast<uchar*>(img.constBits()),
                 size_t(img.bytesPerLine()));
}

// The demo photo at half size (800 x 533): three strips of the resampler's rows.
const QImage& Scene()
{
  return DemoScene();
}

// What a shot taken with H (shot pixel -> scene pixel) shows: the scene seen through H.
QImage Shoot(const QImage& scene, const THomography& h)
{
  QImage shot(scene.size(), QImage::Format_BGR888);
  cv::Mat out = Wrap(shot);
  cv::warpPerspective(Wrap(scene), out, cv::Mat(cv::Matx33d(h.data())), out.size(),
                      cv::INTER_CUBIC | cv::WARP_INVERSE_MAP, cv::BORDER_REFLECT);
  return shot;
}

uchar Median3(uchar a, uchar b, uchar c)
{
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

} // namespace

// Flat grey shots, so that a pixel tells which shots took part: the target is 10 unless the case
// says otherwise.
TEST(CleanPlate, TakesTheMedianOfTheShotsThatCoverEachPixel)
{
  struct TShotCase
  {
    int Value;
    double Dx = 0, Dy = 0;
    bool Aligned = true;
  };
  const struct
  {
    const char* name;
    int target;
    std::vector<TShotCase> shots;
    std::vector<std::pair<QPoint, int>> expect;
  } cases[] = {
      {"three: the middle one, to the corners",
       10,
       {{200}, {30}},
       {{{20, 15}, 30}, {{0, 0}, 30}, {{39, 29}, 30}}},
      {"five: the middle one", 200, {{10}, {20}, {30}, {40}}, {{{20, 15}, 30}}},
      {"four: the mean of the middle two", 10, {{200}, {30}, {40}}, {{{20, 15}, 35}}},
      {"a half rounds up", 10, {{200}, {31}, {40}}, {{{20, 15}, 36}}},
      {"two: their rounded mean", 10, {{21}}, {{{20, 15}, 16}}},
      {"an unaligned shot takes no part", 10, {{200, 0, 0, false}, {30}, {40}}, {{{20, 15}, 30}}},
      {"no shots: the target", 10, {}, {{{20, 15}, 10}}},
      {"a shot moved right leaves the left border",
       10,
       {{200, 5}, {30}, {40}},
       {{{4, 15}, 30}, {{5, 15}, 35}, {{39, 15}, 35}}},
      {"a pixel half off a shot is not covered",
       10,
       {{200, -5.5}, {30}, {40}},
       {{{33, 15}, 35}, {{34, 15}, 30}}},
      {"a shot moved down leaves the top border",
       10,
       {{200, 0, 3}, {30}, {40}},
       {{{20, 2}, 30}, {{20, 3}, 35}}},
      {"a shot moved off the frame: the target", 10, {{200, -45}}, {{{20, 15}, 10}}},
  };
  for (const auto& c : cases) {
    std::vector<TPlateShot> shots;
    for (const TShotCase& s : c.shots)
      shots.push_back({Flat(s.Value), s.Aligned ? std::optional(Moved(s.Dx, s.Dy)) : std::nullopt});
    const QImage plate = CleanPlate(Flat(c.target), shots);
    ASSERT_EQ(plate.size(), QSize(40, 30)) << c.name;
    ASSERT_EQ(plate.format(), QImage::Format_BGR888) << c.name;
    for (const auto& [at, value] : c.expect)
      EXPECT_EQ(plate.pixel(at), qRgb(value, value, value))
          << c.name << " at " << at.x() << "," << at.y();
  }
}

// Each channel on its own, alpha among them, at the target's depth.
TEST(CleanPlate, KeepsTheTargetsDepthAndTakesEachChannelAlone)
{
  const auto deep = [](quint16 r, quint16 g, quint16 b, quint16 a) {
    QImage img(12, 10, QImage::Format_RGBA64);
    img.fill(QColor(QRgba64::fromRgba64(r, g, b, a)));
    return img;
  };
  const QImage target = deep(1000, 60000, 300, 65535);
  std::vector<TPlateShot> shots = {{deep(2000, 101, 301, 0), Moved(0, 0)},
                                   {deep(1500, 30000, 65535, 40000), Moved(0, 0)}};
  QImage plate = CleanPlate(target, shots);
  ASSERT_EQ(plate.format(), QImage::Format_RGBA64);
  EXPECT_EQ(plate.pixelColor(6, 5).rgba64(), QRgba64::fromRgba64(1500, 30000, 301, 40000));
  // An even count: 1250.0, 15050.5, 300.5 and 20000.5 round up.
  shots.push_back({deep(1, 1, 1, 1), Moved(0, 0)});
  plate = CleanPlate(target, shots);
  EXPECT_EQ(plate.pixelColor(6, 5).rgba64(), QRgba64::fromRgba64(1250, 15051, 301, 20001));
  // The caller's target is left as it was.
  EXPECT_EQ(target.pixelColor(6, 5).rgba64(), QRgba64::fromRgba64(1000, 60000, 300, 65535));

  QImage alpha(12, 10, QImage::Format_ARGB32);
  alpha.fill(qRgba(10, 200, 30, 0));
  QImage a1 = alpha, a2 = alpha;
  a1.fill(qRgba(20, 100, 250, 255));
  a2.fill(qRgba(15, 250, 0, 128));
  plate = CleanPlate(alpha, {{a1, Moved(0, 0)}, {a2, Moved(0, 0)}});
  ASSERT_EQ(plate.format(), QImage::Format_ARGB32);
  EXPECT_EQ(plate.pixel(6, 5), qRgba(15, 200, 30, 128));
}

// Across the resampler's strips and at a border one shot was moved off, the plate is built from
// exactly the pixels of the aligned sources the brush would paint from.
TEST(CleanPlate, IsTheMedianOfTheAlignedSources)
{
  const QImage& target = Scene();
  const THomography h1 = Turned(12.4, -3.3, 0.5, target.size());
  const THomography h2 = Turned(-3.2, 2.7, -0.3, target.size());
  const QImage s1 = Shoot(target, h1), s2 = Shoot(target, h2);
  const QImage a1 = WarpToTarget(s1, target, h1), a2 = WarpToTarget(s2, target, h2);
  const QImage plate = CleanPlate(target, {{s1, h1}, {s2, h2}});
  ASSERT_EQ(plate.size(), target.size());
  int inside = 0, border = 0;
  for (int y = 0; y < target.height(); ++y) {
    const uchar *t = target.constScanLine(y), *p = plate.constScanLine(y);
    const uchar *b1 = a1.constScanLine(y), *b2 = a2.constScanLine(y);
    for (int x = 0; x < target.width(); ++x)
      for (int c = 0; c < 3; ++c) {
        const int i = 3 * x + c;
        if (x >= 20 && y >= 20 && x < target.width() - 20 && y < target.height() - 20)
          inside += p[i] != Median3(t[i], b1[i], b2[i]);
        // Only the target and the second shot reach the left edge of the middle rows.
        else if (x < 8 && y > 200 && y < 330)
          border += p[i] != (t[i] + b2[i] + 1) / 2;
      }
  }
  EXPECT_EQ(inside, 0);
  EXPECT_EQ(border, 0);
}

// Three hand-held shots, each with something of its own: the plate shows none of the three.
TEST(CleanPlate, RemovesWhatOnlyOneOfThreeShotsShows)
{
  const QImage& scene = Scene();
  const QRect frame(80, 60, 560, 360);
  const THomography truth[] = {Moved(frame.x(), frame.y()),
                               Turned(frame.x() + 17.3, frame.y() - 9.6, 0.7, frame.size()),
                               Turned(frame.x() - 12.8, frame.y() + 6.1, -0.5, frame.size())};
  // Boxes in the target's frame.
  const QRect objects[] = {{60, 50, 70, 60}, {250, 200, 80, 50}, {420, 90, 60, 80}};
  std::vector<QImage> shots;
  for (int i = 0; i < 3; ++i) {
    QImage withObject = scene.copy();
    cv::Mat m = Wrap(withObject);
    const QRect r = objects[i].translated(frame.topLeft());
    cv::rectangle(m, cv::Rect(r.x(), r.y(), r.width(), r.height()),
                  cv::Scalar(40 * i, 220 - 60 * i, 250), cv::FILLED);
    shots.push_back(Shoot(withObject, truth[i]).copy(0, 0, frame.width(), frame.height()));
  }
  const QImage target = shots[0];
  const std::vector<TAlignment> found = AlignShots(target, {shots[1], shots[2]});
  ASSERT_EQ(found.size(), 2u);
  std::vector<TPlateShot> plateShots;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(found[size_t(i)].Valid) << found[size_t(i)].Reason.toStdString();
    plateShots.push_back({shots[size_t(i) + 1], found[size_t(i)].H});
  }
  const QImage plate = CleanPlate(target, plateShots);
  const QImage clean = scene.copy(frame);
  for (const QRect& box : objects) {
    int off = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x)
        for (int c = 0; c < 3; ++c)
          off +=
              std::abs(plate.constScanLine(y)[3 * x + c] - clean.constScanLine(y)[3 * x + c]) > 16;
    EXPECT_EQ(off, 0) << box.x() << "," << box.y();
  }
}

TEST(CleanPlate, LeavesRefusedShotsOutAndStopsWhenAsked)
{
  const QImage& scene = Scene();
  const QImage target = scene.copy(0, 0, 560, 360);
  const std::vector<TAlignment> found = AlignShots(
      target, {scene.copy(6, 4, 560, 360), Noise(560, 360, 7), Solid(20, 20, qRgb(9, 9, 9))});
  ASSERT_EQ(found.size(), 3u);
  EXPECT_TRUE(found[0].Valid) << found[0].Reason.toStdString();
  for (size_t i : {1u, 2u}) {
    EXPECT_FALSE(found[i].Valid);
    EXPECT_FALSE(found[i].Cancelled);
    EXPECT_FALSE(found[i].Reason.isEmpty());
  }

  std::stop_source stop;
  stop.request_stop();
  const std::vector<TAlignment> stopped =
      AlignShots(target, {scene.copy(6, 4, 560, 360)}, stop.get_token());
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_TRUE(stopped[0].Cancelled);
  EXPECT_TRUE(CleanPlate(target, {{target, Moved(0, 0)}}, stop.get_token()).isNull());
}

// Shots in other light are matched before the median is taken: their fields applied band by band
// give the plate of the shots matched whole, and three shots 10% darker than the target give a
// plate in the target's light instead of theirs.
TEST(CleanPlate, MatchesEachShotsLightBeforeTheMedian)
{
  const QImage& scene = Scene();
  const auto flat = [](double gain) {
    TGainField f;
    for (auto& channel : f.C) channel[0] = std::log(gain);
    return f;
  };
  const TGainField darker = flat(1 / 0.9);
  TGainField ramp;
  for (int c = 0; c < 3; ++c) ramp.C[size_t(c)][1] = 0.04 * (c + 1);
  const QImage dark = ApplyGainField(scene, flat(0.9), QImage::Format_BGR888);
  const QImage plate =
      CleanPlate(scene, {{dark, Moved(0, 0), darker}, {dark, Moved(0, 0), darker}});
  const QImage matched = ApplyGainField(dark, darker, QImage::Format_BGR888);
  EXPECT_EQ(plate, CleanPlate(scene, {{matched, Moved(0, 0)}, {matched, Moved(0, 0)}}));
  // Unmatched, the two darker shots outvote the target.
  EXPECT_EQ(CleanPlate(scene, {{dark, Moved(0, 0)}, {dark, Moved(0, 0)}}), dark);
  int off = 0;
  for (int y = 0; y < scene.height(); ++y)
    for (int x = 0; x < scene.width() * 3; ++x)
      off += std::abs(plate.constScanLine(y)[x] - scene.constScanLine(y)[x]) > 2;
  EXPECT_LT(off, scene.width() * scene.height() * 3 / 100);
  // A field varying over the frame, on a deep plate.
  const QImage deep = scene.convertToFormat(QImage::Format_RGBX64);
  EXPECT_EQ(CleanPlate(deep, {{deep, Moved(0, 0), ramp}, {deep, Moved(0, 0), ramp}}),
            ApplyGainField(deep, ramp, QImage::Format_RGBX64));
}
