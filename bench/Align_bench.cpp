/*
 * Times the program's alignment of a synthetic 24 MP pair against a plain full-resolution OpenCV
 * pipeline, both on one OpenCV thread. A function-local static pair, built on first use, holds a
 * target enlarged from the demo photo, a source warped from it by a known turn and shift, and that
 * known homography. The first benchmark estimates and warps, then scores the estimate against the
 * truth at the four image corners. The second chains ORB, ratio-tested matching, RANSAC and ECC
 * refinement, then a warp.
 */
#include "imaging/Align.h"
#include "platform/ImageIO.h"
#include <QFile>
#include <benchmark/benchmark.h>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

using namespace Brightloom;

// Both benchmarks run OpenCV on one core (cv::setNumThreads(1)): the limit is for one core.
namespace {

// Makes only a header over the QImage's pixels, so writes through the Mat land in the image;
// passing bytesPerLine as the step keeps padded rows aligned.
cv::Mat Wrap(const QImage& img)
{
  return cv::Mat(img.height(), img.width(), CV_8UC3, const_cast<uchar*>(img.constBits()),
                 size_t(img.bytesPerLine()));
}

// A 24 MP hand-held pair: the demo photo enlarged to 6000 x 4000 as the target, and the same
// scene shifted by (31.4, -17.8) pixels and turned by 0.6 degrees as the source.
struct TPair24
{
  QImage Source, Target;
  THomography Truth; // source pixel -> target pixel
  TPair24()
  {
    QFile f(QStringLiteral(STAMPWISE_DEMO_DIR "/source.jpg"));
    const QImage demo = LoadFromBytes(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    Target = QImage(6000, 4000, QImage::Format_BGR888);
    Source = QImage(6000, 4000, QImage::Format_BGR888);
    cv::Mat t = Wrap(Target), s = Wrap(Source);
    cv::resize(Wrap(demo), t, t.size(), 0, 0, cv::INTER_CUBIC);
    const double a = 0.6 * CV_PI / 180;
    Truth = {std::cos(a), -std::sin(a), 31.4, std::sin(a), std::cos(a), -17.8, 0, 0, 1};
    const cv::Matx33d h(Truth.data());
    // WARP_INVERSE_MAP makes source pixel x sample the target at Truth·x, so Truth maps source to
    // target. For example, source (0,0) reads target (31.4, -17.8). Reflected borders fill what
    // falls outside.
    cv::warpPerspective(t, s, cv::Mat(h), s.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                        cv::BORDER_REFLECT);
  }
};

const TPair24& Pair24()
{
  static const TPair24 pair;
  return pair;
}

} // namespace

static void BM_Align_24MP(benchmark::State& state)
{
  const TPair24& p = Pair24();
  cv::setNumThreads(1);
  double rms = 0;
  for (auto _ : state) {
    const TAlignment a = EstimateAlignment(p.Source, p.Target);
    if (!a.Valid) state.SkipWithError(a.Reason.toStdString().c_str());
    benchmark::DoNotOptimize(WarpToTarget(p.Source, p.Target, a.H));
    double sum = 0;
    for (const QPointF c :
         {QPointF(0, 0), QPointF(5999, 0), QPointF(5999, 3999), QPointF(0, 3999)}) {
      const QPointF d = MapPoint(a.H, c) - MapPoint(p.Truth, c);
      sum += d.x() * d.x() + d.y() * d.y();
    }
    // Example: if every corner is off by (3, 4), each squared distance is 25, the sum is 100, and
    // the RMS is 5 px.
    rms = std::sqrt(sum / 4);
  }
  // How far the estimate puts the corners from the truth.
  state.counters["corner_rms_px"] = rms;
  // -1 restores OpenCV's default thread count for later benchmarks.
  cv::setNumThreads(-1);
}
BENCHMARK(BM_Align_24MP)->Unit(benchmark::kMillisecond)->Iterations(3);

// The companion: the same OpenCV calls made at full resolution, as they come.
static void BM_Align_24MP_NaiveFullRes(benchmark::State& state)
{
  const TPair24& p = Pair24();
  cv::setNumThreads(1);
  for (auto _ : state) {
    cv::Mat gs, gt;
    cv::cvtColor(Wrap(p.Source), gs, cv::COLOR_BGR2GRAY);
    cv::cvtColor(Wrap(p.Target), gt, cv::COLOR_BGR2GRAY);
    auto orb = cv::ORB::create(4000, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 10);
    std::vector<cv::KeyPoint> ks, kt;
    cv::Mat ds, dt;
    orb->detectAndCompute(gs, cv::noArray(), ks, ds);
    orb->detectAndCompute(gt, cv::noArray(), kt, dt);
    std::vector<std::vector<cv::DMatch>> knn;
    cv::BFMatcher(cv::NORM_HAMMING).knnMatch(ds, dt, knn, 2);
    std::vector<cv::Point2f> from, to;
    for (const auto& m : knn)
      if (m.size() == 2 && m[0].distance < 0.75f * m[1].distance) {
        from.push_back(ks[size_t(m[0].queryIdx)].pt);
        to.push_back(kt[size_t(m[0].trainIdx)].pt);
      }
    cv::Mat h = cv::findHomography(from, to, cv::RANSAC, 3.0);
    if (h.empty()) {
      state.SkipWithError("no homography");
      break;
    }
    // ECC with the target as template needs a target-to-source warp, so the inverse of the
    // source-to-target RANSAC result seeds it. ECC also requires CV_32F.
    cv::Mat warp = h.inv();
    warp.convertTo(warp, CV_32F);
    cv::findTransformECC(
        gt, gs, warp, cv::MOTION_HOMOGRAPHY,
        cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 1e-6), cv::noArray(),
        5);
    cv::Mat out = Wrap(p.Target).clone();
    // The warp maps target to source, hence WARP_INVERSE_MAP. BORDER_TRANSPARENT leaves the cloned
    // target's pixels where the source does not reach.
    cv::warpPerspective(Wrap(p.Source), out, warp, out.size(),
                        cv::INTER_CUBIC | cv::WARP_INVERSE_MAP, cv::BORDER_TRANSPARENT);
    benchmark::DoNotOptimize(out.data);
  }
  cv::setNumThreads(-1);
}
BENCHMARK(BM_Align_24MP_NaiveFullRes)->Unit(benchmark::kMillisecond)->Iterations(1);
