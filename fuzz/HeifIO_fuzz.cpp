// What the HEIF reader takes from the boxes around libheif's decoding, over arbitrary bytes: the
// file type, the size from the boxes alone, the thumbnail, and the primary image with its colour
// profile and Exif payload. Each gives a result or its error, never a crash, and the device's
// position survives the probe.
#include "platform/HeifIO.h"
#include <QBuffer>
#include <cstdint>
#include <cstdlib>

using namespace Brightloom;

namespace {
// libheif and the reader take up to MaxImagePixels; a few megapixels reach every branch and keep
// each run inside the fuzzer's memory limit.
constexpr int64_t MostPixels = 1 << 22;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const int type = HeifFileTypeOf(bytes.left(4096));
  if (type != ioUnknown && type != ioHEIF && type != ioAVIF) abort();
  if (type == ioUnknown) return 0;
  QBuffer b;
  b.setData(bytes);
  b.open(QIODevice::ReadOnly);
  b.seek(1);
  (void)HeifShownSize(b);
  if (b.pos() != 1) abort();
  b.seek(0);
  const QSize shown = HeifShownSize(b);
  if (b.pos() != 0) abort();
  if (!shown.isValid() || int64_t(shown.width()) * shown.height() > MostPixels) return 0;
  try {
    (void)HeifThumbnail(bytes);
  } catch (const EImageIOError&) {
  }
  for (const TLoadDepth depth : {ldRGB24, ldKeep}) {
    QByteArray exif("unset");
    try {
      const QImage image = DecodeHeif(bytes, depth, &exif);
      if (image.isNull() || image.size() != shown) abort();
      if (!exif.isEmpty() && !exif.startsWith(QByteArray("Exif\0\0", 6))) abort();
    } catch (const EImageIOError&) {
    }
  }
  return 0;
}
