#pragma once
// One dab of the clone brush: a round patch of the source image copied onto the target at the
// same position, with a linearly feathered rim. Pure pixel work, callable without a window.
#include "platform/Bitmap.h"
#include <QRect>
#include <cstdint>

namespace Brightloom {

// The brush size and feather controls' values as whole screen pixels (ties to even);
// a value beyond 32 bits raises the range-check error.
int32_t Radius(double brushSize);
int32_t Feather(double brushFeather);

// Radius and feather of a dab in image pixels for the source view's zoom (percent).
struct TDabSize
{
  int32_t R = 0;
  int32_t F = 0;
};
TDabSize DabSize(double brushSize, double brushFeather, double zoom);

// Applies one dab centred at image position (BX, BY): copies the source disc onto Dst in place.
// Images of different sizes are left alone; otherwise both are first converted to 24-bit.
// Integer overflow raises EIntOverflow and abandons the rest of the dab. The bounding square
// is announced to Dst's observer before the first write. Returns the square of pixels the
// dab may have changed (empty when none).
QRect TransferBrushAt24(TIEBitmap& src, TIEBitmap& dst, double brushSize, double brushFeather,
                        double zoom, int32_t BX, int32_t BY);

// The same dab at the target's own depth, for images loaded with their depth kept: a pair of
// 8-bit RGB images is painted by TransferBrushAt24 itself; a target with alpha or 16 bits per
// channel keeps them (same radius, feather and weights, each channel rounded to nearest with
// ties to even, alpha blended like a colour). Each image is first put in its working format
// (WorkingFormatOf); a source of another format is read converted to the target's, and is
// itself left as it is. The target's observer hears of the square before the first write.
QRect TransferBrush(TIEBitmap& src, TIEBitmap& dst, double brushSize, double brushFeather,
                    double zoom, int32_t BX, int32_t BY);

} // namespace Brightloom
