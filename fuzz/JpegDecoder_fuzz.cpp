// The JPEG decoder and its segment walkers over arbitrary bytes: the decoder gives a picture of
// the size the header promises, turned and reduced as asked, or raises its error; damaged data is
// refused, never crashes. The turn and the reduction follow from the input's length, so that the
// fuzzer tries them all.
#include "platform/ImageIO.h"
#include "platform/JpegDecoder.h"
#include <cstdint>
#include <cstdlib>

using namespace Brightloom;

namespace {
// The decoder takes photos of up to MaxImagePixels; a few megapixels reach every branch and keep
// each run inside the fuzzer's memory limit.
constexpr int64_t MostPixels = 1 << 22;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const QByteArray jpeg =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  (void)JpegEndsInHeader(jpeg);
  (void)JpegUnsupportedReason(jpeg);
  (void)JpegIccProfile(jpeg);
  const QSize stored = JpegStoredSize(jpeg);
  if (!stored.isValid() || int64_t(stored.width()) * stored.height() > MostPixels) return 0;
  const int orientation = int(size % 9);
  const int denominator = 1 << (size / 9 % 4);
  qsizetype end = -1;
  QImage image;
  try {
    image = DecodeJpeg(jpeg, orientation, denominator, &end);
  } catch (const EImageIOError&) {
    return 0;
  }
  const QSize reduced((stored.width() + denominator - 1) / denominator,
                      (stored.height() + denominator - 1) / denominator);
  const bool turned = orientation >= 5 && orientation <= 8;
  if (image.format() != QImage::Format_BGR888 ||
      image.size() != (turned ? reduced.transposed() : reduced) || end < 0 || end > jpeg.size())
    abort();
  return 0;
}
