#pragma once
// Aligning a hand-held source shot to the target: the perspective transform that maps source
// pixels onto the target, found from image features and refined on the intensities, and the
// source resampled into the target's frame. The target is never resampled: it is the photo the
// user keeps.
//
// Pure functions without shared state: any thread may call them, several at once. OpenCV's own
// worker threads are used as the process configured them.
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>
#include <array>
#include <stop_token>

namespace Brightloom {

// A 3 x 3 matrix, row by row, acting on pixel coordinates whose pixel centres lie on whole
// numbers: (x, y) goes to ((h0 x + h1 y + h2) / w, (h3 x + h4 y + h5) / w), w = h6 x + h7 y + h8.
using THomography = std::array<double, 9>;
inline constexpr THomography IdentityHomography = {1, 0, 0, 0, 1, 0, 0, 0, 1};

QPointF MapPoint(const THomography& h, const QPointF& p);
// The largest distance by which the transform moves one of the four corner pixels of an image
// of Size: how far apart the two shots are.
double CornerShift(const THomography& h, const QSize& size);

struct TAlignment
{
  bool Valid = false;                 // a reliable transform was found
  bool Cancelled = false;             // the stop token asked to stop before the end
  QString Reason;                     // why not, for the user; empty when valid
  THomography H = IdentityHomography; // source pixel -> target pixel
  double Residual = 0; // RMS distance in target pixels of the matched features under H
  int Matches = 0;     // feature pairs that passed the ratio test
  int Inliers = 0;     // of them, the pairs the robust fit kept
};

// Estimates the transform mapping Source onto Target (any sizes, any pixel formats; the
// program's own are 24-bit). Refuses, with a reason, when the photos share too few features,
// the features do not agree on one transform, the transform is not a plausible hand-held
// difference, or it does not fit the photos closely; a refusal is never a wrong transform.
// Brightness differences between the shots do not matter. The token is checked between the
// stages. The images are let go after the first stage (reduced copies, a small part of the
// time): a caller on another thread that moves its shared copies in does not make the editor
// unshare them when it paints. Raises std::bad_alloc or another std::exception when memory runs
// out.
TAlignment EstimateAlignment(QImage source, QImage target, std::stop_token stop = {});

enum class TWarpFilter { Bicubic, Lanczos };

// Source resampled into Target's frame with H (source pixel -> target pixel): a new image of
// Target's size and working format (24-bit, 8-bit with alpha, 16-bit with or without alpha;
// other formats give 24-bit), the source converted to it first. Where the resampled source has no
// pixels (near its edges after a shift or turn) the target's own pixels are kept, so that painting
// from there changes nothing. A null image when the token asks to stop.
QImage WarpToTarget(const QImage& source, const QImage& target, const THomography& h,
                    TWarpFilter filter = TWarpFilter::Bicubic, std::stop_token stop = {});

// WarpToTarget resamples strips of this many rows of the target's frame, the first at the top.
inline constexpr int WarpStripRows = 256;
// One such strip: rows Top .. Top + Strip.height() - 1 of the target's frame resampled from
// Source with H into Strip, whose width is the target's and whose format is Source's (one of
// the working formats). Pixels the source does not reach are left as they are. A strip that
// starts and ends where one of WarpToTarget's does gets exactly its pixels: the resampler's
// rounding depends on the rows it is given.
void WarpStrip(const QImage& source, const THomography& h, int top, QImage& strip,
               TWarpFilter filter = TWarpFilter::Bicubic);

} // namespace Brightloom
