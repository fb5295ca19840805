#pragma once
// Pixel work on 24-bit images: grey-scale comparison and resampling with standard filters.
#include "platform/Bitmap.h"
#include <QImage>

namespace Brightloom {

enum TResampleFilter { rfNone, rfBilinear, rfBicubic };

// Grey value of a pixel: (21 red + 71 green + 8 blue) div 100.
inline int GreyOf(int red, int green, int blue)
{
  return (21 * red + 71 * green + 8 * blue) / 100;
}

// Img in the 24-bit format: shared, not copied, when it already is; converted otherwise (raises
// std::bad_alloc when that runs out of memory).
QImage As24(const QImage& img);

// The part Rect of Img converted to Format by a copying conversion. Qt 6.4 converts a temporary
// image (img.copy(r).convertToFormat(f)) in place, and for some pairs of formats leaves the
// result's size stale over memory already given back.
QImage PartInFormat(const QImage& img, const QRect& rect, QImage::Format format);

// 1 - mean |grey(a) - grey(b)| / 255 over the top-left region both images cover. Any pixel
// format is read through its RGB value; alpha is ignored. 0 when either image is empty.
double GreySimilarity(const QImage& a, const QImage& b);

// Resamples Src into a new 24-bit image of Width x Height. rfBilinear uses the triangle kernel
// and rfBicubic the cubic convolution kernel (a = -0.5); both widen their support when
// reducing, so that every source pixel contributes. rfNone picks the nearest pixel. Borders
// repeat the edge pixels.
QImage Resample(const QImage& src, int width, int height, TResampleFilter filter);

// GreySimilarity of Src resampled to the size of Other with Filter, and Other; the same value,
// without holding the resampled image.
double ResampledGreySimilarity(const QImage& src, const QImage& other, TResampleFilter filter);

// The image processor: works on the bitmap it was last attached to.
class TImageEnProc
{
public:
  TIEBitmap* AttachedBitmap() const { return FBitmap; }
  void AttachBitmap(TIEBitmap* bitmap) { FBitmap = bitmap; }
  void Detach() { FBitmap = nullptr; }

  // Grey-scale similarity of the attached bitmap with Other, every pixel sampled.
  double CompareWith(const TIEBitmap& other) const;
  // Grey-scale similarity of the attached bitmap, resampled to Other's size, with Other.
  double CompareResampledWith(const TIEBitmap& other, TResampleFilter filter) const;
  // Resamples the attached bitmap into Target, which becomes 24-bit of Width x Height.
  void ResampleTo(TIEBitmap& target, int width, int height, TResampleFilter filter) const;

private:
  TIEBitmap* FBitmap = nullptr;
};

} // namespace Brightloom
