/*
 * Backs TIEBitmap with a QImage and maps its pixel formats to Qt's and back. Every replacement of
 * the whole image after construction (operator=, SetPixelFormat, Allocate, Clear) goes through
 * Assign, which tells the observer first so an edit history can keep the old image. In-place
 * writes are announced through BeforeWrite, with the area clipped to the image. Allocation
 * failures surface as std::bad_alloc, not as a null image.
 */
#include "Bitmap.h"
#include <new>

namespace Brightloom {

namespace {
// A size below 1x1 yields a null image and no exception. A null result for a valid size means
// QImage could not allocate, so it is raised as bad_alloc.
QImage NewBlack24(int32_t width, int32_t height)
{
  if (width < 1 || height < 1) return QImage();
  QImage image(width, height, QImage::Format_BGR888);
  if (image.isNull()) throw std::bad_alloc();
  image.fill(Qt::black);
  return image;
}
} // namespace

TIEBitmap::TIEBitmap(int32_t width, int32_t height) : FImage(NewBlack24(width, height))
{
}

// Self-assignment is skipped so that the observer hears of no replacement that changes nothing.
// This bitmap keeps its own observer and does not take the other's.
TIEBitmap& TIEBitmap::operator=(const TIEBitmap& other)
{
  if (this != &other) Assign(other.FImage);
  return *this;
}

// ie1g maps to MSB-first Format_Mono, while PixelFormat reads MonoLSB as ie1g too, so only Mono
// round-trips. ie48RGB maps to a 64-bit layout whose fourth channel is unused.
QImage::Format QImageFormatOf(TIEPixelFormat format)
{
  switch (format) {
  case ie1g:
    return QImage::Format_Mono;
  case ie8p:
    return QImage::Format_Indexed8;
  case ie8g:
    return QImage::Format_Grayscale8;
  case ie16g:
    return QImage::Format_Grayscale16;
  case ie24RGB:
    return QImage::Format_BGR888;
  case ie32RGB:
    return QImage::Format_RGB32;
  case ie32ARGB:
    return QImage::Format_ARGB32;
  case ie48RGB:
    return QImage::Format_RGBX64;
  case ieNull:
  case ieOther:
    break;
  }
  return QImage::Format_Invalid;
}

TIEPixelFormat TIEBitmap::PixelFormat() const
{
  if (FImage.isNull()) return ieNull;
  switch (FImage.format()) {
  case QImage::Format_Mono:
  case QImage::Format_MonoLSB:
    return ie1g;
  case QImage::Format_Indexed8:
    return ie8p;
  case QImage::Format_Grayscale8:
    return ie8g;
  case QImage::Format_Grayscale16:
    return ie16g;
  case QImage::Format_BGR888:
    return ie24RGB;
  case QImage::Format_RGB32:
    return ie32RGB;
  case QImage::Format_ARGB32:
    return ie32ARGB;
  case QImage::Format_RGBX64:
    return ie48RGB;
  default:
    return ieOther;
  }
}

// ieNull frees the image through Clear, but only when there is one to free. A null image, or a
// conversion to the format already held, is left alone, so the observer only hears of real
// replacements.
void TIEBitmap::SetPixelFormat(TIEPixelFormat format)
{
  if (format == ieNull) {
    if (!FImage.isNull()) Clear();
    return;
  }
  const QImage::Format target = QImageFormatOf(format);
  if (target == QImage::Format_Invalid || FImage.isNull() || FImage.format() == target) return;
  QImage converted = FImage.convertToFormat(target);
  if (converted.isNull()) throw std::bad_alloc();
  Assign(converted);
}

uint8_t* TIEBitmap::Scanline(int32_t row)
{
  return FImage.scanLine(row);
}

void TIEBitmap::Assign(const QImage& image)
{
  if (FObserver) FObserver->BitmapBeforeReplace(*this);
  FImage = image;
}

void TIEBitmap::Allocate(int32_t width, int32_t height)
{
  QImage image = NewBlack24(width, height);
  Assign(image);
}

// With no observer nothing is computed. An area wholly outside the image is not reported.
void TIEBitmap::BeforeWrite(const QRect& rect)
{
  if (!FObserver) return;
  const QRect clipped = rect.intersected(FImage.rect());
  if (!clipped.isEmpty()) FObserver->BitmapBeforeWrite(*this, clipped);
}

} // namespace Brightloom
