#pragma once
// Attaching the image workers to the bitmap they are to work on.
#include "platform/Bitmap.h"
#include "platform/ImageIO.h"
#include "platform/ImageProc.h"
#include "support/Helpers.h"
#include <QImage>
#include <cstddef>

namespace Brightloom {

namespace TImageEnProcHelper {
void Detach(TImageEnProc& proc);
TImageEnProc& SetBMP(TImageEnProc& proc, TIEBitmap* bitmap);
// Resamples the processor's image into Bmp, which becomes 24-bit of size SZ.
TIEBitmap& ResampleTo(TImageEnProc& proc, TIEBitmap& bmp, const TSize& sz, TResampleFilter filter,
                      bool keepAspect);
} // namespace TImageEnProcHelper

namespace TImageEnIOHelper {
void Detach(TImageEnIO& io);
TImageEnIO& SetBMP(TImageEnIO& io, TIEBitmap* bitmap);
// Attaching to a toolkit bitmap: the program only ever passes none, which detaches.
TImageEnIO& SetBMP(TImageEnIO& io, std::nullptr_t);
} // namespace TImageEnIOHelper

} // namespace Brightloom
