// Brightness matching: the estimate on a 24 MP pair (companion: BM_DifferenceMap_24MP, which
// reads a pair of the same size once), the matched copy it leads to, and how close a painted-out
// object comes to the scene behind it on hand-held pairs in other light, measured with the tool.
#include "common/TestImages.h"
#include "imaging/GainField.h"
#include "platform/ImageIO.h"
#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

using namespace Brightloom;

namespace {

cv::Mat Wrap(const QImage& img)
{
  return cv::Mat(img.height(), img.width(), CV_8UC3, const_cast<uchar*>(img.constBits()),
                 size_t(img.bytesPerLine()));
}

QImage Demo()
{
  QFile f(QStringLiteral(STAMPWISE_DEMO_DIR "/target.jpg"));
  return LoadFromBytes(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray())
      .convertToFormat(QImage::Format_BGR888);
}

double ToLinear(double v)
{
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double FromLinear(double v)
{
  return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// The second shot's light: Gain (of the encoded values, roughly) with a colour Cast per channel,
// a straight ramp of Ramp from the left edge to the right one and Vignette darker corners,
// applied to the linear light with the sRGB curve, so that it is not the estimate's own model.
QImage InOtherLight(const QImage& image, double gain, const double cast[3], double ramp,
                    double vignette)
{
  QImage out = image.copy();
  const int w = image.width(), h = image.height();
  std::vector<double> lut(256);
  for (int v = 0; v < 256; ++v) lut[size_t(v)] = ToLinear(v / 255.0);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = out.scanLine(y);
    const double v = 2.0 * y / h - 1;
    for (int x = 0; x < w; ++x) {
      const double u = 2.0 * x / w - 1;
      const double light = gain * (1 + ramp * (u + 1) / 2) * (1 - vignette * (u * u + v * v) / 2);
      for (int c = 0; c < 3; ++c) { // BGR: the cast is given red, green, blue
        const double lin = lut[row[3 * x + c]] * std::pow(light * cast[2 - c], 2.2);
        row[3 * x + c] = uint8_t(std::lround(std::clamp(FromLinear(lin), 0.0, 1.0) * 255));
      }
    }
  }
  return out;
}

QByteArray Jpeg(const QImage& image)
{
  QByteArray bytes;
  QBuffer b(&bytes);
  b.open(QIODevice::WriteOnly);
  image.convertToFormat(QImage::Format_RGB888).save(&b, "JPEG", 90);
  return bytes;
}

// A hand-held pair made from the demo photo: the first shot turned by Turn degrees and shifted,
// the second in other light with an object (a post) the first does not have; both through JPEG.
// Clean is the second shot without the object, as its file would hold it.
struct THandHeld
{
  QByteArray First, Second;
  QImage Clean;
  QRect Object;
};

THandHeld HandHeld(const QImage& scene, int seed, double gain, const double cast[3], double ramp,
                   double vignette)
{
  std::mt19937 rng{uint32_t(seed)};
  std::uniform_real_distribution<double> shift(-12, 12), turn(-0.6, 0.6);
  THandHeld p;
  QImage first(scene.size(), QImage::Format_BGR888);
  const double a = turn(rng) * CV_PI / 180;
  const cv::Matx23d m(std::cos(a), -std::sin(a), shift(rng), std::sin(a), std::cos(a), shift(rng));
  cv::Mat out = Wrap(first);
  cv::warpAffine(Wrap(scene), out, cv::Mat(m), out.size(), cv::INTER_CUBIC, cv::BORDER_REFLECT);
  const QImage second = InOtherLight(scene, gain, cast, ramp, vignette);
  std::uniform_int_distribution<int> px(150, scene.width() - 250), py(150, scene.height() - 300);
  p.Object = QRect(px(rng), py(rng), 50, 140);
  QImage withPost = second.copy();
  for (int y = p.Object.top(); y <= p.Object.bottom(); ++y)
    for (int x = p.Object.left(); x <= p.Object.right(); ++x) {
      const int shade = 70 + (x - p.Object.left()) + 10 * ((y / 9) % 2);
      withPost.setPixel(x, y, qRgb(shade + 30, shade, shade - 20));
    }
  p.First = Jpeg(first);
  p.Second = Jpeg(withPost);
  p.Clean = LoadFromBytes(Jpeg(second)).convertToFormat(QImage::Format_BGR888);
  return p;
}

// Paints the object out with stampwise-tool stroke and Options; the mean absolute difference per
// channel of the object's area from the clean second shot, or -1 when the tool failed.
double PaintedOut(const THandHeld& p, const QStringList& options, QString& error)
{
  QTemporaryDir dir;
  const QString first = dir.filePath(QStringLiteral("first.jpg")),
                second = dir.filePath(QStringLiteral("second.jpg")),
                out = dir.filePath(QStringLiteral("out.png"));
  for (const auto& [name, bytes] : {std::pair{first, p.First}, std::pair{second, p.Second}}) {
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return -1;
  }
  QStringList args{QStringLiteral("stroke"),
                   QStringLiteral("--source"),
                   first,
                   QStringLiteral("--target"),
                   second,
                   QStringLiteral("--out"),
                   out,
                   QStringLiteral("--size"),
                   QStringLiteral("15"),
                   QStringLiteral("--feather"),
                   QStringLiteral("5")};
  args += options;
  for (int y = p.Object.top() - 6; y <= p.Object.bottom() + 6; y += 6)
    for (int x = p.Object.left() - 6; x <= p.Object.right() + 6; x += 6)
      args << QStringLiteral("%1,%2").arg(x).arg(y);
  QProcess tool;
  tool.start(QStringLiteral(STAMPWISE_TOOL), args);
  if (!tool.waitForFinished(120000) || tool.exitCode() != 0) {
    error = QString::fromLocal8Bit(tool.readAllStandardError());
    return -1;
  }
  QFile f(out);
  const QImage painted = LoadFromBytes(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
  return MeanDifference(painted, p.Clean, p.Object);
}

// A 24 MP pair: the demo photo enlarged, and the same in other light.
struct TPair24
{
  QImage Source, Target;
  TPair24()
  {
    Source = QImage(6000, 4000, QImage::Format_BGR888);
    cv::Mat s = Wrap(Source);
    cv::resize(Wrap(Demo()), s, s.size(), 0, 0, cv::INTER_CUBIC);
    const double cast[3] = {1.03, 1.0, 0.97};
    Target = InOtherLight(Source, 1.1, cast, 0.05, 0.06);
  }
};

const TPair24& Pair24()
{
  static const TPair24 pair;
  return pair;
}

} // namespace

static void BM_GainField_24MP(benchmark::State& state)
{
  const TPair24& p = Pair24();
  for (auto _ : state) {
    const TGainEstimate e = EstimateGainField(p.Source, p.Target);
    if (!e.Valid) state.SkipWithError(e.Reason.toStdString().c_str());
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_GainField_24MP)->Unit(benchmark::kMillisecond);

// The matched copy the document keeps, made once per field (8 and 16 bits per channel).
static void BM_ApplyGainField_24MP(benchmark::State& state)
{
  const TPair24& p = Pair24();
  const QImage source =
      state.range(0) == 16 ? p.Source.convertToFormat(QImage::Format_RGBX64) : p.Source;
  const TGainField field = EstimateGainField(p.Source, p.Target).Field;
  for (auto _ : state) benchmark::DoNotOptimize(ApplyGainField(source, field, source.format()));
}
BENCHMARK(BM_ApplyGainField_24MP)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

// Not a speed: four hand-held pairs, each painted out three ways with the tool. Counters per
// pair: Floor (the same pair in the same light, --align: what JPEG and resampling leave),
// Matched (other light, --align --match-brightness), Unmatched (other light, --align).
static void BM_MatchQuality(benchmark::State& state)
{
  static const QImage scene = Demo();
  const struct
  {
    double gain, cast[3], ramp;
  } lights[] = {// 8 to 12% brighter from one side to the other, each with its cast
                {1.08, {1.04, 1.0, 0.95}, 0.037},
                {1.12, {0.96, 1.0, 1.05}, -0.036},
                {1.09, {1.05, 1.02, 0.97}, 0.0275},
                {1.11, {1.0, 0.97, 1.04}, -0.027}};
  const int i = int(state.range(0));
  const auto& l = lights[i];
  const double same[3] = {1, 1, 1};
  for (auto _ : state) {
    QString error;
    const double floor = PaintedOut(HandHeld(scene, i + 1, 1.0, same, 0, 0), {"--align"}, error);
    const THandHeld p = HandHeld(scene, i + 1, l.gain, l.cast, l.ramp, 0.03);
    const double matched = PaintedOut(p, {"--align", "--match-brightness"}, error);
    const double unmatched = PaintedOut(p, {"--align"}, error);
    if (floor < 0 || matched < 0 || unmatched < 0) state.SkipWithError(qPrintable(error));
    state.counters["Floor"] = floor;
    state.counters["Matched"] = matched;
    state.counters["Unmatched"] = unmatched;
    state.counters["Ratio"] = unmatched / matched;
  }
}
BENCHMARK(BM_MatchQuality)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);
