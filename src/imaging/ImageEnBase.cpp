#include "imaging/ImageEnBase.h"

namespace Brightloom {

void TImageEnProcHelper::Detach(TImageEnProc& proc)
{
  proc.Detach();
}

TImageEnProc& TImageEnProcHelper::SetBMP(TImageEnProc& proc, TIEBitmap* bitmap)
{
  Detach(proc);
  proc.AttachBitmap(bitmap);
  return proc;
}

TIEBitmap& TImageEnProcHelper::ResampleTo(TImageEnProc& proc, TIEBitmap& bmp, const TSize& sz,
                                          TResampleFilter filter, bool /*keepAspect*/)
{
  // The resampler hands back a new 24-bit image of size SZ, which replaces Bmp's.
  proc.ResampleTo(bmp, sz.cx, sz.cy, filter);
  return bmp;
}

void TImageEnIOHelper::Detach(TImageEnIO& io)
{
  io.Detach();
}

TImageEnIO& TImageEnIOHelper::SetBMP(TImageEnIO& io, TIEBitmap* bitmap)
{
  Detach(io);
  io.AttachBitmap(bitmap);
  return io;
}

TImageEnIO& TImageEnIOHelper::SetBMP(TImageEnIO& io, std::nullptr_t)
{
  Detach(io);
  return io;
}

} // namespace Brightloom
