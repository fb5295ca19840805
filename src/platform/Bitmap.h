#pragma once
// The image buffer the editor paints into: rows of pixels at a working format (8-bit RGB, 8-bit
// with alpha, 16 bits per channel; ImageIO), kept in a QImage so that nothing needs a copy.
#include <QImage>
#include <QRect>
#include <cstdint>

namespace Brightloom {

// Pixel formats a bitmap can hold; the editor writes the working formats (ImageIO).
enum TIEPixelFormat {
  ieNull,   // no image
  ie1g,     // 1 bit black and white
  ie8p,     // 8-bit palette
  ie8g,     // 8-bit grey
  ie16g,    // 16-bit grey
  ie24RGB,  // 3 bytes per pixel: blue, green, red
  ie32RGB,  // 4 bytes per pixel: blue, green, red, unused
  ie32ARGB, // 4 bytes per pixel with alpha
  ie48RGB,  // 16 bits per channel
  ieOther   // any other layout a file reader produced
};

class TIEBitmap;

// Told before a bitmap's pixels change, so that an edit history can keep what is about to be
// overwritten. Writers through Scanline call TIEBitmap::BeforeWrite first.
class TIEBitmapObserver
{
public:
  virtual ~TIEBitmapObserver() = default;
  // The pixels inside Rect are about to be written in place.
  virtual void BitmapBeforeWrite(TIEBitmap& bitmap, const QRect& rect) = 0;
  // The whole image (content, size or format) is about to be replaced.
  virtual void BitmapBeforeReplace(TIEBitmap& bitmap) = 0;
};

class TIEBitmap
{
public:
  TIEBitmap() = default;
  // Wraps an image without copying its pixels (they are shared until the first write).
  explicit TIEBitmap(const QImage& image) : FImage(image) {}
  // A new 24-bit image of the given size, filled with black.
  TIEBitmap(int32_t width, int32_t height);
  // A copy shares the pixels until one side writes; the observer is not copied.
  TIEBitmap(const TIEBitmap& other) : FImage(other.FImage) {}
  TIEBitmap& operator=(const TIEBitmap& other);
  ~TIEBitmap() = default;

  int32_t Width() const { return FImage.width(); }
  int32_t Height() const { return FImage.height(); }
  QSize Size() const { return FImage.size(); }
  bool IsEmpty() const { return FImage.width() < 1 || FImage.height() < 1; }

  TIEPixelFormat PixelFormat() const;
  // Converts the pixels in place (palettes expanded, alpha dropped for ie24RGB).
  // Converting to ieNull frees the image; ieOther is not a target and is ignored.
  void SetPixelFormat(TIEPixelFormat format);

  // Row access: a pointer to the first byte of Row (0 <= Row < Height). Rows are padded to
  // 4 bytes; BytesPerLine gives the distance between rows. The writable form unshares the
  // pixels when needed; call BeforeWrite for the area you are going to change.
  uint8_t* Scanline(int32_t row);
  const uint8_t* Scanline(int32_t row) const { return FImage.constScanLine(row); }
  const uint8_t* ConstScanline(int32_t row) const { return FImage.constScanLine(row); }
  qsizetype BytesPerLine() const { return FImage.bytesPerLine(); }
  // Bytes per pixel; 0 for formats with less than one byte per pixel.
  int BytesPerPixel() const { return FImage.depth() % 8 == 0 ? FImage.depth() / 8 : 0; }

  // Replaces the whole image (shared, not copied).
  void Assign(const QImage& image);
  // Replaces the image by a new 24-bit image of the given size filled with black.
  void Allocate(int32_t width, int32_t height);
  void Clear() { Assign(QImage()); }

  // The image for drawing and saving. Do not keep a copy while painting continues: every
  // write would then have to unshare the whole image.
  const QImage& Image() const { return FImage; }

  // Announces a write into Rect (clipped to the image) to the observer.
  void BeforeWrite(const QRect& rect);
  void SetObserver(TIEBitmapObserver* observer) { FObserver = observer; }
  TIEBitmapObserver* Observer() const { return FObserver; }

  // For the observer only: puts an image in place without telling anybody.
  void ReplaceSilently(QImage image) { FImage = std::move(image); }

private:
  QImage FImage;
  TIEBitmapObserver* FObserver = nullptr;
};

// The QImage format that holds a pixel format; QImage::Format_Invalid for ieNull and ieOther.
QImage::Format QImageFormatOf(TIEPixelFormat format);

} // namespace Brightloom
