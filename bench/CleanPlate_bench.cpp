#include "imaging/CleanPlate.h"
#include "platform/ImageIO.h"
#include <QFile>
#include <benchmark/benchmark.h>
#include <cmath>
#include <opencv2/imgproc.hpp>

using namespace Brightloom;

// The clean plate of a 24 MP target and four other shots, alignment included, on all cores:
// real time and the process's CPU time. Its companion, the same pipeline written plainly with
// OpenCV and NumPy, is timed beside it on the same files by bench/clean_plate_compare.py.
namespace {

cv::Mat Wrap(const QImage& img)
{
  return cv::Mat(img.height(), img.width(), CV_8UC3, const_cast<uchar*>(img.constBits()),
                 size_t(img.bytesPerLine()));
}

// The demo photo enlarged to 6000 x 4000 as the target, and four shots of the same scene
// shifted by up to 40 pixels and turned by up to a degree.
struct TBurst24
{
  QImage Target;
  std::vector<QImage> Shots;
  TBurst24()
  {
    QFile f(QStringLiteral(STAMPWISE_DEMO_DIR "/source.jpg"));
    const QImage demo = LoadFromBytes(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    Target = QImage(6000, 4000, QImage::Format_BGR888);
    cv::Mat t = Wrap(Target);
    cv::resize(Wrap(demo), t, t.size(), 0, 0, cv::INTER_CUBIC);
    const double moves[4][3] = {
        {33, -21.5, 0.8}, {-24.4, 30.1, -0.6}, {12.7, 37.5, 0.3}, {-39, -6.2, -1}};
    for (const auto& m : moves) {
      const double a = m[2] * CV_PI / 180, c = std::cos(a), s = std::sin(a);
      const double cx = 2999.5, cy = 1999.5;
      const cv::Matx33d h(c, -s, cx + m[0] - c * cx + s * cy, s, c, cy + m[1] - s * cx - c * cy, 0,
                          0, 1);
      Shots.emplace_back(6000, 4000, QImage::Format_BGR888);
      cv::Mat shot = Wrap(Shots.back());
      cv::warpPerspective(t, shot, cv::Mat(h), shot.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                          cv::BORDER_REFLECT);
    }
  }
};

} // namespace

static void BM_CleanPlate_24MP(benchmark::State& state)
{
  static const TBurst24 burst;
  for (auto _ : state) {
    const std::vector<TAlignment> found = AlignShots(burst.Target, burst.Shots);
    std::vector<TPlateShot> shots;
    for (size_t i = 0; i < found.size(); ++i) {
      if (!found[i].Valid) state.SkipWithError(found[i].Reason.toStdString().c_str());
      shots.push_back({burst.Shots[i], found[i].H});
    }
    benchmark::DoNotOptimize(CleanPlate(burst.Target, shots).constBits());
  }
}
BENCHMARK(BM_CleanPlate_24MP)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

