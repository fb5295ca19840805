#include "Align.h"
#include "platform/ImageProc.h"
#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#include <stdexcept>
#include <vector>

namespace Brightloom {

namespace {

// Features are found on copies whose long side is at most this: enough detail for a robust
// fit, a fraction of the time of a full-size search.
constexpr int FeatureSide = 1280;
constexpr int MaxFeatures = 4000;
constexpr float RatioTest = 0.75f;
constexpr int MinMatches = 20;
constexpr int MinInliers = 25;
constexpr double MinInlierShare = 0.2;
// RANSAC's inlier distance, the largest RMS residual accepted, and how far the intensity
// refinement may move a corner away from the feature fit, all in pixels of the reduced copies.
constexpr double RansacDistance = 3.0;
constexpr double MaxResidual = 2.0;
constexpr double MaxRefineShift = 8.0;
constexpr int MinSide = 32;
constexpr double MaxTurnDegrees = 10;
constexpr int EccSide = 640;
// The last stage: a grid of patches of the feature copies, each matched by a shift alone. A
// shift larger than MaxPatchShift means the patch is misled (a smooth sky, something in one
// shot only): the coefficient's fit is closer than that.
constexpr int PatchColumns = 6, PatchRows = 4, PatchSide = 96, MinPatches = 10, PatchRounds = 2;
constexpr double MinPatchCorrelation = 0.9, MaxPatchShift = 0.3, PatchInlierDistance = 0.1;
constexpr double MaxPatchCorrection = 1.5;

// The pixels of a 24-bit image, not copied; the image must outlive the matrix and stay
// unchanged while it is used.
cv::Mat Wrap(const QImage& img)
{
  return cv::Mat(img.height(), img.width(), CV_8UC3, const_cast<uchar*>(img.constBits()),
                 size_t(img.bytesPerLine()));
}

cv::Matx33d ToMatx(const THomography& h)
{
  return cv::Matx33d(h.data());
}

THomography FromMatx(const cv::Matx33d& m)
{
  THomography h;
  for (int i = 0; i < 9; ++i) h[size_t(i)] = m.val[i] / m.val[8];
  return h;
}

// Full-size pixel coordinates to those of a copy reduced by Factor with area averaging.
cv::Matx33d Reduction(int factor)
{
  const double s = 1.0 / factor, o = 0.5 * s - 0.5;
  return cv::Matx33d(s, 0, o, 0, s, o, 0, 0, 1);
}

// A grey copy whose long side is at most FeatureSide, reduced by a whole factor so that area
// averaging takes its fast path.
struct TReduced
{
  cv::Mat Grey;
  int Factor = 1;
};

TReduced Reduce(const cv::Mat& bgr)
{
  TReduced r;
  const int side = std::max(bgr.cols, bgr.rows);
  r.Factor = (side + FeatureSide - 1) / FeatureSide;
  if (r.Factor > 1) {
    cv::Mat small;
    cv::resize(bgr, small, cv::Size(), 1.0 / r.Factor, 1.0 / r.Factor, cv::INTER_AREA);
    cv::cvtColor(small, r.Grey, cv::COLOR_BGR2GRAY);
  } else {
    cv::cvtColor(bgr, r.Grey, cv::COLOR_BGR2GRAY);
  }
  return r;
}

struct TFeatures
{
  std::vector<cv::KeyPoint> Points;
  cv::Mat Descriptors;
};

TFeatures Detect(const cv::Mat& grey)
{
  TFeatures f;
  // A low corner threshold keeps smooth landscapes (sky, water, meadows) from running dry.
  auto orb = cv::ORB::create(MaxFeatures, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 5);
  orb->detectAndCompute(grey, cv::noArray(), f.Points, f.Descriptors);
  return f;
}

double Cross(const cv::Point2d& o, const cv::Point2d& a, const cv::Point2d& b)
{
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Whether H, in target pixels, is a difference two hand-held shots of one scene can have: it
// keeps the source's outline convex and of similar size, tilts and turns it only a little and
// moves its centre by less than a third of the image. Anything else is a fit to chance matches,
// or a photo turned on its side or upside down, which the user means to keep that way.
bool Plausible(const cv::Matx33d& h, const cv::Size& source, const cv::Size& target)
{
  const double w = source.width - 1, ht = source.height - 1;
  const cv::Point2d corners[4] = {{0, 0}, {w, 0}, {w, ht}, {0, ht}};
  cv::Point2d q[4];
  for (int i = 0; i < 4; ++i) {
    const cv::Vec3d p = h * cv::Vec3d(corners[i].x, corners[i].y, 1);
    // The perspective divisor stays near 1 for a camera turned by a few degrees at most.
    if (!(p[2] > 0.8 && p[2] < 1.25)) return false;
    q[i] = {p[0] / p[2], p[1] / p[2]};
  }
  double area = 0;
  for (int i = 0; i < 4; ++i) {
    const double c = Cross(q[i], q[(i + 1) % 4], q[(i + 2) % 4]);
    if (!(c > 0)) return false;
    const cv::Point2d was = corners[(i + 1) % 4] - corners[i], is = q[(i + 1) % 4] - q[i];
    const double turn = std::atan2(was.x * is.y - was.y * is.x, was.dot(is)) * 180 / CV_PI;
    if (!(std::abs(turn) < MaxTurnDegrees)) return false;
    area += q[i].x * q[(i + 1) % 4].y - q[(i + 1) % 4].x * q[i].y;
  }
  const double ratio = 0.5 * area / (w * ht);
  if (!(ratio > 0.7 && ratio < 1.4)) return false;
  const cv::Vec3d c = h * cv::Vec3d(w / 2, ht / 2, 1);
  const double dx = c[0] / c[2] - (target.width - 1) / 2.0;
  const double dy = c[1] / c[2] - (target.height - 1) / 2.0;
  return std::hypot(dx, dy) < std::min(target.width, target.height) / 3.0;
}

// The largest distance between where A and B put one of the corners of an image of Size.
double CornerDistance(const cv::Matx33d& a, const cv::Matx33d& b, const cv::Size& size)
{
  double most = 0;
  const double w = size.width - 1, h = size.height - 1;
  for (const cv::Point2d c :
       {cv::Point2d(0, 0), cv::Point2d(w, 0), cv::Point2d(w, h), cv::Point2d(0, h)}) {
    const cv::Vec3d p = a * cv::Vec3d(c.x, c.y, 1), q = b * cv::Vec3d(c.x, c.y, 1);
    most = std::max(most, std::hypot(p[0] / p[2] - q[0] / q[2], p[1] / p[2] - q[1] / q[2]));
  }
  return most;
}

TAlignment Refused(const TAlignment& partial, const QString& reason)
{
  TAlignment a = partial;
  a.Valid = false;
  a.H = IdentityHomography;
  a.Reason = reason;
  return a;
}

TAlignment Stopped()
{
  TAlignment a;
  a.Cancelled = true;
  a.Reason = QCoreApplication::translate("Align", "Alignment cancelled.");
  return a;
}

// One run of the enhanced correlation coefficient from W (template = target pixels -> input =
// source pixels), which ignores differences in brightness and contrast; Mask marks the source
// pixels to use. False when it does not converge.
bool RunEcc(const cv::Mat& source, const cv::Mat& target, cv::Matx33d& w, int iterations,
            double eps, const cv::Mat& mask, int blur)
{
  cv::Mat warp;
  cv::Mat(w).convertTo(warp, CV_32F);
  try {
    cv::findTransformECC(
        target, source, warp, cv::MOTION_HOMOGRAPHY,
        cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, iterations, eps), mask,
        blur);
  } catch (const cv::Exception& e) {
    if (e.code == cv::Error::StsNoMem) throw std::bad_alloc();
    return false;
  }
  warp.convertTo(warp, CV_64F);
  w = cv::Matx33d(warp.ptr<double>());
  return true;
}

// The source pixels whose surroundings look alike in both shots under W, brightness and
// contrast evened out: not those of something present in one shot only, which would pull the
// fit towards itself.
cv::Mat AgreeingPixels(const cv::Mat& source, const cv::Mat& target, const cv::Matx33d& w)
{
  cv::Mat warped, covered;
  cv::warpPerspective(source, warped, cv::Mat(w), target.size(),
                      cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT);
  cv::warpPerspective(cv::Mat(source.size(), CV_8U, cv::Scalar(255)), covered, cv::Mat(w),
                      target.size(), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT);
  const auto normalised = [&covered](const cv::Mat& grey) {
    cv::Mat f;
    grey.convertTo(f, CV_32F);
    cv::GaussianBlur(f, f, cv::Size(5, 5), 0);
    cv::Scalar mean, dev;
    cv::meanStdDev(f, mean, dev, covered);
    f.convertTo(f, CV_32F, 1.0 / std::max(dev[0], 1e-3), -mean[0] / std::max(dev[0], 1e-3));
    return f;
  };
  cv::Mat diff;
  cv::absdiff(normalised(warped), normalised(target), diff);
  // Noise and small misfits at edges stay well below this; a patch that is there in one shot
  // only does not.
  const double limit = std::max(0.5, 6 * cv::mean(diff, covered)[0]);
  cv::Mat differs = (diff > limit) & covered;
  cv::dilate(differs, differs, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(11, 11)));
  cv::Mat agrees;
  cv::warpPerspective(~differs, agrees, cv::Mat(w.inv()), source.size(),
                      cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                      cv::Scalar(255));
  return agrees;
}

// Refines H (reduced source -> reduced target) on the intensities, coarse to fine, then once
// more at the finest level without the pixels where the shots differ. The finest level has a
// long side of at most EccSide: a tenth of a pixel there is still well under a pixel of a
// 24 MP photo, at a quarter of the cost of the feature copies. False when the refinement does
// not converge.
bool Refine(const cv::Mat& sourceGrey, const cv::Mat& targetGrey, cv::Matx33d& h,
            const std::stop_token& stop)
{
  std::vector<cv::Mat> src{sourceGrey}, tgt{targetGrey};
  const auto down = [&] {
    src.emplace_back();
    tgt.emplace_back();
    cv::pyrDown(src[src.size() - 2], src.back());
    cv::pyrDown(tgt[tgt.size() - 2], tgt.back());
  };
  while (std::max(tgt.back().cols, tgt.back().rows) > EccSide) down();
  const size_t finest = src.size() - 1;
  if (std::min(tgt.back().cols, tgt.back().rows) >= 4 * MinSide) down();
  // The coefficient's warp maps template (target) pixels to input (source) pixels; each level
  // down halves the coordinates of both images.
  const cv::Matx33d half(0.5, 0, 0, 0, 0.5, 0, 0, 0, 1), twice(2, 0, 0, 0, 2, 0, 0, 0, 1);
  cv::Matx33d w = h.inv();
  for (size_t i = 1; i < src.size(); ++i) w = half * w * twice;
  // The levels before the last need only bring the fit within its reach.
  for (size_t i = src.size() - 1;; --i) {
    if (stop.stop_requested() || !RunEcc(src[i], tgt[i], w, 20, 1e-4, cv::Mat(), 5)) return false;
    if (i == finest) break;
    w = twice * w * half;
  }
  if (stop.stop_requested() || !RunEcc(src[finest], tgt[finest], w, 20, 1e-6,
                                       AgreeingPixels(src[finest], tgt[finest], w), 1))
    return false;
  for (size_t i = finest; i > 0; --i) w = twice * w * half;
  h = w.inv();
  return true;
}

// H (reduced source -> reduced target) made exact on patches spread over the photos: each
// patch of the target is matched with the source resampled through H by a shift alone, found
// to a few hundredths of a pixel, and H is fitted again to the corrected pairs. The coefficient
// over the whole photo sees it smoothed by its pyramid, and at the size of the feature copies
// it costs several times the whole alignment. H stays as it is when too few patches agree.
void RefineOnPatches(const cv::Mat& source, const cv::Mat& target, cv::Matx33d& h)
{
  const int side = std::clamp(std::max(target.cols, target.rows) / 12, 24, PatchSide);
  const cv::Matx33d back = h.inv();
  const auto sourcePoint = [&back](double x, double y) {
    const cv::Vec3d p = back * cv::Vec3d(x, y, 1);
    return cv::Point2d(p[0] / p[2], p[1] / p[2]);
  };
  std::vector<cv::Point2f> from, to;
  for (int j = 0; j < PatchRows; ++j)
    for (int i = 0; i < PatchColumns; ++i) {
      const double cx = side + (target.cols - 2.0 * side) * (i + 0.5) / PatchColumns;
      const double cy = side + (target.rows - 2.0 * side) * (j + 0.5) / PatchRows;
      const cv::Rect r(int(std::lround(cx)) - side / 2, int(std::lround(cy)) - side / 2, side,
                       side);
      if ((r & cv::Rect(0, 0, target.cols, target.rows)) != r) continue;
      // Only patches the source covers, with a little room around.
      const cv::Rect room(r.x - 2, r.y - 2, r.width + 4, r.height + 4);
      bool covered = true;
      for (const cv::Point2d c :
           {sourcePoint(room.x, room.y), sourcePoint(room.br().x, room.y),
            sourcePoint(room.br().x, room.br().y), sourcePoint(room.x, room.br().y)})
        covered =
            covered && c.x >= 0 && c.y >= 0 && c.x <= source.cols - 1 && c.y <= source.rows - 1;
      if (!covered) continue;
      cv::Mat patch, resampled;
      target(r).convertTo(patch, CV_32F);
      const cv::Matx33d origin(1, 0, -r.x, 0, 1, -r.y, 0, 0, 1);
      cv::warpPerspective(source, resampled, cv::Mat(origin * h), r.size(), cv::INTER_CUBIC,
                          cv::BORDER_REPLICATE);
      resampled.convertTo(resampled, CV_32F);
      cv::Mat shift = cv::Mat::eye(2, 3, CV_32F);
      double rho = 0;
      try {
        rho = cv::findTransformECC(
            patch, resampled, shift, cv::MOTION_TRANSLATION,
            cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 1e-6),
            cv::noArray(), 1);
      } catch (const cv::Exception& e) {
        // A patch without detail does not converge: it is left out.
        if (e.code == cv::Error::StsNoMem) throw std::bad_alloc();
        continue;
      }
      const double tx = shift.at<float>(0, 2), ty = shift.at<float>(1, 2);
      if (!(rho > MinPatchCorrelation) || std::hypot(tx, ty) > MaxPatchShift) continue;
      // The target's point c shows what the source shows at H^-1(c + t).
      from.push_back(cv::Point2f(sourcePoint(cx + tx, cy + ty)));
      to.emplace_back(float(cx), float(cy));
    }
  if (int(from.size()) < MinPatches) return;
  std::vector<uchar> kept;
  const cv::Mat fit = cv::findHomography(from, to, cv::RANSAC, PatchInlierDistance, kept);
  if (fit.empty() || std::count(kept.begin(), kept.end(), uchar(1)) < MinPatches) return;
  const cv::Matx33d refined(fit.ptr<double>());
  if (CornerDistance(h, refined, source.size()) > MaxPatchCorrection) return;
  h = refined;
}
} // namespace

QPointF MapPoint(const THomography& h, const QPointF& p)
{
  const double w = h[6] * p.x() + h[7] * p.y() + h[8];
  return QPointF((h[0] * p.x() + h[1] * p.y() + h[2]) / w,
                 (h[3] * p.x() + h[4] * p.y() + h[5]) / w);
}

double CornerShift(const THomography& h, const QSize& size)
{
  if (size.isEmpty()) return 0.0;
  const double w = size.width() - 1, ht = size.height() - 1;
  double most = 0;
  for (const QPointF c : {QPointF(0, 0), QPointF(w, 0), QPointF(w, ht), QPointF(0, ht)}) {
    const QPointF d = MapPoint(h, c) - c;
    most = std::max(most, std::hypot(d.x(), d.y()));
  }
  return most;
}

TAlignment EstimateAlignment(QImage source, QImage target, std::stop_token stop)
{
  TAlignment a;
  if (std::min(source.width(), source.height()) < MinSide ||
      std::min(target.width(), target.height()) < MinSide)
    return Refused(a, QCoreApplication::translate("Align", "The photos are too small to align."));
  const cv::Size sourceSize(source.width(), source.height());
  const cv::Size targetSize(target.width(), target.height());
  const TReduced rs = Reduce(Wrap(As24(source)));
  source = QImage();
  if (stop.stop_requested()) return Stopped();
  const TReduced rt = Reduce(Wrap(As24(target)));
  // From here on only the small copies are used: the caller may go on painting into its images
  // without having to unshare them.
  target = QImage();
  if (stop.stop_requested()) return Stopped();
  const TFeatures fs = Detect(rs.Grey);
  if (stop.stop_requested()) return Stopped();
  const TFeatures ft = Detect(rt.Grey);
  if (stop.stop_requested()) return Stopped();

  std::vector<cv::Point2f> from, to;
  if (!fs.Descriptors.empty() && !ft.Descriptors.empty()) {
    std::vector<std::vector<cv::DMatch>> knn;
    cv::BFMatcher(cv::NORM_HAMMING).knnMatch(fs.Descriptors, ft.Descriptors, knn, 2);
    for (const auto& m : knn)
      if (m.size() == 2 && m[0].distance < RatioTest * m[1].distance) {
        from.push_back(fs.Points[size_t(m[0].queryIdx)].pt);
        to.push_back(ft.Points[size_t(m[0].trainIdx)].pt);
      }
  }
  a.Matches = int(from.size());
  if (stop.stop_requested()) return Stopped();
  if (a.Matches < MinMatches)
    return Refused(a, QCoreApplication::translate(
                          "Align", "The photos have too few features in common (%1 matches).")
                          .arg(a.Matches));

  // Shift, turn and scale first: four parameters are well fixed even by a few loosely placed
  // features, and the refinement adds the perspective.
  std::vector<uchar> inlier;
  const cv::Mat found =
      cv::estimateAffinePartial2D(from, to, inlier, cv::RANSAC, RansacDistance, 4000, 0.999, 10);
  a.Inliers = int(std::count(inlier.begin(), inlier.end(), uchar(1)));
  if (found.empty() || a.Inliers < MinInliers || a.Inliers < MinInlierShare * a.Matches)
    return Refused(a, QCoreApplication::translate(
                          "Align", "The matching features do not agree on one transform "
                                   "(%1 of %2 fit).")
                          .arg(a.Inliers)
                          .arg(a.Matches));
  const double* m = found.ptr<double>();
  cv::Matx33d reduced(m[0], m[1], m[2], m[3], m[4], m[5], 0, 0, 1);
  const auto full = [&](const cv::Matx33d& r) {
    return Reduction(rt.Factor).inv() * r * Reduction(rs.Factor);
  };
  if (!Plausible(full(reduced), sourceSize, targetSize))
    return Refused(a, QCoreApplication::translate(
                          "Align", "The transform found is not one between two shots of one "
                                   "scene taken by hand."));
  if (stop.stop_requested()) return Stopped();

  const cv::Matx33d featureFit = reduced;
  if (!Refine(rs.Grey, rt.Grey, reduced, stop)) {
    if (stop.stop_requested()) return Stopped();
    return Refused(
        a, QCoreApplication::translate("Align", "The photos could not be matched pixel by pixel."));
  }
  // A second round starts from the first one's fit, where the patches' own resampling
  // leans least on the shifts.
  for (int round = 0; round < PatchRounds && !stop.stop_requested(); ++round)
    RefineOnPatches(rs.Grey, rt.Grey, reduced);
  if (stop.stop_requested()) return Stopped();
  if (CornerDistance(featureFit, reduced, rs.Grey.size()) > MaxRefineShift)
    return Refused(a, QCoreApplication::translate(
                          "Align", "The features and the pixels disagree on the alignment."));

  // RMS distance of the kept feature pairs under the refined transform, in reduced pixels.
  double sum = 0;
  for (size_t i = 0; i < from.size(); ++i) {
    if (!inlier[i]) continue;
    const cv::Vec3d p = reduced * cv::Vec3d(from[i].x, from[i].y, 1);
    sum += std::pow(p[0] / p[2] - to[i].x, 2) + std::pow(p[1] / p[2] - to[i].y, 2);
  }
  const double rms = std::sqrt(sum / a.Inliers);
  a.Residual = rms * rt.Factor;
  if (rms > MaxResidual)
    return Refused(a, QCoreApplication::translate(
                          "Align", "The alignment does not fit the photos closely enough "
                                   "(residual %1 px).")
                          .arg(a.Residual, 0, 'f', 1));
  a.H = FromMatx(full(reduced));
  a.Valid = true;
  return a;
}

namespace {
// The OpenCV type of a working format's pixels: BGR bytes, BGRA bytes (ARGB32 on this
// byte order), or four 16-bit channels; -1 for any other format.
int MatTypeOf(QImage::Format format)
{
  switch (format) {
  case QImage::Format_BGR888:
    return CV_8UC3;
  case QImage::Format_ARGB32:
  case QImage::Format_RGB32:
    return CV_8UC4;
  case QImage::Format_RGBX64:
  case QImage::Format_RGBA64:
    return CV_16UC4;
  default:
    return -1;
  }
}
} // namespace

void WarpStrip(const QImage& source, const THomography& h, int top, QImage& strip,
               TWarpFilter filter)
{
  const int type = MatTypeOf(source.format());
  if (type < 0 || strip.format() != source.format())
    throw std::invalid_argument("WarpStrip: the strip and the source differ in format");
  const cv::Mat s(source.height(), source.width(), type, const_cast<uchar*>(source.constBits()),
                  size_t(source.bytesPerLine()));
  cv::Mat o(strip.height(), strip.width(), type, strip.bits(), size_t(strip.bytesPerLine()));
  const int interpolation = filter == TWarpFilter::Lanczos ? cv::INTER_LANCZOS4 : cv::INTER_CUBIC;
  const cv::Matx33d shift(1, 0, 0, 0, 1, -top, 0, 0, 1);
  cv::warpPerspective(s, o, cv::Mat(shift * ToMatx(h)), o.size(), interpolation,
                      cv::BORDER_TRANSPARENT);
}

QImage WarpToTarget(const QImage& source, const QImage& target, const THomography& h,
                    TWarpFilter filter, std::stop_token stop)
{
  if (target.isNull()) return QImage();
  // The target's own format, so that the brush copies without converting and what the source
  // does not cover is exactly the target, at any depth and with its alpha.
  const bool native = MatTypeOf(target.format()) >= 0;
  QImage out = native ? target.copy() : As24(target).copy();
  if (out.isNull()) throw std::bad_alloc();
  if (source.isNull()) return out;
  const QImage src =
      source.format() == out.format() ? source : source.convertToFormat(out.format());
  if (src.isNull()) throw std::bad_alloc();
  // Strips of rows, so that a stop request is heard within a fraction of the whole.
  for (int y = 0; y < out.height(); y += WarpStripRows) {
    if (stop.stop_requested()) return QImage();
    const int rows = std::min(out.height() - y, WarpStripRows);
    // The rows of Out, not copied.
    QImage strip(out.scanLine(y), out.width(), rows, out.bytesPerLine(), out.format());
    WarpStrip(src, h, y, strip, filter);
  }
  return out;
}

} // namespace Brightloom
