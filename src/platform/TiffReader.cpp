/*
 * Reads one narrow kind of TIFF from memory: 8-bit RGB with one unassociated alpha channel, stored
 * contiguously in strips. libtiff pulls its bytes through callbacks that read from a TMemory
 * holding the data and a position. Writing, closing and mapping do nothing. Any other layout gives
 * an empty image so other readers can take it, while damaged pixel data or no memory raise
 * EImageIOError. The rows are read straight into an RGBA8888 image, which is then turned by its
 * orientation tag and given the file's ICC profile.
 */
#include "platform/TiffReader.h"
#include "platform/ImageBuffers.h"
#include "platform/ImageErrors.h"
#include "platform/JpegDecoder.h"
#include <QColorSpace>
#include <QCoreApplication>
#include <QScopeGuard>
#include <algorithm>
#include <cstring>
#include <tiffio.h>

namespace Brightloom {

namespace {

// libtiff reads through these from memory.
struct TMemory
{
  const QByteArray& Data;
  // Where the next read starts; only ReadProc and SeekProc move it.
  toff_t Pos = 0;
};

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t size)
{
  auto* m = static_cast<TMemory*>(h);
  const toff_t total = toff_t(m->Data.size());
  if (size <= 0 || m->Pos >= total) return 0;
  // Reads stop at the end of the data: 10 bytes asked at position 95 of 100 copy 5 and return 5.
  const tmsize_t n = tmsize_t(std::min<toff_t>(toff_t(size), total - m->Pos));
  std::memcpy(buf, m->Data.constData() + m->Pos, size_t(n));
  m->Pos += toff_t(n);
  return n;
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t)
{
  return 0;
}

toff_t SeekProc(thandle_t h, toff_t off, int whence)
{
  auto* m = static_cast<TMemory*>(h);
  const toff_t base = whence == SEEK_CUR ? m->Pos : whence == SEEK_END ? toff_t(m->Data.size()) : 0;
  m->Pos = base + off;
  return m->Pos;
}

int CloseProc(thandle_t)
{
  return 0;
}

toff_t SizeProc(thandle_t h)
{
  return toff_t(static_cast<TMemory*>(h)->Data.size());
}

int MapProc(thandle_t, void**, toff_t*)
{
  // Returning 0 means nothing can be mapped, so libtiff reads through ReadProc.
  return 0;
}

void UnmapProc(thandle_t, void*, toff_t)
{
}

} // namespace

bool LooksLikeTiff(const QByteArray& head)
{
  return head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4));
}

QImage ReadTiffUnassociatedRgba(const QByteArray& tiff)
{
  if (!LooksLikeTiff(tiff)) return {};
  TMemory memory{tiff};
  // Mode "rm" opens for reading and tells libtiff not to map the file.
  TIFF* t = TIFFClientOpen("image", "rm", &memory, ReadProc, WriteProc, SeekProc, CloseProc,
                           SizeProc, MapProc, UnmapProc);
  if (!t) return {};
  const auto close = qScopeGuard([t] { TIFFClose(t); });
  uint32_t w = 0, h = 0;
  uint16_t spp = 0, bps = 0, photometric = 0, planar = 0, orientation = 1, extraCount = 0;
  uint16_t* extra = nullptr;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h) ||
      !TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
    return {};
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
  // Without the tag the pointer stays null, so the count is set to 0 and the check below rejects
  // the file before extra is read.
  if (!TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra)) extraCount = 0;
  // Unassociated alpha matches RGBA8888, whose colour is not premultiplied, so the samples go in
  // unchanged.
  if (TIFFIsTiled(t) || photometric != PHOTOMETRIC_RGB || spp != 4 || bps != 8 ||
      planar != PLANARCONFIG_CONTIG || extraCount != 1 || extra[0] != EXTRASAMPLE_UNASSALPHA ||
      w == 0 || h == 0)
    return {};
  // Orientations 5 to 8 swap width and height, so the checked size is transposed and the counted
  // bytes are doubled for the turned copy.
  const bool turned = orientation >= 5 && orientation <= 8;
  const QSize stored(int(std::min<uint32_t>(w, INT32_MAX)), int(std::min<uint32_t>(h, INT32_MAX)));
  const int64_t buffer = int64_t(stored.width()) * stored.height() * 4;
  CheckDecodable(turned ? stored.transposed() : stored, turned ? 2 * buffer : buffer);
  // Each scanline must fill an image row exactly: 3 pixels give 12 bytes, which is RGBA8888's row
  // length too.
  if (TIFFScanlineSize64(t) != uint64_t(w) * 4) return {};
  QImage img(stored, QImage::Format_RGBA8888);
  if (img.isNull())
    throw EImageIOError(
        QCoreApplication::translate("TiffReader", "Out of memory while loading the image"));
  for (uint32_t y = 0; y < h; ++y)
    if (TIFFReadScanline(t, img.scanLine(int(y)), y, 0) < 0)
      throw EImageIOError(QCoreApplication::translate(
          "TiffReader", "Cannot read the TIFF image: the file is damaged or truncated"));
  // The orientation is applied only after every row has been read in stored order.
  ApplyOrientation(img, orientation);
  uint32_t iccSize = 0;
  void* icc = nullptr;
  if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc && iccSize > 0)
    img.setColorSpace(
        QColorSpace::fromIccProfile(QByteArray(static_cast<const char*>(icc), qsizetype(iccSize))));
  return img;
}

} // namespace Brightloom
