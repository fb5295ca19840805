// The reader of unassociated-alpha TIFFs over arbitrary bytes: it reads a picture of the size the
// first directory gives, turned as its orientation says, leaves other TIFFs to the general reader,
// or raises its error; it never crashes.
#include "platform/ImageIO.h"
#include "platform/TiffReader.h"
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <tiffio.hxx>

using namespace Brightloom;

namespace {
// The reader takes up to MaxImagePixels; a few megapixels reach every branch and keep each run
// inside the fuzzer's memory limit.
constexpr int64_t MostPixels = 1 << 22;

// The first directory's size and orientation as libtiff reads them; false when it cannot.
bool Claimed(const uint8_t* data, size_t size, uint32_t& w, uint32_t& h, uint16_t& orientation)
{
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  TIFF* t = TIFFStreamOpen("claim", &in);
  if (!t) return false;
  const bool ok =
      TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) && TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  orientation = 1;
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
  TIFFClose(t);
  return ok;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // libtiff's complaints about damaged files would drown the fuzzer's own output.
  static const bool quiet = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)quiet;
  const QByteArray tiff(reinterpret_cast<const char*>(data), qsizetype(size));
  if (!LooksLikeTiff(tiff)) return 0;
  uint32_t w = 0, h = 0;
  uint16_t orientation = 1;
  if (!Claimed(data, size, w, h, orientation) || int64_t(w) * h > MostPixels) return 0;
  QImage image;
  try {
    image = ReadTiffUnassociatedRgba(tiff);
  } catch (const EImageIOError&) {
    return 0;
  }
  if (image.isNull()) return 0;
  const QSize stored{int(w), int(h)};
  const bool turned = orientation >= 5 && orientation <= 8;
  if (image.format() != QImage::Format_RGBA8888 ||
      image.size() != (turned ? stored.transposed() : stored))
    abort();
  return 0;
}
