#include "imaging/GainField.h"
#include <QColor>
#include <QImage>
#include <QRect>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <random>

using namespace Brightloom;

namespace {

// The true gain of a case per channel at (u, v) in the frame's -1..1 coordinates.
using TGainFn = std::function<double(int channel, double u, double v)>;

// A textured scene between 40 and 190 of 255 per channel, so that a gain of 1.3 does not clip,
// at the depth of Format.
double Scene(int c, int x, int y)
{
  return 115 + 45 * std::sin(x / (13.0 + 4 * c)) * std::cos(y / 17.0) +
         30 * std::sin((x + 2 * y) / (41.0 + c));
}

// The source, and the target as the source under Gain with a little sensor noise; inside
// Object (target only) a patch of another scene, brighter than anything around it.
struct TPair
{
  QImage Source, Target;
};
TPair MakePair(QImage::Format format, int w, int h, const TGainFn& gain, const QRect& object = {})
{
  TPair p{QImage(w, h, format), QImage(w, h, format)};
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 1.0);
  const double scale = format == QImage::Format_RGBX64 ? 257.0 : 1.0;
  const double top = 255 * scale;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double s[3], t[3];
      const double u = (2.0 * x + 1) / w - 1, v = (2.0 * y + 1) / h - 1;
      for (int c = 0; c < 3; ++c) {
        s[c] = Scene(c, x, y) * scale;
        t[c] = object.contains(x, y) ? (230 - 20 * c) * scale
                                     : s[c] * gain(c, u, v) + noise(rng) * scale;
        s[c] = std::clamp(s[c], 0.0, top) / top;
        t[c] = std::clamp(t[c], 0.0, top) / top;
      }
      p.Source.setPixelColor(x, y, QColor::fromRgbF(float(s[0]), float(s[1]), float(s[2])));
      p.Target.setPixelColor(x, y, QColor::fromRgbF(float(t[0]), float(t[1]), float(t[2])));
    }
  return p;
}

} // namespace

// The estimate on a table of differences of light: it must find the true gain everywhere in the
// frame, to a fraction of a per cent, and an object in one shot only must not pull it.
TEST(GainField, FindsTheLightDifferenceOfAPair)
{
  const struct
  {
    const char* name;
    QImage::Format format;
    TGainFn gain;
    QRect object;
  } cases[] = {
      {"the same light", QImage::Format_BGR888, [](int, double, double) { return 1.0; }, {}},
      {"global gain", QImage::Format_BGR888, [](int, double, double) { return 1.10; }, {}},
      {"darker", QImage::Format_BGR888, [](int, double, double) { return 0.85; }, {}},
      {"colour cast",
       QImage::Format_BGR888,
       [](int c, double, double) { return c == 0   ? 1.12
                                          : c == 1 ? 1.05
                                                   : 0.94; },
       {}},
      {"left-to-right ramp",
       QImage::Format_BGR888,
       [](int, double u, double) { return 1.02 + 0.08 * u; },
       {}},
      {"vignetting",
       QImage::Format_BGR888,
       [](int, double u, double v) { return 1.1 - 0.06 * (u * u + v * v); },
       {}},
      {"object in one shot, 12% brighter", QImage::Format_BGR888,
       [](int, double, double) { return 1.12; }, QRect(60, 40, 90, 70)},
      {"object over a ramp and a cast", QImage::Format_BGR888,
       [](int c, double u, double) { return (1.08 + 0.05 * u) * (c == 2 ? 0.95 : 1.0); },
       QRect(200, 20, 80, 120)},
      {"16-bit, cast and ramp",
       QImage::Format_RGBX64,
       [](int c, double u, double) { return (1.1 + 0.04 * u) * (c == 0 ? 1.04 : 1.0); },
       {}},
  };
  constexpr int W = 320, H = 200;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TPair p = MakePair(c.format, W, H, c.gain, c.object);
    const TGainEstimate e = EstimateGainField(p.Source, p.Target);
    ASSERT_TRUE(e.Valid) << qPrintable(e.Reason);
    for (double u = -0.9; u <= 0.91; u += 0.3)
      for (double v = -0.9; v <= 0.91; v += 0.3)
        for (int ch = 0; ch < 3; ++ch)
          EXPECT_NEAR(e.Field.Gain(ch, u, v), c.gain(ch, u, v), 0.006)
              << "channel " << ch << " at " << u << ", " << v;
  }
}

TEST(GainField, RefusesWhatCannotBeMatched)
{
  const auto flat = [](int, double, double) { return 1.0; };
  const TPair p = MakePair(QImage::Format_BGR888, 120, 80, flat);
  // Another size.
  EXPECT_FALSE(EstimateGainField(p.Source, p.Target.copy(0, 0, 100, 80)).Valid);
  // Two unrelated pictures: nothing agrees.
  QImage noise(120, 80, QImage::Format_BGR888);
  std::mt19937 rng(3);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 360; ++x) noise.scanLine(y)[x] = uint8_t(rng());
  const TGainEstimate e = EstimateGainField(p.Source, noise);
  EXPECT_FALSE(e.Valid);
  EXPECT_FALSE(e.Reason.isEmpty());
  // Clipped white and black leave nothing to measure.
  QImage white(120, 80, QImage::Format_BGR888), black(120, 80, QImage::Format_BGR888);
  white.fill(Qt::white);
  black.fill(Qt::black);
  EXPECT_FALSE(EstimateGainField(white, white).Valid);
  EXPECT_FALSE(EstimateGainField(black, black).Valid);
  // A stop asked for before the start.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_TRUE(EstimateGainField(p.Source, p.Target, stop.get_token()).Cancelled);
}

// Applying: every working format keeps its depth and alpha, values round to nearest and stop at
// the top of the range.
TEST(GainField, AppliesAtTheImagesDepth)
{
  TGainField lift; // red x1.5, green x1, blue x0.5 everywhere
  lift.C[0][0] = std::log(1.5);
  lift.C[2][0] = std::log(0.5);
  const struct
  {
    QImage::Format format;
    QRgba64 in, out;
  } cases[] = {
      {QImage::Format_BGR888, QRgba64::fromRgba(100, 100, 101, 255),
       QRgba64::fromRgba(150, 100, 51, 255)}, // 50.5 rounds up
      {QImage::Format_BGR888, QRgba64::fromRgba(200, 7, 9, 255),
       QRgba64::fromRgba(255, 7, 5, 255)}, // clipped at the top
      {QImage::Format_ARGB32, QRgba64::fromRgba(100, 100, 100, 77),
       QRgba64::fromRgba(150, 100, 50, 77)},
      {QImage::Format_RGBX64, QRgba64::fromRgba64(10000, 20001, 30001, 65535),
       QRgba64::fromRgba64(15000, 20001, 15001, 65535)},
      {QImage::Format_RGBA64, QRgba64::fromRgba64(50000, 5, 1000, 1234),
       QRgba64::fromRgba64(65535, 5, 500, 1234)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.format));
    QImage in(40, 3, c.format);
    in.fill(QColor::fromRgba64(c.in));
    const QImage out = ApplyGainField(in, lift, c.format);
    ASSERT_EQ(out.format(), c.format);
    EXPECT_EQ(out.pixelColor(0, 0).rgba64(), c.out);
    EXPECT_EQ(out.pixelColor(39, 2).rgba64(), c.out);
    // The source itself stays as it was.
    EXPECT_EQ(in.pixelColor(0, 0).rgba64(), c.in);
    // No gain is no change.
    EXPECT_EQ(ApplyGainField(in, TGainField(), c.format), in);
  }
  // A source of another format comes out in the one asked for.
  QImage rgb(8, 8, QImage::Format_RGB32);
  rgb.fill(QColor(100, 100, 100));
  const QImage deep = ApplyGainField(rgb, lift, QImage::Format_RGBX64);
  EXPECT_EQ(deep.format(), QImage::Format_RGBX64);
  EXPECT_EQ(deep.pixelColor(3, 3).rgba64(), QRgba64::fromRgba64(38550, 25700, 12850, 65535));

  // Pixels the target has exactly are kept, at any depth; the others change.
  for (const QImage::Format format : {QImage::Format_BGR888, QImage::Format_RGBA64}) {
    QImage source(8, 2, format), target(8, 2, format);
    source.fill(QColor(100, 100, 100));
    target.fill(QColor(100, 100, 101));
    target.setPixelColor(5, 1, QColor(100, 100, 100));
    const QImage out = ApplyGainField(source, lift, format, target);
    EXPECT_EQ(out.pixelColor(5, 1), QColor(100, 100, 100)) << format;
    EXPECT_EQ(out.pixelColor(4, 1), QColor(150, 100, 50)) << format;
  }
}

// The field follows a ramp across the frame when applied: the left edge darker, the right one
// brighter, by the gain at each column.
TEST(GainField, AppliesAFieldThatVariesOverTheFrame)
{
  TGainField ramp;
  for (int c = 0; c < 3; ++c) ramp.C[size_t(c)][1] = 0.1; // log gain 0.1 u
  QImage in(1000, 4, QImage::Format_BGR888);
  in.fill(QColor(100, 100, 100));
  const QImage out = ApplyGainField(in, ramp, QImage::Format_BGR888);
  for (const int x : {0, 7, 15, 16, 333, 500, 999}) {
    const double u = (2.0 * x + 1) / 1000 - 1;
    EXPECT_NEAR(out.pixelColor(x, 1).red(), 100 * std::exp(0.1 * u), 0.51) << x;
  }
  EXPECT_TRUE(TGainField().IsIdentity());
  EXPECT_FALSE(ramp.IsIdentity());
  EXPECT_DOUBLE_EQ(ramp.Gain(0, 1, 0), std::exp(0.1));
  TGainField steep;
  steep.C[1][0] = 5;
  EXPECT_EQ(steep.Gain(1, 0, 0), MaxGain);
}

// Applied a band of rows at a time, the field gives what it gives the whole frame: the plate
// corrects each shot's band as it is resampled.
TEST(GainField, AppliedInBandsEqualsTheWholeFrame)
{
  TGainField field;
  for (int c = 0; c < 3; ++c) {
    field.C[size_t(c)][1] = 0.05 * (c + 1);
    field.C[size_t(c)][2] = -0.08;
    field.C[size_t(c)][4] = 0.03;
  }
  for (const QImage::Format format : {QImage::Format_BGR888, QImage::Format_ARGB32,
                                      QImage::Format_RGBX64, QImage::Format_RGBA64}) {
    const QImage in = MakePair(format, 97, 150, [](int, double, double) {
                        return 1.0;
                      }).Target.convertToFormat(format);
    const QImage whole = ApplyGainField(in, field, format);
    const TGainRows rows(field, in.width(), in.height());
    QImage banded(in.size(), format);
    for (int top = 0; top < in.height(); top += 64) {
      // The last band runs past the frame's bottom, as the plate's strips do.
      QImage band = in.copy(0, top, in.width(), 64);
      rows.Apply(band, top);
      for (int r = 0; r < 64 && top + r < in.height(); ++r)
        std::memcpy(banded.scanLine(top + r), band.constScanLine(r), size_t(in.bytesPerLine()));
    }
    EXPECT_EQ(banded, whole) << format;
  }
  // Another format is left as it is rather than read wrongly.
  QImage grey(8, 8, QImage::Format_Grayscale8);
  grey.fill(100);
  const QImage before = grey;
  TGainRows(field, 8, 8).Apply(grey, 0);
  EXPECT_EQ(grey, before);
}
