/*
 * Adapts libtiff to a QIODevice through client callbacks and uses them in two ways.
 * TiffCompressionOf opens an existing file read-only and reports its compression and predictor
 * when WriteTiff could reproduce them. WriteTiff sets the tags for RGB or RGB with alpha at 8 or
 * 16 bits and writes the image one scanline at a time, packed by PackRgbRow. Both hold the handle
 * in TTiffClose, so it is closed on every return and every thrown EImageIOError.
 */
#include "platform/TiffWriter.h"
#include "platform/ImageBuffers.h"
#include "platform/ImageErrors.h"
#include "platform/PngIO.h"
#include "platform/TiffReader.h"
#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <tiffio.h>
#include <vector>

namespace Brightloom {

namespace {

// libtiff writes through these onto the device.
tmsize_t DeviceRead(thandle_t h, void* buf, tmsize_t size)
{
  // The handle is the QIODevice given to TIFFClientOpen, cast back for each call.
  return tmsize_t(static_cast<QIODevice*>(h)->read(static_cast<char*>(buf), qint64(size)));
}

tmsize_t DeviceWrite(thandle_t h, void* buf, tmsize_t size)
{
  return tmsize_t(static_cast<QIODevice*>(h)->write(static_cast<const char*>(buf), qint64(size)));
}

toff_t DeviceSeek(thandle_t h, toff_t off, int whence)
{
  auto* d = static_cast<QIODevice*>(h);
  const qint64 base = whence == SEEK_CUR ? d->pos() : whence == SEEK_END ? d->size() : 0;
  // A refused seek returns -1 as toff_t, which libtiff takes as failure; otherwise the new
  // position.
  if (!d->seek(base + qint64(off))) return toff_t(-1);
  return toff_t(d->pos());
}

// The device belongs to the caller, so closing the TIFF leaves it open.
int DeviceClose(thandle_t)
{
  return 0;
}

toff_t DeviceSize(thandle_t h)
{
  return toff_t(static_cast<QIODevice*>(h)->size());
}

// Returning 0 tells libtiff no mapping exists, so every read goes through DeviceRead.
int NoMap(thandle_t, void**, toff_t*)
{
  return 0;
}

void NoUnmap(thandle_t, void*, toff_t)
{
}

// The codes WriteTiff can store; both Deflate codes count here.
bool Writable(int compression)
{
  return compression == COMPRESSION_NONE || compression == COMPRESSION_LZW ||
         compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE ||
         compression == COMPRESSION_PACKBITS;
}

// Closes the handle when it leaves scope; a null T from a failed open is skipped.
struct TTiffClose
{
  TIFF* T;
  ~TTiffClose()
  {
    if (T) TIFFClose(T);
  }
};

} // namespace

bool TiffCompressionOf(const QString& fileName, TTiffCompression& found)
{
  QFile file(fileName);
  // peek leaves the position at 0, where libtiff then reads the header.
  if (!file.open(QIODevice::ReadOnly) || !LooksLikeTiff(file.peek(4))) return false;
  TTiffClose t{TIFFClientOpen("file", "rm", &file, DeviceRead, DeviceWrite, DeviceSeek, DeviceClose,
                              DeviceSize, NoMap, NoUnmap)};
  if (!t.T) return false;
  uint16_t compression = COMPRESSION_NONE, predictor = PREDICTOR_NONE;
  // Defaulted, so an image without the tag counts as uncompressed.
  TIFFGetFieldDefaulted(t.T, TIFFTAG_COMPRESSION, &compression);
  if (!Writable(compression)) return false;
  // Only these codes take a predictor; for the others it stays none.
  if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
      compression == COMPRESSION_DEFLATE)
    TIFFGetFieldDefaulted(t.T, TIFFTAG_PREDICTOR, &predictor);
  // Both Deflate codes are reported as the Adobe code, which WriteTiff then writes.
  found.Compression = compression == COMPRESSION_DEFLATE ? COMPRESSION_ADOBE_DEFLATE : compression;
  // Only the horizontal predictor suits integer samples.
  found.Predictor = predictor == PREDICTOR_HORIZONTAL ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE;
  return true;
}

bool TiffWritesFormat(QImage::Format format)
{
  return format == QImage::Format_BGR888 || format == QImage::Format_ARGB32 ||
         format == QImage::Format_RGBX64 || format == QImage::Format_RGBA64;
}

void WriteTiff(const QImage& image, QIODevice& out, const TTiffCompression& compression)
{
  const QImage::Format format = image.format();
  // Checked before opening, so nothing reaches the device for a rejected image.
  if (!TiffWritesFormat(format) || image.isNull())
    throw EImageIOError(QCoreApplication::translate(
        "TiffWriter", "Cannot write the TIFF image: unsupported pixel format"));
  // Uses the device's own message when it has one.
  const auto fail = [&out] {
    return EImageIOError(
        QCoreApplication::translate("TiffWriter", "Cannot write the TIFF image: %1")
            .arg(out.errorString().isEmpty() ? QStringLiteral("libtiff failed")
                                             : out.errorString()));
  };
  // "B": big-endian like the general writer; 8 for a file over 4 GB (BigTIFF).
  const int64_t bytes = int64_t(image.width()) * image.height() * 8;
  // Bytes assume 8 a pixel, the most this writer stores. Example: 20000 x 21000 gives 3.36e9,
  // above 3 << 30 = 3221225472, so BigTIFF; 20000 x 20000 gives 3.2e9 and stays classic.
  TTiffClose t{TIFFClientOpen("file", bytes > (int64_t(3) << 30) ? "w8" : "w", &out, DeviceRead,
                              DeviceWrite, DeviceSeek, DeviceClose, DeviceSize, NoMap, NoUnmap)};
  if (!t.T) throw fail();
  const bool alpha = format == QImage::Format_ARGB32 || format == QImage::Format_RGBA64;
  const bool deep = format == QImage::Format_RGBX64 || format == QImage::Format_RGBA64;
  // ARGB32 gives 4 samples of 8 bits, RGBA64 4 of 16, RGBX64 3 of 16, BGR888 3 of 8.
  const uint16_t samples = alpha ? 4 : 3, bits = deep ? 16 : 8;
  const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
  // The chain stops at the first tag libtiff refuses, leaving ok false.
  bool ok = TIFFSetField(t.T, TIFFTAG_IMAGEWIDTH, uint32_t(image.width())) &&
            TIFFSetField(t.T, TIFFTAG_IMAGELENGTH, uint32_t(image.height())) &&
            TIFFSetField(t.T, TIFFTAG_COMPRESSION, uint16_t(compression.Compression)) &&
            TIFFSetField(t.T, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(t.T, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
            TIFFSetField(t.T, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
            TIFFSetField(t.T, TIFFTAG_SAMPLESPERPIXEL, samples) &&
            TIFFSetField(t.T, TIFFTAG_BITSPERSAMPLE, bits) &&
            TIFFSetField(t.T, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) &&
            (!alpha || TIFFSetField(t.T, TIFFTAG_EXTRASAMPLES, 1, &extra));
  // No predictor is set for none or PackBits.
  if (ok && compression.Predictor == PREDICTOR_HORIZONTAL &&
      compression.Compression != COMPRESSION_NONE &&
      compression.Compression != COMPRESSION_PACKBITS)
    ok = TIFFSetField(t.T, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  // The resolution as the general writer stores it: centimetres when whole, else inches.
  const int dpmX = image.dotsPerMeterX(), dpmY = image.dotsPerMeterY();
  // Example: 4000 dots a metre is a whole 40 a centimetre; 3780 is not, so the inch branch stores
  // logicalDpiX instead.
  if (ok && dpmX % 100 == 0 && dpmY % 100 == 0)
    ok = TIFFSetField(t.T, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER) &&
         TIFFSetField(t.T, TIFFTAG_XRESOLUTION, float(dpmX / 100.0)) &&
         TIFFSetField(t.T, TIFFTAG_YRESOLUTION, float(dpmY / 100.0));
  else if (ok)
    ok = TIFFSetField(t.T, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
         TIFFSetField(t.T, TIFFTAG_XRESOLUTION, float(image.logicalDpiX())) &&
         TIFFSetField(t.T, TIFFTAG_YRESOLUTION, float(image.logicalDpiY()));
  const QByteArray icc =
      image.colorSpace().isValid() ? image.colorSpace().iccProfile() : QByteArray();
  if (ok && !icc.isEmpty())
    ok = TIFFSetField(t.T, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.constData());
  if (ok) {
    // Rows a strip so it holds about 4 MB: 8-bit RGB 4000 wide is 12000 bytes a row, asking 349
    // rows, which TIFFDefaultStripSize may adjust. The max with 1 keeps a row over 4 MB from
    // asking zero.
    const int64_t row = std::max<int64_t>(1, TIFFScanlineSize64(t.T));
    ok = TIFFSetField(t.T, TIFFTAG_ROWSPERSTRIP,
                      TIFFDefaultStripSize(t.T, uint32_t(std::max<int64_t>(1, (4 << 20) / row))));
  }
  if (!ok) throw fail();
  // One packed row: 16-bit RGBA 1000 wide is 4 x 2 x 1000 = 8000 bytes.
  std::vector<uint8_t> line(size_t(samples) * bits / 8 * size_t(image.width()));
  for (int y = 0; y < image.height(); ++y) {
    PackRgbRow(image, y, line.data(), false);
    if (TIFFWriteScanline(t.T, line.data(), uint32_t(y), 0) != 1) throw fail();
  }
  // Flushing here lets a failure to write the last strip or directory raise, which the close in
  // TTiffClose could not report.
  if (!TIFFFlush(t.T)) throw fail();
}

} // namespace Brightloom
